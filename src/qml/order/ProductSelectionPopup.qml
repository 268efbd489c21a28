pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The product picker: search, favourites / products / categories tabs, product cards with a
// quantity each, and the footer that adds the chosen quantities to the order.
// `state` is its ProductSelectionPopupState.
Rectangle {
    id: root
    required property int handle
    required property var args
    required property ProductSelectionPopupState state

    // the same control colours as under the application window
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property real hostWidth: Window.window ? Window.window.width : 1280
    readonly property real hostHeight: Window.window ? Window.window.height : 800

    width: Math.min(1100, hostWidth * 0.9, hostWidth - 32)
    height: Math.min(850, hostHeight * 0.88, hostHeight - 32)
    radius: 20
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    // It appears with a fade while growing from 97 % to its full size.
    opacity: 0
    scale: 0.97
    Component.onCompleted: appear.start()
    ParallelAnimation {
        id: appear
        NumberAnimation { target: root; property: "opacity"; to: 1; duration: 250; easing.type: Easing.OutCubic }
        NumberAnimation { target: root; property: "scale"; to: 1; duration: 250; easing.type: Easing.OutCubic }
    }

    // Taps on the card itself never reach the barrier behind it.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: Texts.t("selectProducts")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: Theme.headlineSmallSize
                color: Theme.displayText
            }
            RoundButton {
                objectName: "closeButton"
                flat: true
                ToolTip.visible: hovered
                ToolTip.text: Texts.t("close")
                onClicked: Dialogs.dismiss(root.handle)
                contentItem: Icon { name: "close" }
            }
        }

        // the search field
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 24
            color: "transparent"
            border.width: search.activeFocus ? 2 : 1
            border.color: search.activeFocus ? Theme.primary : Theme.outline
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 4
                spacing: 8
                Icon { name: "search"; size: 20; color: Theme.onSurfaceVariant }
                TextField {
                    id: search
                    objectName: "pickerSearch"
                    Layout.fillWidth: true
                    background: null
                    leftPadding: 0
                    topPadding: 0
                    bottomPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    text: root.state.searchText
                    placeholderText: Texts.t("filterProduct")
                    placeholderTextColor: Theme.onSurfaceVariant
                    color: Theme.bodyText
                    font.pixelSize: Theme.bodyLargeSize
                    // one line: a pasted line break or tab becomes a space
                    onTextEdited: {
                        const kept = singleLine.accept("", text)
                        if (kept !== text) {
                            const at = cursorPosition
                            text = kept
                            cursorPosition = at
                        }
                        root.state._onSearchChanged(text)
                    }
                    onAccepted: root.state.submitSearch(text)
                    SingleLineFilter {
                        id: singleLine
                    }
                }
                RoundButton {
                    objectName: "clearSearch"
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.t("clear")
                    onClicked: { search.text = ""; root.state.clearSearch() }
                    contentItem: Icon { name: "close"; size: 18 }
                }
            }
        }

        // the tabs
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 24
            color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                Repeater {
                    model: [
                        { key: "favorites", icon: "check_circle" },
                        { key: "products", icon: "inventory" },
                        { key: "categories", icon: "dashboard" }
                    ]
                    delegate: Rectangle {
                        id: tab
                        required property var modelData
                        required property int index
                        readonly property bool current: root.state.currentTab === index
                        objectName: "tab_" + modelData.key
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 20
                        color: current ? Theme.primary : "transparent"
                        Behavior on color { ColorAnimation { duration: 150 } }
                        RowLayout {
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 16)
                            spacing: 6
                            Icon {
                                name: tab.modelData.icon
                                size: 18
                                color: tab.current ? Theme.onPrimary : Theme.onSurfaceVariant
                            }
                            Label {
                                Layout.fillWidth: true
                                text: Texts.t(tab.modelData.key)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.bold: tab.current
                                color: tab.current ? Theme.onPrimary : Theme.bodyText
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.state.currentTab = tab.index
                        }
                    }
                }
            }
        }

        // the tab pages
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.state.currentTab

            PickerProductGrid { pickerState: root.state; records: root.state.favoriteCards; loadMore: false }
            PickerProductGrid { pickerState: root.state; records: root.state.productCards; loadMore: true }

            Item {
                Label {
                    anchors.centerIn: parent
                    visible: root.state.categoryTiles.length === 0
                    text: Texts.t("noCategories")
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
                GridView {
                    id: categoryGrid
                    objectName: "categoryGrid"
                    anchors.fill: parent
                    visible: root.state.categoryTiles.length > 0
                    clip: true
                    readonly property int columns: Math.max(1, Math.ceil((width + 12) / (170 + 12)))
                    cellWidth: width / columns
                    cellHeight: (cellWidth - 12) / 1.2 + 12
                    model: root.state.categoryTiles
                    delegate: Item {
                        id: tile
                        required property var modelData
                        width: categoryGrid.cellWidth
                        height: categoryGrid.cellHeight
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 6
                            radius: 14
                            color: tile.modelData.selected ? Theme.primary : Theme.surface
                            border.width: 1
                            border.color: tile.modelData.selected ? Theme.primary : Theme.outlineVariant
                            ColumnLayout {
                                anchors.centerIn: parent
                                width: parent.width - 16
                                spacing: 6
                                Icon {
                                    Layout.alignment: Qt.AlignHCenter
                                    name: tile.modelData.selected ? "check_circle" : "inventory"
                                    size: 32
                                    color: tile.modelData.selected ? Theme.onPrimary : Theme.primary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: tile.modelData.name
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.bold: tile.modelData.selected
                                    color: tile.modelData.selected ? Theme.onPrimary : Theme.bodyText
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: root.state._toggleCategory(tile.modelData.id)
                            }
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dividerColor }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                objectName: "selectedUnits"
                Layout.fillWidth: true
                text: root.state.selectedText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                color: Theme.bodyText
            }
            Button {
                objectName: "clearSelection"
                flat: true
                enabled: root.state.canClear
                text: Texts.t("clear")
                onClicked: root.state.clearSelection()
            }
            ButtonPrimary {
                objectName: "addToOrder"
                icon: "cart"
                enabled: root.state.canAdd
                text: Texts.t("addToOrder")
                onPressed: () => root.state.addToOrder(root.handle)
            }
        }
    }
}
