import QtQuick
import Velk.Core

// Editing one customer of the list. `state` is its BPartnerDetailPageState.
BPartnerForm {
    id: page
    objectName: "bpartnerDetailPage"
    required property BPartnerDetailPageState state
    required property var args
    formState: page.state
    pageTitle: Texts.t("customerDetail")
    isDetail: true
}
