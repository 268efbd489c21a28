import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Stands in for ButtonPrimary while the caller's operation runs: the same shape with a moving
// progress bar. It looks active and ignores taps.
//   fullWidth   fill the width of its Layout row/column
Item {
    id: root
    property bool fullWidth: false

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

        // track in the primary colour, the moving bar in the card colour
        Rectangle {
            id: track
            objectName: "loadingTrack"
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
                    running: root.visible
                }
            }
        }
    }
    // Taps end here and do nothing.
    MouseArea {
        anchors.fill: parent
    }
}
