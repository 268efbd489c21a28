import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// A label on the left taking the free width and its value on the right, at least 12 apart;
// large and bold when `bold`, else medium; `color` colours both when given.
RowLayout {
    id: root
    property string label
    property string value
    property bool bold: false
    property var color: null

    readonly property color _textColor: root.color !== null ? root.color : Theme.bodyText

    Layout.fillWidth: true
    spacing: 12
    Label {
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: root.bold
        font.pixelSize: root.bold ? Theme.bodyLargeSize : Theme.bodyMediumSize
        color: root._textColor
    }
    Label {
        objectName: "infoValue"
        text: root.value
        textFormat: Text.PlainText
        font.bold: root.bold
        font.pixelSize: root.bold ? Theme.bodyLargeSize : Theme.bodyMediumSize
        color: root._textColor
    }
}
