pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The line dialog of order entry: quantity, list price, price and discount, tax and
// description of a new line or of the line being edited. `state` is its LineDialogState.
DialogCard {
    id: root
    required property int handle
    required property var args
    required property LineDialogState state

    // No tap outside may close it while its change is being applied.
    readonly property bool barrierDismissible: !root.state.submitting

    title: root.state.title

    // Enter in the quantity, price or discount field confirms, as the confirm button does.
    function formSubmit() { if (!root.state.submitting) root.state.submit() }
    maxWidth: 520

    MoneyFieldCheck {
        id: priceCheck
    }
    PercentFieldCheck {
        id: discountCheck
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.preferredWidth: 440
        spacing: 8
        RoundButton {
            objectName: "decreaseQuantity"
            flat: true
            onClicked: root.state.decrement()
            contentItem: Icon { name: "remove" }
        }
        TextFieldTheme {
            objectName: "quantityField"
            Layout.fillWidth: true
            controller: root.state.quantityField
            label: Texts.t("quantity")
            inputType: root.state.quantityPrecision > 0 ? "numberDecimal" : "number"
            // made with the unit's decimals: the refusal follows them from the first text on
            inputCheck: root.state.quantityCheck
            textAlign: Text.AlignHCenter
        }
        RoundButton {
            objectName: "increaseQuantity"
            flat: true
            onClicked: root.state.increment()
            contentItem: Icon { name: "add" }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: listPriceRow.implicitHeight + 24
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Theme.outlineVariant
        RowLayout {
            id: listPriceRow
            anchors.fill: parent
            anchors.margins: 12
            Label {
                Layout.fillWidth: true
                text: Texts.t("priceList")
                color: Theme.bodyText
            }
            Label {
                objectName: "lineDiscount"
                visible: text.length > 0
                text: root.state.lineDiscountText
                textFormat: Text.PlainText
                color: Theme.bodyText
            }
            Label {
                objectName: "listPrice"
                text: root.state.listPriceText
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.bodyText
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        TextFieldTheme {
            objectName: "priceField"
            Layout.fillWidth: true
            controller: root.state.priceField
            label: Texts.t("price")
            pista: root.state.priceHint
            inputType: "numberDecimal"
            inputCheck: priceCheck
            readOnly: !root.state.priceEditable
            onChanged: (text) => root.state.priceEdited(text)
        }
        TextFieldTheme {
            objectName: "discountField"
            Layout.fillWidth: true
            controller: root.state.discountField
            label: Texts.t("discountPercentShort")
            inputType: "numberDecimal"
            inputCheck: discountCheck
            readOnly: !root.state.priceEditable
            onChanged: (text) => root.state.discountEdited(text)
        }
    }

    SearchableDropdown {
        objectName: "taxDropdown"
        Layout.fillWidth: true
        enabled: root.state.taxEditable
        items: root.state.taxes
        value: root.state.taxId
        label: Texts.t("taxType")
        showSearchBox: true
        itemLabel: (entry) => entry.label || ""
        onChanged: (id) => root.state.taxId = id
    }
    Label {
        objectName: "taxFixed"
        Layout.fillWidth: true
        visible: !root.state.taxEditable
        text: root.state.taxFixedText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmallSize
        color: Theme.onSurfaceVariant
    }

    // one line, as the order line's description column holds it
    TextFieldTheme {
        objectName: "descriptionField"
        Layout.fillWidth: true
        controller: root.state.descriptionField
        label: Texts.t("descriptionOptional")
        onSubmitted: root.state.submit()
    }

    actions: [
        ButtonSecondary {
            objectName: "cancelLine"
            enabled: !root.state.submitting
            text: Texts.t("cancel")
            onPressed: () => Dialogs.answer(root.handle, false)
        },
        ButtonPrimary {
            objectName: "confirmLine"
            fullWidth: true
            enabled: !root.state.submitting
            text: root.state.confirmText
            onPressed: () => root.state.submit()
        }
    ]
}
