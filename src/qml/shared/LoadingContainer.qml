import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velk.Core

// The loading cover: black at 50 % over the space it is given, a circular progress indicator
// in the primary colour at its centre; taps beneath it are held off.
Rectangle {
    id: root
    implicitWidth: 200
    implicitHeight: 200
    color: Qt.rgba(0, 0, 0, 0.5)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: root.visible
        Material.accent: Theme.primary
    }
}
