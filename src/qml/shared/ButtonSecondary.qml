import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The outlined button: always the full width of its Layout and always active.
//   text        the label (scaled down, never wrapped, when it does not fit)
//   onPressed   the action, a function (`onPressed: () => page.close()`)
Item {
    id: root
    property string text
    property var onPressed: null

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    Layout.fillWidth: true

    BoxShadow {
        anchors.fill: button
        radius: 8
        blur: 4
        offsetY: 1
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    Button {
        id: button
        objectName: "buttonSecondaryButton"
        anchors.fill: parent
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        leftPadding: 12
        rightPadding: 12
        topPadding: 16
        bottomPadding: 16
        background: Rectangle {
            radius: 8
            color: Theme.cardColor
            // reached with Tab: a thicker border shows where Enter and Space land
            border.width: button.visualFocus ? 3 : 1
            border.color: Theme.primary
        }
        contentItem: Label {
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.titleLargeSize
            color: Theme.isDark ? "white" : Theme.primary
        }
        onClicked: if (typeof root.onPressed === "function") root.onPressed()
    }
}
