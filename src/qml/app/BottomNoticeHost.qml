import QtQuick
import QtQuick.Controls
import Velk.Core

// The current notice of BottomNotice: a bar at the bottom of the window, on the notice's own
// colour with white text, or on the theme's inverse surface. BottomNotice closes it by time.
Item {
    id: host

    Rectangle {
        id: bar
        objectName: "bottomNoticeBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(host.width - 32, Math.max(280, noticeText.implicitWidth + 32))
        height: noticeText.implicitHeight + 24
        radius: 6
        color: BottomNotice.hasBackground ? BottomNotice.background : "#323232"
        opacity: BottomNotice.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Label {
            id: noticeText
            objectName: "bottomNoticeText"
            anchors.fill: parent
            anchors.margins: 12
            text: BottomNotice.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            color: "white"
        }
    }
}
