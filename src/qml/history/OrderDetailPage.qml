pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// One sales order as a receipt: the heading, the customer with its pills and the electronic
// invoice with its QR code, the lines, the payments and the summary of taxes and totals, on a
// white card at most 600 wide. The app bar carries the order's actions: buttons with their
// icon over their name from 600 pixels, a "more" menu below.
Page {
    id: page
    objectName: "orderDetailPage"
    required property OrderDetailPageState state
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property bool wide: width >= 600
    // the card is white with dark text in both themes
    readonly property color ink: "#212121"
    readonly property color grey: "#757575"
    readonly property color mainColor: "#494371" // the light theme's main colour, in both themes
    readonly property color barColor: page.state.isReturnOrder ? "#D32F2F"
                                    : Theme.isDark ? Theme.appBarBackground : Theme.primary
    readonly property color barText: page.state.isReturnOrder || !Theme.isDark ? "#FFFFFF" : Theme.appBarForeground

    // label, tooltip, icon and colours of each action
    function actionLabel(action) {
        switch (action) {
        case "share": return Texts.t("exportPdf")
        case "printTicket": return Texts.t("printTicket")
        case "duplicate": return Texts.t("duplicate")
        case "convert": return Texts.t("convert")
        case "complete": return Texts.t("complete")
        case "refund": return Texts.t("refund")
        case "arc": return Texts.t("arc")
        }
        return action
    }
    function actionTip(action) { return action === "convert" ? Texts.t("convertDocument") : actionLabel(action) }
    function actionIcon(action) {
        switch (action) {
        case "share": return "share"
        case "printTicket": return "print"
        case "duplicate": return "description"
        case "convert": return "swap"
        case "complete": return "check_circle"
        case "refund": return "undo"
        case "arc": return "receipt"
        }
        return "info"
    }
    function buttonColor(action) {
        switch (action) {
        case "complete": return "#4CAF50"
        case "refund":
        case "arc": return "#FF5252"
        }
        return page.barText
    }
    function menuColor(action) {
        switch (action) {
        case "share": return "#2196F3"
        case "printTicket": return "#4CAF50"
        case "duplicate": return Theme.primary
        case "convert": return "#9C27B0"
        case "complete": return "#4CAF50"
        case "refund": return "#F44336"
        case "arc": return "#2196F3"
        }
        return Theme.primary
    }
    // off while a state-changing action runs for this order
    function actionEnabled(action) {
        return !(page.state.actionRunning && page.state.changesOrder(action))
    }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        objectName: "appBar"
        background: Rectangle { color: page.barColor }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                onClicked: Navigator.requestBack()
                contentItem: Icon { name: "arrow_back"; color: page.barText }
            }
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: page.state.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.titleLargeSize
                color: page.barText
            }
            // Hidden rather than dropped while the page is narrow: a resize must not destroy
            // items inside a layout.
            Repeater {
                model: page.state.buttonActions
                // each action says what it does under its icon, without a hover first
                delegate: ToolButton {
                    id: actionButton
                    required property string modelData
                    objectName: "action_" + modelData
                    visible: page.wide
                    enabled: page.actionEnabled(modelData)
                    opacity: enabled ? 1 : 0.4
                    implicitHeight: actionColumn.implicitHeight + 8
                    ToolTip.visible: hovered && page.actionTip(modelData) !== page.actionLabel(modelData)
                    ToolTip.text: page.actionTip(modelData)
                    ToolTip.delay: 500
                    Accessible.name: page.actionLabel(modelData)
                    contentItem: Column {
                        id: actionColumn
                        spacing: 2
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: page.actionIcon(actionButton.modelData)
                            color: page.buttonColor(actionButton.modelData)
                        }
                        Label {
                            objectName: "actionLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: page.actionLabel(actionButton.modelData)
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodySmallSize
                            color: page.barText
                        }
                    }
                    onClicked: page.state.runAction(modelData)
                }
            }
            ToolButton {
                id: moreButton
                objectName: "moreButton"
                visible: !page.wide
                contentItem: Icon { name: "menu"; color: page.barText }
                onClicked: moreMenu.open()
                Menu {
                    id: moreMenu
                    objectName: "moreMenu"
                    y: parent.height
                    // the software renderer draws no shadow layer: there the sheet is drawn flat
                    Material.elevation: moreButton.GraphicsInfo.api === GraphicsInfo.Software ? 0 : 8
                    // wide enough for the longest action ("Copiar a nueva orden", "Factura de regalo")
                    width: 300
                    // the page's colours, not the app bar's
                    Material.theme: Theme.isDark ? Material.Dark : Material.Light
                    Material.foreground: Theme.bodyText
                    Material.background: Theme.cardColor
                    Instantiator {
                        model: page.wide ? [] : page.state.menuActions
                        delegate: MenuItem {
                            required property string modelData
                            objectName: "menu_" + modelData
                            text: page.actionLabel(modelData)
                            enabled: page.actionEnabled(modelData)
                            icon.source: "qrc:/assets/img/icons/" + page.actionIcon(modelData) + ".png"
                            icon.color: page.menuColor(modelData)
                            onTriggered: page.state.runAction(modelData)
                        }
                        onObjectAdded: (index, object) => moreMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => moreMenu.removeItem(object)
                    }
                }
            }
        }
    }

    component DashedDivider: Item {
        id: dashes
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        implicitHeight: 1
        readonly property int count: Math.floor(width / 10)
        Repeater {
            model: dashes.count
            delegate: Rectangle {
                required property int index
                x: dashes.count > 1 ? index * (dashes.width - 5) / (dashes.count - 1) : 0
                width: 5
                height: 1
                color: "#BDBDBD"
            }
        }
    }

    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Theme.bodySmallSize
        font.letterSpacing: 1
        color: page.grey
    }

    component Pill: Rectangle {
        id: pill
        property string label
        property string icon
        property color tint
        implicitWidth: pillRow.implicitWidth + 16
        implicitHeight: pillRow.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        border.width: 1
        border.color: tint
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            Icon { anchors.verticalCenter: parent.verticalCenter; name: pill.icon; size: 14; color: pill.tint }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: pill.tint
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        anchors.bottomMargin: footer.height
        contentWidth: width
        contentHeight: card.height + 32
        clip: true

        Rectangle {
            id: card
            objectName: "receiptCard"
            width: Math.min(scroller.width - 32, 600)
            x: (scroller.width - width) / 2
            y: 16
            height: body.implicitHeight + 40
            radius: 12
            color: "#FFFFFF"
            border.width: 1
            border.color: "#E0E0E0"

            ColumnLayout {
                id: body
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                spacing: 0

                // heading
                ImageView {
                    objectName: "logo"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !empty
                    bytes: page.state.logoBytes
                    Layout.preferredHeight: visible ? 60 : 0
                    Layout.preferredWidth: visible ? 60 * Math.max(1, implicitWidth) / Math.max(1, implicitHeight) : 0
                }
                Label {
                    objectName: "headingName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.state.headingName
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.bold: true
                    font.pixelSize: Theme.titleLargeSize
                    color: page.ink
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: page.state.taxIdText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: page.grey
                }

                // header: customer and electronic invoice, side by side from 600 pixels. The two
                // blocks are placed by hand from the header's width: each is as tall as what it
                // holds at that width, so neither covers the other whatever its texts and pills.
                Item {
                    id: header
                    objectName: "header"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    readonly property bool besides: page.wide && invoiceBlock.visible
                    implicitHeight: besides ? Math.max(customerBlock.implicitHeight, invoiceBlock.implicitHeight)
                                            : customerBlock.implicitHeight
                                              + (invoiceBlock.visible ? 12 + invoiceBlock.implicitHeight : 0)

                    ColumnLayout {
                        id: customerBlock
                        objectName: "customerBlock"
                        // takes what the electronic-invoice block leaves
                        width: header.besides ? header.width - 16 - invoiceBlock.width : header.width
                        height: implicitHeight
                        spacing: 4
                        Label {
                            objectName: "customerName"
                            Layout.fillWidth: true
                            text: page.state.customerName
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: Theme.titleMediumSize
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: page.ink
                        }
                        Label {
                            objectName: "createdText"
                            Layout.fillWidth: true
                            text: page.state.createdText
                            textFormat: Text.PlainText
                            color: page.grey
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            DocTypeChip {
                                objectName: "headerDocType"
                                visible: page.state.docTypeName !== undefined && page.state.docTypeName !== null
                                name: page.state.docTypeName === undefined ? null : page.state.docTypeName
                                isReturn: page.state.isReturnOrder
                            }
                            Pill {
                                objectName: "statusPill"
                                visible: label.length > 0
                                label: page.state.statusPill.label
                                icon: page.state.statusPill.icon
                                tint: page.state.statusPill.color.length > 0 ? page.state.statusPill.color : page.mainColor
                            }
                            Pill {
                                objectName: "creditMemoPill"
                                visible: page.state.activeReturn
                                label: page.state.activeReturnText
                                icon: "receipt"
                                tint: "#F44336"
                            }
                        }
                    }

                    ColumnLayout {
                        id: invoiceBlock
                        objectName: "electronicInvoiceBlock"
                        visible: page.state.hasElectronicInvoice
                        width: Math.min(260, header.width)
                        height: implicitHeight
                        x: header.besides ? header.width - width : (header.width - width) / 2
                        y: header.besides ? 0 : customerBlock.implicitHeight + 12
                        spacing: 6
                        Label {
                            Layout.alignment: page.wide ? Qt.AlignRight : Qt.AlignHCenter
                            text: Texts.t("electronicBill")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodySmallSize
                            color: page.grey
                        }
                        Label {
                            objectName: "responseMessage"
                            Layout.fillWidth: true
                            visible: page.state.showRetryFE
                            horizontalAlignment: page.wide ? Text.AlignRight : Text.AlignHCenter
                            text: page.state.electronicInvoiceMessage
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: "#D32F2F"
                        }
                        Button {
                            SoftwareFill { target: parent.background }
                            objectName: "retryFEButton"
                            Layout.alignment: page.wide ? Qt.AlignRight : Qt.AlignHCenter
                            Layout.maximumWidth: parent.width
                            contentItem: Label {
                                text: parent.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignHCenter
                                font.bold: true
                                color: Theme.primary
                            }
                            visible: page.state.showRetryFE
                            enabled: !page.state.actionRunning
                            text: Texts.t("retryFE")
                            onClicked: page.state.retryFE()
                        }
                        Rectangle {
                            Layout.alignment: page.wide ? Qt.AlignRight : Qt.AlignHCenter
                            implicitWidth: 88
                            implicitHeight: 88
                            color: "#FFFFFF"
                            border.width: 1
                            border.color: "#E0E0E0"
                            radius: 4
                            QrCodeItem {
                                objectName: "electronicInvoiceQr"
                                anchors.centerIn: parent
                                width: 80
                                height: 80
                                text: page.state.electronicInvoiceUrl
                            }
                            MouseArea {
                                objectName: "qrTap"
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.state.openElectronicInvoiceLink()
                            }
                        }
                    }
                }

                // lines
                DashedDivider {}
                SectionTitle { text: Texts.t("productSummary").toUpperCase() }
                Repeater {
                    model: page.state.lines
                    delegate: ColumnLayout {
                        id: lineRow
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.bottomMargin: 6
                            visible: lineRow.index > 0
                            implicitHeight: 1
                            color: "#EEEEEE"
                        }
                        // The two columns are sized by hand, not by the layout: a wrapped name
                        // then gives the row its whole height, and the next line's separator
                        // stays below the quantity.
                        Item {
                            objectName: "line_" + lineRow.index
                            Layout.fillWidth: true
                            implicitHeight: Math.max(nameColumn.implicitHeight, amountColumn.implicitHeight)
                            Column {
                                id: nameColumn
                                width: (parent.width - 8) * 3 / 5
                                spacing: 2
                                Label {
                                    width: parent.width
                                    text: lineRow.modelData.name
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.weight: Font.DemiBold
                                    color: page.ink
                                }
                                Label {
                                    objectName: "priceLine"
                                    width: parent.width
                                    text: lineRow.modelData.priceLine
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: page.grey
                                }
                                Label {
                                    objectName: "discount"
                                    width: parent.width
                                    visible: text.length > 0
                                    text: lineRow.modelData.discountText
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.italic: true
                                    color: "#D32F2F"
                                }
                            }
                            Column {
                                id: amountColumn
                                x: nameColumn.width + 8
                                width: (parent.width - 8) * 2 / 5
                                spacing: 2
                                Label {
                                    objectName: "lineTotal"
                                    width: parent.width
                                    horizontalAlignment: Text.AlignRight
                                    text: lineRow.modelData.total
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: page.ink
                                }
                                Label {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignRight
                                    text: lineRow.modelData.taxLabel
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.bodySmallSize
                                    color: page.grey
                                }
                            }
                        }
                    }
                }

                // the taxes are rounded once per tax: what closes the line totals onto the total
                RowLayout {
                    objectName: "taxRounding"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    visible: page.state.taxRounding.length > 0
                    Label {
                        Layout.fillWidth: true
                        text: Texts.t("ticketTaxRoundingLabel")
                        textFormat: Text.PlainText
                        font.italic: true
                        color: page.grey
                    }
                    Label { text: page.state.taxRounding; textFormat: Text.PlainText; font.bold: true; color: page.ink }
                }

                // payments
                DashedDivider {}
                SectionTitle { text: Texts.t("paymentMethods").toUpperCase() }
                Label {
                    objectName: "noPayments"
                    visible: page.state.payments.length === 0
                    text: Texts.t("noData")
                    textFormat: Text.PlainText
                    font.italic: true
                    color: page.grey
                }
                Repeater {
                    model: page.state.payments
                    delegate: RowLayout {
                        id: paymentRow
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.bottomMargin: 4
                        Label {
                            Layout.fillWidth: true
                            text: paymentRow.modelData.tender
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: page.ink
                        }
                        Label {
                            text: paymentRow.modelData.amount
                            textFormat: Text.PlainText
                            color: page.ink
                        }
                    }
                }

                // summary
                DashedDivider {}
                RowLayout {
                    Layout.fillWidth: true
                    Label { objectName: "grossTotalLabel"; Layout.fillWidth: true; text: Texts.t("grossTotal"); textFormat: Text.PlainText; color: page.grey }
                    Label { objectName: "grossTotal"; text: page.state.grossTotal; textFormat: Text.PlainText; color: page.ink }
                }
                Repeater {
                    model: page.state.taxRows
                    delegate: RowLayout {
                        id: taxRow
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Label { Layout.fillWidth: true; text: taxRow.modelData.label; textFormat: Text.PlainText; color: page.grey }
                        Label { text: taxRow.modelData.amount; textFormat: Text.PlainText; color: page.ink }
                    }
                }
                Rectangle {
                    objectName: "finalTotalBox"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: finalRow.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(page.mainColor.r, page.mainColor.g, page.mainColor.b, 0.08)
                    border.width: 1
                    border.color: page.mainColor
                    RowLayout {
                        id: finalRow
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                        Label {
                            Layout.fillWidth: true
                            text: Texts.t("finalTotal").toUpperCase()
                            textFormat: Text.PlainText
                            font.bold: true
                            color: page.mainColor
                        }
                        Label {
                            objectName: "finalTotal"
                            text: page.state.finalTotal
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: Theme.headlineSmallSize
                            color: page.mainColor
                        }
                    }
                }
            }
        }
    }

    CustomFooter {
        id: footer
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
