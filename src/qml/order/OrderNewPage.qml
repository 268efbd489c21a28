import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The order-entry screen: for now the order's lines and its totals.
Page {
    id: page
    objectName: "orderNewPage"
    required property QtObject state
    required property var args

    function money(value) { return "$" + Formatters.formatAmount(value) }

    background: Rectangle { color: Theme.background }

    header: Rectangle {
        implicitHeight: 56
        color: page.state.isRefund ? Theme.error : Theme.appBarBackground
        Label {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: page.state.documentTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: Theme.titleLargeSize
            color: page.state.isRefund ? Theme.onError : Theme.appBarForeground
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: content
            x: 16
            y: 16
            width: page.width - 32
            spacing: 16

            CustomContainer {
                Layout.fillWidth: true
                maxWidth: 720

                ColumnLayout {
                    spacing: 8

                    Label {
                        text: Localization.t("productSummary", Localization.language)
                        font.bold: true
                        color: Theme.displayText
                    }
                    Repeater {
                        model: page.state.lineCards
                        delegate: ColumnLayout {
                            id: card
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 2

                            RowLayout {
                                visible: card.modelData.priceChanged
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    text: card.modelData.serverPriceText
                                    textFormat: Text.PlainText
                                    color: Theme.error
                                    wrapMode: Text.Wrap
                                }
                                RoundButton {
                                    objectName: "updatePrice"
                                    flat: true
                                    ToolTip.visible: hovered
                                    ToolTip.text: Localization.t("updatePrice", Localization.language)
                                    onClicked: page.state.acceptServerPrice(card.index)
                                    contentItem: Icon { name: "refresh"; color: Theme.error }
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                ItemDelegate {
                                    Layout.fillWidth: true
                                    onClicked: page.state.editLine(card.index)
                                    ToolTip.visible: hovered
                                    ToolTip.text: card.modelData.name
                                    contentItem: ColumnLayout {
                                        spacing: 2
                                        Label {
                                            Layout.fillWidth: true
                                            text: card.modelData.name
                                            textFormat: Text.PlainText
                                            font.bold: true
                                            elide: Text.ElideRight
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            visible: card.modelData.description.length > 0
                                            text: card.modelData.description
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            text: card.modelData.detail
                                            textFormat: Text.PlainText
                                            color: Theme.bodyText
                                        }
                                    }
                                }
                                RoundButton {
                                    objectName: "deleteLine"
                                    flat: true
                                    onClicked: page.state.deleteLine(card.index)
                                    contentItem: Icon { name: "delete"; color: Theme.error }
                                }
                            }
                        }
                    }
                }
            }

            CustomContainer {
                Layout.fillWidth: true
                maxWidth: 720

                ColumnLayout {
                    spacing: 6

                    component AmountRow: RowLayout {
                        property string label
                        property string amount
                        property bool strong: false
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: parent.label
                            textFormat: Text.PlainText
                            font.bold: parent.strong
                            color: Theme.bodyText
                        }
                        Label {
                            text: parent.amount
                            textFormat: Text.PlainText
                            font.bold: parent.strong
                            color: Theme.bodyText
                        }
                    }

                    AmountRow {
                        label: Localization.t("listSubtotal", Localization.language)
                        amount: page.money(page.state.listSubtotal)
                    }
                    AmountRow {
                        visible: page.state.lineDiscountTotal > 0
                        label: Localization.t("lineDiscounts", Localization.language)
                        amount: "-" + page.money(page.state.lineDiscountTotal)
                    }
                    AmountRow {
                        label: Localization.t("netSubtotal", Localization.language)
                        amount: page.money(page.state.subtotal)
                    }
                    Repeater {
                        model: page.state.lineCount > 0 && page.state.totalTaxes > 0 ? page.state.taxRows : []
                        delegate: AmountRow {
                            required property var modelData
                            label: modelData.label
                            amount: page.money(modelData.amount)
                        }
                    }
                    AmountRow {
                        visible: page.state.lineCount > 0 && page.state.totalTaxes > 0
                        label: Localization.t("totalTaxes", Localization.language)
                        amount: page.money(page.state.totalTaxes)
                        strong: true
                    }
                    AmountRow {
                        label: Localization.t("totalWithTaxes", Localization.language)
                        amount: page.money(page.state.total)
                    }
                    AmountRow {
                        label: Localization.t("totalToPay", Localization.language)
                        amount: page.money(page.state.netTotal)
                        strong: true
                    }
                }
            }
        }
    }
}
