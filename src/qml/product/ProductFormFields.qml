import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The fields of both product forms, top to bottom: code, name, UPC, product type, category,
// tax category and price. On the new-product form the category is a search field that offers
// to create a category; on the edit form it is a drop-down with a search box.
//   form       the form's ProductNewPageState or ProductDetailPageState (read-only while locked)
//   creating   the new-product form
ColumnLayout {
    id: root
    required property var form
    property bool creating: false
    spacing: 14

    // money as every money field reads it (readMoney): kept as typed, a text that does not read says why
    MoneyFieldCheck {
        id: priceCheck
    }

    TextFieldTheme {
        objectName: "codeField"
        Layout.fillWidth: true
        controller: root.form.codeController
        readOnly: root.form.locked
        label: Texts.t("code")
        colorEmpty: root.form.codeError.length > 0
    }
    Label {
        objectName: "codeError"
        Layout.fillWidth: true
        Layout.topMargin: -10
        visible: text.length > 0
        text: root.form.codeError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmallSize
        color: Theme.error
    }
    TextFieldTheme {
        objectName: "nameField"
        Layout.fillWidth: true
        controller: root.form.nameController
        readOnly: root.form.locked
        label: Texts.t("name") + "*"
        colorEmpty: root.form.nameController.text.length === 0 || root.form.nameError.length > 0
    }
    Label {
        objectName: "nameError"
        Layout.fillWidth: true
        Layout.topMargin: -10
        visible: text.length > 0
        text: root.form.nameError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmallSize
        color: Theme.error
    }
    TextFieldTheme {
        objectName: "upcField"
        Layout.fillWidth: true
        controller: root.form.upcController
        readOnly: root.form.locked
        label: Texts.t("upc")
        colorEmpty: root.form.upcError.length > 0
    }
    Label {
        objectName: "upcError"
        Layout.fillWidth: true
        Layout.topMargin: -10
        visible: text.length > 0
        text: root.form.upcError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmallSize
        color: Theme.error
    }
    SearchableDropdown {
        objectName: "productTypeDropdown"
        enabled: !root.form.locked
        Layout.fillWidth: true
        items: root.form.productTypes
        value: root.form.productType
        label: Texts.t("productType") + " *"
        onChanged: (v) => root.form.chooseProductType(v)
    }
    ShimmerList {
        Layout.fillWidth: true
        visible: root.form.loadingCategories
        itemCount: 1
    }
    CustomSearchField {
        objectName: "categoryField"
        enabled: !root.form.locked
        Layout.fillWidth: true
        visible: root.creating && !root.form.loadingCategories
        items: root.form.categories
        label: Texts.t("productCategory") + " *"
        searchKey: "id"
        controller: root.creating ? root.form.categoryController : null
        allowCreate: true
        onSelected: (entry) => root.form.chooseCategory(entry)
        onCreate: (text) => root.form.createCategory(text)
    }
    SearchableDropdown {
        objectName: "categoryDropdown"
        enabled: !root.form.locked
        Layout.fillWidth: true
        visible: !root.creating && !root.form.loadingCategories
        items: root.form.categories
        value: root.form.categoryId
        label: Texts.t("productCategory") + " *"
        showSearchBox: true
        onChanged: (v) => root.form.chooseCategory(v)
    }
    ShimmerList {
        Layout.fillWidth: true
        visible: root.form.loadingTaxes
        itemCount: 1
    }
    SearchableDropdown {
        objectName: "taxDropdown"
        enabled: !root.form.locked
        Layout.fillWidth: true
        visible: !root.form.loadingTaxes
        items: root.form.taxCategories
        value: root.form.taxCategoryId
        label: Texts.t("taxCategory") + " *"
        showSearchBox: !root.creating
        onChanged: (v) => root.form.chooseTaxCategory(v)
    }
    TextFieldTheme {
        objectName: "priceField"
        Layout.fillWidth: true
        controller: root.form.priceController
        readOnly: root.form.locked
        label: Texts.t("price") + "*"
        inputType: "numberDecimal"
        inputCheck: priceCheck
        colorEmpty: root.form.priceController.text.length === 0 || root.form.priceError.length > 0
    }
    FieldError { objectName: "priceError"; text: root.form.priceError }
}
