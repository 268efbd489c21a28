import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The order detail screen: not built yet; shows the order's number and a way back.
Page {
    id: page
    objectName: "orderDetailPage"
    required property QtObject state
    required property var args

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        background: Rectangle { color: Theme.appBarBackground }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 16
            ToolButton {
                objectName: "backButton"
                onClicked: Navigator.requestBack()
                contentItem: Icon { name: "arrow_back"; color: Theme.appBarForeground }
            }
            Label {
                Layout.fillWidth: true
                text: page.state ? page.state.documentNo : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.titleLargeSize
                color: Theme.appBarForeground
            }
        }
    }

    PlaceholderContent {}
}
