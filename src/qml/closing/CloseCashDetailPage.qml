import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// One cash closing: header blocks, the orders and returns cards, the grand total, the payment
// lines, "Cerrar Caja" while it is not processed and the two reports. Below 700 wide the
// blocks stack and the orders card also shows the grand total.
Page {
    id: page
    objectName: "closeCashDetailPage"
    required property CloseCashDetailPageState state
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property bool narrow: width < 700
    readonly property var view: state ? state.view : ({})

    component IconLine: RowLayout {
        id: line
        property string icon
        property string label
        property string value
        property bool alignEnd: false
        objectName: "line_" + label
        layoutDirection: alignEnd ? Qt.RightToLeft : Qt.LeftToRight
        spacing: 8
        Icon { name: line.icon; size: page.narrow ? 18 : 22; color: Theme.primary }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: line.label
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodySmallSize
                font.weight: Font.DemiBold
                horizontalAlignment: line.alignEnd ? Text.AlignRight : Text.AlignLeft
            }
            Label {
                objectName: "value"
                Layout.fillWidth: true
                text: line.value
                textFormat: Text.PlainText
                horizontalAlignment: line.alignEnd ? Text.AlignRight : Text.AlignLeft
            }
        }
    }

    component TotalsCard: Rectangle {
        id: totals
        property string title
        property var entries: []
        // Entries from this index on are shown only while the page is narrow. The rows are kept
        // and hidden rather than rebuilt: a resize must not destroy items inside a layout.
        property int wideCount: -1
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        implicitHeight: totalsColumn.implicitHeight + 24
        radius: 12
        color: Theme.cardColor
        border.width: 1
        border.color: Theme.dividerColor
        ColumnLayout {
            id: totalsColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            spacing: 4
            Label {
                text: totals.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Theme.titleMediumSize
            }
            Repeater {
                model: totals.entries
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "entry_" + modelData.label
                    visible: totals.wideCount < 0 || page.narrow || index < totals.wideCount
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: modelData.label; textFormat: Text.PlainText; elide: Text.ElideRight }
                    Label { objectName: "value"; text: modelData.value; textFormat: Text.PlainText }
                }
            }
        }
    }

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("closeCash")

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.bottomMargin: footer.height
            contentHeight: card.implicitHeight + 24
            clip: true
            visible: page.state !== null && !page.state.isLoading

            CustomContainer {
                id: card
                width: parent.width
                margin: 12
                inset: 16

                ColumnLayout {
                    width: parent.width
                    spacing: 12

                    Label {
                        objectName: "notice"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: page.state ? page.state.notice : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.bodySmallSize
                    }

                    Label {
                        objectName: "heldNotice"
                        Layout.fillWidth: true
                        visible: text.length > 0 && page.view.processed !== true
                        text: page.state ? page.state.heldNotice : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.error
                    }

                    GridLayout {
                        objectName: "header"
                        Layout.fillWidth: true
                        columns: page.narrow ? 1 : 2
                        columnSpacing: 16
                        rowSpacing: 12

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            spacing: 10
                            IconLine { Layout.fillWidth: true; icon: "point_of_sale"; label: Texts.t("posTerminal"); value: page.view.terminal || "---" }
                            IconLine { Layout.fillWidth: true; icon: "description"; label: Texts.t("closeCashDateFrom"); value: page.view.dateFrom || "---" }
                            CloseCashStatusPill {
                                objectName: "processedChip"
                                status: page.view.processed
                                        ? { "label": Texts.t("closeCashProcessed"), "color": "#4CAF50", "icon": "check_circle" }
                                        : { "label": Texts.t("closeCashNotProcessed"), "color": "#9E9E9E", "icon": "stop" }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            spacing: 10
                            IconLine { Layout.fillWidth: true; icon: "person"; label: Texts.t("closeCashRepresentative"); value: page.view.representative || "---"; alignEnd: !page.narrow }
                            IconLine { Layout.fillWidth: true; icon: "refresh"; label: Texts.t("closeCashTransactionDate"); value: page.view.dateTrx || "---"; alignEnd: !page.narrow }
                            CloseCashStatusPill {
                                objectName: "statusPill"
                                Layout.alignment: page.narrow ? Qt.AlignLeft : Qt.AlignRight
                                visible: page.view.hasStatus === true
                                status: page.view.status || ({})
                            }
                        }
                    }

                    IconLine {
                        objectName: "period"
                        Layout.fillWidth: true
                        icon: "info"
                        label: Texts.t("closeCashPeriod")
                        value: page.view.period || "---"
                    }

                    Label { text: Texts.t("summary"); textFormat: Text.PlainText; font.bold: true; font.pixelSize: Theme.titleLargeSize }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: page.narrow ? 1 : 2
                        columnSpacing: 12
                        rowSpacing: 12
                        TotalsCard {
                            objectName: "ordersCard"
                            title: Texts.t("orders")
                            entries: page.view.ordersNarrow || []
                            wideCount: (page.view.ordersWide || []).length
                        }
                        TotalsCard {
                            objectName: "returnsCard"
                            title: Texts.t("closeCashReturns")
                            entries: page.view.returns || []
                        }
                    }

                    Rectangle {
                        objectName: "grandTotalBanner"
                        Layout.fillWidth: true
                        implicitHeight: bannerRow.implicitHeight + 24
                        radius: 12
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                        RowLayout {
                            id: bannerRow
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                            Icon { name: "receipt"; size: 24; color: Theme.primary }
                            Label { Layout.fillWidth: true; text: Texts.t("closeCashGrandTotal"); textFormat: Text.PlainText; font.bold: true }
                            Label {
                                objectName: "grandTotal"
                                text: page.view.grandTotal || ""
                                textFormat: Text.PlainText
                                font.bold: true
                                font.pixelSize: Theme.titleLargeSize
                                color: Theme.primary
                            }
                        }
                    }

                    Label { text: Texts.t("paymentMethods"); textFormat: Text.PlainText; font.bold: true; font.pixelSize: Theme.titleLargeSize }

                    Label {
                        objectName: "noPayments"
                        visible: !page.view.payments || page.view.payments.length === 0
                        text: page.view.paymentsEmptyText || Texts.t("noData")
                        textFormat: Text.PlainText
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: page.view.payments || []
                            delegate: RowLayout {
                                required property var modelData
                                required property int index
                                objectName: "payment" + index
                                Layout.fillWidth: true
                                Label { objectName: "label"; Layout.fillWidth: true; text: modelData.label; textFormat: Text.PlainText; elide: Text.ElideRight }
                                Label { objectName: "amount"; text: modelData.value; textFormat: Text.PlainText }
                            }
                        }
                    }

                    ButtonSecondary {
                        objectName: "recomputeButton"
                        Layout.fillWidth: true
                        visible: page.view.processed !== true && page.state !== null && page.state.needsComputation
                        text: Texts.t("closeCashRecompute")
                        onPressed: () => page.state.recomputeAction()
                    }

                    ButtonPrimary {
                        objectName: "closeCashButton"
                        Layout.fillWidth: true
                        fullWidth: true
                        visible: page.view.processed !== true
                        text: Texts.t("closeCash")
                        icon: "lock"
                        onPressed: () => page.state.closeCashAction()
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: reportColumn.implicitHeight + 24
                        radius: 12
                        color: Theme.cardColor
                        border.width: 1
                        border.color: Theme.dividerColor
                        ColumnLayout {
                            id: reportColumn
                            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                            spacing: 8
                            RowLayout {
                                Icon { name: "print"; size: 20; color: Theme.primary }
                                Label { text: Texts.t("printCashClosing"); textFormat: Text.PlainText; font.bold: true }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                ButtonPrimary {
                                    objectName: "cartaButton"
                                    Layout.fillWidth: true
                                    text: Texts.t("paperLetter")
                                    onPressed: () => page.state.printCarta()
                                }
                                ButtonPrimary {
                                    objectName: "posButton"
                                    Layout.fillWidth: true
                                    text: Texts.t("paperPos80")
                                    onPressed: () => page.state.printPos()
                                }
                            }
                        }
                    }
                }
            }
        }

        LoadingContainer {
            anchors.fill: parent
            visible: page.state === null || page.state.isLoading
        }

        CustomFooter {
            id: footer
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
        }
    }
}
