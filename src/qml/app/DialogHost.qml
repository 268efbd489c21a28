import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Velk.Core

// Draws the pending dialogs of Dialogs, topmost last, each centred over a barrier that blocks
// what lies beneath. A dialog's component is the QML file named after its kind; it gets
// `handle`, `args` and, when the flow gives it one, its `state`, and may declare
//   barrierDismissible (default true): a tap outside or Escape dismisses it;
//   blurBackdrop (default false): the screen behind is blurred instead of darkened;
//   defaultButton (a Button): what Enter presses while no button has the focus; it has the
//                  focus when the dialog opens, unless a control of the dialog took it.
// The topmost dialog keeps the keyboard: Tab and Shift+Tab go round its own controls only, so
// nothing typed reaches the screen behind it.
Item {
    id: host
    // The screen that a blurring dialog blurs.
    property Item backdrop

    Repeater {
        model: Dialogs
        delegate: FocusFence {
            id: slot
            required property int index
            required property int handle
            required property var args
            required property QtObject dialogState
            required property string source

            readonly property bool dismissible: !loader.item || loader.item.barrierDismissible !== false
            readonly property bool blurs: loader.item !== null && loader.item.blurBackdrop === true
            // The software renderer draws no shader effects: there the blur becomes a tint.
            readonly property bool canBlur: GraphicsInfo.api !== GraphicsInfo.Software

            width: host.width
            height: host.height
            z: index
            focus: index === Dialogs.count - 1
            active: index === Dialogs.count - 1
            defaultButton: loader.item && loader.item.defaultButton ? loader.item.defaultButton : null

            ShaderEffectSource {
                id: backdropSource
                anchors.fill: parent
                sourceItem: slot.blurs && slot.canBlur ? host.backdrop : null
                visible: false
            }
            GaussianBlur {
                anchors.fill: parent
                visible: slot.blurs && slot.canBlur && host.backdrop !== null
                source: backdropSource
                radius: 10
                samples: 21
            }
            Rectangle {
                anchors.fill: parent
                color: slot.blurs ? (slot.canBlur ? "transparent" : Qt.rgba(0, 0, 0, 0.25)) : Qt.rgba(0, 0, 0, 0.54)
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onClicked: if (slot.dismissible) Dialogs.dismiss(slot.handle)
                onWheel: (wheel) => { wheel.accepted = true }
            }
            Loader {
                id: loader
                // Centred as it is first drawn; from then on its top stays where it was, so a
                // message that appears inside it (a refusal under a field) makes it grow
                // downwards instead of moving it. It moves up only as far as the window needs to
                // show it whole, and is placed anew when the window changes size.
                property real openedTop: -1
                readonly property real centredY: Math.round((slot.height - height) / 2)
                x: Math.round((slot.width - width) / 2)
                y: openedTop < 0 ? centredY : Math.max(0, Math.min(openedTop, slot.height - height))
                focus: true
                Component.onCompleted: setSource(slot.source, slot.dialogState
                                                 ? { handle: slot.handle, args: slot.args, state: slot.dialogState }
                                                 : { handle: slot.handle, args: slot.args })
            }
            Connections {
                target: slot.Window.window
                enabled: loader.openedTop < 0 && loader.item !== null
                function onFrameSwapped() { loader.openedTop = loader.centredY }
            }
            onHeightChanged: loader.openedTop = -1
            onWidthChanged: loader.openedTop = -1
            Keys.onEscapePressed: if (slot.dismissible) Dialogs.dismiss(slot.handle)
            Keys.onBackPressed: if (slot.dismissible) Dialogs.dismiss(slot.handle)
            onActiveChanged: if (slot.active) slot.takeKeys()
            Component.onCompleted: if (slot.active) slot.takeKeys()
        }
    }
}
