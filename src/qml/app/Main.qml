import QtQuick
import QtQuick.Controls
import Velk.Core

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Demo Velk"

    Label {
        anchors.centerIn: parent
        text: Localization.t("continueKey", Localization.language)
    }
}
