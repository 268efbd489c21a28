import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// A closing's status: a fully rounded chip in the status colour (the theme's main colour
// when the table has none) with its icon and fixed label.
//   status   {"label", "color", "icon"}
Rectangle {
    id: pill
    property var status: ({})
    readonly property color tint: status && status.color ? status.color : Theme.primary

    implicitWidth: pillRow.implicitWidth + 16
    implicitHeight: pillRow.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.width: 1
    border.color: tint

    RowLayout {
        id: pillRow
        anchors.centerIn: parent
        spacing: 6
        Icon { name: pill.status && pill.status.icon ? pill.status.icon : ""; size: 14; color: pill.tint }
        Label {
            objectName: "statusLabel"
            text: pill.status && pill.status.label ? pill.status.label : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: pill.tint
        }
    }
}
