import QtQuick
import Velk.Core

// The side menu of a main screen, sliding in from the left over it, with the dim layer behind:
// a tap on the dim layer, Escape, or the chosen screen showing closes it; the wheel over it
// never scrolls the screen underneath. It takes the keyboard while it is open: its first entry
// has the focus, Tab and the arrows go round its entries, Enter opens the focused one; when it
// closes, the focus goes back to what opened it (`returnFocusTo`).
//   open        whether it is shown; it sets this false itself when it closes
//   menuWidth   its width
Item {
    id: root
    property bool open: false
    property real menuWidth: Math.min(340, width * 0.85)
    // What takes the focus back when the menu closes (the menu button); null for nothing.
    property Item returnFocusTo: null

    onOpenChanged: {
        if (open && menuLoader.item)
            Qt.callLater(root.focusFirstEntry)
        else if (!open && fence.activeFocus && returnFocusTo && returnFocusTo.visible)
            returnFocusTo.forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: root.open ? 0.4 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        MouseArea {
            anchors.fill: parent
            onClicked: root.open = false
            // the page behind the open menu does not scroll
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }
    // Escape closes the open menu, and does nothing else; a dialog opened from it (the logout
    // question) takes Escape first.
    Shortcut {
        sequence: "Escape"
        enabled: root.open && root.visible && Dialogs.count === 0
        onActivated: root.open = false
    }
    // The wheel over the menu, where its list has nothing to scroll, stops here.
    MouseArea {
        anchors.fill: fence
        visible: menuLoader.active
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => { wheel.accepted = true }
    }
    // The keyboard stays inside the open menu (a question it asks, logout's, takes it over).
    FocusFence {
        id: fence
        objectName: "sideMenuFence"
        width: root.menuWidth
        height: parent.height
        active: root.open && root.visible && Dialogs.count === 0

        Loader {
            id: menuLoader
            // 0 while closed, 1 while open; the menu slides with it.
            property real shown: root.open ? 1 : 0
            Behavior on shown { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            width: root.menuWidth
            height: parent.height
            x: (shown - 1) * width
            // A new menu state at each opening; it goes when the menu has slid out.
            active: shown > 0
            visible: active
            sourceComponent: MenuDrawer {
                onCloseRequested: root.open = false
            }
            // The first entry takes the focus as Tab gives it, so that it shows.
            onLoaded: if (root.open) Qt.callLater(root.focusFirstEntry)
        }
    }
    function focusFirstEntry() {
        if (!root.open || !menuLoader.item)
            return
        fence.forceActiveFocus()
        menuLoader.item.focusFirstEntry()
    }
}
