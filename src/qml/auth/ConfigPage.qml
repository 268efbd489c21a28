import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The choice of company, role and organisation, then "Continuar" into the session.
Page {
    id: page
    objectName: "configPage"
    required property ConfigPageState state
    required property var args
    readonly property bool narrow: width < 750

    background: Rectangle { color: Theme.background }

    Flickable {
        anchors.fill: parent
        contentHeight: card.implicitHeight + 96
        clip: true

        CustomContainer {
            id: card
            width: Math.min(page.width - 32, page.narrow ? 420 : 500)
            maxWidth: page.narrow ? 420 : 500
            x: (page.width - width) / 2
            y: Math.max(24, (page.height - implicitHeight) / 2)

            ColumnLayout {
                spacing: 16

                Label {
                    Layout.fillWidth: true
                    text: Texts.t("selectRole")
                    font.pixelSize: Theme.titleLargeSize
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.displayText
                }
                SearchableDropdown {
                    objectName: "clientDropdown"
                    Layout.fillWidth: true
                    items: page.state.clients
                    value: page.state.selectedClient
                    label: Texts.t("company")
                    onChanged: (id) => page.state.selectClient(id)
                }
                SearchableDropdown {
                    objectName: "roleDropdown"
                    Layout.fillWidth: true
                    items: page.state.roles
                    value: page.state.selectedRole
                    label: Texts.t("role")
                    onChanged: (id) => page.state.selectRole(id)
                }
                SearchableDropdown {
                    objectName: "organizationDropdown"
                    Layout.fillWidth: true
                    items: page.state.organizations
                    value: page.state.selectedOrganization
                    label: Texts.t("organization")
                    onChanged: (id) => page.state.selectOrganization(id)
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Icon {
                        name: "save"
                        color: page.state.remember ? Theme.primary : "grey"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.t("remenberLogin")
                        font.bold: page.state.remember
                        color: page.state.remember ? Theme.primary : "grey"
                    }
                    GlassSwitch {
                        value: page.state.remember
                        onChanged: (on) => page.state.remember = on
                    }
                }
                ButtonPrimary {
                    objectName: "continueButton"
                    visible: !page.state.busy
                    fullWidth: true
                    text: Texts.t("continueKey")
                    onPressed: () => page.state.continueSession()
                }
                ButtonLoading {
                    visible: page.state.busy
                    fullWidth: true
                }
                ButtonSecondary {
                    Layout.fillWidth: true
                    text: Texts.t("back")
                    onPressed: () => page.state.back()
                }
            }
        }
    }
}
