import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The edit form of one product: the fields and buttons of the new-product form, in the same
// order. `state` is its ProductDetailPageState.
ProductFormPage {
    id: page
    // Enter in a field: what the save button does, when it may
    function formSubmit() { if (page.state.canSave && !page.state.saving) page.state.save() }
    objectName: "productDetailPage"
    required property ProductDetailPageState state
    required property var args

    pageTitle: Texts.t("editProduct")
    onBack: page.state.cancel()

    ProductFormFields {
        Layout.fillWidth: true
        form: page.state
    }
    ProductFormButtons {
        Layout.fillWidth: true
        form: page.state
    }
}
