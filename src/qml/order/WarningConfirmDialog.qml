pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// A yes/no question under a large icon (a red warning mark unless told): title, message, an
// optional note in bold red, and "no" / "yes" spread evenly. Answers true only for "yes".
//   args: title, message, note (optional), icon (optional), iconColor ("primary", "success";
//         otherwise a printer mark in the main colour and any other in the error colour),
//         noText and yesText (optional, in place of the localized "no" / "yes"),
//         irreversible (optional): "yes" can't be taken back, so Enter answers nothing and no
//         button has the focus at first
DialogCard {
    id: root
    required property int handle
    required property var args

    // the same control colours as under the application window
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    maxWidth: 460
    // Enter answers as the filled "yes" does, unless "yes" can't be taken back
    readonly property Item defaultButton: root.args.irreversible === true ? null : yesButton

    Icon {
        Layout.alignment: Qt.AlignHCenter
        name: root.args.icon || "warning"
        size: 56
        color: root.args.iconColor === "primary" ? Theme.primary
             : root.args.iconColor === "success" ? "#4CAF50"
             : root.args.icon === "print" ? Theme.primary : Theme.error
    }
    Label {
        Layout.fillWidth: true
        Layout.preferredWidth: 400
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
        horizontalAlignment: Text.AlignHCenter
        text: root.args.message || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodyLargeSize
        color: Theme.bodyText
    }
    Label {
        Layout.fillWidth: true
        visible: !!root.args.note
        horizontalAlignment: Text.AlignHCenter
        text: root.args.note || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        color: Theme.error
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 12
        Button {
            objectName: "noButton"
            Layout.fillWidth: true
            flat: true
            text: root.args.noText || Texts.t("no")
            onClicked: Dialogs.answer(root.handle, false)
            contentItem: Label {
                text: parent.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.bold: true
                color: Theme.primary
            }
        }
        Button {
            id: yesButton
            objectName: "yesButton"
            Layout.fillWidth: true
            text: root.args.yesText || Texts.t("yes")
            onClicked: Dialogs.answer(root.handle, true)
            background: Rectangle {
                radius: 20
                color: Theme.error
                implicitHeight: 40
                // reached with Tab (or focused on opening): a ring shows where Enter lands
                border.width: yesButton.visualFocus ? 3 : 0
                border.color: Theme.isDark ? "white" : Theme.displayText
            }
            contentItem: Label {
                text: parent.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.bold: true
                color: Theme.onError
            }
        }
    }
}
