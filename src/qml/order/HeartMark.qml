pragma ComponentBehavior: Bound

import QtQuick
import Velk.Core

// A heart drawn as a path: filled in the error colour for a favourite, outlined otherwise.
Canvas {
    id: root
    property bool filled: false
    property real size: 24
    property color color: filled ? Theme.error : Theme.onSurfaceVariant

    implicitWidth: size
    implicitHeight: size
    onFilledChanged: requestPaint()
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const w = width, h = height
        ctx.reset()
        ctx.beginPath()
        ctx.moveTo(w * 0.5, h * 0.86)
        ctx.bezierCurveTo(w * 0.08, h * 0.58, w * 0.02, h * 0.3, w * 0.2, h * 0.18)
        ctx.bezierCurveTo(w * 0.35, h * 0.08, w * 0.48, h * 0.18, w * 0.5, h * 0.3)
        ctx.bezierCurveTo(w * 0.52, h * 0.18, w * 0.65, h * 0.08, w * 0.8, h * 0.18)
        ctx.bezierCurveTo(w * 0.98, h * 0.3, w * 0.92, h * 0.58, w * 0.5, h * 0.86)
        ctx.closePath()
        if (root.filled) {
            ctx.fillStyle = root.color
            ctx.fill()
        } else {
            ctx.lineWidth = Math.max(1.5, w / 12)
            ctx.strokeStyle = root.color
            ctx.stroke()
        }
    }
}
