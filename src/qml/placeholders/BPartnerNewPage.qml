import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Creating a record on the spot from order entry: not built yet. It shows the typed name and
// goes back without creating anything.
Page {
    id: page
    required property QtObject state
    required property var args

    MainScaffold {
        anchors.fill: parent
        title: page.state ? page.state.initialName : ""
        PlaceholderContent {}
        Button {
            objectName: "backButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            text: Localization.t("back", Localization.language)
            onClicked: if (page.state) page.state.close()
        }
    }
}
