import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The question before a category is created: a question mark, a bold title, the text, and
// "no" / "yes" spread evenly. Answers true only for "yes".
//   args: title, message
DialogCard {
    id: root
    required property int handle
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    maxWidth: 440
    // Enter answers as the filled "yes" does
    readonly property Item defaultButton: yesButton

    Icon {
        Layout.alignment: Qt.AlignHCenter
        name: "info"
        size: 45
        color: Theme.isDark ? "#82B1FF" : "#2962FF"
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: root.args.title || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: Theme.titleLargeSize
        color: Theme.displayText
    }
    Label {
        Layout.fillWidth: true
        Layout.preferredWidth: 380
        horizontalAlignment: Text.AlignHCenter
        text: root.args.message || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.bodyText
    }
    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            objectName: "answerNo"
            flat: true
            text: Texts.t("no")
            onClicked: Dialogs.answer(root.handle, false)
        }
        Item { Layout.fillWidth: true }
        Button {
            SoftwareFill { target: parent.background }
            id: yesButton
            objectName: "answerYes"
            text: Texts.t("yes")
            Material.background: Theme.primary
            Material.foreground: "white"
            onClicked: Dialogs.answer(root.handle, true)
        }
        Item { Layout.fillWidth: true }
    }
}
