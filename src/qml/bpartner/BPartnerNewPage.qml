import QtQuick
import Velk.Core

// Creating a customer: from the customer list, or from order entry with the searched text
// as its name. `state` is its BPartnerNewPageState.
BPartnerForm {
    id: page
    objectName: "bpartnerNewPage"
    required property BPartnerNewPageState state
    required property var args
    formState: page.state
    pageTitle: Texts.t("newCustomer")
}
