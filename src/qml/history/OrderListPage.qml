import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The my-orders screen: the page's orders and payment receipts as cards, newest first, with
// the local filter, the sync card, pull-to-refresh, the range text, the page bar and the
// search drawer. `state` holds it all.
Page {
    id: page
    objectName: "orderListPage"
    required property OrderListPageState state
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property real pullTrigger: 96
    readonly property real pullRoom: 64
    readonly property color receiptGreen: "#1B5E20"
    // The pill colours blend with white in the dark theme.
    function pillColor(c) { return Theme.isDark ? Qt.tint(c, Qt.rgba(1, 1, 1, 0.4)) : c }
    property Menu actionMenu: null
    function openActions(card, button) {
        if (!page.actionMenu)
            page.actionMenu = actionMenuComponent.createObject(page)
        page.actionMenu.openFor(card, button)
    }

    component Pill: Rectangle {
        id: pill
        property string icon
        property string text
        property color tint
        implicitWidth: pillRow.implicitWidth + 16
        implicitHeight: pillRow.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        border.width: 1
        border.color: tint
        RowLayout {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Icon { name: pill.icon; size: 14; color: pill.tint }
            Label {
                text: pill.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: pill.tint
            }
        }
    }

    // A part of a card made only while the card shows it: a card of the other kind never pays for it.
    component PartShown: Loader {
        property bool shows
        active: shows
        visible: shows
    }

    component AmountItem: RowLayout {
        id: amount
        property string icon
        property string label
        property string value
        property bool highlight: false
        spacing: 4
        Icon { name: amount.icon; size: 16; color: amount.highlight ? Theme.secondary : Theme.primary }
        Label {
            Layout.maximumWidth: 220
            text: amount.label + ": "
            textFormat: Text.PlainText
            font.weight: Font.Medium
            elide: Text.ElideRight
            color: Theme.bodyText
        }
        Label {
            objectName: "amountValue"
            text: amount.value
            textFormat: Text.PlainText
            font.weight: Font.ExtraBold
            elide: Text.ElideRight
            color: amount.highlight ? Theme.secondary : Theme.bodyText
        }
    }

    MainScaffold {
        id: scaffold
        anchors.fill: parent
        title: Texts.t("myOrders")
        backArrow: true
        barActions: [
            ToolButton {
                objectName: "searchButton"
                ToolTip.visible: hovered
                ToolTip.text: Texts.t("advancedSearch")
                onClicked: page.state.search.openSearch()
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Icon { anchors.centerIn: parent; name: "search"; color: Theme.appBarForeground }
                    Rectangle {
                        objectName: "criteriaDot"
                        visible: page.state.hasCriteria
                        width: 10
                        height: 10
                        radius: 5
                        x: parent.width - 6
                        y: -2
                        color: "#FF5252"
                        border.width: 1.5
                        border.color: "white"
                    }
                }
            }
        ]

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.maximumWidth: 800
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: 12
                radius: 8
                color: Theme.cardColor

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 0

                    HistoryLocalFilter {
                        Layout.fillWidth: true
                        state: page.state
                    }

                    // the sync slot: fades and grows from the top in 280 ms, shrinks in 180 ms
                    Item {
                        id: syncSlot
                        readonly property bool shown: page.state.isSyncing && !page.state.isRefreshing
                        property real reveal: shown ? 1 : 0
                        Behavior on reveal {
                            NumberAnimation { duration: syncSlot.shown ? 280 : 180; easing.type: Easing.OutCubic }
                        }
                        Layout.fillWidth: true
                        Layout.preferredHeight: (syncCard.cardHeight + 16) * reveal
                        opacity: reveal
                        visible: reveal > 0
                        clip: true
                        Loader {
                            id: syncCard
                            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 16 }
                            readonly property real cardHeight: item ? item.implicitHeight : 56
                            active: syncSlot.visible
                            sourceComponent: HistorySyncCard { objectName: "syncBanner" }
                        }
                    }
                    Item { Layout.preferredHeight: 16 }

                    ShimmerList {
                        objectName: "historyShimmer"
                        visible: page.state.isLoadingHistory
                        Layout.fillWidth: true
                        spacing: 16
                    }

                    ListView {
                        id: list
                        objectName: "historyList"
                        visible: !page.state.isLoadingHistory
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 12
                        model: page.state.entries
                        boundsBehavior: Flickable.DragOverBounds
                        topMargin: page.state.isRefreshing ? page.pullRoom : 0
                        readonly property real pulled: Math.max(0, -list.verticalOvershoot)
                        // the refresh starts the moment the pull passes the trigger distance
                        onPulledChanged: if (dragging && pulled >= page.pullTrigger && !page.state.isRefreshing) Qt.callLater(page.state.refresh)

                        // pull-to-refresh: the hint while pulled, the sync card once a refresh runs
                        PullRefreshContent {
                            objectName: "pullIndicator"
                            parent: list
                            anchors { left: parent.left; right: parent.right; top: parent.top }
                            readonly property real extent: page.state.isRefreshing ? Math.max(list.pulled, page.pullRoom) : list.pulled
                            height: extent
                            visible: page.state.isRefreshing || list.pulled > 0
                            syncing: page.state.isRefreshing
                            progress: Math.min(1, list.pulled / page.pullTrigger)
                            pulledExtent: extent
                            indicatorExtent: page.pullRoom
                        }

                        delegate: Rectangle {
                            id: card
                            required property int index
                            required property string kind
                            required property string title
                            required property string subtitle
                            required property string dateText
                            required property string subtotalText
                            required property string taxesText
                            required property string totalText
                            required property var docTypeName
                            required property bool isReturn
                            required property string statusText
                            required property string statusColor
                            required property string statusIcon
                            required property bool activeReturn
                            required property string activeReturnText
                            required property var actions
                            required property bool actionBusy
                            readonly property bool isReceipt: kind === "receipt"

                            objectName: isReceipt ? "receiptCard" : "orderCard"
                            width: ListView.view.width
                            implicitHeight: cardColumn.implicitHeight + 24
                            radius: 10
                            color: isReceipt ? Qt.tint(Theme.cardColor, Qt.rgba(0.106, 0.369, 0.125, Theme.isDark ? 0.12 : 0.07))
                                             : Theme.cardColor
                            border.width: 1
                            border.color: isReceipt ? Qt.rgba(0.106, 0.369, 0.125, 0.25) : Theme.outlineVariant

                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.state.openEntry(card.index)
                            }

                            ColumnLayout {
                                id: cardColumn
                                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                                spacing: 8

                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 10
                                    Rectangle {
                                        Layout.preferredWidth: 40
                                        Layout.preferredHeight: 40
                                        radius: 20
                                        color: card.isReceipt ? Qt.rgba(0.106, 0.369, 0.125, 0.15)
                                                              : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                        Icon {
                                            anchors.centerIn: parent
                                            name: "person"
                                            color: card.isReceipt ? page.receiptGreen : Theme.primary
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Label {
                                            Layout.fillWidth: true
                                            text: card.title
                                            textFormat: Text.PlainText
                                            font.bold: true
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            text: card.isReceipt ? Texts.t("receiptNumber").replace("{number}", card.subtitle)
                                                                 : card.subtitle
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.bodySmallSize
                                            elide: Text.ElideRight
                                            color: "grey"
                                        }
                                    }
                                    ToolButton {
                                        id: cardMenuButton
                                        objectName: card.isReceipt ? "receiptPrintButton" : "orderMenuButton"
                                        ToolTip.visible: card.isReceipt && hovered
                                        ToolTip.text: Texts.t("printTicket")
                                        contentItem: Icon {
                                            name: card.isReceipt ? "print" : "menu"
                                            color: card.isReceipt ? "#4CAF50" : Theme.iconColor
                                        }
                                        onClicked: {
                                            if (card.isReceipt)
                                                page.state.printReceipt(card.index)
                                            else
                                                page.openActions(card, cardMenuButton)
                                        }
                                    }
                                }

                                // the summary box
                                Rectangle {
                                    Layout.fillWidth: true
                                    implicitHeight: summaryColumn.implicitHeight + 16
                                    radius: 8
                                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.05)
                                    ColumnLayout {
                                        id: summaryColumn
                                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
                                        spacing: 6
                                        RowLayout {
                                            Layout.fillWidth: true
                                            Icon { name: "receipt"; size: 16; color: Theme.primary }
                                            Label {
                                                Layout.fillWidth: true
                                                text: Texts.t("summary")
                                                textFormat: Text.PlainText
                                                font.weight: Font.DemiBold
                                                color: Theme.bodyText
                                            }
                                            Icon { name: "description"; size: 16; color: Theme.onSurfaceVariant }
                                            Label {
                                                objectName: "cardDate"
                                                text: card.dateText
                                                textFormat: Text.PlainText
                                                font.pixelSize: Theme.bodySmallSize
                                                color: Theme.onSurfaceVariant
                                            }
                                        }
                                        Flow {
                                            Layout.fillWidth: true
                                            spacing: 16
                                            visible: !card.isReceipt
                                            AmountItem { icon: "receipt"; label: Texts.t("subtotal"); value: card.subtotalText }
                                            AmountItem { icon: "receipt"; label: Texts.t("taxes"); value: card.taxesText }
                                            AmountItem {
                                                objectName: "cardTotal"
                                                icon: "point_of_sale"
                                                label: Texts.t(card.isReturn ? "refundedTotal" : "total")
                                                value: card.totalText
                                                highlight: true
                                            }
                                        }
                                        PartShown {
                                            shows: card.isReceipt
                                            sourceComponent: RowLayout {
                                                spacing: 4
                                                Icon { name: "point_of_sale"; size: 16; color: page.receiptGreen }
                                                Label {
                                                    text: Texts.t("amountLabel") + " "
                                                    textFormat: Text.PlainText
                                                    color: Theme.bodyText
                                                }
                                                Label {
                                                    text: card.totalText
                                                    textFormat: Text.PlainText
                                                    font.weight: Font.ExtraBold
                                                    color: Theme.bodyText
                                                }
                                            }
                                        }
                                    }
                                }

                                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.dividerColor }

                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    DocTypeChip {
                                        visible: !card.isReceipt
                                        name: card.docTypeName
                                        isReturn: card.isReturn
                                    }
                                    Pill {
                                        objectName: "statusPill"
                                        visible: !card.isReceipt && card.statusText.length > 0
                                        icon: card.statusIcon
                                        text: card.statusText
                                        tint: page.pillColor(card.statusColor.length > 0 ? card.statusColor : Theme.primary)
                                    }
                                    PartShown {
                                        shows: !card.isReceipt && card.activeReturn
                                        sourceComponent: Pill {
                                            objectName: "creditMemoPill"
                                            icon: "receipt"
                                            text: card.activeReturnText
                                            tint: Theme.isDark ? "#EF9A9A" : "#F44336"
                                        }
                                    }
                                    PartShown {
                                        shows: card.isReceipt
                                        sourceComponent: Pill {
                                            icon: "receipt"
                                            text: Texts.t("invoicePayments")
                                            tint: page.pillColor(page.receiptGreen)
                                        }
                                    }
                                    PartShown {
                                        shows: card.isReceipt
                                        sourceComponent: Pill {
                                            icon: "check_circle"
                                            text: Texts.t("statusCompleted")
                                            tint: page.pillColor("#4CAF50")
                                        }
                                    }
                                }
                            }
                        }

                        footer: ColumnLayout {
                            width: ListView.view ? ListView.view.width : 0
                            spacing: 0
                            Label {
                                objectName: "noMatches"
                                Layout.fillWidth: true
                                Layout.topMargin: 40
                                Layout.bottomMargin: 40
                                visible: list.count === 0
                                text: Texts.t("noMatchesThisPage")
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                color: "grey"
                            }
                            Label {
                                objectName: "rangeText"
                                Layout.fillWidth: true
                                Layout.topMargin: 16
                                text: page.state.rangeText
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: Theme.bodySmallSize
                                color: Theme.bodyText
                            }
                            CustomPagination {
                                objectName: "historyPagination"
                                Layout.alignment: Qt.AlignHCenter
                                Layout.topMargin: 10
                                Layout.bottomMargin: 16
                                currentPage: page.state.page
                                totalPages: page.state.pageCount
                                onPrevious: page.state.canPrevious ? function() { page.state.previousPage() } : null
                                onNext: page.state.canNext ? function() { page.state.nextPage() } : null
                            }
                        }
                    }
                }
            }
            CustomFooter { Layout.fillWidth: true }
        }

        // The action menu of the order cards: one for the screen, made when a card's button is
        // first tapped and opened at it with that card's entries (made as it opens, not for every
        // card the list builds).
        Component {
            id: actionMenuComponent
            Menu {
                id: actionMenu
                objectName: "cardActionMenu"
                parent: page
                // the card whose actions are shown; gone with its card (a list rebuilt or torn down)
                property Item card: null
                onCardChanged: if (!card) close()
                function openFor(target, button) {
                    card = target
                    const at = button.mapToItem(actionMenu.parent, 0, 0)
                    x = at.x
                    y = at.y
                    open()
                }
                // the software renderer draws no shadow layer: there the sheet is drawn flat
                Material.elevation: page.GraphicsInfo.api === GraphicsInfo.Software ? 0 : 8
                // as wide as its longest entry ("Copiar a nueva operación", "Factura de regalo"),
                // within the window
                width: {
                    let widest = 200
                    for (let i = 0; i < actionMenu.count; ++i) {
                        const entry = actionMenu.itemAt(i)
                        if (entry)
                            widest = Math.max(widest, entry.implicitWidth)
                    }
                    return Math.min(widest + actionMenu.leftPadding + actionMenu.rightPadding, page.width - 16)
                }
                Instantiator {
                    model: actionMenu.card ? actionMenu.card.actions : []
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "orderAction_" + modelData.code
                        text: Texts.t(modelData.label)
                        // off while another action changes this order
                        enabled: !(actionMenu.card && actionMenu.card.actionBusy && modelData.changesOrder)
                        icon.source: modelData.icon ? "qrc:/assets/img/icons/" + modelData.icon + ".png" : ""
                        // an entry read while the card's actions are being replaced may lack its colour
                        icon.color: modelData.color ? modelData.color : Theme.primary
                        onTriggered: page.state.chooseAction(actionMenu.card.index, modelData.code)
                    }
                    onObjectAdded: (index, object) => actionMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => actionMenu.removeItem(object)
                }
            }
        }

        HistorySearchDrawer {
            state: page.state
            windowWidth: page.Window.width
            windowHeight: page.Window.height
        }

        RoundButton {
            SoftwareFill { target: parent.background }
            objectName: "addOrderButton"
            visible: page.state.canAddOrder
            anchors { right: parent.right; bottom: parent.bottom; margins: 24; bottomMargin: 48 }
            width: 56
            height: 56
            Material.background: Theme.fabBackground
            onClicked: page.state.addOrder()
            contentItem: Icon { name: "add"; color: Theme.fabForeground }
        }
    }
}
