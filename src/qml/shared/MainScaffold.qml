import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The frame of a main screen: an app bar with the menu button, the title and, where the screen
// asks for them, the logo and the theme switch; the side menu sliding in over the content; the
// content below the bar.
//   title            the screen's title
//   content          the screen (default property)
//   menuOpen         whether the side menu is shown
//   backArrow        whether the bar starts with the back arrow (the shell's back request)
//   barActions       the screen's own buttons at the right of the bar
//   showLogo         the logo pill on the bar (the dashboard and invoice payment)
//   showThemeSwitch  the theme switch on the bar (the dashboard)
//   overline         optional small first line of the title, "" for none
Item {
    id: root
    property string title
    property bool backArrow: Navigator.depth > 1
    property alias barActions: actionsRow.data
    property alias menuOpen: sideMenu.open
    property bool showLogo: false
    property bool showThemeSwitch: false
    property string overline
    default property alias content: body.data

    Rectangle { anchors.fill: parent; color: Theme.background }

    ToolBar {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Math.max(56, barRow.implicitHeight + 12)
        background: Rectangle { color: Theme.appBarBackground }
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                visible: root.backArrow
                onClicked: Navigator.requestBack()
                contentItem: Icon { name: "arrow_back"; color: Theme.appBarForeground }
            }
            ToolButton {
                id: menuButton
                objectName: "menuButton"
                onClicked: root.menuOpen = true
                contentItem: Icon { name: "menu"; color: Theme.appBarForeground }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "titleOverline"
                    Layout.fillWidth: true
                    visible: root.overline.length > 0
                    text: root.overline
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: root.width >= 700 ? 14 : 12
                    color: Theme.appBarForeground
                    opacity: 0.7
                }
                Label {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.titleLargeSize
                    color: Theme.appBarForeground
                }
            }
            Row { id: actionsRow }
            LogoPill {
                objectName: "logoPill"
                visible: root.showLogo
            }
            ThemeToggleIconButton {
                objectName: "themeToggle"
                visible: root.showThemeSwitch
            }
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
    }

    SideMenu {
        id: sideMenu
        anchors.fill: parent
        returnFocusTo: menuButton
    }
}
