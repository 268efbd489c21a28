import QtQuick
import QtQuick.Controls
import Velk.Core

// A square icon button (width = the height its row gives it) that shrinks to 0.85 while
// pressed and spins its icon counter-clockwise, one turn a second, while busy.
//   icon             icon name of assets/img/icons
//   tooltip          text shown on hover
//   onPressed        the action, a function, or null: without one the button ignores presses
//                    and, unless busy, is drawn at half opacity
//   backgroundColor  null: the theme's primary-container colour
//   iconColor        null: the theme's on-primary-container colour
//   isLoading        the icon spins; back upright at once when it turns false
Item {
    id: root
    property string icon
    property string tooltip
    property var onPressed: null
    property var backgroundColor: null
    property var iconColor: null
    property bool isLoading: false

    readonly property bool hasAction: typeof onPressed === "function"
    readonly property bool dimmed: !hasAction && !isLoading
    readonly property color _background: backgroundColor !== null ? backgroundColor : Theme.primaryContainer
    readonly property color _icon: iconColor !== null ? iconColor : Theme.onPrimaryContainer
    property bool _pressed: false

    implicitHeight: 48
    implicitWidth: height

    ToolTip.visible: hover.hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    HoverHandler {
        id: hover
    }

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(root._background.r, root._background.g, root._background.b,
                       root._background.a * (root.dimmed ? 0.5 : 1))
        scale: root._pressed ? 0.85 : 1
        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }

        Icon {
            id: glyph
            objectName: "actionIcon"
            anchors.centerIn: parent
            name: root.icon
            size: Math.max(16, Math.min(24, root.height * 0.5))
            color: Qt.rgba(root._icon.r, root._icon.g, root._icon.b, root._icon.a * (root.dimmed ? 0.5 : 1))

            NumberAnimation on rotation {
                id: spin
                from: 0
                to: -360
                duration: 1000
                loops: Animation.Infinite
                running: root.isLoading && root.visible
                onRunningChanged: if (!running) glyph.rotation = 0
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.hasAction
        cursorShape: root.hasAction ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: root._pressed = true
        onCanceled: root._pressed = false
        onReleased: root._pressed = false
        // released inside: the action at once, while the button grows back
        onClicked: root.onPressed()
    }
}
