pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The parked sales: one card per held ticket (what, to whom, how much, which payments), each
// resumed in order entry or deleted after a confirmation. `state` is its HeldTicketPageState.
Page {
    id: page
    objectName: "heldTicketPage"
    required property HeldTicketPageState state
    required property var args

    // the same control colours as under the application window
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property color moneyGreen: "#388E3C"
    readonly property string status: state ? state.status : "loading"
    readonly property var cards: state ? state.cards : []

    component InfoBadge: Rectangle {
        property string icon
        property string text
        property color tint
        implicitWidth: badgeRow.implicitWidth + 16
        implicitHeight: badgeRow.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.10)
        border.width: 1
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)
        RowLayout {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 4
            Icon { name: parent.parent.icon; size: 16; color: parent.parent.tint }
            Label {
                text: parent.parent.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodySmallSize
                font.bold: true
                color: parent.parent.tint
            }
        }
    }

    component TicketSection: Rectangle {
        id: section
        property color tint
        property string title
        property string icon
        default property alias rows: sectionRows.data
        Layout.fillWidth: true
        implicitHeight: sectionColumn.implicitHeight
        radius: 10
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.05)
        border.width: 1
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)
        ColumnLayout {
            id: sectionColumn
            width: parent.width
            spacing: 0
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 34
                radius: 10
                color: Qt.rgba(section.tint.r, section.tint.g, section.tint.b, 0.12)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    spacing: 6
                    Icon { name: section.icon; size: 18; color: section.tint }
                    Label {
                        Layout.fillWidth: true
                        text: section.title
                        textFormat: Text.PlainText
                        font.bold: true
                        color: section.tint
                    }
                }
            }
            ColumnLayout {
                id: sectionRows
                Layout.fillWidth: true
                Layout.margins: 10
                spacing: 6
            }
        }
    }

    component RowPill: RowLayout {
        property string label
        property string value
        property color tint
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: parent.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.bodyText
        }
        Rectangle {
            implicitWidth: pillText.implicitWidth + 14
            implicitHeight: pillText.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(parent.tint.r, parent.tint.g, parent.tint.b, 0.12)
            Label {
                id: pillText
                anchors.centerIn: parent
                text: parent.parent.value
                textFormat: Text.PlainText
                font.bold: true
                color: parent.parent.tint
            }
        }
    }

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("heldTickets")

        BusyIndicator {
            anchors.centerIn: parent
            visible: page.status === "loading"
            running: visible
        }
        Label {
            objectName: "statusText"
            anchors.centerIn: parent
            visible: page.status === "failed" || page.status === "empty"
            text: page.status === "failed" ? Texts.t("heldTicketsLoadError") : Texts.t("noHeldTickets")
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleMediumSize
            color: Theme.onSurfaceVariant
        }

        Flickable {
            id: list
            anchors.fill: parent
            anchors.bottomMargin: 24
            visible: page.status === "ready"
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                width: Math.min(900, list.width - 32)
                x: (list.width - width) / 2
                y: 16
                spacing: 12

                Repeater {
                    model: page.cards
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        readonly property bool refund: modelData.isRefund
                        readonly property color accent: refund ? Theme.error : Theme.primary
                        property bool open: false
                        objectName: "ticketCard" + index
                        Layout.fillWidth: true
                        implicitHeight: cardColumn.implicitHeight + 32
                        radius: 14
                        color: {
                            const base = Theme.cardColor
                            if (card.open)
                                return Qt.tint(base, Qt.rgba(accent.r, accent.g, accent.b, refund ? 0.08 : 0.025))
                            if (refund)
                                return Qt.tint(base, Qt.rgba(accent.r, accent.g, accent.b, Theme.isDark ? 0.12 : 0.06))
                            return base
                        }
                        border.width: 1
                        border.color: refund ? Qt.rgba(accent.r, accent.g, accent.b, 0.4) : Theme.outlineVariant

                        MouseArea {
                            anchors.fill: parent
                            onClicked: card.open = !card.open
                        }

                        ColumnLayout {
                            id: cardColumn
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    Layout.fillWidth: true
                                    text: card.modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.bold: true
                                    font.pixelSize: Theme.titleLargeSize
                                    color: card.accent
                                }
                                RoundButton {
                                    objectName: "deleteTicket"
                                    flat: true
                                    ToolTip.visible: hovered
                                    ToolTip.text: Texts.t("deleteHeldTicket")
                                    onClicked: page.state.remove(card.index)
                                    contentItem: Icon { name: "delete"; color: Theme.error }
                                }
                                Button {
                                    objectName: "resumeTicket"
                                    text: Texts.t("resumeHeldTicket")
                                    onClicked: page.state.resume(card.index)
                                    background: Rectangle { radius: 20; implicitHeight: 40; color: card.accent }
                                    contentItem: Label {
                                        text: parent.text
                                        textFormat: Text.PlainText
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        font.bold: true
                                        leftPadding: 8
                                        rightPadding: 8
                                        color: card.refund ? Theme.onError : Theme.onPrimary
                                    }
                                }
                                Icon {
                                    name: card.open ? "expand_less" : "expand_more"
                                    color: card.accent
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: card.modelData.customerName.length > 0
                                text: card.modelData.customerName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.bodyText
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 8
                                InfoBadge {
                                    objectName: "pendingBadge"
                                    visible: card.modelData.pending
                                    icon: "warning"
                                    text: card.modelData.checking ? Texts.t("heldTicketChecking") : Texts.t("heldTicketPending")
                                    tint: Theme.error
                                }
                                InfoBadge { icon: "inventory"; text: card.modelData.productsText; tint: card.accent }
                                InfoBadge { icon: "receipt"; text: card.modelData.totalText; tint: page.moneyGreen }
                                InfoBadge {
                                    icon: "refresh"
                                    text: card.modelData.updatedText
                                    tint: card.refund ? card.accent : Theme.secondary
                                }
                            }

                            Rectangle {
                                Layout.fillWidth: true
                                visible: card.open
                                implicitHeight: 1
                                color: Theme.dividerColor
                            }
                            TicketSection {
                                visible: card.open && card.modelData.products.length > 0
                                tint: card.accent
                                title: Texts.t("products")
                                icon: "inventory"
                                Repeater {
                                    model: card.modelData.products
                                    delegate: RowPill {
                                        required property var modelData
                                        label: modelData.name
                                        value: "× " + modelData.quantity
                                        tint: card.accent
                                    }
                                }
                            }
                            TicketSection {
                                visible: card.open && card.modelData.payments.length > 0
                                tint: page.moneyGreen
                                title: Texts.t("paymentMethods")
                                icon: "point_of_sale"
                                Repeater {
                                    model: card.modelData.payments
                                    delegate: RowPill {
                                        required property var modelData
                                        label: modelData.name
                                        value: modelData.amount
                                        tint: page.moneyGreen
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        CustomFooter {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
        }
    }
}
