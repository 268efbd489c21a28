import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The address dialog of the organisation profile: country (with a search box), city and the
// address line, then "cancel" or "accept". The choices are the card's; the card puts them
// back when the dialog is cancelled.
Rectangle {
    id: root
    required property int handle
    required property var args
    required property OrgSettingsDialogState state
    readonly property OrgSettingsCardState card: state.card

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    // Enter in the address field accepts, as "accept" does.
    function formSubmit() { Dialogs.answer(root.handle, true) }

    implicitWidth: 440
    implicitHeight: layout.implicitHeight + 48
    width: implicitWidth
    height: Math.min(implicitHeight, Window.height > 0 ? Window.height - 32 : implicitHeight)
    radius: 28
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            spacing: 8
            Icon { name: "language"; color: Theme.primary }
            Label {
                Layout.fillWidth: true
                text: Texts.t("editAddress")
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Theme.headlineSmallSize
                color: Theme.displayText
            }
        }
        SearchableDropdown {
            objectName: "countryDropdown"
            enabled: root.card ? !root.card.locked : true
            Layout.fillWidth: true
            items: root.card ? root.card.countries : []
            value: root.card ? root.card.countryId : null
            label: Texts.t("country")
            showSearchBox: true
            onChanged: (id) => root.card.chooseCountry(id)
        }
        SearchableDropdown {
            objectName: "cityDropdown"
            enabled: root.card ? !root.card.locked : true
            Layout.fillWidth: true
            items: root.card ? root.card.cities : []
            value: root.card ? root.card.cityId : null
            label: Texts.t("city")
            onChanged: (id) => root.card.chooseCity(id)
        }
        TextFieldTheme {
            objectName: "address1Field"
            Layout.fillWidth: true
            controller: root.card ? root.card.address1Controller : null
            readOnly: root.card ? root.card.locked : false
            label: Texts.t("address1")
            inputType: "address"
            colorEmpty: root.card ? root.card.address1Error.length > 0 : false
        }
        FieldError { objectName: "address1Error"; text: root.card ? root.card.address1Error : "" }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12
            Button {
                objectName: "cancelAddress"
                flat: true
                text: Texts.t("cancel")
                onClicked: Dialogs.answer(root.handle, false)
            }
            ButtonPrimary {
                objectName: "acceptAddress"
                text: Texts.t("accept")
                onPressed: () => Dialogs.answer(root.handle, true)
            }
        }
    }
}
