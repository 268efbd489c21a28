import QtQuick
import QtQuick.Controls
import Velk.Core

// The outlined box of the program's fields (TextFieldTheme, TextFieldComments,
// SearchableDropdown, CustomSearchField): the fill, a hover tint of the primary colour, a
// border of radius 8 (2 wide in the primary colour while focused) and the label, inside the
// box until it floats above it. The owner puts its input into `content` and sets the
// frame's implicitHeight from `labelSpace` and its content.
Item {
    id: frame
    property string label
    property bool focused: false
    property bool floating: false
    property bool colorEmpty: false
    // null: transparent in the dark theme, the card colour in the light theme
    property var fillColor: null
    // null: the primary colour in the light theme, the divider colour in the dark theme
    property var idleBorderColor: null
    // where the label sits while inside the box (relative to the box)
    property real labelInsideX: 16
    property real labelInsideCenterY: 28
    readonly property alias box: box
    readonly property bool hovered: hover.hovered
    readonly property real labelSpace: label.length > 0 ? labelText.implicitHeight + 4 : 0
    default property alias content: box.data

    HoverHandler {
        id: hover
    }

    Rectangle {
        id: box
        y: frame.labelSpace
        width: frame.width
        height: Math.max(0, frame.height - frame.labelSpace)
        radius: 8
        color: frame.fillColor !== null ? frame.fillColor : (Theme.isDark ? "transparent" : Theme.cardColor)
        border.width: frame.focused ? 2 : 1
        border.color: frame.focused ? Theme.primary
                                    : frame.colorEmpty ? Theme.error
                                                       : frame.idleBorderColor !== null ? frame.idleBorderColor
                                                                                       : (Theme.isDark ? Theme.dividerColor : Theme.primary)

        // The hover tint: the primary colour at alpha 40 of 255.
        Rectangle {
            anchors.fill: parent
            anchors.margins: parent.border.width
            radius: parent.radius
            visible: frame.hovered && frame.enabled
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 40 / 255)
        }
    }

    Label {
        id: labelText
        visible: frame.label.length > 0
        text: frame.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        width: Math.min(implicitWidth, frame.width - x)
        font.pixelSize: Theme.bodyLargeSize
        color: frame.focused ? Theme.primary : (frame.colorEmpty ? Theme.error : Theme.onSurfaceVariant)
        x: frame.floating ? 4 : frame.labelInsideX
        y: frame.floating ? 0 : frame.labelSpace + frame.labelInsideCenterY - implicitHeight / 2
        Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
}
