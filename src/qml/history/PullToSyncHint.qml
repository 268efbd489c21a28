import QtQuick
import QtQuick.Controls
import Velk.Core

// The pull hint: a ring filling with the pull, a downward arrow and "Sincronizar".
Item {
    id: hint
    objectName: "pullToSyncHint"
    property real progress: 0
    readonly property string label: Texts.t("pullToSync")
    readonly property string valueText: HistorySyncFormulas.progressText(progress)
    readonly property color tint: Theme.onSurfaceVariant

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Accessible.role: Accessible.ProgressBar
    Accessible.name: hint.label
    Accessible.description: hint.valueText

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        Item {
            width: 38
            height: 38
            Canvas {
                id: ring
                anchors.centerIn: parent
                width: 36
                height: 36
                property real shown: hint.progress
                Behavior on shown { NumberAnimation { duration: 90; easing.type: Easing.OutQuad } }
                onShownChanged: requestPaint()
                readonly property color track: Qt.rgba(Theme.outlineVariant.r, Theme.outlineVariant.g,
                                                       Theme.outlineVariant.b, 0.35)
                readonly property color arc: hint.tint
                onTrackChanged: requestPaint()
                onArcChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 3
                    const r = (width - 3) / 2
                    ctx.strokeStyle = track
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                    ctx.stroke()
                    if (shown > 0) {
                        ctx.strokeStyle = arc
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * Math.min(1, shown))
                        ctx.stroke()
                    }
                }
            }
            Icon {
                anchors.centerIn: parent
                name: "expand_more"
                size: 21
                color: hint.tint
            }
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: hint.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSmallSize
            font.weight: 700
            color: hint.tint
            Accessible.ignored: true
        }
    }
}
