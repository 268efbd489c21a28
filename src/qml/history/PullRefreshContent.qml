import QtQuick
import Velk.Core

// What the history's pull area shows: the hint while the list is pulled, the sync card once
// the pull has started a refresh; it fades and grows in with the pull.
Item {
    id: root
    objectName: "pullRefreshContent"
    property bool syncing: false
    property real progress: 0
    property real pulledExtent: 0
    property real indicatorExtent: 64

    readonly property real visibility: HistorySyncFormulas.visibility(pulledExtent, indicatorExtent)
    opacity: visibility
    scale: HistorySyncFormulas.contentScale(visibility)
    clip: true

    // The child that comes fades in growing from 92% in 240 ms; the one that goes fades out
    // shrinking to 92% in 180 ms.
    component Switched: Item {
        id: slot
        property bool current: false
        anchors.fill: parent
        opacity: current ? 1 : 0
        scale: current ? 1 : 0.92
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: slot.current ? 240 : 180; easing.type: slot.current ? Easing.OutCubic : Easing.InCubic }
        }
        Behavior on scale {
            NumberAnimation { duration: slot.current ? 240 : 180; easing.type: slot.current ? Easing.OutCubic : Easing.InCubic }
        }
    }

    Switched {
        objectName: "pull-progress"
        current: !root.syncing
        PullToSyncHint {
            objectName: "pullHint"
            anchors.centerIn: parent
            progress: root.progress
        }
    }
    Switched {
        id: syncingSlot
        objectName: "pull-syncing"
        current: root.syncing
        Loader {
            anchors.centerIn: parent
            active: syncingSlot.visible
            sourceComponent: HistorySyncCard { objectName: "pullSyncCard" }
        }
    }
}
