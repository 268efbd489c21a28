import QtQuick

// Keeps a control's fill under the software renderer. The Material style draws a button's
// elevation through a layer whose effect is a shader, and the software renderer draws no
// shaders: the layer would take the button's colour with it. Placed inside the control with its
// background as `target`, this leaves that layer off there; with OpenGL the style's own binding
// stays.
Item {
    id: root
    property Item target
    visible: false
    Binding {
        target: root.target
        property: "layer.enabled"
        value: false
        when: root.target !== null && root.GraphicsInfo.api === GraphicsInfo.Software
    }
}
