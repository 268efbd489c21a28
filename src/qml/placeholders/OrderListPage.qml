import QtQuick
import QtQuick.Controls
import Velk.Core

// The myOrders screen: not built yet.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: Localization.t("myOrders", Localization.language)
        PlaceholderContent {}
    }
}
