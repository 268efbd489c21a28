import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Dialogs.text(): one text field; answers its text, or nothing when cancelled.
DialogCard {
    id: root
    required property int handle
    required property var args

    title: args.title || ""

    TextField {
        id: field
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        focus: true
        placeholderText: root.args.label || ""
        text: root.args.text || ""
        onAccepted: Dialogs.answer(root.handle, field.text)
        Component.onCompleted: forceActiveFocus()
        // one line: a pasted line break or tab becomes a space
        onTextEdited: {
            const kept = singleLine.accept("", text)
            if (kept !== text) {
                const at = cursorPosition
                text = kept
                cursorPosition = at
            }
        }
        SingleLineFilter {
            id: singleLine
        }
    }

    actions: [
        Button {
            flat: true
            text: root.args.cancelText || Texts.t("cancel")
            onClicked: Dialogs.dismiss(root.handle)
        },
        Button {
            SoftwareFill { target: parent.background }
            highlighted: true
            text: root.args.confirmText || Texts.t("accept")
            onClicked: Dialogs.answer(root.handle, field.text)
        }
    ]
}
