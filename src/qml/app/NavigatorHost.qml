import QtQuick
import QtQuick.Controls
import Velk.Core

// The StackView that follows the Navigator: one RouteFrame per route, showing the QML page
// named after the route with the route's `state` and `args`. It also hears the back request:
// Alt+Left, the Back key and the mouse's back button. Escape only closes what is open (a popup,
// a dialog, a drawer, a list of suggestions): it never leaves a screen. Enter on a focused
// button presses it.
StackView {
    id: stack
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true }
    // Enter on a focused button that left it (the controls take only Space) presses it.
    Keys.onReturnPressed: (event) => { event.accepted = buttonKeys.press(stack.Window.activeFocusItem) }
    Keys.onEnterPressed: (event) => { event.accepted = buttonKeys.press(stack.Window.activeFocusItem) }
    ButtonKeys {
        id: buttonKeys
    }
    Keys.onBackPressed: (event) => { event.accepted = Navigator.requestBack() }
    Shortcut {
        sequence: "Alt+Left"
        onActivated: Navigator.requestBack()
    }
    MouseArea {
        anchors.fill: parent
        z: 1000000
        acceptedButtons: Qt.BackButton
        onClicked: Navigator.requestBack()
    }
    // Keys reach the stack again once a dialog or a removed page took the focus with it.
    function takeFocus() {
        if (!stack.activeFocus)
            stack.forceActiveFocus()
    }
    // A screen that came in takes the keys from the one it covers (whose side menu may have had
    // them): the focus left on a covered screen goes back to the stack.
    function focusCurrent() {
        const item = stack.Window.activeFocusItem
        for (let p = item; p; p = p.parent)
            if (p === stack.currentItem)
                return
        stack.forceActiveFocus()
    }
    Connections {
        target: Dialogs
        function onPendingChanged() {
            if (Dialogs.count === 0)
                stack.takeFocus()
        }
    }

    Component {
        id: routeFrame
        RouteFrame {}
    }

    function frameProperties(page, args, state) {
        return { page: page, args: args, state: state }
    }

    Connections {
        target: Navigator
        function onPushed(page, args, state) {
            stack.takeFocus()
            stack.push(routeFrame, stack.frameProperties(page, args, state))
            Qt.callLater(stack.focusCurrent)
        }
        function onPopped() {
            stack.pop()
            stack.takeFocus()
        }
        function onReplaced(page, args, state) {
            stack.takeFocus()
            stack.replace(routeFrame, stack.frameProperties(page, args, state))
        }
        function onPoppedTo(depth) {
            stack.pop(stack.get(depth - 1, StackView.ForceLoad))
            stack.takeFocus()
        }
        function onReplacedFrom(depth, page, args, state) {
            stack.takeFocus()
            // the routes above go at once; the chosen one comes in as a push does
            stack.pop(stack.get(depth - 1, StackView.ForceLoad), StackView.Immediate)
            stack.push(routeFrame, stack.frameProperties(page, args, state))
        }
        function onReplacedAll(page, args, state) {
            stack.takeFocus()
            stack.clear(StackView.Immediate)
            stack.push(routeFrame, stack.frameProperties(page, args, state), StackView.Immediate)
        }
    }

    Component.onCompleted: {
        Navigator.attachView()
        const routes = Navigator.routeList()
        for (let i = 0; i < routes.length; ++i)
            push(routeFrame, frameProperties(routes[i].page, routes[i].args, routes[i].state), StackView.Immediate)
    }
    Component.onDestruction: Navigator.detachView()
}
