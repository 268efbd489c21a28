import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Dialogs.confirm(): a title, a message, cancel and confirm; answers true or false.
DialogCard {
    id: root
    required property int handle
    required property var args
    // args.barrierDismissible false: a tap outside leaves the question open
    readonly property bool barrierDismissible: args.barrierDismissible !== false
    // Enter answers as the confirm button does, unless the answer can't be taken back
    // (args.irreversible): then Enter answers nothing and no button has the focus at first.
    readonly property Item defaultButton: root.args.irreversible === true ? null : acceptButton

    title: args.title || ""

    Label {
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        text: root.args.message || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodyLargeSize
    }

    // The answers read as written ("Sí", "Cancelar"), not in the style's capitals.
    actions: [
        Button {
            objectName: "confirmDialogCancel"
            flat: true
            font.capitalization: Font.MixedCase
            text: root.args.cancelText || Texts.t("cancel")
            onClicked: Dialogs.answer(root.handle, false)
        },
        Button {
            SoftwareFill { target: parent.background }
            id: acceptButton
            objectName: "confirmDialogAccept"
            highlighted: true
            font.capitalization: Font.MixedCase
            text: root.args.confirmText || Texts.t("accept")
            onClicked: Dialogs.answer(root.handle, true)
        }
    ]
}
