import QtQuick
import QtQuick.Controls
import Velk.Core

// One route in the NavigatorHost: loads the page named after the route with its `state` and
// `args`. When the route has left the stack, the page goes first and its state after it.
Item {
    id: frame
    required property string page
    required property var args
    required property QtObject state

    StackView.onRemoved: {
        loader.active = false
        Navigator.releaseState(frame.state)
    }

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/Velk/" + frame.page + ".qml", { state: frame.state, args: frame.args })
    }
}
