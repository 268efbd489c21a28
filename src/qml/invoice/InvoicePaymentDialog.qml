pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The amount dialog of the invoice payment screen: one open invoice, what is paid of it, its
// lines and the amount to pay now. `state` is its InvoicePaymentDialogState; the dialog
// answers with the amount, or is dismissed.
Rectangle {
    id: root
    required property int handle
    required property var args
    required property InvoicePaymentDialogState state

    readonly property color greyText: Theme.isDark ? "#B0B0B0" : "#757575"
    readonly property color panelColor: Theme.isDark ? Theme.surfaceContainerHigh : "#FFFFFF"
    readonly property real availableHeight: parent && parent.parent ? parent.parent.height : 800

    function submit() {
        const amount = root.state.submit()
        if (amount !== undefined && amount !== null)
            Dialogs.answer(root.handle, amount)
    }

    width: Math.min(620 + 48, (parent && parent.parent ? parent.parent.width : 700) - 32)
    height: column.implicitHeight + 48
    radius: 28
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    // money as every money field reads it (readMoney): kept as typed, a text that does not read says why
    MoneyFieldCheck {
        id: amountCheck
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon { name: "receipt"; color: Theme.primary }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: Texts.t("invoice") + " " + root.state.documentNo
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.headlineSmallSize
                color: Theme.displayText
            }
        }

        Flickable {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(contentColumn.implicitHeight, root.availableHeight * 0.72)
            Layout.maximumHeight: root.availableHeight * 0.72
            contentHeight: contentColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: contentColumn
                width: content.width
                spacing: 12

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: panel.implicitHeight + 24
                    radius: 12
                    color: root.panelColor
                    border.width: 1
                    border.color: Theme.outlineVariant
                    BoxShadow {
                        anchors.fill: parent
                        z: -1
                        radius: 12
                        blur: 6
                        offsetY: 2
                        color: Qt.rgba(0, 0, 0, 0.08)
                    }
                    ColumnLayout {
                        id: panel
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 6
                        InvoiceInfoRow {
                            label: Texts.t("invoiceValue")
                            value: root.state.grandTotalText
                            bold: true
                        }
                        InvoicePaymentStatusBlock {
                            totalPaid: root.state.totalPaid
                            outstandingDebt: root.state.outstandingDebt
                            progress: root.state.paymentProgress
                            compact: true
                            highlighted: true
                            money: (v) => root.state.money(v)
                        }
                    }
                }

                Label {
                    Layout.fillWidth: true
                    text: Texts.t("invoiceDetail")
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.displayText
                }
                Label {
                    objectName: "noInvoiceLines"
                    Layout.fillWidth: true
                    visible: root.state.lines.length === 0
                    text: Texts.t("noInvoiceLines")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.greyText
                }
                // the lines table: 560 wide, scrolled sideways in a narrower dialog
                Flickable {
                    objectName: "invoiceLinesTable"
                    Layout.fillWidth: true
                    visible: root.state.lines.length > 0
                    implicitHeight: table.height
                    contentWidth: table.width
                    contentHeight: table.height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.horizontal: ScrollBar {}

                    Rectangle {
                        id: table
                        readonly property real cellWidth: width / 4
                        width: 560
                        height: tableColumn.implicitHeight + 2
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outlineVariant
                        clip: true

                        Column {
                            id: tableColumn
                            x: 1
                            y: 1
                            width: table.width - 2

                            Rectangle {
                                width: parent.width
                                height: headerRow.implicitHeight
                                color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, Theme.isDark ? 0.30 : 0.16)
                                radius: 7
                                Row {
                                    id: headerRow
                                    Repeater {
                                        model: [["product", Text.AlignLeft], ["quantityShort", Text.AlignRight],
                                                ["price", Text.AlignRight], ["subtotal", Text.AlignRight]]
                                        delegate: Label {
                                            required property var modelData
                                            width: table.cellWidth
                                            padding: 10
                                            horizontalAlignment: modelData[1]
                                            text: Texts.t(modelData[0])
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.bold: true
                                            color: Theme.displayText
                                        }
                                    }
                                }
                            }
                            Repeater {
                                model: root.state.lines
                                delegate: Rectangle {
                                    id: lineRow
                                    required property int index
                                    required property var modelData
                                    objectName: "invoiceLine" + index
                                    width: tableColumn.width
                                    height: cells.implicitHeight + 1
                                    // every second row tinted
                                    color: index % 2 === 1
                                           ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.isDark ? 0.16 : 0.08)
                                           : root.panelColor
                                    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
                                    Row {
                                        id: cells
                                        y: 1
                                        Label {
                                            width: table.cellWidth
                                            padding: 10
                                            text: lineRow.modelData.product
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.bold: true
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            width: table.cellWidth
                                            padding: 10
                                            horizontalAlignment: Text.AlignRight
                                            text: lineRow.modelData.quantity
                                            textFormat: Text.PlainText
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            width: table.cellWidth
                                            padding: 10
                                            horizontalAlignment: Text.AlignRight
                                            text: lineRow.modelData.price
                                            textFormat: Text.PlainText
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            width: table.cellWidth
                                            padding: 10
                                            horizontalAlignment: Text.AlignRight
                                            text: lineRow.modelData.subtotal
                                            textFormat: Text.PlainText
                                            font.bold: true
                                            color: Theme.bodyText
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // the amount
                TextFieldTheme {
                    id: amountField
                    objectName: "amountToPayField"
                    Layout.fillWidth: true
                    controller: root.state.amountController
                    label: Texts.t("amountToPayInvoice")
                    pista: "$ "
                    inputType: "numberDecimal"
                    inputCheck: amountCheck
                    maxLines: 1
                    colorEmpty: root.state.errorText.length > 0
                    onSubmitted: root.submit()
                    Component.onCompleted: if (editor) editor.forceActiveFocus()
                }
                Label {
                    objectName: "amountError"
                    Layout.fillWidth: true
                    visible: root.state.errorText.length > 0
                    text: root.state.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.error
                }
                Label {
                    Layout.fillWidth: true
                    text: Texts.t("outstandingDebt") + ": " + root.state.outstandingDebtText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.weight: Font.DemiBold
                    color: Theme.error
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "cancelButton"
                flat: true
                text: Texts.t("cancel")
                palette.buttonText: Theme.primary
                onClicked: Dialogs.dismiss(root.handle)
            }
            ButtonPrimary {
                objectName: "submitButton"
                text: Texts.t(root.state.isEdit ? "edit" : "add")
                icon: root.state.isEdit ? "save" : "add"
                onPressed: () => root.submit()
            }
        }
    }
}
