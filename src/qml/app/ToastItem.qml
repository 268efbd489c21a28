import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// One toast: the type's icon and the whole text in the type's colour, a close button and a
// progress bar that runs down while the toast lives. ToastMessage closes it by time.
Rectangle {
    id: toast
    required property string toastId
    required property string text
    required property string icon
    required property color accent
    required property color tint

    implicitHeight: row.implicitHeight + 24 + 4
    radius: 12
    color: Qt.tint(Theme.cardColor, Qt.rgba(tint.r, tint.g, tint.b, 0.12))
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)
    clip: true
    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 150 } }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        anchors.topMargin: 10
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: toast.icon
            color: toast.accent
            size: 26
        }
        Label {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: toast.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: toast.accent
            font.pixelSize: Theme.bodyLargeSize
        }
        ToolButton {
            Layout.alignment: Qt.AlignVCenter
            icon.source: "qrc:/assets/img/icons/close.png"
            icon.color: Theme.onSurfaceVariant
            icon.width: 18
            icon.height: 18
            onClicked: ToastMessage.close(toast.toastId)
        }
    }

    Rectangle {
        id: track
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 1
        height: 4
        color: Qt.rgba(toast.accent.r, toast.accent.g, toast.accent.b, 0.2)
        Rectangle {
            id: bar
            height: parent.height
            color: toast.accent
            width: parent.width
            NumberAnimation on width {
                from: track.width
                to: 0
                duration: ToastMessage.autoCloseMs
                running: track.width > 0
            }
        }
    }
}
