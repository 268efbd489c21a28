import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The title bar of a full settings page: the back arrow, which returns to the screen beneath,
// and the title on one line.
ToolBar {
    id: bar
    property string title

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
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.titleLargeSize
            color: Theme.appBarForeground
        }
    }
}
