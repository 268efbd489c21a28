import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The first screen: user name, password, language, the remember switch and the sign-in
// button; the gear button opens the server dialog. Going back is refused here.
Page {
    id: page
    objectName: "loginPage"
    required property LoginPageState state
    required property var args
    readonly property bool narrow: width < 750
    // Enter in the user or the password field signs in, as the button does.
    function formSubmit() { if (!page.state.busy) page.state.login() }

    background: Rectangle { color: Theme.background }

    Flickable {
        objectName: "loginScroll"
        anchors.fill: parent
        contentHeight: column.y + column.implicitHeight + 16
        clip: true
        interactive: contentHeight > height

        ColumnLayout {
            id: column
            width: Math.min(page.width - 32, page.narrow ? 420 : 500)
            x: (page.width - width) / 2
            y: Math.max(16, (page.height - implicitHeight) / 2)
            spacing: page.height < 720 ? 12 : 24

            // The logo gives way on a short window, so that the card shows whole.
            Logo {
                Layout.alignment: Qt.AlignHCenter
                logoWidth: Math.max(96, Math.min(page.narrow ? 200 : 260,
                                                 page.height - card.implicitHeight - versionRow.implicitHeight
                                                 - 2 * column.spacing - 90))
            }

            CustomContainer {
                id: card
                Layout.fillWidth: true
                maxWidth: page.narrow ? 420 : 500

                ColumnLayout {
                    spacing: 16

                    TextFieldTheme {
                        objectName: "userField"
                        Layout.fillWidth: true
                        controller: page.state.user
                        label: Texts.t("user")
                        icono: "mail"
                        inputType: "email"
                        maxLines: 1
                    }
                    TextFieldTheme {
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        controller: page.state.password
                        label: Texts.t("pass")
                        icono: "lock"
                        obscure: true
                        showSubIcon: true
                    }
                    SearchableDropdown {
                        Layout.fillWidth: true
                        items: page.state.languages
                        value: Localization.language
                        label: Texts.t("lang")
                        onChanged: (code) => page.state.chooseLanguage(code)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Icon {
                            name: "shield"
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
                        objectName: "loginButton"
                        visible: !page.state.busy
                        fullWidth: true
                        text: Texts.t("login")
                        onPressed: () => page.state.login()
                    }
                    ButtonLoading {
                        visible: page.state.busy
                        fullWidth: true
                    }
                }
            }

            RowLayout {
                id: versionRow
                Layout.alignment: Qt.AlignHCenter
                visible: page.state.versionText.length > 0
                spacing: 6
                Icon { name: "info"; size: 18; color: Theme.onSurfaceVariant }
                Label {
                    text: Texts.t("appVersion").replace("{version}", page.state.versionText)
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    RoundButton {
        objectName: "serverButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        width: 56
        height: 56
        onClicked: page.state.openServerDialog()
        background: Rectangle { radius: 28; color: Theme.fabBackground }
        contentItem: Icon { name: "settings"; color: Theme.fabForeground }
    }
}
