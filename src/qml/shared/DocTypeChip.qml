import QtQuick
import QtQuick.Controls
import Velk.Core

// A pill with a document type's name: red with an undo icon for a return, otherwise a colour
// from the name (see DocTypeChipStyle) with a document icon.
//   name       the document type's name; null shows "Documento"
//   isReturn   a return document
Item {
    id: root
    property var name: null
    property bool isReturn: false

    readonly property color chipColor: DocTypeChipStyle.color(name, isReturn, Theme.isDark)
    readonly property string shownName: DocTypeChipStyle.name(name)

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight

    Rectangle {
        id: pill
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 16
        implicitHeight: row.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(root.chipColor.r, root.chipColor.g, root.chipColor.b, 0.12)
        border.width: 1
        border.color: root.chipColor

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.isReturn ? "undo" : "description"
                size: 14
                color: root.chipColor
            }
            Label {
                objectName: "chipName"
                anchors.verticalCenter: parent.verticalCenter
                text: root.shownName
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: root.chipColor
            }
        }
    }
}
