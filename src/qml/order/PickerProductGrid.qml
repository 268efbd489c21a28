pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// One tab page of the product picker: a grid of product cards with its busy, retry and empty
// states; with `loadMore` the next page loads when the grid nears its end.
Item {
    id: gridPage
    required property ProductSelectionPopupState pickerState
    property var records: []
    property bool loadMore: false

    BusyIndicator {
        anchors.centerIn: parent
        visible: gridPage.pickerState.loading
        running: visible
    }
    Button {
        SoftwareFill { target: parent.background }
        objectName: "retryButton"
        anchors.centerIn: parent
        visible: !gridPage.pickerState.loading && gridPage.pickerState.hasLoadError && gridPage.records.length === 0
        text: Texts.t("retry")
        icon.source: "qrc:/assets/img/icons/refresh.png"
        onClicked: gridPage.pickerState.retry()
    }
    Label {
        anchors.centerIn: parent
        visible: !gridPage.pickerState.loading && !gridPage.pickerState.hasLoadError && gridPage.records.length === 0
        text: Texts.t("noProductsFound")
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }
    GridView {
        id: grid
        anchors.fill: parent
        visible: !gridPage.pickerState.loading && gridPage.records.length > 0
        clip: true
        readonly property int columns: Math.max(1, Math.ceil((width + 14) / (220 + 14)))
        cellWidth: width / columns
        cellHeight: (cellWidth - 14) / 0.86 + 14
        model: gridPage.records
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: {
            if (gridPage.loadMore && contentHeight - (contentY + height) < 500)
                gridPage.pickerState.nearEnd()
        }
        // room below the last row for the next page's busy sign
        bottomMargin: gridPage.loadMore && gridPage.pickerState.loadingMore ? 56 : 0
        BusyIndicator {
            x: (grid.width - width) / 2
            y: grid.originY + grid.contentHeight + (56 - height) / 2
            visible: grid.bottomMargin > 0
            running: visible
        }
        delegate: Item {
            id: cell
            required property var modelData
            readonly property bool selected: modelData.quantity > 0
            width: grid.cellWidth
            height: grid.cellHeight

            Rectangle {
                id: card
                objectName: "productCard_" + cell.modelData.id
                anchors.fill: parent
                anchors.margins: 7
                radius: 16
                color: Theme.surface
                border.width: cell.selected ? 3 : 1
                border.color: cell.selected ? Theme.primary : Theme.outlineVariant
                Behavior on border.width { NumberAnimation { duration: 180 } }
                Accessible.role: Accessible.Button
                Accessible.name: cell.modelData.name
                Accessible.checked: cell.selected

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: gridPage.pickerState.increment(cell.modelData.id)
                }

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RoundButton {
                            objectName: "decreaseQuantity"
                            visible: cell.selected
                            implicitWidth: 32
                            implicitHeight: 32
                            padding: 4
                            flat: true
                            ToolTip.visible: hovered
                            ToolTip.text: Texts.t("decreaseQuantity")
                            onClicked: gridPage.pickerState.decrement(cell.modelData.id)
                            contentItem: Icon { name: "remove"; size: 20; color: Theme.error }
                        }
                        Rectangle {
                            id: badge
                            visible: cell.selected
                            implicitWidth: Math.max(28, badgeText.implicitWidth + 12)
                            implicitHeight: 28
                            radius: 14
                            color: Theme.primary
                            Label {
                                id: badgeText
                                anchors.centerIn: parent
                                text: cell.modelData.quantityText
                                font.bold: true
                                color: Theme.onPrimary
                                onTextChanged: pop.restart()
                            }
                            SequentialAnimation {
                                id: pop
                                NumberAnimation { target: badge; property: "scale"; from: 0.6; to: 1.14; duration: 176 }
                                NumberAnimation { target: badge; property: "scale"; to: 0.96; duration: 80 }
                                NumberAnimation { target: badge; property: "scale"; to: 1.0; duration: 64 }
                            }
                        }
                        Item { Layout.fillWidth: true }
                        RoundButton {
                            objectName: "favoriteButton"
                            implicitWidth: 32
                            implicitHeight: 32
                            padding: 4
                            flat: true
                            ToolTip.visible: hovered
                            ToolTip.text: Texts.t("favorites")
                            onClicked: gridPage.pickerState.toggleFavorite(cell.modelData.id)
                            contentItem: HeartMark { filled: cell.modelData.favorite; size: 20 }
                        }
                    }

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.fillHeight: true
                        Layout.maximumHeight: 64
                        Layout.preferredWidth: height
                        radius: 12
                        color: cell.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                             : (Theme.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05))
                        Icon {
                            anchors.centerIn: parent
                            name: "inventory"
                            size: Math.min(36, parent.height - 12)
                            color: cell.selected ? Theme.primary : Theme.onSurfaceVariant
                        }
                    }

                    Label {
                        Layout.fillWidth: true
                        text: cell.modelData.name
                        textFormat: Text.PlainText
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.bodyText
                    }
                    Label {
                        objectName: "heldInOrder"
                        Layout.fillWidth: true
                        visible: cell.modelData.heldText.length > 0
                        text: cell.modelData.heldText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodySmallSize
                        font.bold: true
                        color: Theme.error
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: cell.modelData.code.length > 0
                        text: cell.modelData.code
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.onSurfaceVariant
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            text: cell.modelData.priceText
                            textFormat: Text.PlainText
                            font.bold: true
                            color: Theme.primary
                        }
                        Item { Layout.fillWidth: true }
                        BusyIndicator {
                            visible: cell.modelData.stockLoading
                            running: visible
                            implicitWidth: 18
                            implicitHeight: 18
                        }
                        Rectangle {
                            visible: !cell.modelData.stockLoading && cell.modelData.hasStock
                            implicitWidth: stockLabel.implicitWidth + 12
                            implicitHeight: stockLabel.implicitHeight + 4
                            Layout.maximumWidth: card.width * 0.6
                            radius: 8
                            color: cell.modelData.stockPositive ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                                                 : "transparent"
                            border.width: 1
                            border.color: cell.modelData.stockPositive ? Theme.primary : Theme.outlineVariant
                            Label {
                                id: stockLabel
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 12)
                                text: Texts.t("exist") + ": " + cell.modelData.stockText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.bodySmallSize
                                color: cell.modelData.stockPositive ? Theme.primary : Theme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
