import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// A full page that hosts one settings card under a title: args {"title", "content"}, where
// content names the card's QML type; `state` is the card's state, made by the navigator. With
// "titleKey" the title is that text key's, in the language shown.
Page {
    id: page
    objectName: "settingsContentPage"
    required property QtObject state
    required property var args

    background: Rectangle { color: Theme.background }
    header: SettingsTitleBar {
        title: page.args.titleKey ? Texts.t(page.args.titleKey)
                                  : (page.args.title || "")
    }

    SettingsBody {
        anchors.fill: parent
        Loader {
            id: card
            width: parent.width
            Component.onCompleted: {
                if (page.args.content)
                    setSource("qrc:/Velk/" + page.args.content + ".qml", { state: page.state })
            }
        }
    }
}
