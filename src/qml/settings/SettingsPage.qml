import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The settings screen: five entries in one card, two leading to their pages and three not
// available yet. A plain page: it reads no state (one the navigator gives it is left alone).
Page {
    id: page
    objectName: "settingsPage"
    required property QtObject state
    required property var args

    background: Rectangle { color: Theme.background }

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("settings")

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth

                Item {
                    width: scroll.availableWidth
                    implicitHeight: card.height + 32
                    CustomContainer {
                        id: card
                        objectName: "settingsCard"
                        x: 16
                        y: 16
                        width: parent.width - 32
                        maxWidth: 640
                        inset: 16
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            SettingsMenuItem {
                                objectName: "organizationInfoEntry"
                                Layout.fillWidth: true
                                icon: "business"
                                title: Texts.t("organizationInfo")
                                onTapped: Navigator.open("OrgSettingsPage")
                            }
                            SettingsMenuItem {
                                objectName: "changePasswordEntry"
                                Layout.fillWidth: true
                                icon: "lock"
                                title: Texts.t("changePassword")
                                onTapped: Navigator.open("SettingsContentPage",
                                                         { title: Texts.t("changePassword"), titleKey: "changePassword",
                                                           content: "ChangePasswordCard" })
                            }
                            SettingsMenuItem {
                                objectName: "myProfileEntry"
                                Layout.fillWidth: true
                                enabled: false
                                icon: "person"
                                title: Texts.t("myProfile")
                                subtitle: Texts.t("notAvailableYet")
                            }
                            SettingsMenuItem {
                                objectName: "themeAppearanceEntry"
                                Layout.fillWidth: true
                                enabled: false
                                icon: "moon"
                                title: Texts.t("themeAppearance")
                                subtitle: Texts.t("notAvailableYet")
                            }
                            SettingsMenuItem {
                                objectName: "createEmployeeEntry"
                                Layout.fillWidth: true
                                enabled: false
                                icon: "group"
                                title: Texts.t("createEmployee")
                                subtitle: Texts.t("notAvailableYet")
                            }
                        }
                    }
                }
            }
            CustomFooter { Layout.alignment: Qt.AlignHCenter }
        }
    }
}
