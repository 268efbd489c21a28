import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The card of the program's dialogs: a title, the content and a row of buttons at the right.
Rectangle {
    id: card
    property string title
    default property alias content: body.data
    property alias actions: actionRow.data
    property real maxWidth: 560

    implicitWidth: Math.min(maxWidth, Math.max(300, layout.implicitWidth + 48))
    implicitHeight: layout.implicitHeight + 48
    width: implicitWidth
    height: implicitHeight
    radius: 28
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            Layout.fillWidth: true
            visible: card.title.length > 0
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.headlineSmallSize
            color: Theme.displayText
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
        }
        RowLayout {
            id: actionRow
            Layout.alignment: Qt.AlignRight
            spacing: 8
        }
    }
}
