import QtQuick
import QtQuick.Controls
import Velk.Core

// The StackView that follows the Navigator: one RouteFrame per route, showing the QML page
// named after the route with the route's `state` and `args`.
StackView {
    id: stack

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
            stack.push(routeFrame, stack.frameProperties(page, args, state))
        }
        function onPopped() {
            stack.pop()
        }
        function onReplaced(page, args, state) {
            stack.replace(routeFrame, stack.frameProperties(page, args, state))
        }
        function onReplacedAll(page, args, state) {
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
