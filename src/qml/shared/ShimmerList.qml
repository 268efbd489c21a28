import QtQuick
import Velk.Core

// The loading placeholder: a column of full-width bars, 80 high with corners 8, under a
// shimmer that sweeps from left to right.
//   itemCount   the number of bars; null for 5
//   spacing     the space below each bar
Item {
    id: root
    property var itemCount: null
    property real spacing: 0

    readonly property int count: (itemCount === null || itemCount === undefined) ? 5 : itemCount
    readonly property color baseColor: Theme.isDark ? "#424242" : "#E0E0E0"
    readonly property color highlightColor: Theme.isDark ? "#616161" : "#F5F5F5"
    property real phase: 0

    implicitWidth: 200
    implicitHeight: count * (80 + spacing)

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 1500
        loops: Animation.Infinite
        running: root.visible
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        Repeater {
            model: root.count
            // a bar with the spacing below it
            delegate: Item {
                width: root.width
                height: 80 + root.spacing
                Rectangle {
                    width: parent.width
                    height: 80
                    radius: 8
                    color: root.baseColor
                    clip: true
                    Rectangle {
                        width: parent.width / 2
                        height: parent.height
                        x: -width + root.phase * (parent.width + width)
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Qt.rgba(root.highlightColor.r, root.highlightColor.g, root.highlightColor.b, 0) }
                            GradientStop { position: 0.5; color: root.highlightColor }
                            GradientStop { position: 1; color: Qt.rgba(root.highlightColor.r, root.highlightColor.g, root.highlightColor.b, 0) }
                        }
                    }
                }
            }
        }
    }
}
