import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// A product suggestion of the order-entry screen: name, code, the stock at a point of sale,
// and the price.
Item {
    id: row
    property var entry
    // the screen's state, handed over by the search field
    property OrderNewPageState screenState: null
    readonly property var e: entry || ({})

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: row.e.name !== undefined && row.e.name !== null ? String(row.e.name) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                visible: row.e.value !== undefined && row.e.value !== null
                text: Texts.t("productCodeShort").replace("{code}", row.e.value !== undefined && row.e.value !== null ? String(row.e.value) : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.bodySmallSize
                color: Theme.onSurfaceVariant
            }
            RowLayout {
                visible: row.screenState !== null && row.screenState.isPOS
                spacing: 4
                BusyIndicator {
                    visible: row.e.stockLoading === true
                    running: visible
                    implicitWidth: 12
                    implicitHeight: 12
                }
                Label {
                    text: row.e.QtyAvailable !== undefined && row.e.QtyAvailable !== null
                          ? Texts.t("exist") + ": " + row.e.QtyAvailable
                          : Texts.t("updatingStock")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.onSurfaceVariant
                }
            }
        }
        Label {
            text: Formatters.formatMoney(row.e.price)
            textFormat: Text.PlainText
            font.bold: true
            color: Theme.onSurface
        }
    }
}
