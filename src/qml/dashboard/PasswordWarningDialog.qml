import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The warning of a password equal to the user name, over a blurred screen; only its two buttons
// close it: "changePasswordNow" answers "changePasswordNow", "maybeLater" answers "later".
Rectangle {
    id: root
    required property int handle
    required property var args
    readonly property bool barrierDismissible: false
    readonly property bool blurBackdrop: true
    // Enter answers as the filled button does
    readonly property Item defaultButton: changeNow.button

    width: 380
    implicitHeight: column.implicitHeight + 48
    height: implicitHeight
    radius: 24
    color: Qt.rgba(Theme.cardColor.r, Theme.cardColor.g, Theme.cardColor.b, 0.92)
    border.width: 1
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "warning"
            size: 64
            color: "#FF9800"
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Texts.t("passwordWarningTitle")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: Theme.titleLargeSize
            color: Theme.displayText
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Texts.t("passwordWarningBody")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.bodyText
        }
        ButtonPrimary {
            id: changeNow
            objectName: "changePasswordNowButton"
            fullWidth: true
            text: Texts.t("changePasswordNow")
            onPressed: () => Dialogs.answer(root.handle, "changePasswordNow")
        }
        Button {
            objectName: "maybeLaterButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: Texts.t("maybeLater")
            onClicked: Dialogs.answer(root.handle, "later")
        }
    }
}
