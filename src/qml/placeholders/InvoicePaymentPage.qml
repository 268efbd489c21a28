import QtQuick
import QtQuick.Controls
import Velk.Core

// The invoicePayment screen: not built yet.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: Localization.t("invoicePayment", Localization.language)
        showLogo: true
        PlaceholderContent {}
    }
}
