import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The card of the program's dialogs: a title, the content and a row of buttons at the right.
// On a short window the card keeps inside it: the content scrolls between the title and the
// buttons, which stay in sight.
Rectangle {
    id: card
    property string title
    default property alias content: body.data
    property alias actions: actionRow.data
    property real maxWidth: 560
    // The most the card may take: the window's height less a margin.
    readonly property real maxHeight: Window.height > 0 ? Window.height - 32 : 100000

    implicitWidth: Math.min(maxWidth, Math.max(300, layout.implicitWidth + 48))
    implicitHeight: layout.implicitHeight + 48
    width: implicitWidth
    height: Math.min(implicitHeight, maxHeight)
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
        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight
            implicitWidth: body.implicitWidth
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: contentHeight > height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 12
            }
        }
        RowLayout {
            id: actionRow
            Layout.alignment: Qt.AlignRight
            spacing: 8
        }
    }
}
