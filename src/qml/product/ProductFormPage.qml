import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The frame of the two product forms: an app bar with a back arrow and the title, the fields
// in a centred card of at most 800 wide that scrolls, the buttons below them (`buttons`) and
// the footer.
Page {
    id: frame
    property string pageTitle
    default property alias content: fields.data

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    signal back()

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: Theme.appBarBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                onClicked: frame.back()
                contentItem: Icon { name: "arrow_back"; color: Theme.appBarForeground }
            }
            Label {
                Layout.fillWidth: true
                text: frame.pageTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.titleLargeSize
                color: Theme.appBarForeground
            }
        }
    }

    footer: CustomFooter {}

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: card.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // the field that has the keyboard stays in sight on a small window
        FocusFollower { flickable: scroller }

        Rectangle {
            id: card
            width: Math.min(800, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: 16
            height: fields.implicitHeight + 40
            radius: 14
            color: Theme.cardColor
            border.width: 1
            border.color: Theme.outlineVariant

            ColumnLayout {
                id: fields
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 14
            }
        }
    }
}
