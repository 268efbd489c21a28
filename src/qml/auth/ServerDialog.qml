import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The server address and the terminal of this installation; answers true to save them.
DialogCard {
    id: root
    required property int handle
    required property var args

    title: Texts.t("server")

    // Enter in a field saves, as the check button does.
    function formSubmit() { Dialogs.answer(root.handle, true) }

    TextFieldTheme {
        objectName: "urlField"
        Layout.fillWidth: true
        Layout.preferredWidth: 420
        controller: root.args.urlField
        label: Texts.t("serverUrl")
        pista: Texts.t("serverUrlExample").replace("{example}", root.args.urlExample || "")
    }
    Text {
        objectName: "urlWarning"
        Layout.fillWidth: true
        visible: text !== ""
        text: root.args.addressCheck && root.args.urlField ? root.args.addressCheck.addressWarning(root.args.urlField.text) : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: "#B26A00"
        font.pixelSize: 12
    }
    TextFieldTheme {
        objectName: "terminalField"
        Layout.fillWidth: true
        controller: root.args.terminalField
        label: Texts.t("posTerminal")
        inputType: "number"
        inputFormatters: [digitsOnly]
    }

    QtObject {
        id: digitsOnly
        function accept(oldText, newText) { return /^[0-9]*$/.test(newText) ? newText : oldText }
    }

    actions: [
        RoundButton {
            objectName: "cancelServer"
            flat: true
            onClicked: Dialogs.dismiss(root.handle)
            contentItem: Icon { name: "close"; color: "#EF3826" }
        },
        Item { Layout.fillWidth: true },
        RoundButton {
            objectName: "confirmServer"
            flat: true
            onClicked: Dialogs.answer(root.handle, true)
            contentItem: Icon { name: "check_circle"; color: "#00B69B" }
        }
    ]
}
