import QtQuick
import QtQuick.Controls
import Velk.Core

// The details of an invoice-payment receipt: not built yet.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: Localization.t("invoicePayments", Localization.language)
        backArrow: true
        PlaceholderContent {}
    }
}
