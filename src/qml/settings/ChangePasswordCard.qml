import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The password change card: the two fields, the strength bar, the three requirement rows and
// "update". `state` is its ChangePasswordCardState.
Item {
    id: root
    // Enter in a field: what the update button does, when it may
    function formSubmit() { if (root.state.canUpdate && !root.state.isLoading) root.state.update() }
    objectName: "changePasswordCard"
    required property ChangePasswordCardState state

    implicitHeight: container.implicitHeight

    component RequirementRow: RowLayout {
        id: req
        property string text
        property bool met
        spacing: 8
        Layout.fillWidth: true
        Icon {
            name: req.met ? "check_circle" : ""
            size: 18
            color: "#4CAF50"
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                visible: !req.met
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: "#9E9E9E"
            }
        }
        Label {
            Layout.fillWidth: true
            text: req.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: req.met ? "#2E7D32" : "#9E9E9E"
        }
    }

    CustomContainer {
        id: container
        width: parent.width
        maxWidth: 500
        inset: 16
        margin: 12

        Rectangle {
            implicitHeight: panel.implicitHeight + 32
            radius: 12
            color: Theme.surface

            ColumnLayout {
                id: panel
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 16

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "shield"
                    size: 48
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.t("accountSecurity")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.bold: true
                    font.pixelSize: Theme.titleLargeSize
                    color: Theme.displayText
                }
                TextFieldTheme {
                    objectName: "newPasswordField"
                    Layout.fillWidth: true
                    controller: root.state.newPasswordController
                    label: Texts.t("newPassword")
                    icono: "lock"
                    obscure: true
                    showSubIcon: true
                    readOnly: root.state.locked
                    colorEmpty: root.state.newPasswordError.length > 0
                }
                Label {
                    objectName: "newPasswordError"
                    Layout.fillWidth: true
                    Layout.topMargin: -10
                    visible: text.length > 0
                    text: root.state.newPasswordError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.error
                }
                TextFieldTheme {
                    objectName: "confirmPasswordField"
                    Layout.fillWidth: true
                    controller: root.state.confirmPasswordController
                    label: Texts.t("confirmPassword")
                    icono: "lock"
                    obscure: true
                    showSubIcon: true
                    readOnly: root.state.locked
                    colorEmpty: root.state.confirmError.length > 0
                }
                Label {
                    objectName: "confirmError"
                    Layout.fillWidth: true
                    Layout.topMargin: -10
                    visible: text.length > 0
                    text: root.state.confirmError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.error
                }
                Rectangle {
                    objectName: "strengthBar"
                    Layout.fillWidth: true
                    implicitHeight: 6
                    radius: 3
                    color: Theme.outlineVariant
                    Rectangle {
                        width: parent.width * root.state.strength
                        height: parent.height
                        radius: 3
                        color: root.state.strengthColor
                    }
                }
                RequirementRow { text: Texts.t("exactly8Chars"); met: root.state.hasExactLength }
                RequirementRow { text: Texts.t("atLeastOneUppercase"); met: root.state.hasUppercase }
                RequirementRow { text: Texts.t("atLeastOneLowercase"); met: root.state.hasLowercase }
                Label {
                    objectName: "pendingText"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.state.pendingText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                ButtonLoading {
                    visible: root.state.isLoading
                    fullWidth: true
                }
                ButtonPrimary {
                    objectName: "updateButton"
                    visible: !root.state.isLoading
                    fullWidth: true
                    text: Texts.t("update")
                    enabled: root.state.canUpdate
                    onPressed: () => root.state.update()
                }
            }
        }
    }
}
