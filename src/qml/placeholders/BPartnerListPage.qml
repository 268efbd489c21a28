import QtQuick
import QtQuick.Controls
import Velk.Core

// The customers screen: not built yet.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: Localization.t("customers", Localization.language)
        PlaceholderContent {}
    }
}
