import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The filled button. It is active when `enabled` is true and an action is given; a tap on an
// active button runs the action. An inactive button is grey, half transparent and ignores taps.
//   text        the label (scaled down, never wrapped, when it does not fit)
//   onPressed   the action, a function (`onPressed: () => state.save()`), or null for none
//   icon        optional icon name of assets/img/icons, drawn before the label
//   fullWidth   fill the width of its Layout row/column (else as wide as its content)
//   enabled     Item.enabled
//   button      the button itself (what a dialog names as its default button)
Item {
    id: root
    readonly property alias button: button
    property string text
    property var onPressed: null
    property string icon
    property bool fullWidth: false
    readonly property bool active: enabled && typeof onPressed === "function"

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    Layout.fillWidth: fullWidth

    opacity: active ? 1 : 0.5
    Behavior on opacity { NumberAnimation { duration: 300 } }

    BoxShadow {
        anchors.fill: button
        visible: root.active
        radius: 8
        blur: 4
        offsetY: 1
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    Button {
        id: button
        objectName: "buttonPrimaryButton"
        anchors.fill: parent
        enabled: root.active
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        focusPolicy: Qt.StrongFocus
        leftPadding: 12
        rightPadding: 12
        topPadding: 16
        bottomPadding: 16
        background: Rectangle {
            radius: 8
            color: root.active ? Theme.primary : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
            // reached with Tab: a ring shows where Enter and Space land
            border.width: button.visualFocus ? 3 : 0
            border.color: Theme.isDark ? "white" : Theme.displayText
        }
        contentItem: Item {
            // from the label's own width, not the width it is squeezed to
            implicitWidth: (root.icon.length > 0 ? 24 + 6 : 0) + label.implicitWidth
            implicitHeight: Math.max(label.implicitHeight, root.icon.length > 0 ? 24 : 0)
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    visible: root.icon.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.icon
                    color: Theme.cardColor
                }
                Label {
                    id: label
                    anchors.verticalCenter: parent.verticalCenter
                    // scaled down to the room left beside the icon
                    width: Math.min(implicitWidth, button.availableWidth - (root.icon.length > 0 ? 30 : 0))
                    text: root.text
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.titleLargeSize
                    color: Theme.onPrimary
                }
            }
        }
        onClicked: if (root.active) root.onPressed()
    }
}
