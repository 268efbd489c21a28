import QtQuick
import Qt5Compat.GraphicalEffects
import Velk.Core

// A soft shadow of a rounded box: give it the box's geometry (anchors.fill: card) and place it
// beneath the box. The software renderer draws no shader effects: there a few translucent
// rings stand in for the blur.
Item {
    id: root
    property color color: "black"
    property real radius: 0
    property real blur: 0
    property real spread: 0
    property real offsetX: 0
    property real offsetY: 0

    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
                                    && GraphicsInfo.api !== GraphicsInfo.Unknown

    RectangularGlow {
        visible: root.shaders && root.color.a > 0
        x: root.offsetX - root.spread
        y: root.offsetY - root.spread
        width: Math.max(0, root.width + 2 * root.spread)
        height: Math.max(0, root.height + 2 * root.spread)
        glowRadius: root.blur / 2
        spread: 0.1
        cornerRadius: root.radius + glowRadius
        color: root.color
    }
    Repeater {
        model: root.shaders ? 0 : 3
        delegate: Rectangle {
            required property int index
            readonly property real grow: root.spread + root.blur * (index + 1) / 6
            x: root.offsetX - grow
            y: root.offsetY - grow
            width: Math.max(0, root.width + 2 * grow)
            height: Math.max(0, root.height + 2 * grow)
            radius: root.radius + grow
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a / 3)
        }
    }
}
