import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Dialogs.choose(): a list of options; answers the chosen option's value.
DialogCard {
    id: root
    required property int handle
    required property var args

    title: args.title || ""

    ListView {
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        Layout.preferredHeight: Math.min(contentHeight, 360)
        clip: true
        model: root.args.options || []
        delegate: ItemDelegate {
            id: option
            required property var modelData
            width: ListView.view.width
            text: modelData.label
            // Option labels may come from the server: never read as markup.
            // An option may carry an icon in a circle before its label and a chevron after it.
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    visible: !!option.modelData.icon
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    radius: 18
                    color: Theme.primaryContainer
                    Icon {
                        anchors.centerIn: parent
                        name: option.modelData.icon || "swap"
                        size: 20
                        color: Theme.primary
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: option.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.bodyLargeSize
                }
                Icon {
                    visible: !!option.modelData.chevron
                    name: "chevron_right"
                    size: 20
                    color: Theme.bodyText
                }
            }
            onClicked: Dialogs.answer(root.handle, modelData.value)
        }
    }

    actions: [
        Button {
            flat: true
            text: Texts.t("cancel")
            onClicked: Dialogs.dismiss(root.handle)
        }
    ]
}
