import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// What a chart card shows when it has nothing to draw: an invitation to place a first order,
// whose button offers the session's sales document types.
Flickable {
    id: root
    contentHeight: Math.max(height, column.implicitHeight + 16)
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        width: root.width - 16
        x: 8
        y: Math.max(8, (root.contentHeight - implicitHeight) / 2)
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "dashboard"
            size: 80
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.4)
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Texts.t("noOrdersRegistered")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: Theme.titleMediumSize
            color: Theme.displayText
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Texts.t("readyForFirstOrder")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
        }
        Item { Layout.preferredHeight: 32 }
        Button {
            objectName: "newOrderButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(320, column.width)
            flat: true
            icon.source: "qrc:/assets/img/icons/cart.png"
            icon.color: Theme.primary
            text: Texts.t("newOrder")
            font.bold: true
            Material.foreground: Theme.primary
            background: Rectangle {
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
            }
            onClicked: DashboardActions.newOrder()
        }
    }
}
