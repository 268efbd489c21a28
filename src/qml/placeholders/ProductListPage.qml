import QtQuick
import QtQuick.Controls
import Velk.Core

// The products screen: not built yet.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: Localization.t("products", Localization.language)
        PlaceholderContent {}
    }
}
