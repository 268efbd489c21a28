import QtQuick
import Velk.Core

// The open toasts of ToastMessage at the bottom centre of the window, oldest on top.
Item {
    id: host

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(host.width - 32, 480)
        spacing: 8

        Repeater {
            model: ToastMessage
            delegate: ToastItem {
                width: parent ? parent.width : 0
            }
        }
    }
}
