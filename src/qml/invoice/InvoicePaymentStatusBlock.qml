import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// What is paid of an invoice (or of the selection): the paid amount, the debt (a tinted box
// when `highlighted`), a green progress bar and its percentage.
ColumnLayout {
    id: root
    property real totalPaid: 0
    property real outstandingDebt: 0
    property real progress: 0
    property bool compact: false
    property bool highlighted: false
    // money as every screen shows it
    property var money: (v) => Formatters.formatMoneyUngrouped(v)

    readonly property string percentText: Math.round(100 * Math.max(0, Math.min(1, root.progress))) + "%"

    Layout.fillWidth: true
    spacing: 0

    InvoiceInfoRow {
        label: Texts.t("totalPaid")
        value: root.money(root.totalPaid)
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: root.highlighted
        implicitHeight: debtRow.implicitHeight + 16
        radius: 8
        color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, Theme.isDark ? 0.22 : 0.12)
        RowLayout {
            id: debtRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            Icon { name: "point_of_sale"; size: 20; color: Theme.error }
            Label {
                Layout.fillWidth: true
                text: Texts.t("outstandingDebt")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.bold: true
                color: Theme.error
            }
            Label {
                objectName: "highlightedDebt"
                text: root.money(root.outstandingDebt)
                textFormat: Text.PlainText
                font.weight: Font.ExtraBold
                color: Theme.error
            }
        }
    }
    InvoiceInfoRow {
        visible: !root.highlighted
        label: Texts.t("outstandingDebt")
        value: root.money(root.outstandingDebt)
        bold: true
        color: Theme.error
    }
    Item { implicitHeight: root.compact ? 6 : 10 }
    ProgressBar {
        id: bar
        Layout.fillWidth: true
        from: 0
        to: 1
        value: Math.max(0, Math.min(1, root.progress))
        Accessible.name: Texts.t("paymentProgress")
        Accessible.description: root.percentText
        background: Rectangle {
            implicitHeight: 6
            radius: 3
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.35)
        }
        contentItem: Item {
            implicitHeight: 6
            Rectangle {
                width: bar.visualPosition * parent.width
                height: parent.height
                radius: 3
                color: Theme.isDark ? "#00E676" : "#388E3C"
            }
        }
    }
    Item { implicitHeight: root.compact ? 4 : 6 }
    Label {
        Layout.alignment: Qt.AlignRight
        text: root.percentText
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodySmallSize
        color: Theme.bodyText
    }
}
