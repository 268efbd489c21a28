import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The side menu's content: the header with the signed-in user, the entries of the session's
// mode and logout at the bottom. One MenuDrawerState per opening (made by this component).
Rectangle {
    id: root
    objectName: "menuDrawer"
    color: Theme.drawerBackground
    readonly property alias menuState: menuState
    // The chosen screen is shown: the menu slides out of its way.
    signal closeRequested()

    MenuDrawerState {
        id: menuState
        onNavigated: root.closeRequested()
    }
    Component.onDestruction: menuState.closeMenu()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // header
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 128
            readonly property color band: Theme.isDark ? "#494371" : Theme.primary
            // only the bottom-right corner is rounded
            Rectangle { anchors.fill: parent; radius: 24; color: parent.band }
            Rectangle { width: parent.width / 2; height: parent.height; color: parent.band }
            Rectangle { width: parent.width; height: parent.height / 2; color: parent.band }

            RowLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 28
                    color: "white"
                    clip: true
                    ImageView {
                        id: drawerLogo
                        anchors.fill: parent
                        anchors.margins: 6
                        visible: !empty
                        bytes: menuState.logoBytes
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: drawerLogo.empty
                        name: "business"
                        color: Theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: menuState.userName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.titleLargeSize
                        font.bold: true
                        color: "white"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: menuState.roleName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodyMediumSize
                        color: "white"
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "menuEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 8
            model: menuState.entries
            delegate: Loader {
                required property var modelData
                width: ListView.view.width
                sourceComponent: modelData.kind === "section" ? sectionRow : itemRow
                property var entry: modelData
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.dividerColor }

        ItemDelegate {
            objectName: "logoutEntry"
            Layout.fillWidth: true
            onClicked: menuState.activate("logout")
            contentItem: RowLayout {
                spacing: 16
                Icon { name: "logout"; color: "#EF3826" }
                Label {
                    Layout.fillWidth: true
                    text: Texts.t("logout")
                    color: "#EF3826"
                }
            }
        }
    }

    Component {
        id: sectionRow
        Label {
            topPadding: 16
            leftPadding: 20
            bottomPadding: 4
            text: entry.text
            font.pixelSize: Theme.labelLargeSize - 2
            font.bold: true
            font.letterSpacing: 1.5
            color: "grey"
        }
    }

    Component {
        id: itemRow
        ItemDelegate {
            objectName: "menuEntry_" + entry.id
            height: 44
            enabled: entry.enabled
            leftPadding: 12
            rightPadding: 12
            onClicked: menuState.activate(entry.id)
            background: Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                radius: 12
                color: parent.hovered ? Theme.primaryContainer : "transparent"
            }
            contentItem: RowLayout {
                spacing: 16
                Item {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    Icon {
                        anchors.centerIn: parent
                        visible: !entry.isLoading
                        name: entry.icon
                        color: entry.iconColor.length > 0 ? entry.iconColor
                                                          : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
                    }
                    BusyIndicator {
                        anchors.fill: parent
                        visible: entry.isLoading
                        running: visible
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: entry.textColor.length > 0 ? entry.textColor : Theme.onSurface
                }
            }
        }
    }
}
