import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Stands in for ButtonPrimary while the caller's operation runs: the same shape with a moving
// progress bar, or, for an operation that may wait long, a still text that costs no drawing
// while nothing changes. It looks active and ignores taps.
//   fullWidth   fill the width of its Layout row/column
//   text        shown, still, in place of the moving bar when not empty
Item {
    id: root
    property bool fullWidth: false
    property string text: ""

    implicitWidth: 160
    implicitHeight: 16 + 12 + 6 + 12 + 16
    Layout.fillWidth: fullWidth

    BoxShadow {
        anchors.fill: body
        radius: 8
        blur: 4
        offsetY: 1
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 8
        color: Theme.primary

        Label {
            objectName: "loadingText"
            anchors.centerIn: parent
            visible: root.text.length > 0
            text: root.text
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            color: Theme.onPrimary
        }

        // track in the primary colour, the moving bar in the card colour
        Rectangle {
            id: track
            objectName: "loadingTrack"
            visible: root.text.length === 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            height: 6
            radius: 4
            color: Theme.primary
            clip: true

            Rectangle {
                id: bar
                width: track.width * 0.4
                height: track.height
                radius: 4
                color: Theme.cardColor
                NumberAnimation on x {
                    from: -bar.width
                    to: track.width
                    duration: 1200
                    loops: Animation.Infinite
                    easing.type: Easing.InOutQuad
                    // only while shown: a hidden busy button would keep the window drawing
                    running: root.visible && track.visible
                }
            }
        }
    }
    // Taps end here and do nothing.
    MouseArea {
        anchors.fill: parent
    }
}
