import QtQuick
import Velk.Core

// The "syncing updates" banner: the thinking orb beside a text that a bright band sweeps once
// per cycle. With animations off the orb stands still and the text is plain.
Item {
    id: card
    objectName: "historySyncCard"
    readonly property alias cardState: cardState
    readonly property string label: Texts.t("lookingForUpdates")

    HistorySyncCardState { id: cardState }
    // the reduced-motion setting is read again whenever the window becomes active
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: if (windowActive) cardState.environmentChanged()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 6

    Accessible.role: Accessible.StaticText
    Accessible.name: card.label
    Accessible.description: card.label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        ThinkingOrb {
            objectName: "thinkingOrb"
            width: 50
            height: 50
            t: cardState.t
            dark: Theme.isDark
            Accessible.ignored: true
        }
        SyncSweepText {
            objectName: "syncText"
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            text: card.label
            font: Qt.font({ family: Theme.fontFamily, pixelSize: Theme.titleSmallSize, weight: 800, letterSpacing: 0.1 })
            color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.58) : "#56535F"
            highlight: Theme.isDark ? "white" : "#A7A3AF"
            t: cardState.t
            sweeping: !cardState.reduceMotion
            Accessible.ignored: true
            transform: Scale {
                origin.x: 0
                origin.y: height / 2
                readonly property real s: cardState.reduceMotion ? 1 : HistorySyncFormulas.textScale(cardState.t)
                xScale: s
                yScale: s
            }
        }
    }
}
