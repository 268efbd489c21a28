import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// A customer suggestion of the order-entry screen: the name, and the tax id below it.
Item {
    id: row
    property var entry

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 0
        Item { Layout.fillHeight: true }
        Label {
            Layout.fillWidth: true
            text: row.entry && row.entry.name !== undefined && row.entry.name !== null ? String(row.entry.name) : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.onSurface
        }
        Label {
            Layout.fillWidth: true
            visible: !!(row.entry && row.entry.TaxID)
            text: row.entry && row.entry.TaxID ? String(row.entry.TaxID) : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.bodySmallSize
            color: Theme.onSurfaceVariant
        }
        Item { Layout.fillHeight: true }
    }
}
