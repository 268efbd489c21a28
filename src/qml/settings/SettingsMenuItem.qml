import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// One entry of the settings menu: a flat bordered card with the icon in a tinted square, the
// title in bold, the optional subtitle, and a chevron (enabled) or a lock (not available).
Rectangle {
    id: item
    property string icon
    property string title
    property string subtitle
    signal tapped()

    implicitHeight: Math.max(64, body.implicitHeight + 24)
    radius: 12
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant
    opacity: enabled ? 1 : 0.5

    RowLayout {
        id: body
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 8
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            Icon { anchors.centerIn: parent; name: item.icon; size: 22; color: item.enabled ? Theme.primary : Theme.onSurfaceVariant }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: item.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                color: Theme.bodyText
            }
            Label {
                Layout.fillWidth: true
                visible: item.subtitle.length > 0
                text: item.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.bodySmallSize
                color: Theme.onSurfaceVariant
            }
        }
        Icon {
            name: item.enabled ? "chevron_right" : "lock"
            size: 20
            color: Theme.onSurfaceVariant
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: item.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: item.tapped()
    }
}
