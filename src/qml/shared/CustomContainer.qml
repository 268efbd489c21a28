import QtQuick
import QtQuick.Layouts
import Velk.Core

// The main card of a screen: the card colour, corners 8, a soft shadow below and to the right,
// `inset` of inner spacing, at most `maxWidth` wide (centred in the room it is given) and an
// optional outer margin. The children are laid at the full inner width and the card is as
// high as they are.
//   maxWidth   e.g. 800 for a screen's main card, 360 to 500 for smaller cards
//   inset      inner spacing on all four sides (16 as a rule)
//   margin     outer margin, 0 for none
//   child      the content (default property)
Item {
    id: root
    property real maxWidth: 800
    property real inset: 16
    property real margin: 0
    default property alias child: body.data

    readonly property real _contentWidth: {
        let w = 0
        for (let i = 0; i < body.children.length; ++i)
            w = Math.max(w, body.children[i].implicitWidth)
        return w
    }
    readonly property real _contentHeight: {
        let h = 0
        for (let i = 0; i < body.children.length; ++i) {
            const c = body.children[i]
            h = Math.max(h, c.y + c.height)
        }
        return h
    }

    implicitWidth: Math.min(maxWidth, _contentWidth + 2 * inset) + 2 * margin
    implicitHeight: _contentHeight + 2 * inset + 2 * margin
    Layout.fillWidth: true
    Layout.maximumWidth: maxWidth + 2 * margin

    BoxShadow {
        anchors.fill: card
        radius: 8
        blur: 12
        spread: 2
        offsetX: 12
        offsetY: 12
        color: Qt.rgba(0, 0, 0, 40 / 255)
    }

    Rectangle {
        id: card
        objectName: "customContainerCard"
        width: Math.max(0, Math.min(root.width - 2 * root.margin, root.maxWidth))
        height: Math.max(0, root.height - 2 * root.margin)
        x: (root.width - width) / 2
        y: root.margin
        radius: 8
        color: Theme.cardColor

        Item {
            id: body
            x: root.inset
            y: root.inset
            width: Math.max(0, card.width - 2 * root.inset)
            height: Math.max(0, card.height - 2 * root.inset)
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => body.width)
            }
        }
    }
}
