import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The new-product form; order entry opens it with the name it searched for. `state` is its
// ProductNewPageState.
ProductFormPage {
    id: page
    objectName: "productNewPage"
    required property ProductNewPageState state
    required property var args
    // Enter in a field: what the save button does, when it may
    function formSubmit() { if (page.state.canSave && !page.state.saving) page.state.save() }

    pageTitle: Texts.t("newProduct")
    onBack: page.state.cancel()

    ProductFormFields {
        Layout.fillWidth: true
        form: page.state
        creating: true
    }
    ProductFormButtons {
        Layout.fillWidth: true
        form: page.state
    }
}
