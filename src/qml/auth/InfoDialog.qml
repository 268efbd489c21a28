import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// A message with one confirm icon that closes it.
DialogCard {
    id: root
    required property int handle
    required property var args

    title: root.args.title || ""
    readonly property Item defaultButton: okButton

    Label {
        Layout.fillWidth: true
        Layout.preferredWidth: 380
        text: root.args.message || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodyLargeSize
    }

    actions: [
        RoundButton {
            id: okButton
            objectName: "infoOk"
            flat: true
            onClicked: Dialogs.answer(root.handle, true)
            contentItem: Icon { name: "check_circle"; color: "#00B69B" }
        }
    ]
}
