pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The payment rows of the order-entry screen: one amount field per tender type, the discount
// controls and the Yappy actions.
ColumnLayout {
    id: rows
    required property OrderNewPageState state
    // What the rows show and do: the screen's payment card.
    readonly property PaymentCardState card: rows.state.paymentCard

    readonly property bool hasCustomer: rows.state.customerId !== undefined && rows.state.customerId !== null

    spacing: 8

    MoneyFieldCheck {
        id: amountCheck
    }

    Item {
        visible: rows.card.isLoadingPayments
        Layout.fillWidth: true
        implicitHeight: 64
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
            Material.accent: Theme.primary
        }
    }

    Repeater {
        model: rows.card.isLoadingPayments ? null : rows.card.paymentRows
        delegate: ColumnLayout {
            id: row
            required property var methodId
            required property string name
            required property TextController field
            required property bool isDiscount
            required property bool isRetireDiscount
            required property bool isGlobalDiscount
            required property bool isCash
            required property bool isYappy
            required property string heading
            required property bool spaceBefore
            required property bool locked
            readonly property string text: row.field ? row.field.text : ""
            readonly property real amount: rows.card.typedAmount(row.text)

            objectName: "paymentRow_" + row.methodId
            Layout.fillWidth: true
            spacing: 4

            Item {
                visible: row.spaceBefore
                implicitHeight: 16
            }
            Label {
                visible: row.heading.length > 0
                text: row.heading.length > 0 ? Texts.t(row.heading) : ""
                font.bold: true
                color: Theme.displayText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4

                TextFieldTheme {
                    objectName: "amountField"
                    Layout.fillWidth: true
                    controller: row.field
                    label: row.name
                    inputType: "numberDecimal"
                    inputCheck: amountCheck
                    readOnly: row.isRetireDiscount || row.locked || !rows.state.orderEditable
                    onChanged: (text) => rows.card.paymentEdited(row.methodId, text)
                }
                RoundButton {
                    objectName: "applyRetireDiscount"
                    visible: row.isRetireDiscount
                    enabled: rows.state.orderEditable
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.t("applyRetireeDiscount")
                    onClicked: rows.card.applyRetireDiscount(row.methodId)
                    contentItem: Label {
                        text: "%"
                        font.bold: true
                        font.pixelSize: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.iconColor
                    }
                }
                RoundButton {
                    objectName: "fillWithMaximum"
                    visible: !row.isDiscount && !row.locked
                    enabled: rows.state.orderEditable
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.t("fillWithMaximum")
                    onClicked: rows.card.fillWithMaximum(row.methodId)
                    contentItem: Icon { name: "point_of_sale" }
                }
                RoundButton {
                    objectName: "removeDiscount"
                    visible: row.isDiscount && row.amount > 0
                    enabled: rows.state.orderEditable
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.t("removeDiscount")
                    onClicked: rows.card.removeDiscount(row.methodId)
                    contentItem: Icon { name: "close"; color: Theme.error }
                }
                Item {
                    // a return pays back: no QR code to charge
                    readonly property bool offered: row.isYappy && rows.card.yappyAvailable && !rows.state.isRefund
                                                    && row.amount > 0 && !rows.card.yappyOpen
                    visible: offered
                    implicitWidth: offered ? qrButton.implicitWidth : 0
                    implicitHeight: offered ? qrButton.implicitHeight : 0
                    BusyIndicator {
                        objectName: "yappyBusy"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: rows.card.isYappyLoading
                        running: visible
                        Material.accent: Theme.primary
                    }
                    RoundButton {
                        id: qrButton
                        objectName: "showYappyQR"
                        visible: !rows.card.isYappyLoading
                        enabled: rows.state.orderEditable
                        flat: true
                        ToolTip.visible: hovered
                        ToolTip.text: Texts.t("showQrCode")
                        onClicked: rows.card.openYappyQR(row.methodId)
                        contentItem: QrCodeItem {
                            implicitWidth: 24
                            implicitHeight: 24
                            text: Texts.t("yappy")
                            color: Theme.iconColor
                            background: "transparent"
                        }
                    }
                }
                RoundButton {
                    objectName: "cancelYappy"
                    visible: row.isYappy && rows.card.yappyOpen && row.text !== "0.0"
                    enabled: rows.state.orderEditable
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.t("voidYappyTransaction")
                    onClicked: rows.card.cancelYappyPayment(row.methodId)
                    contentItem: Icon { name: "stop"; color: Theme.error }
                }
            }
            Label {
                objectName: "changeAmount"
                visible: row.isCash && rows.card.changeAmount > 0
                text: Texts.t("changeWithAmount").replace("{amount}", Formatters.formatMoney(rows.card.changeAmount))
                font.bold: true
                color: Theme.primary
            }
        }
    }

    Label {
        objectName: "paymentNotice"
        Layout.fillWidth: true
        visible: rows.card.paymentNotice.length > 0
        text: rows.card.paymentNotice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        color: Theme.onSurfaceVariant
    }
    // The sentence under the rows appeared or changed size: the screen keeps it in sight.
    signal messageShown(Item message)

    Label {
        id: paymentMessage
        objectName: "paymentMessage"
        Layout.fillWidth: true
        visible: !rows.card.isLoadingPayments && rows.card.paymentMessage.length > 0 && rows.hasCustomer
                 && rows.state.lineCount > 0
        onVisibleChanged: if (visible) rows.messageShown(paymentMessage)
        onHeightChanged: if (visible) rows.messageShown(paymentMessage)
        text: rows.card.paymentMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: 13
        color: Theme.error
    }
}
