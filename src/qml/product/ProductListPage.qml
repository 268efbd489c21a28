import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The product catalogue: a search row with the sync button, the sync card, the category
// chips, one card per product of the page shown with the page bar below, and the action
// button that creates a product or a category. `state` is its ProductListPageState.
Page {
    id: page
    objectName: "productListPage"
    required property ProductListPageState state
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property bool syncShown: ProductSyncController.isRunning || ProductSyncController.lastError !== null

    background: Rectangle { color: Theme.background }

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("products")

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    id: body
                    width: Math.min(800, parent.width - 32)
                    x: (parent.width - width) / 2
                    y: 16
                    height: parent.height - 16
                    spacing: 10

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: false
                        Layout.preferredHeight: 56
                        Layout.maximumHeight: 56
                        spacing: 8
                        TextFieldTheme {
                            objectName: "searchField"
                            Layout.fillWidth: true
                            controller: page.state.searchController
                            label: Texts.t("searchProducts")
                            icono: "search"
                            onSubmitted: page.state.search()
                        }
                        AnimatedActionButton {
                            objectName: "searchButton"
                            Layout.preferredHeight: 56
                            Layout.preferredWidth: 56
                            icon: "search"
                            tooltip: Texts.t("search")
                            onPressed: () => page.state.search()
                        }
                        AnimatedActionButton {
                            objectName: "syncButton"
                            Layout.preferredHeight: 56
                            Layout.preferredWidth: 56
                            icon: "refresh"
                            tooltip: Texts.t("syncProducts")
                            backgroundColor: Qt.rgba(0.26, 0.63, 0.28, 0.8)
                            iconColor: "white"
                            // turns until the download knows its total; then the bar below counts
                            isLoading: ProductSyncController.isRunning && ProductSyncController.totalRows < 1
                            onPressed: ProductSyncController.isRunning ? null : () => page.state.startSync()
                        }
                    }

                    ProgressBar {
                        Layout.fillWidth: true
                        visible: page.state.pageLoading
                        indeterminate: true
                    }

                    Rectangle {
                        objectName: "syncCard"
                        Layout.fillWidth: true
                        visible: page.syncShown
                        implicitHeight: syncColumn.implicitHeight + 24
                        radius: 12
                        color: Theme.cardColor
                        border.width: 1
                        border.color: Theme.outlineVariant
                        ColumnLayout {
                            id: syncColumn
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 6
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    text: Texts.t("syncingProducts")
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: Theme.bodyText
                                }
                                Label {
                                    text: ProductSyncController.processedRows + " / " + ProductSyncController.totalRows
                                    textFormat: Text.PlainText
                                    color: Theme.bodyText
                                }
                                ToolButton {
                                    objectName: "stopSync"
                                    enabled: !ProductSyncController.isStopping
                                    ToolTip.visible: hovered
                                    ToolTip.text: Texts.t("stop")
                                    onClicked: ProductSyncController.stop()
                                    contentItem: Icon { name: "stop"; color: Theme.error }
                                }
                            }
                            ProgressBar {
                                Layout.fillWidth: true
                                indeterminate: ProductSyncController.totalRows < 1
                                value: ProductSyncController.progress
                            }
                            Label {
                                visible: ProductSyncController.lastError !== null
                                text: Texts.t("productSyncError")
                                textFormat: Text.PlainText
                                color: Theme.error
                            }
                        }
                    }

                    Flickable {
                        Layout.fillWidth: true
                        Layout.preferredHeight: chipRow.implicitHeight
                        contentWidth: chipRow.implicitWidth
                        flickableDirection: Flickable.HorizontalFlick
                        clip: true
                        RowLayout {
                            id: chipRow
                            spacing: 8
                            Button {
                                objectName: "categoryFilterChip"
                                flat: true
                                icon.source: "qrc:/assets/img/icons/search.png"
                                text: Texts.t("categories")
                                onClicked: page.state.openCategoryFilter()
                            }
                            Rectangle {
                                visible: page.state.selectedChips.length > 0
                                Layout.preferredWidth: 1
                                Layout.preferredHeight: 24
                                color: Theme.dividerColor
                            }
                            Repeater {
                                model: page.state.selectedChips
                                delegate: Button {
                                    id: chip
                                    required property var modelData
                                    objectName: "categoryChip"
                                    flat: true
                                    text: chip.modelData.name
                                    onClicked: page.state.removeCategory(chip.modelData.id)
                                    // A category's name is the shop's own text, never read as markup.
                                    contentItem: RowLayout {
                                        spacing: 6
                                        Label {
                                            text: chip.text
                                            textFormat: Text.PlainText
                                            font: chip.font
                                            color: chip.Material.foreground
                                            elide: Text.ElideRight
                                        }
                                        Icon { name: "close"; size: 18; color: chip.Material.foreground }
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        ShimmerList {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            visible: page.state.initialLoading
                            spacing: 8
                        }
                        Label {
                            objectName: "emptyText"
                            anchors.centerIn: parent
                            width: parent.width - 32
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            visible: !page.state.initialLoading && !page.state.hasRows
                            text: page.state.loadFailure.length > 0 ? page.state.loadFailure : Texts.t("noProductsFound")
                            textFormat: Text.PlainText
                            color: "grey"
                        }
                        ListView {
                            id: list
                            objectName: "productList"
                            anchors.fill: parent
                            visible: !page.state.initialLoading && page.state.hasRows
                            clip: true
                            spacing: 8
                            model: page.state.rows
                            ScrollBar.vertical: ScrollBar {}
                            footer: Item {
                                width: list.width
                                height: pager.implicitHeight + 80
                                CustomPagination {
                                    id: pager
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 8
                                    currentPage: page.state.pageIndex
                                    totalPages: page.state.totalPages
                                    onPrevious: page.state.canPrevious ? () => page.state.previousPage() : null
                                    onNext: page.state.canNext ? () => page.state.nextPage() : null
                                }
                            }
                            delegate: Rectangle {
                                id: card
                                required property int index
                                required property string name
                                required property string sku
                                required property string priceText
                                required property bool stockLoading
                                required property string qtyText
                                required property bool hasQty
                                objectName: "productCard" + index
                                width: list.width
                                implicitHeight: cardRow.implicitHeight + 24
                                radius: 14
                                color: Theme.cardColor
                                border.width: 1
                                border.color: Theme.outlineVariant
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: page.state.openProduct(card.index)
                                }
                                RowLayout {
                                    id: cardRow
                                    x: 12
                                    y: 12
                                    width: parent.width - 24
                                    spacing: 12
                                    Rectangle {
                                        Layout.preferredWidth: 44
                                        Layout.preferredHeight: 44
                                        radius: 10
                                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                        Icon { anchors.centerIn: parent; name: "inventory"; color: Theme.primary }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 4
                                        Label {
                                            Layout.fillWidth: true
                                            text: card.name
                                            textFormat: Text.PlainText
                                            font.bold: true
                                            maximumLineCount: 2
                                            wrapMode: Text.Wrap
                                            elide: Text.ElideRight
                                            color: Theme.bodyText
                                        }
                                        Label {
                                            visible: card.sku.length > 0
                                            text: Texts.t("skuWithValue").replace("{sku}", card.sku)
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.bodySmallSize
                                            color: Theme.onSurfaceVariant
                                        }
                                        RowLayout {
                                            spacing: 4
                                            Icon { name: "receipt"; size: 16; color: Theme.onSurfaceVariant }
                                            Label {
                                                objectName: "priceText"
                                                text: card.priceText
                                                textFormat: Text.PlainText
                                                color: Theme.bodyText
                                            }
                                        }
                                        RowLayout {
                                            visible: page.state.pointOfSale
                                            spacing: 4
                                            BusyIndicator {
                                                visible: card.stockLoading
                                                running: visible
                                                Layout.preferredWidth: 16
                                                Layout.preferredHeight: 16
                                            }
                                            Icon { visible: !card.stockLoading; name: "inventory"; size: 16; color: Theme.onSurfaceVariant }
                                            Label {
                                                text: card.hasQty ? Texts.t("exist") + ": " + card.qtyText : Texts.t("updatingStock")
                                                textFormat: Text.PlainText
                                                color: Theme.bodyText
                                            }
                                        }
                                    }
                                    Icon { name: "chevron_right"; color: Theme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                }

                // the action buttons, bottom right
                ColumnLayout {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 16
                    spacing: 10
                    Repeater {
                        model: [{ "key": "category", "textKey": "createCategoryAction", "icon": "description" },
                                { "key": "product", "textKey": "createProductAction", "icon": "inventory" }]
                        delegate: Button {
                            id: action
                            required property var modelData
                            objectName: action.modelData.key === "product" ? "createProductAction" : "createCategoryAction"
                            Layout.alignment: Qt.AlignRight
                            text: Texts.t(action.modelData.textKey)
                            icon.source: "qrc:/assets/img/icons/" + action.modelData.icon + ".png"
                            enabled: page.state.actionMenuOpen
                            opacity: page.state.actionMenuOpen ? 1 : 0
                            transform: Translate {
                                y: page.state.actionMenuOpen ? 0 : action.height * 0.4
                                Behavior on y { NumberAnimation { duration: 250 } }
                            }
                            Behavior on opacity { NumberAnimation { duration: 250 } }
                            onClicked: action.modelData.key === "product" ? page.state.createProduct() : page.state.createCategory()
                        }
                    }
                    RoundButton {
                        objectName: "actionMenuButton"
                        Layout.alignment: Qt.AlignRight
                        Layout.preferredWidth: 56
                        Layout.preferredHeight: 56
                        background: Rectangle {
                            radius: width / 2
                            color: Theme.primary
                        }
                        onClicked: page.state.toggleActionMenu()
                        contentItem: Icon {
                            name: "add"
                            color: "white"
                            rotation: page.state.actionMenuOpen ? 45 : 0
                            Behavior on rotation { NumberAnimation { duration: 250 } }
                        }
                    }
                }
            }

            CustomFooter { Layout.fillWidth: true }
        }
    }
}
