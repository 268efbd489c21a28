import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The edit form of one product. Its save button shows only while the form is valid. `state`
// is its ProductDetailPageState.
ProductFormPage {
    id: page
    // Enter in a field: what the save button does, when it may
    function formSubmit() { if (page.state.formValid && !page.state.saving) page.state.save() }
    objectName: "productDetailPage"
    required property ProductDetailPageState state
    required property var args

    pageTitle: Texts.t("editProduct")
    onBack: page.state.cancel()

    ProductFormFields {
        Layout.fillWidth: true
        form: page.state
    }
    ButtonSecondary {
        objectName: "cancelButton"
        visible: !page.state.saving
        text: Texts.t("cancel")
        onPressed: () => page.state.cancel()
    }
    ButtonPrimary {
        objectName: "saveButton"
        Layout.fillWidth: true
        fullWidth: true
        visible: page.state.formValid && !page.state.saving
        text: Texts.t("save")
        onPressed: () => page.state.save()
    }
    ButtonLoading {
        Layout.fillWidth: true
        fullWidth: true
        visible: page.state.saving
    }
}
