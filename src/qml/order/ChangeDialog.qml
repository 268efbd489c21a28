pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The change to hand back after a sale: args.amount ("$" and two decimals) in large bold
// type and one close button.
DialogCard {
    id: root
    required property int handle
    required property var args

    title: Texts.t("change")
    readonly property Item defaultButton: closeButton

    Label {
        objectName: "changeAmount"
        Layout.fillWidth: true
        Layout.preferredWidth: 320
        horizontalAlignment: Text.AlignHCenter
        text: root.args.amount || ""
        textFormat: Text.PlainText
        font.pixelSize: 40
        font.bold: true
        color: Theme.displayText
    }

    actions: [
        Button {
            SoftwareFill { target: parent.background }
            id: closeButton
            objectName: "closeChange"
            highlighted: true
            text: Texts.t("close")
            onClicked: Dialogs.answer(root.handle, true)
        }
    ]
}
