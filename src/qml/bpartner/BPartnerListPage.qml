pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The customers screen: the search row with the download button, the download's card, one
// card per customer of the shown page with the page bar, and the add button. `state` is its
// BPartnerListPageState.
Page {
    id: page
    objectName: "bpartnerListPage"
    required property BPartnerListPageState state
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    readonly property var sync: BPartnerSyncController

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("customers")

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                id: card
                Layout.preferredWidth: Math.min(800, page.width - 24)
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                radius: 12
                color: Theme.cardColor

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    RowLayout {
                        id: searchRow
                        Layout.fillWidth: true
                        spacing: 8
                        TextFieldTheme {
                            id: searchField
                            objectName: "searchField"
                            Layout.fillWidth: true
                            controller: page.state.searchField
                            label: Texts.t("searchCustomer")
                            pista: Texts.t("taxIDOrName")
                            onSubmitted: page.state.search()
                        }
                        AnimatedActionButton {
                            objectName: "searchButton"
                            Layout.preferredHeight: searchField.height
                            Layout.preferredWidth: searchField.height
                            icon: "search"
                            tooltip: Texts.t("search")
                            onPressed: () => page.state.search()
                        }
                        AnimatedActionButton {
                            objectName: "syncButton"
                            Layout.preferredHeight: searchField.height
                            Layout.preferredWidth: searchField.height
                            icon: "refresh"
                            tooltip: Texts.t("syncCustomers")
                            backgroundColor: Qt.rgba(0.30, 0.69, 0.31, 0.8)
                            iconColor: "white"
                            // turns until the download knows its total; then the bar below counts
                            isLoading: page.sync.isRunning && page.sync.totalRows < 1
                            onPressed: page.sync.isRunning ? null : () => page.state.startSync()
                        }
                    }

                    ProgressBar {
                        objectName: "pageProgress"
                        Layout.fillWidth: true
                        visible: page.state.pageLoading
                        indeterminate: true
                    }

                    Rectangle {
                        objectName: "syncCard"
                        Layout.fillWidth: true
                        visible: page.sync.isRunning || page.sync.lastError !== null
                        implicitHeight: syncColumn.implicitHeight + 16
                        radius: 8
                        color: Theme.surfaceContainerHigh
                        ColumnLayout {
                            id: syncColumn
                            x: 8
                            y: 8
                            width: parent.width - 16
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    text: Texts.t("syncingCustomers")
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: Theme.bodyText
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: page.sync.processedRows + " / " + page.sync.totalRows
                                    textFormat: Text.PlainText
                                    color: Theme.bodyText
                                }
                                ToolButton {
                                    objectName: "stopSyncButton"
                                    enabled: !page.sync.isStopping
                                    onClicked: page.state.stopSync()
                                    contentItem: Icon { name: "stop"; color: Theme.error }
                                    ToolTip.visible: hovered
                                    ToolTip.text: Texts.t("stop")
                                }
                            }
                            ProgressBar {
                                Layout.fillWidth: true
                                indeterminate: page.sync.totalRows < 1
                                value: page.sync.progress
                            }
                            Label {
                                visible: page.sync.lastError !== null
                                text: Texts.t("customerSyncError")
                                textFormat: Text.PlainText
                                color: Theme.error
                            }
                        }
                    }

                    // customers of this page that could not be read: counted, not left out in silence
                    Label {
                        objectName: "unreadableCustomers"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: page.state.unreadableText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.error
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        ShimmerList {
                            objectName: "loadingList"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            visible: page.state.loading
                        }
                        Label {
                            objectName: "noRecords"
                            anchors.centerIn: parent
                            visible: !page.state.loading && !page.state.hasRows
                            text: Texts.t("errorNoRecords")
                            textFormat: Text.PlainText
                            color: "grey"
                        }
                        ListView {
                            id: list
                            objectName: "customerList"
                            anchors.fill: parent
                            anchors.bottomMargin: pager.visible ? pager.height : 0
                            visible: !page.state.loading && page.state.hasRows
                            clip: true
                            spacing: 8
                            model: page.state.rows
                            ScrollBar.vertical: ScrollBar {}
                            delegate: Rectangle {
                                id: row
                                required property int index
                                required property string name
                                required property string taxId
                                required property string dvText
                                required property string taxTypeName
                                objectName: "customerCard" + index
                                width: ListView.view.width
                                implicitHeight: rowLayout.implicitHeight + 24
                                radius: 12
                                color: Theme.cardColor
                                border.width: 1
                                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: page.state.openCard(row.index)
                                }
                                RowLayout {
                                    id: rowLayout
                                    x: 12
                                    y: 12
                                    width: parent.width - 24
                                    spacing: 12
                                    Rectangle {
                                        implicitWidth: 50
                                        implicitHeight: 50
                                        radius: 25
                                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                                        Icon { anchors.centerIn: parent; name: "person"; color: Theme.primary }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 4
                                        Label {
                                            Layout.fillWidth: true
                                            text: row.name
                                            textFormat: Text.PlainText
                                            font.bold: true
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: Theme.bodyText
                                        }
                                        RowLayout {
                                            spacing: 8
                                            Rectangle {
                                                implicitWidth: chip.implicitWidth + 12
                                                implicitHeight: chip.implicitHeight + 4
                                                radius: 6
                                                color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.12)
                                                Label {
                                                    id: chip
                                                    anchors.centerIn: parent
                                                    text: row.taxId
                                                    textFormat: Text.PlainText
                                                    font.pixelSize: 11
                                                    font.bold: true
                                                    color: Theme.secondary
                                                }
                                            }
                                            Label {
                                                visible: row.dvText.length > 0
                                                text: row.dvText
                                                textFormat: Text.PlainText
                                                color: "grey"
                                            }
                                        }
                                        Label {
                                            visible: row.taxTypeName.length > 0
                                            text: row.taxTypeName
                                            textFormat: Text.PlainText
                                            font.pixelSize: 10
                                            color: Theme.bodyText
                                        }
                                    }
                                    Icon { name: "chevron_right"; color: "grey" }
                                }
                            }
                        }
                        CustomPagination {
                            id: pager
                            objectName: "pagination"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            visible: list.visible
                            currentPage: page.state.pageIndex
                            totalPages: page.state.pageCount
                            onPrevious: (page.state.pageIndex === 0 || page.state.pageLoading) ? null : () => page.state.previousPage()
                            onNext: (page.state.pageIndex + 1 >= page.state.pageCount || page.state.pageLoading) ? null : () => page.state.nextPage()
                        }
                    }
                }
            }
            CustomFooter { Layout.fillWidth: true }
        }

        RoundButton {
            objectName: "addButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 24
            anchors.bottomMargin: 48
            width: 56
            height: 56
            background: Rectangle { radius: width / 2; color: Theme.fabBackground }
            onClicked: page.state.add()
            contentItem: Icon { name: "add"; color: Theme.fabForeground }
            ToolTip.visible: hovered
            ToolTip.text: Texts.t("add")
        }
    }
}
