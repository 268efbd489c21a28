import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Dialogs.confirm(): a title, a message, cancel and confirm; answers true or false.
DialogCard {
    id: root
    required property int handle
    required property var args
    required property QtObject state
    // args.barrierDismissible false: a tap outside leaves the question open
    readonly property bool barrierDismissible: args.barrierDismissible !== false

    title: args.title || ""

    Label {
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        text: root.args.message || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodyLargeSize
    }

    actions: [
        Button {
            flat: true
            text: root.args.cancelText || Localization.t("cancel", Localization.language)
            onClicked: Dialogs.answer(root.handle, false)
        },
        Button {
            highlighted: true
            text: root.args.confirmText || Localization.t("accept", Localization.language)
            onClicked: Dialogs.answer(root.handle, true)
        }
    ]
}
