import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The organisation profile card: the logo, name and RUC, DV and phone, e-mail, the address
// (edited in its dialog), at a terminal the ticket lines (edited in theirs) and "saveChanges".
// `state` is its OrgSettingsCardState.
Item {
    id: root
    // Enter in a field: what the save button does, when it may
    function formSubmit() { if (root.state.canSave) root.state.save() }
    objectName: "orgSettingsCard"
    required property OrgSettingsCardState state

    implicitHeight: container.implicitHeight

    // A shrink while pressed, back to full size 100 ms after the release (at once when the
    // press is cancelled), animated over 200 ms.
    component PressScale: MouseArea {
        id: press
        required property Item target
        property real pressedScale: 0.92
        anchors.fill: parent
        onPressed: { restore.stop(); target.scale = pressedScale }
        onReleased: restore.restart()
        onCanceled: { restore.stop(); target.scale = 1.0 }
        Timer { id: restore; interval: 100; onTriggered: press.target.scale = 1.0 }
    }

    CustomContainer {
        id: container
        width: parent.width
        maxWidth: 560
        inset: 16

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 16
            readonly property bool wide: width >= 520

            ProgressBar {
                Layout.fillWidth: true
                visible: root.state.isLoading
                indeterminate: true
            }
            Label {
                Layout.fillWidth: true
                text: Texts.t("logoSelectImage")
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.displayText
            }
            Item {
                objectName: "logoArea"
                Layout.fillWidth: true
                Layout.preferredHeight: width / 3
                Rectangle {
                    id: logoBox
                    anchors.fill: parent
                    radius: 12
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.outlineVariant
                    Behavior on scale { NumberAnimation { duration: 200 } }

                    ImageView {
                        objectName: "logoImage"
                        anchors.fill: parent
                        anchors.margins: 8
                        image: root.state.logoImage
                        visible: root.state.hasLogoImage
                        opacity: root.state.isLoading || root.state.logoBusy ? 0.3 : 1
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: !root.state.hasLogoImage
                        name: "business"
                        size: 48
                        color: Theme.primary
                        opacity: root.state.isLoading || root.state.logoBusy ? 0.3 : 1
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: root.state.isLoading || root.state.logoBusy
                        running: visible
                    }
                    Rectangle {
                        visible: !root.state.isLoading && !root.state.logoBusy
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 8
                        radius: height / 2
                        color: Theme.primary
                        implicitWidth: pill.implicitWidth + 16
                        implicitHeight: pill.implicitHeight + 8
                        RowLayout {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 4
                            Icon { name: "edit"; size: 16; color: "white" }
                            Label {
                                text: Texts.t("logoSelectImage")
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: Theme.bodySmallSize
                            }
                        }
                    }
                    PressScale {
                        objectName: "logoTap"
                        target: logoBox
                        enabled: !root.state.isLoading && !root.state.logoBusy && !root.state.locked
                        onClicked: root.state.pickLogo()
                    }
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: form.wide ? 2 : 1
                columnSpacing: 12
                rowSpacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    TextFieldTheme {
                        objectName: "orgNameField"
                        Layout.fillWidth: true
                        controller: root.state.nameController
                        readOnly: root.state.locked
                        label: Texts.t("orgName") + " *"
                        icono: "business"
                        colorEmpty: root.state.nameError.length > 0
                    }
                    FieldError { objectName: "orgNameError"; text: root.state.nameError }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    TextFieldTheme {
                        objectName: "rucField"
                        Layout.fillWidth: true
                        controller: root.state.rucController
                        readOnly: root.state.locked
                        label: Texts.t("identificationNumber") + " *"
                        icono: "description"
                        colorEmpty: !root.state.isRucValid || root.state.rucError.length > 0
                    }
                    FieldError { objectName: "rucError"; text: root.state.rucError }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    TextFieldTheme {
                        objectName: "dvField"
                        Layout.fillWidth: true
                        controller: root.state.dvController
                        readOnly: root.state.locked
                        label: Texts.t("dv")
                        icono: "description"
                        colorEmpty: root.state.dvError.length > 0
                    }
                    FieldError { objectName: "dvError"; text: root.state.dvError }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 16
                    TextFieldTheme {
                        objectName: "phoneField"
                        Layout.fillWidth: true
                        controller: root.state.phoneController
                        readOnly: root.state.locked
                        label: Texts.t("mobilePhone")
                        icono: "person"
                        inputType: "number"
                        colorEmpty: root.state.phoneError.length > 0
                    }
                    FieldError { objectName: "phoneError"; text: root.state.phoneError }
                }
            }
            TextFieldTheme {
                objectName: "emailField"
                Layout.fillWidth: true
                controller: root.state.emailController
                readOnly: root.state.locked
                label: Texts.t("email")
                icono: "mail"
                inputType: "email"
                colorEmpty: root.state.emailError.length > 0
            }
            FieldError { objectName: "emailError"; text: root.state.emailError }
            TextFieldTheme {
                objectName: "addressField"
                Layout.fillWidth: true
                controller: root.state.visualAddressController
                label: Texts.t("locationLabel")
                icono: "language"
                readOnly: true
                colorEmpty: root.state.address1Error.length > 0
                MouseArea {
                    objectName: "addressTap"
                    anchors.fill: parent
                    enabled: !root.state.isLoading && !root.state.locked
                    onClicked: root.state.openLocationDialog()
                }
            }
            TextFieldTheme {
                objectName: "printerLinesField"
                Layout.fillWidth: true
                visible: root.state.showsPrinterLines
                controller: root.state.printerStatusController
                label: Texts.t("posPrinterConfig")
                icono: "print"
                inputType: "multiline"
                readOnly: true
                colorEmpty: root.state.printerChanged
                MouseArea {
                    objectName: "printerLinesTap"
                    anchors.fill: parent
                    enabled: !root.state.isLoading && !root.state.locked
                    onClicked: root.state.openPrinterLinesDialog()
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: saveButton.implicitHeight
                ButtonPrimary {
                    id: saveButton
                    objectName: "saveOrgButton"
                    width: parent.width
                    text: Texts.t("saveChanges")
                    icon: "save"
                    enabled: root.state.canSave
                    onPressed: () => root.state.save()
                    Behavior on scale { NumberAnimation { duration: 200 } }
                }
            }
        }
    }
}
