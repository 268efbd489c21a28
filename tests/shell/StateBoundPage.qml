import QtQuick
import QtQuick.Controls

// A page whose bindings read its state without a guard.
Page {
    id: page
    required property QtObject state
    required property var args
    title: page.state.objectName
    Label { text: page.state.objectName + " " + page.state.objectName.length }
}
