pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The order-entry screen: the customer and products card, the payments card (point of sale
// with tender types) and the summary card, side by side and wrapping onto further rows on a
// narrow window. `state` is its OrderNewPageState.
Page {
    id: page
    objectName: "orderNewPage"
    required property OrderNewPageState state
    required property var args

    // the same control colours as under the application window
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    property alias menuOpen: sideMenu.open
    readonly property bool narrow: width < 700
    readonly property bool hasCustomer: state.customerId !== null && state.customerId !== undefined
    readonly property bool canAddProducts: hasCustomer && state.hasLocationBPartner
    readonly property color warningRed: Theme.error

    function money(value) { return Formatters.formatMoney(value) }

    // The product field takes the keyboard whenever the state asks for it (a dialog over the
    // screen closed, a product went in, a sale ended), as soon as it shows and no dialog holds
    // the keys: the scanner's next code always lands in it.
    property bool productFocusPending: true
    function focusProductField() {
        page.productFocusPending = true
        Qt.callLater(page.takeProductFocus)
    }
    function takeProductFocus() {
        if (!page.productFocusPending || Dialogs.count > 0 || !productField.visible || !productField.enabled
                || page.menuOpen)
            return
        page.productFocusPending = false
        // given by the program, the keyboard opens no list: the next keys (a scan) do
        page.state.productField.keepListClosed()
        productField.input.forceActiveFocus()
    }
    Connections {
        target: page.state
        function onProductFocusWanted() { page.focusProductField() }
    }
    // However the menu closed (an entry, Escape, a tap beside it), the product field takes the keys.
    onMenuOpenChanged: if (!page.menuOpen) page.focusProductField()

    // An item that appears cut by the lower edge of the cards' view (the red sentence under the
    // payment rows, which can make the cards just taller than the window) is brought whole into
    // sight above the footer, the cards scrolled no further than that; it follows the layout
    // until the user scrolls. One that appears wholly below the view is left there.
    property Item sightItem: null
    function keepInSight(item) {
        page.sightItem = item
        Qt.callLater(page.reveal)
    }
    function reveal() {
        const item = page.sightItem
        if (!item || !item.visible || scroller.moving)
            return
        const top = item.mapToItem(scroller.contentItem, 0, 0).y
        const bottom = top + item.height + 8
        const viewEnd = scroller.contentY + scroller.height
        const end = Math.max(0, scroller.contentHeight - scroller.height)
        if (top < viewEnd && bottom > viewEnd)
            scroller.contentY = Math.min(end, bottom - scroller.height)
    }
    Connections {
        target: scroller
        function onContentHeightChanged() { if (page.sightItem) Qt.callLater(page.reveal) }
        function onMovementStarted() { page.sightItem = null }
    }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        implicitHeight: Math.max(56, barRow.implicitHeight + 12)
        background: Rectangle { color: page.state.isRefund ? Theme.error : Theme.appBarBackground }
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                // Leaving parks an order with lines first (and waits while a sale is processed).
                visible: Navigator.depth > 1
                onClicked: page.state.goBack()
                contentItem: Icon { name: "arrow_back"; color: page.state.isRefund ? Theme.onError : Theme.appBarForeground }
            }
            ToolButton {
                objectName: "menuButton"
                onClicked: page.menuOpen = true
                contentItem: Icon { name: "menu"; color: page.state.isRefund ? Theme.onError : Theme.appBarForeground }
            }
            ColumnLayout {
                id: titleColumn
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "userLine"
                    Layout.fillWidth: true
                    text: Texts.t("user") + ": " + page.state.userName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: page.narrow ? 12 : 14
                    color: page.state.isRefund ? Theme.onError : Theme.appBarForeground
                    opacity: 0.7
                }
                Label {
                    objectName: "documentTitle"
                    Layout.fillWidth: true
                    text: page.state.documentTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: page.narrow ? 16 : 20
                    color: page.state.isRefund ? Theme.onError : Theme.appBarForeground
                }
            }
            LogoPill {}
        }
    }

    // the loading placeholder of a field or a section
    component ShimmerField: Item {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: 60
        clip: true
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.isDark ? "#424242" : "#E0E0E0"
        }
        Rectangle {
            id: sweep
            width: parent.width / 3
            height: parent.height
            radius: 8
            property real phase: 0
            x: -width + phase * (parent.width + width)
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.5; color: Theme.isDark ? "#616161" : "#F5F5F5" }
                GradientStop { position: 1; color: "transparent" }
            }
            NumberAnimation on phase { from: 0; to: 1; duration: 1500; loops: Animation.Infinite; running: sweep.visible }
        }
    }

    component WarningRow: RowLayout {
        property string text
        Layout.fillWidth: true
        spacing: 6
        Icon { name: "warning"; size: 18; color: "#FFA000" }
        Label {
            Layout.fillWidth: true
            text: parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            color: Theme.error
        }
    }

    component AmountRow: RowLayout {
        property string label
        property string amount
        property bool strong: false
        property real size: Theme.bodyLargeSize
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: parent.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: parent.strong
            font.pixelSize: parent.size
            color: Theme.bodyText
        }
        Label {
            Layout.alignment: Qt.AlignVCenter
            text: parent.amount
            textFormat: Text.PlainText
            font.bold: parent.strong
            font.pixelSize: parent.size
            color: Theme.bodyText
        }
    }

    component Heading: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: Theme.titleMediumSize
        color: Theme.displayText
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: footer.height
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // A tap beside the controls (a card's background, the space between the cards) closes an
        // open list and gives the keyboard back to the product field.
        MouseArea {
            objectName: "screenBackground"
            width: scroller.width
            height: Math.max(scroller.height, body.implicitHeight)
            onClicked: page.focusProductField()
        }

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 0

            Item {
                id: cardsArea
                Layout.fillWidth: true
                Layout.topMargin: 16
                readonly property real cardWidth: Math.min(320, width - 32)
                readonly property int cardCount: paymentsCard.visible ? 3 : 2
                readonly property int perRow: Math.max(1, Math.min(cardCount, Math.floor((width - 32 + 16) / (cardWidth + 16))))
                implicitHeight: cards.implicitHeight
                Flow {
                    id: cards
                    width: cardsArea.perRow * (cardsArea.cardWidth + 16) - 16
                    x: (cardsArea.width - width) / 2
                    spacing: 16

                    // --- customer and products ---
                    CustomContainer {
                        id: customerCard
                        objectName: "customerCard"
                        width: cardsArea.cardWidth
                        maxWidth: cardsArea.cardWidth

                        ColumnLayout {
                            spacing: 10

                            SearchableDropdown {
                                objectName: "sellerDropdown"
                                Layout.fillWidth: true
                                enabled: page.state.orderEditable
                                items: page.state.salesReps
                                value: page.state.salesRepId
                                label: Texts.t("seller")
                                onChanged: (v) => page.state.chooseSalesRep(v)
                            }
                            ProgressBar {
                                Layout.fillWidth: true
                                visible: page.state.isLoadingCustomers
                                indeterminate: true
                            }

                            // the customer block: framed in red while no customer is chosen
                            Rectangle {
                                objectName: "customerBlock"
                                Layout.fillWidth: true
                                implicitHeight: customerColumn.implicitHeight + 2 * customerColumn.anchors.margins
                                radius: 8
                                color: page.hasCustomer ? "transparent" : Qt.rgba(page.warningRed.r, page.warningRed.g, page.warningRed.b, 0.05)
                                border.width: page.hasCustomer ? 0 : 1.5
                                border.color: Theme.error
                                Behavior on color { ColorAnimation { duration: 300 } }

                                ColumnLayout {
                                    id: customerColumn
                                    anchors.fill: parent
                                    anchors.margins: page.hasCustomer ? 0 : 8
                                    spacing: 6
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 4
                                        CustomSearchField {
                                            objectName: "customerField"
                                            Layout.fillWidth: true
                                            fieldState: page.state.customerField
                                            enabled: page.state.orderEditable
                                            label: Texts.t("customer")
                                            searchKey: "TaxID"
                                            searchKeyLabel: Texts.t("idCardSearchKey")
                                            searchFieldController: page.state.customerSearchController
                                            itemBuilder: Qt.createComponent("CustomerSuggestionRow.qml")
                                        }
                                        RoundButton {
                                            objectName: page.hasCustomer ? "removeCustomer" : "reloadCustomers"
                                            enabled: page.state.orderEditable
                                            flat: true
                                            ToolTip.visible: hovered
                                            ToolTip.text: Texts.t(page.hasCustomer ? "removeCustomer" : "refresh")
                                            onClicked: page.hasCustomer ? page.state.removeCustomer() : page.state.reloadCustomers()
                                            contentItem: Icon {
                                                name: page.hasCustomer ? "close" : "search"
                                                color: page.hasCustomer ? Theme.error : Theme.iconColor
                                            }
                                        }
                                    }
                                    WarningRow {
                                        visible: !page.hasCustomer
                                        text: Texts.t("selectCustomer")
                                    }
                                    WarningRow {
                                        visible: page.hasCustomer && !page.state.hasLocationBPartner
                                        text: Texts.t("customerNoAddressError")
                                    }
                                }
                            }

                            // products cannot be added before a customer with an address is chosen
                            Rectangle {
                                objectName: "selectValidCustomerBox"
                                Layout.fillWidth: true
                                visible: opacity > 0
                                opacity: page.canAddProducts ? 0 : 1
                                Behavior on opacity { NumberAnimation { duration: 400 } }
                                implicitHeight: noCustomerColumn.implicitHeight + 32
                                radius: 8
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.outlineVariant
                                ColumnLayout {
                                    id: noCustomerColumn
                                    anchors.centerIn: parent
                                    width: parent.width - 32
                                    spacing: 8
                                    Icon {
                                        Layout.alignment: Qt.AlignHCenter
                                        name: "cart"
                                        size: 48
                                        color: Theme.onSurfaceVariant
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        horizontalAlignment: Text.AlignHCenter
                                        text: Texts.t("selectValidCustomerForProducts")
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: Theme.onSurfaceVariant
                                    }
                                }
                            }

                            // the product area
                            ColumnLayout {
                                objectName: "productArea"
                                Layout.fillWidth: true
                                visible: opacity > 0
                                opacity: page.canAddProducts ? 1 : 0
                                Behavior on opacity { NumberAnimation { duration: 400 } }
                                spacing: 8

                                ShimmerField { visible: page.state.isInitialProductLoad }

                                RowLayout {
                                    Layout.fillWidth: true
                                    visible: !page.state.isInitialProductLoad && !page.state.isLoadingCategories
                                    spacing: 8
                                    Button {
                                        SoftwareFill { target: parent.background }
                                        objectName: "categoriesButton"
                                        Layout.fillWidth: true
                                        text: Texts.t("categories")
                                        icon.source: "qrc:/assets/img/icons/inventory.png"
                                        onClicked: page.state.showCategorySheet()
                                    }
                                    RoundButton {
                                        objectName: "multipleSelection"
                                        enabled: page.state.canAddLines
                                        opacity: enabled ? 1 : 0.5
                                        implicitWidth: 44
                                        implicitHeight: 44
                                        ToolTip.visible: hovered
                                        ToolTip.text: Texts.t("multipleSelection")
                                        onClicked: page.state.showProductPicker()
                                        background: Rectangle { radius: 22; color: Theme.primary }
                                        contentItem: Item {
                                            Icon { anchors.centerIn: parent; name: "dashboard"; size: 22; color: Theme.onPrimary }
                                        }
                                    }
                                }
                                Flow {
                                    Layout.fillWidth: true
                                    visible: !page.state.isInitialProductLoad && page.state.categoryChips.length > 0
                                    spacing: 6
                                    Repeater {
                                        model: page.state.categoryChips
                                        delegate: Rectangle {
                                            id: chip
                                            required property var modelData
                                            objectName: "categoryChip"
                                            implicitWidth: Math.min(chipRow.implicitWidth + 16, customerCard.width - 32)
                                            implicitHeight: 32
                                            radius: 16
                                            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                            border.width: 1
                                            border.color: Theme.primary
                                            RowLayout {
                                                id: chipRow
                                                anchors.fill: parent
                                                anchors.leftMargin: 10
                                                anchors.rightMargin: 4
                                                spacing: 2
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: chip.modelData.name
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    color: Theme.primary
                                                }
                                                ToolButton {
                                                    implicitWidth: 24
                                                    implicitHeight: 24
                                                    padding: 2
                                                    onClicked: page.state.removeCategoryChip(chip.modelData.id)
                                                    contentItem: Icon { name: "close"; size: 16; color: Theme.primary }
                                                }
                                            }
                                        }
                                    }
                                }
                                ProgressBar {
                                    Layout.fillWidth: true
                                    visible: !page.state.isInitialProductLoad && page.state.isLoadingProducts
                                    indeterminate: true
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    visible: !page.state.isInitialProductLoad
                                    spacing: 4
                                    CustomSearchField {
                                        id: productField
                                        objectName: "productField"
                                        Layout.fillWidth: true
                                        onVisibleChanged: if (visible) Qt.callLater(page.takeProductFocus)
                                        onEnabledChanged: if (enabled) Qt.callLater(page.takeProductFocus)
                                        fieldState: page.state.productField
                                        enabled: page.state.canAddLines
                                        label: Texts.t("product")
                                        searchKey: "upc"
                                        searchKeyLabel: Texts.t("productCodesSearchKey")
                                        searchFieldController: page.state.productSearchController
                                        itemBuilder: Qt.createComponent("ProductSuggestionRow.qml")
                                        itemState: page.state
                                    }
                                    RoundButton {
                                        objectName: "reloadProducts"
                                        flat: true
                                        ToolTip.visible: hovered
                                        ToolTip.text: Texts.t("refresh")
                                        onClicked: page.state.reloadProducts()
                                        contentItem: Icon { name: "search" }
                                    }
                                }

                                Heading {
                                    visible: page.state.lineCount > 0
                                    Layout.topMargin: 8
                                    text: Texts.t("productSummary")
                                }
                                Flow {
                                    objectName: "lineChips"
                                    Layout.fillWidth: true
                                    visible: page.state.lineCount > 0
                                    spacing: 8
                                    Repeater {
                                        model: page.state.lineModel
                                        delegate: Rectangle {
                                            id: line
                                            required property int index
                                            required property string name
                                            required property string description
                                            required property string detail
                                            required property bool priceChanged
                                            required property string serverPriceText
                                            required property string fault
                                            objectName: "lineCard" + index
                                            width: customerCard.width - 32
                                            implicitHeight: lineColumn.implicitHeight + 16
                                            radius: 10
                                            color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
                                            border.width: 1
                                            border.color: line.priceChanged || line.fault.length > 0 ? Theme.error : Theme.outlineVariant
                                            MouseArea {
                                                anchors.fill: parent
                                                enabled: page.state.orderEditable
                                                cursorShape: Qt.PointingHandCursor
                                                onClicked: page.state.editLine(line.index)
                                            }
                                            ColumnLayout {
                                                id: lineColumn
                                                x: 10
                                                y: 8
                                                width: parent.width - 20
                                                spacing: 2
                                                RowLayout {
                                                    Layout.fillWidth: true
                                                    Label {
                                                        Layout.fillWidth: true
                                                        text: line.name
                                                        textFormat: Text.PlainText
                                                        font.bold: true
                                                        wrapMode: Text.Wrap
                                                        maximumLineCount: 2
                                                        elide: Text.ElideRight
                                                        color: Theme.bodyText
                                                    }
                                                    ToolButton {
                                                        objectName: "deleteLine"
                                                        enabled: page.state.orderEditable
                                                        opacity: enabled ? 1 : 0.4
                                                        implicitWidth: 32
                                                        implicitHeight: 32
                                                        padding: 4
                                                        onClicked: page.state.deleteLine(line.index)
                                                        contentItem: Icon { name: "delete"; size: 20; color: Theme.error }
                                                    }
                                                }
                                                Label {
                                                    Layout.fillWidth: true
                                                    visible: line.description.length > 0
                                                    text: line.description
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    font.pixelSize: Theme.bodySmallSize
                                                    color: Theme.onSurfaceVariant
                                                }
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: line.detail
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    color: Theme.bodyText
                                                }
                                                Label {
                                                    objectName: "lineFault"
                                                    Layout.fillWidth: true
                                                    visible: line.fault.length > 0
                                                    text: line.fault
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.Wrap
                                                    font.bold: true
                                                    color: Theme.error
                                                }
                                                RowLayout {
                                                    Layout.fillWidth: true
                                                    visible: line.priceChanged
                                                    Label {
                                                        Layout.fillWidth: true
                                                        text: line.serverPriceText
                                                        textFormat: Text.PlainText
                                                        wrapMode: Text.Wrap
                                                        color: Theme.error
                                                    }
                                                    Button {
                                                        objectName: "updatePrice"
                                                        enabled: page.state.orderEditable
                                                        flat: true
                                                        text: Texts.t("updatePrice")
                                                        onClicked: page.state.acceptServerPrice(line.index)
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // --- payments ---
                    CustomContainer {
                        id: paymentsCard
                        objectName: "paymentsCard"
                        width: cardsArea.cardWidth
                        maxWidth: cardsArea.cardWidth
                        visible: page.state.showPaymentsCard
                                 && (page.state.paymentCard.isLoadingPayments || page.state.paymentCard.paymentMethods.length > 0)

                        PaymentRows {
                            state: page.state
                            onMessageShown: (message) => page.keepInSight(message)
                        }
                    }

                    // --- summary ---
                    CustomContainer {
                        id: summaryCard
                        objectName: "summaryCard"
                        width: cardsArea.cardWidth
                        maxWidth: cardsArea.cardWidth

                        ColumnLayout {
                            spacing: 6

                            Heading {
                                horizontalAlignment: Text.AlignHCenter
                                text: Texts.t("summary")
                            }
                            AmountRow {
                                label: Texts.t("listSubtotal")
                                amount: page.money(page.state.listSubtotal)
                            }
                            AmountRow {
                                visible: page.state.lineDiscountTotal > 0
                                label: Texts.t("lineDiscounts")
                                amount: page.money(-page.state.lineDiscountTotal)
                            }
                            AmountRow {
                                label: Texts.t("netSubtotal")
                                amount: page.money(page.state.subtotal)
                            }
                            // The discounts as the document books them: before tax, so that the
                            // taxes below are the document's own.
                            Repeater {
                                model: page.state.paymentCard.specialDiscountSummary || []
                                delegate: ColumnLayout {
                                    id: discountRow
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 2
                                    AmountRow {
                                        label: discountRow.modelData.Name
                                        amount: page.money(-discountRow.modelData.Base)
                                    }
                                    // a typed amount the discount cannot reach to the cent says so
                                    Label {
                                        objectName: "discountNote"
                                        Layout.fillWidth: true
                                        visible: discountRow.modelData.Note.length > 0
                                        text: discountRow.modelData.Note
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: Theme.bodySmallSize
                                        color: Theme.error
                                    }
                                }
                            }
                            Heading {
                                visible: page.state.lineCount > 0 && page.state.taxRows.length > 0
                                Layout.topMargin: 4
                                text: Texts.t("taxes")
                            }
                            Repeater {
                                model: page.state.lineCount > 0 ? page.state.taxRows : []
                                delegate: AmountRow {
                                    required property var modelData
                                    label: modelData.label
                                    amount: page.money(modelData.amount)
                                    strong: true
                                }
                            }
                            AmountRow {
                                visible: page.state.lineCount > 0 && page.state.taxRows.length > 0
                                label: Texts.t("totalTaxes")
                                amount: page.money(page.state.totalTaxes)
                                strong: true
                            }
                            AmountRow {
                                label: Texts.t("totalWithTaxes")
                                amount: page.money(page.state.saleTotal)
                            }
                            AmountRow {
                                objectName: "totalToPay"
                                label: Texts.t(page.state.isRefund ? "totalToRefund" : "totalToPay")
                                amount: page.money(page.state.netTotal)
                                strong: true
                                size: Theme.titleLargeSize
                            }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dividerColor }

                            ShimmerField { visible: page.state.isLoadingDocumentActions }
                            SearchableDropdown {
                                objectName: "documentActionDropdown"
                                Layout.fillWidth: true
                                enabled: page.state.orderEditable
                                Layout.topMargin: 4
                                visible: !page.state.isLoadingDocumentActions
                                items: page.state.documentActions
                                valueKey: "code"
                                value: page.state.docActionCode
                                label: Texts.t("documentAction")
                                onChanged: (v) => page.state.chooseDocAction(v)
                            }

                            Button {
                                objectName: "putOnHold"
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                enabled: page.state.hasMeaningfulContent && !page.state.saleSender.isProcessing
                                opacity: enabled ? 1 : 0.5
                                text: Texts.t("putOnHold")
                                font.weight: Font.DemiBold
                                icon.source: "qrc:/assets/img/icons/stop.png"
                                icon.color: Theme.primary
                                palette.buttonText: Theme.primary
                                flat: true
                                background: Rectangle {
                                    implicitHeight: 44
                                    radius: 8
                                    color: "transparent"
                                    border.width: 1.5
                                    border.color: Theme.primary
                                }
                                onClicked: page.state.putOnHold()
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: page.state.hasChangedPrice
                                horizontalAlignment: Text.AlignHCenter
                                text: Texts.t("priceValidationRequired")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.bold: true
                                color: Theme.error
                            }
                            ButtonLoading {
                                objectName: "processingButton"
                                visible: page.state.saleSender.isProcessing
                                fullWidth: true
                                text: Texts.t("processingSale")
                            }
                            Label {
                                objectName: "slowReplyNotice"
                                Layout.fillWidth: true
                                visible: page.state.saleSender.slowReplyNotice !== ""
                                horizontalAlignment: Text.AlignHCenter
                                text: page.state.saleSender.slowReplyNotice
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.onSurfaceVariant
                                font.bold: true
                            }
                            ButtonPrimary {
                                objectName: "processButton"
                                visible: !page.state.saleSender.isProcessing
                                fullWidth: true
                                enabled: page.state.canProcess
                                text: Texts.t("process")
                                onPressed: () => page.state.completeSale()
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

    // the side menu
    SideMenu {
        id: sideMenu
        anchors.fill: parent
        menuWidth: Math.min(304, page.width * 0.85)
    }
}
