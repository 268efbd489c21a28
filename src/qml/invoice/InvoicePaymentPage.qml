import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The invoice payment screen: the customer's open invoices, the payment methods and the
// summary, three cards side by side on a wide window and stacked on a narrow one. `state` is
// its InvoicePaymentPageState; every action hands it an id, never a record.
Page {
    id: page
    objectName: "invoicePaymentPage"
    required property InvoicePaymentPageState state
    property var args: ({})

    // the same control colours as under the application window
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property bool wide: width >= 700
    readonly property color greyText: Theme.isDark ? "#B0B0B0" : "#757575"

    background: Rectangle { color: Theme.background }

    // money as every money field reads it (readMoney): kept as typed, a text that does not read says why
    MoneyFieldCheck {
        id: amountCheck
    }

    component Title: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: Theme.titleMediumSize
        color: Theme.displayText
    }

    component InlineWarning: Rectangle {
        id: warning
        property string message
        Layout.fillWidth: true
        implicitHeight: warningRow.implicitHeight + 20
        radius: 8
        color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.45 * (Theme.isDark ? 0.5 : 0.3))
        RowLayout {
            id: warningRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            Icon { name: "warning"; size: 20; color: Theme.error; Layout.alignment: Qt.AlignTop }
            Label {
                Layout.fillWidth: true
                text: warning.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.bodyText
            }
        }
    }

    component EmptyState: ColumnLayout {
        id: empty
        property string icon
        property string message
        property string actionText
        property string actionIcon
        signal action()
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 8
        Icon { Layout.alignment: Qt.AlignHCenter; name: empty.icon; size: 48; color: page.greyText }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: empty.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.greyText
        }
        Button {
            objectName: "emptyStateAction"
            Layout.alignment: Qt.AlignHCenter
            visible: empty.actionText.length > 0
            flat: true
            text: empty.actionText
            icon.source: empty.actionIcon.length > 0 ? "qrc:/assets/img/icons/" + empty.actionIcon + ".png" : ""
            icon.color: Theme.primary
            palette.buttonText: Theme.primary
            onClicked: empty.action()
        }
    }

    MainScaffold {
        anchors.fill: parent
        overline: Texts.t("user") + ": " + page.state.userName
        title: Texts.t("invoicePayment")
        showLogo: true

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.bottomMargin: footer.height
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                width: scroller.width
                spacing: 0

                Item {
                    id: cardsArea
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    readonly property real room: width - 32
                    readonly property real pickerWidth: Math.min(360, room)
                    readonly property real methodsWidth: Math.min(page.wide ? 320 : 360, room)
                    readonly property real summaryWidth: Math.min(360, room)
                    // as many cards in a row as fit; the rows centred
                    readonly property real flowWidth: {
                        const widths = [pickerWidth, methodsWidth, summaryWidth]
                        let best = widths[0]
                        let sum = 0
                        for (let i = 0; i < widths.length; ++i) {
                            sum += (i > 0 ? 16 : 0) + widths[i]
                            if (sum <= room)
                                best = sum
                        }
                        return best
                    }
                    implicitHeight: cards.implicitHeight
                    Flow {
                        id: cards
                        width: cardsArea.flowWidth
                        x: (cardsArea.width - width) / 2
                        spacing: 16

                        // --- the invoice picker ---
                        CustomContainer {
                            objectName: "invoicePickerCard"
                            width: cardsArea.pickerWidth
                            maxWidth: cardsArea.pickerWidth

                            ColumnLayout {
                                spacing: 10

                                Title { text: Texts.t("customerInvoices") }

                                // the seller
                                ProgressBar {
                                    Layout.fillWidth: true
                                    visible: page.state.loadingSalesReps
                                    indeterminate: true
                                }
                                InlineWarning {
                                    visible: !page.state.loadingSalesReps && page.state.salesReps.count === 0
                                    message: Texts.t("salesRepLoadError")
                                }
                                Button {
                                    objectName: "reloadSalesReps"
                                    Layout.alignment: Qt.AlignRight
                                    visible: !page.state.loadingSalesReps && page.state.salesReps.count === 0
                                    enabled: !page.state.inputsLocked
                                    flat: true
                                    text: Texts.t("refresh")
                                    palette.buttonText: Theme.primary
                                    onClicked: page.state.reloadSalesReps()
                                }
                                SearchableDropdown {
                                    objectName: "sellerDropdown"
                                    Layout.fillWidth: true
                                    visible: !page.state.loadingSalesReps && page.state.salesReps.count > 0
                                    items: page.state.salesReps.list
                                    value: page.state.selectedSalesRepId
                                    label: Texts.t("seller")
                                    showSearchBox: false
                                    enabled: !page.state.inputsLocked
                                    onChanged: (v) => page.state.selectSalesRep(v)
                                }

                                // the customer
                                ProgressBar {
                                    Layout.fillWidth: true
                                    visible: page.state.loadingCustomers
                                    indeterminate: true
                                }
                                CustomSearchField {
                                    id: customerField
                                    objectName: "customerField"
                                    Layout.fillWidth: true
                                    fieldState: page.state.customerField
                                    label: Texts.t("customer")
                                    searchKey: "TaxID"
                                    searchKeyLabel: Texts.t("idCardSearchKey")
                                    enabled: !page.state.inputsLocked
                                    // a customer chosen by Enter takes the keyboard focus off the field
                                    Connections {
                                        target: page.state
                                        function onCustomerChanged() {
                                            if (page.state.customerSelected && customerField.input.activeFocus)
                                                customerField.input.focus = false
                                        }
                                    }
                                    suffixIcon: Component {
                                        RoundButton {
                                            objectName: page.state.customerSelected ? "clearCustomer" : "loadCustomers"
                                            flat: true
                                            enabled: !page.state.customerSelected || !page.state.inputsLocked
                                            ToolTip.visible: hovered
                                            ToolTip.text: Texts.t(page.state.customerSelected ? "close" : "refresh")
                                            onClicked: page.state.customerSelected ? page.state.clearCustomer() : page.state.loadCustomers()
                                            contentItem: Icon { name: page.state.customerSelected ? "close" : "search" }
                                        }
                                    }
                                }

                                // the invoices: the first case that applies
                                EmptyState {
                                    objectName: "selectCustomerState"
                                    visible: !page.state.customerSelected
                                    icon: "person"
                                    message: Texts.t("selectCustomerForInvoices")
                                }
                                BusyIndicator {
                                    Layout.alignment: Qt.AlignHCenter
                                    visible: page.state.customerSelected && page.state.loadingInvoices
                                    running: visible
                                }
                                EmptyState {
                                    objectName: "invoiceErrorState"
                                    visible: page.state.customerSelected && !page.state.loadingInvoices && page.state.invoiceError.length > 0
                                    icon: "error"
                                    message: page.state.invoiceError
                                    actionText: Texts.t("refresh")
                                    actionIcon: "refresh"
                                    onAction: page.state.retryInvoices()
                                }
                                // the customer's credit that no invoice took yet (a credit memo of a paid invoice)
                                Label {
                                    objectName: "customerCredit"
                                    Layout.fillWidth: true
                                    visible: page.state.customerSelected && !page.state.loadingInvoices
                                             && page.state.customerCreditText.length > 0
                                    text: page.state.customerCreditText
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.bold: true
                                    color: Theme.primary
                                }
                                EmptyState {
                                    objectName: "noInvoicesState"
                                    visible: page.state.customerSelected && !page.state.loadingInvoices
                                             && page.state.invoiceError.length === 0 && page.state.invoices.count === 0
                                    icon: "receipt"
                                    message: Texts.t("noCompletedInvoices")
                                }
                                ListView {
                                    id: invoiceList
                                    objectName: "invoiceList"
                                    Layout.fillWidth: true
                                    readonly property bool shown: page.state.customerSelected && !page.state.loadingInvoices
                                                                  && page.state.invoiceError.length === 0 && page.state.invoices.count > 0
                                    visible: shown
                                    implicitHeight: shown ? Math.min(430, contentHeight) : 0
                                    clip: true
                                    spacing: 8
                                    interactive: contentHeight > height
                                    boundsBehavior: Flickable.StopAtBounds
                                    model: page.state.invoices
                                    ScrollBar.vertical: ScrollBar {}
                                    delegate: Rectangle {
                                        id: tile
                                        required property int index
                                        required property var rowId
                                        required property string documentNo
                                        required property string description
                                        required property real outstandingDebt
                                        required property bool amountsReadable
                                        // follows the selection
                                        readonly property bool chosen: page.state.selectedInvoices.count >= 0 && page.state.isSelected(tile.rowId)

                                        objectName: "invoiceTile" + index
                                        width: ListView.view.width
                                        implicitHeight: tileRow.implicitHeight + 20
                                        radius: 8
                                        color: chosen ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10) : Theme.background
                                        border.width: 1
                                        border.color: chosen ? Theme.primary : (Theme.isDark ? "#616161" : "#E0E0E0")
                                        Behavior on color { ColorAnimation { duration: 200 } }
                                        Behavior on border.color { ColorAnimation { duration: 200 } }

                                        RowLayout {
                                            id: tileRow
                                            anchors.fill: parent
                                            anchors.margins: 10
                                            spacing: 10
                                            Icon { name: tile.chosen ? "check_circle" : "receipt"; color: Theme.primary }
                                            ColumnLayout {
                                                Layout.fillWidth: true
                                                spacing: 2
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: Texts.t("invoice") + " " + tile.documentNo
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    font.pixelSize: Theme.bodyLargeSize
                                                    color: Theme.bodyText
                                                }
                                                Label {
                                                    Layout.fillWidth: true
                                                    visible: tile.description.length > 0
                                                    text: tile.description
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    maximumLineCount: 2
                                                    elide: Text.ElideRight
                                                    font.weight: Font.DemiBold
                                                    font.pixelSize: Theme.bodySmallSize
                                                    color: Theme.bodyText
                                                }
                                                Label {
                                                    objectName: "invoiceDebt"
                                                    Layout.fillWidth: true
                                                    text: tile.amountsReadable
                                                          ? Texts.t("outstandingDebt") + ": " + page.state.money(tile.outstandingDebt)
                                                          : Texts.t("invoiceAmountsUnreadableShort")
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    font.pixelSize: Theme.bodyMediumSize
                                                    color: tile.amountsReadable ? page.greyText : Theme.error
                                                }
                                            }
                                            Icon { name: "chevron_right"; color: Theme.iconColor }
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            enabled: !page.state.inputsLocked
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: page.state.openInvoice(tile.rowId, false)
                                        }
                                    }
                                }
                            }
                        }

                        // --- the payment methods ---
                        CustomContainer {
                            objectName: "paymentMethodsCard"
                            width: cardsArea.methodsWidth
                            maxWidth: cardsArea.methodsWidth

                            ColumnLayout {
                                spacing: 12

                                Title { text: Texts.t("paymentMethods") }
                                BusyIndicator {
                                    Layout.alignment: Qt.AlignHCenter
                                    visible: page.state.loadingPaymentMethods
                                    running: visible
                                }
                                EmptyState {
                                    visible: !page.state.loadingPaymentMethods && page.state.paymentRows.count === 0
                                    icon: "point_of_sale"
                                    message: Texts.t("noPaymentMethods")
                                }
                                Repeater {
                                    model: page.state.loadingPaymentMethods ? null : page.state.paymentRows
                                    delegate: RowLayout {
                                        id: paymentRow
                                        required property var methodId
                                        required property string name
                                        required property TextController field
                                        objectName: "paymentRow_" + methodId
                                        Layout.fillWidth: true
                                        spacing: 4
                                        TextFieldTheme {
                                            objectName: "amountField"
                                            Layout.fillWidth: true
                                            controller: paymentRow.field
                                            label: paymentRow.name
                                            inputType: "numberDecimal"
                                            inputCheck: amountCheck
                                            maxLines: 1
                                            readOnly: page.state.inputsLocked
                                        }
                                        RoundButton {
                                            objectName: "fillWithRemaining_" + paymentRow.methodId
                                            flat: true
                                            enabled: !page.state.inputsLocked
                                            ToolTip.visible: hovered
                                            ToolTip.text: Texts.t("fillWithRemaining")
                                            contentItem: Icon { name: "point_of_sale"; color: Theme.primary }
                                            // the field puts the caret at the end of a text it is given
                                            onClicked: page.state.fillWithRemaining(paymentRow.methodId)
                                        }
                                    }
                                }
                            }
                        }

                        // --- the summary ---
                        CustomContainer {
                            objectName: "summaryCard"
                            width: cardsArea.summaryWidth
                            maxWidth: cardsArea.summaryWidth

                            ColumnLayout {
                                spacing: 10

                                Title {
                                    horizontalAlignment: Text.AlignHCenter
                                    text: Texts.t("summary")
                                }
                                EmptyState {
                                    visible: page.state.selectedInvoices.count === 0
                                    icon: "add"
                                    message: Texts.t("noSelectedInvoices")
                                }
                                Repeater {
                                    model: page.state.selectedInvoices
                                    delegate: Rectangle {
                                        id: card
                                        required property int index
                                        required property var rowId
                                        required property string documentNo
                                        required property real grandTotal
                                        required property real amountToPay
                                        required property real totalPaid
                                        required property real outstandingDebt
                                        required property real paymentProgress
                                        objectName: "selectedInvoice" + index
                                        Layout.fillWidth: true
                                        implicitHeight: cardColumn.implicitHeight + 24
                                        radius: 8
                                        color: Theme.cardColor
                                        border.width: 1
                                        border.color: Theme.outlineVariant
                                        ColumnLayout {
                                            id: cardColumn
                                            anchors.fill: parent
                                            anchors.margins: 12
                                            spacing: 4
                                            RowLayout {
                                                Layout.fillWidth: true
                                                spacing: 6
                                                Icon { name: "receipt"; size: 20; color: Theme.primary }
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: Texts.t("invoice") + " " + card.documentNo
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    font.bold: true
                                                    color: Theme.bodyText
                                                }
                                                RoundButton {
                                                    objectName: "editInvoice"
                                                    flat: true
                                                    ToolTip.visible: hovered
                                                    ToolTip.text: Texts.t("edit")
                                                    contentItem: Icon { name: "edit"; size: 20 }
                                                    onClicked: page.state.openInvoice(card.rowId, true)
                                                }
                                                RoundButton {
                                                    objectName: "removeInvoice"
                                                    flat: true
                                                    ToolTip.visible: hovered
                                                    ToolTip.text: Texts.t("remove")
                                                    contentItem: Icon { name: "delete"; size: 20; color: Theme.error }
                                                    onClicked: page.state.removeInvoice(card.rowId)
                                                }
                                            }
                                            InvoiceInfoRow {
                                                label: Texts.t("invoiceValue")
                                                value: page.state.money(card.grandTotal)
                                            }
                                            InvoiceInfoRow {
                                                objectName: "amountToPayRow"
                                                label: Texts.t("amountToPayInvoice")
                                                value: page.state.money(card.amountToPay)
                                                bold: true
                                            }
                                            InvoicePaymentStatusBlock {
                                                totalPaid: card.totalPaid
                                                outstandingDebt: card.outstandingDebt
                                                progress: card.paymentProgress
                                                compact: true
                                                money: (v) => page.state.money(v)
                                            }
                                        }
                                    }
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    visible: page.state.selectedInvoices.count > 0
                                    implicitHeight: 1
                                    color: Theme.dividerColor
                                }
                                InvoiceInfoRow {
                                    label: Texts.t("selectedInvoices")
                                    value: String(page.state.selectedInvoices.count)
                                }
                                InvoiceInfoRow {
                                    label: Texts.t("selectedInvoiceValue")
                                    value: page.state.selectedValueText
                                }
                                InvoiceInfoRow {
                                    label: Texts.t("allocatedPayment")
                                    value: page.state.allocatedValueText
                                }
                                InvoiceInfoRow {
                                    label: Texts.t("paymentMethodTotal")
                                    value: page.state.paymentValueText
                                }
                                InvoiceInfoRow {
                                    objectName: "paymentDifference"
                                    label: Texts.t("paymentDifference")
                                    value: page.state.paymentDifferenceText
                                    bold: true
                                }
                                InvoicePaymentStatusBlock {
                                    totalPaid: page.state.historicalPaidValue
                                    outstandingDebt: page.state.outstandingDebtValue
                                    progress: page.state.historicalPaymentProgress
                                    money: (v) => page.state.money(v)
                                }
                                InlineWarning {
                                    objectName: "summaryWarning"
                                    visible: page.state.warningKey.length > 0
                                    message: page.state.warningKey.length > 0 ? Texts.t(page.state.warningKey) : ""
                                }
                                ButtonLoading {
                                    objectName: "processingButton"
                                    visible: page.state.isProcessing
                                    fullWidth: true
                                    text: Texts.t("processingPayment")
                                }
                                Label {
                                    objectName: "slowReplyNotice"
                                    Layout.fillWidth: true
                                    visible: page.state.slowReplyNotice !== ""
                                    horizontalAlignment: Text.AlignHCenter
                                    text: page.state.slowReplyNotice
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Theme.onSurfaceVariant
                                    font.bold: true
                                }
                                ButtonPrimary {
                                    objectName: "processButton"
                                    visible: !page.state.isProcessing
                                    fullWidth: true
                                    enabled: page.state.canProcessPayments
                                    text: Texts.t("process")
                                    onPressed: () => page.state.processPayments()
                                }
                            }
                        }
                    }
                }

                Item { Layout.fillWidth: true; implicitHeight: 36 }
            }
        }
        // the footer line at the bottom of the screen, below the scrolling cards
        CustomFooter {
            id: footer
            anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        }
    }
}
