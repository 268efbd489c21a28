import QtQuick
import QtQuick.Controls
import Velk.Core

// The dashboard screen: not built yet.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: Localization.t("dashboard", Localization.language)
        showLogo: true
        showThemeSwitch: true
        PlaceholderContent {}
    }
}
