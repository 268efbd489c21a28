import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// "Filtrar esta página": a text and a document-type chip that narrow the shown page without
// asking the server.
Rectangle {
    id: box
    objectName: "historyLocalFilter"
    required property OrderListPageState state

    implicitHeight: column.implicitHeight + 28
    radius: 10
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.dividerColor

    // On a short window the box takes two rows: the title beside the field (whose label becomes
    // its hint) and the document-type label beside the chips.
    readonly property bool compact: Window.height > 0 && Window.height < 720

    GridLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        columns: box.compact ? 2 : 1
        columnSpacing: 12
        rowSpacing: 0
        Label {
            text: Texts.t("filterThisPage")
            textFormat: Text.PlainText
            font.bold: true
            color: Theme.bodyText
        }
        TextFieldTheme {
            objectName: "localFilterField"
            Layout.fillWidth: true
            Layout.topMargin: box.compact ? 0 : 10
            controller: box.state.localFilter
            label: box.compact ? "" : Texts.t("customerOrderReceipt")
            pista: Texts.t("customerOrderReceipt")
            icono: "search"
            maxLines: 1
            fillColor: Theme.isDark ? Theme.cardColor : "white"
        }
        Label {
            Layout.topMargin: box.compact ? 8 : 12
            text: Texts.t("documentTypeFilter")
            textFormat: Text.PlainText
            font.bold: true
            color: Theme.bodyText
        }
        ListView {
            objectName: "historyChips"
            Layout.fillWidth: true
            Layout.topMargin: box.compact ? 8 : 4
            Layout.preferredHeight: 40
            visible: box.state.hasChips
            orientation: ListView.Horizontal
            clip: true
            spacing: 8
            model: box.state.chips
            boundsBehavior: Flickable.StopAtBounds
            delegate: Rectangle {
                id: chip
                required property int index
                required property string kind
                required property string name
                required property bool selected
                readonly property bool payments: kind === "invoicePayments"
                readonly property color selectedFill: payments ? Theme.secondary : Theme.primary
                readonly property color selectedText: payments ? Theme.onSecondary : Theme.onPrimary
                objectName: "chip_" + kind
                height: 32
                width: chipRow.implicitWidth + 24
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                radius: 8
                color: selected ? selectedFill : "transparent"
                border.width: selected ? 0 : 1
                border.color: Theme.outline
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        visible: chip.selected
                        name: "check"
                        size: 17
                        color: chip.selectedText
                    }
                    Icon {
                        visible: chip.payments
                        name: "point_of_sale"
                        size: 17
                        color: chip.selected ? chip.selectedText : Theme.bodyText
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.kind === "docType" ? chip.name : Texts.t(chip.kind)
                        textFormat: Text.PlainText
                        color: chip.selected ? chip.selectedText : Theme.bodyText
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: box.state.chooseChip(chip.index, !chip.selected)
                }
            }
        }
    }
}
