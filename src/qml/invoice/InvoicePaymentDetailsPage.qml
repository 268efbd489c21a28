import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// One past invoice payment as a read-only receipt card, with share and print in the top bar.
Page {
    id: page
    objectName: "invoicePaymentDetailsPage"
    required property InvoicePaymentDetailsPageState state
    property var args: ({})

    // the same control colours as under the application window
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property color greyText: Theme.isDark ? "#B0B0B0" : "#757575"
    readonly property color completedGreen: "#2E7D32"
    readonly property color warningOrange: "#EF6C00"

    background: Rectangle { color: Theme.background }

    // A label and its value side by side. Laid out by hand, not by a RowLayout: a wrapping value
    // in a row layout kept the height it had before its width was known, and the labels of the
    // rows below were drawn over one another.
    component InfoRow: Item {
        id: info
        property string label
        property string value
        property bool emphasized: false
        Layout.fillWidth: true
        implicitHeight: Math.max(infoLabel.implicitHeight, infoValue.implicitHeight)
        Label {
            id: infoLabel
            width: 145
            text: info.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.greyText
        }
        Label {
            id: infoValue
            x: 153
            width: Math.max(0, info.width - 153)
            horizontalAlignment: Text.AlignRight
            text: info.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: info.emphasized
            font.pixelSize: info.emphasized ? Theme.bodyLargeSize : Theme.bodyMediumSize
            color: Theme.bodyText
        }
    }

    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: 4
        textFormat: Text.PlainText
        font.capitalization: Font.AllUppercase
        font.pixelSize: Theme.bodySmallSize
        font.bold: true
        font.letterSpacing: 1.2
        color: page.greyText
    }

    component StatusChip: Rectangle {
        property string text
        property string icon
        property color tint
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: chipRow.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)
        RowLayout {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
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

    component Divider: Label {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        horizontalAlignment: Text.AlignHCenter
        text: "- - - - - - - - - - - - - -"
        textFormat: Text.PlainText
        color: page.greyText
    }

    // A title over its detail, the amount at the right; laid out by hand for the same reason.
    component AmountRow: Item {
        id: amountRow
        property string title
        property string detail
        property string amount
        Layout.fillWidth: true
        implicitHeight: Math.max(amountDetail.y + amountDetail.implicitHeight, amountLabel.implicitHeight)
        Label {
            id: amountTitle
            objectName: "amountRowTitle"
            width: Math.max(0, amountRow.width - amountLabel.implicitWidth - 8)
            text: amountRow.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            color: Theme.bodyText
        }
        Label {
            id: amountDetail
            objectName: "amountRowDetail"
            y: amountTitle.implicitHeight + 2
            width: amountTitle.width
            text: amountRow.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmallSize
            color: page.greyText
        }
        Label {
            id: amountLabel
            x: amountRow.width - width
            text: amountRow.amount
            textFormat: Text.PlainText
            font.bold: true
            color: Theme.bodyText
        }
    }

    header: ToolBar {
        background: Rectangle { color: Theme.appBarBackground }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                onClicked: Navigator.pop()
                contentItem: Icon { name: "arrow_back"; color: Theme.appBarForeground }
            }
            Label {
                objectName: "titleLabel"
                Layout.fillWidth: true
                text: page.state.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.titleLargeSize
                color: Theme.appBarForeground
            }
            ToolButton {
                objectName: "shareButton"
                visible: page.state.readable
                ToolTip.visible: hovered
                ToolTip.text: Texts.t("share")
                onClicked: page.state.share()
                contentItem: Icon { name: "share"; color: Theme.appBarForeground }
            }
            ToolButton {
                objectName: "printButton"
                visible: page.state.readable
                ToolTip.visible: hovered
                ToolTip.text: Texts.t("printTicket")
                onClicked: page.state.print()
                contentItem: Icon { name: "print"; color: Theme.appBarForeground }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: card.height + 32
            ScrollBar.vertical: ScrollBar {}

            Rectangle {
                id: card
                objectName: "receiptCard"
                width: Math.min(600, flick.width - 32)
                height: body.implicitHeight + 40
                x: (flick.width - width) / 2
                y: 16
                radius: 16
                color: Theme.cardColor
                border.width: 1
                border.color: Theme.dividerColor

                ColumnLayout {
                    id: body
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                    spacing: 8

                    RowLayout {
                        objectName: "unreadableNotice"
                        Layout.fillWidth: true
                        visible: !page.state.readable
                        spacing: 8
                        Icon { name: "warning"; size: 20; color: page.warningOrange }
                        Label {
                            Layout.fillWidth: true
                            text: page.state.unreadableText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.bodyText
                        }
                    }

                    ColumnLayout {
                        objectName: "receiptBody"
                        Layout.fillWidth: true
                        visible: page.state.readable
                        spacing: 8

                        ImageView {
                            objectName: "logo"
                            Layout.alignment: Qt.AlignHCenter
                            visible: !empty
                            bytes: page.state.logoBytes
                            Layout.preferredHeight: visible ? 60 : 0
                            Layout.preferredWidth: visible && implicitHeight > 0 ? implicitWidth * 60 / implicitHeight : 0
                        }
                        Label {
                            objectName: "organizationName"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: page.state.organizationName
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.titleLargeSize
                            font.bold: true
                            color: Theme.displayText
                        }
                        Label {
                            objectName: "taxId"
                            Layout.fillWidth: true
                            visible: page.state.taxIdText !== ""
                            horizontalAlignment: Text.AlignHCenter
                            text: page.state.taxIdText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodySmallSize
                            color: page.greyText
                        }

                        Repeater {
                            model: page.state.rows
                            delegate: InfoRow {
                                required property var modelData
                                objectName: "infoRow_" + modelData.label
                                label: modelData.label
                                value: modelData.value
                                emphasized: modelData.emphasized
                            }
                        }

                        RowLayout {
                            objectName: "conflictWarning"
                            Layout.fillWidth: true
                            visible: page.state.hasTraceConflict
                            spacing: 8
                            Icon { name: "warning"; size: 20; color: page.warningOrange }
                            Label {
                                Layout.fillWidth: true
                                text: Texts.t("receiptTraceConflict")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: page.warningOrange
                            }
                        }

                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            StatusChip { text: Texts.t("receiptKindInvoicePayment"); icon: "receipt"; tint: Theme.primary }
                            StatusChip { text: Texts.t("statusCompleted"); icon: "check_circle"; tint: page.completedGreen }
                        }

                        Divider {}
                        SectionTitle { text: Texts.t("appliedInvoices") }
                        Repeater {
                            model: page.state.invoices
                            delegate: AmountRow {
                                required property var modelData
                                title: modelData.title
                                detail: modelData.detail
                                amount: modelData.amount
                            }
                        }

                        Divider {}
                        SectionTitle { text: Texts.t("paymentMethods") }
                        Repeater {
                            model: page.state.payments
                            delegate: AmountRow {
                                required property var modelData
                                title: modelData.title
                                detail: modelData.detail
                                amount: modelData.amount
                            }
                        }

                        Divider {}
                        InfoRow {
                            objectName: "totalApplied"
                            label: Texts.t("totalApplied")
                            value: page.state.totalApplied
                            emphasized: true
                        }
                    }
                }
            }
        }

        CustomFooter {
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
