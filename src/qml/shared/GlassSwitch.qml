import QtQuick
import QtQuick.Controls
import Velk.Core

// The animated on/off switch. It keeps nothing: a tap emits changed(!value) and the switch
// shows the new position only when its owner sets `value`. Tab reaches it (a ring shows it has
// the keyboard); Space or Enter then flips it as a tap does.
//   value                       on or off
//   signal changed(bool value)  `onChanged: (v) => state.remember = v`
Item {
    id: root
    property bool value: false
    signal changed(bool value)

    readonly property color _primary: Theme.primary
    function _withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    implicitWidth: 56
    implicitHeight: 32
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { event.accepted = true; root.changed(!root.value) }
    Keys.onReturnPressed: (event) => { event.accepted = true; root.changed(!root.value) }
    Keys.onEnterPressed: (event) => { event.accepted = true; root.changed(!root.value) }

    // the keyboard's ring
    Rectangle {
        objectName: "glassFocusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.primary
        visible: root.activeFocus
    }

    BoxShadow {
        anchors.fill: track
        radius: 16
        blur: 12
        spread: -2
        color: root._withAlpha(root._primary, 0.4)
        opacity: root.value ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    }

    Rectangle {
        id: track
        objectName: "glassTrack"
        anchors.fill: parent
        radius: 20
        color: root.value ? root._withAlpha(root._primary, 0.3)
                          : (Theme.isDark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.05))
        border.width: root.value ? 1.5 : 1
        border.color: root.value ? root._withAlpha(root._primary, 0.6)
                                 : (Theme.isDark ? Qt.rgba(1, 1, 1, 0.30) : Qt.rgba(0, 0, 0, 0.12))
        Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Behavior on border.color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    }

    Item {
        id: knob
        objectName: "glassKnob"
        width: 24
        height: 24
        // the knob's slot: 26 from the left and 2 from the right when on, the reverse when off
        x: root.value ? 26 + 2 : 2 + 2
        anchors.verticalCenter: parent.verticalCenter
        Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }

        BoxShadow {
            anchors.fill: parent
            radius: 12
            blur: 4
            offsetY: 2
            color: Qt.rgba(0, 0, 0, 0.15)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.value ? root._primary : (Theme.isDark ? Qt.rgba(1, 1, 1, 0.7) : "white")
            Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        }
        Icon {
            anchors.centerIn: parent
            name: "check"
            size: 14
            color: Theme.isDark ? Qt.rgba(0, 0, 0, 0.87) : "white"
            scale: root.value ? 1 : 0
            Behavior on scale { NumberAnimation { duration: 200 } }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.changed(!root.value)
    }
}
