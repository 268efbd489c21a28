import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The diagnostic console: the operating mode, the session values by section, the cache sizes
// with their clear actions and the in-app log. Every value can be selected and copied.
// `state` is its DebugPageState.
Page {
    id: page
    objectName: "debugPage"
    required property DebugPageState state
    required property var args

    background: Rectangle { color: Theme.background }

    // A read-only text that can be selected and copied.
    component ValueText: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        color: Theme.bodyText
        selectedTextColor: Theme.onPrimary
        selectionColor: Theme.primary
    }

    // One run of a log line: plain text in Courier 13, selectable; the padding gives the
    // line height of 1.4.
    component LogRun: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        font.family: "Courier"
        font.pixelSize: 13
        topPadding: 2.6
        bottomPadding: 2.6
        selectionColor: "#5A8CFF"
    }

    component InfoRow: Item {
        id: info
        property string label
        property string value
        readonly property bool narrow: width < 500
        Layout.fillWidth: true
        implicitHeight: narrow ? labelText.implicitHeight + valueText.implicitHeight + 2
                               : Math.max(labelText.implicitHeight, valueText.implicitHeight)
        ValueText {
            id: labelText
            width: info.narrow ? info.width : info.width / 2
            text: info.label
            color: Theme.onSurfaceVariant
        }
        ValueText {
            id: valueText
            objectName: "value:" + info.label
            x: info.narrow ? 0 : info.width / 2
            y: info.narrow ? labelText.implicitHeight + 2 : 0
            width: info.narrow ? info.width : info.width / 2
            horizontalAlignment: info.narrow ? TextEdit.AlignLeft : TextEdit.AlignRight
            text: info.value
            font.bold: true
        }
    }

    component SectionHeader: ColumnLayout {
        id: head
        property string title
        property string icon
        Layout.fillWidth: true
        spacing: 8
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.dividerColor }
        RowLayout {
            spacing: 8
            Rectangle {
                implicitWidth: 28
                implicitHeight: 28
                radius: 6
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                Icon { anchors.centerIn: parent; name: head.icon; size: 18; color: Theme.primary }
            }
            Label {
                text: head.title
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.bodyText
            }
        }
    }

    component CacheRow: RowLayout {
        id: cache
        property string label
        property string size
        property string clearLabel
        signal clear()
        Layout.fillWidth: true
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: cache.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.onSurfaceVariant
        }
        ValueText {
            objectName: "size:" + cache.label
            text: cache.size
            font.bold: true
            wrapMode: TextEdit.NoWrap
        }
        ToolButton {
            objectName: "clear:" + cache.label
            contentItem: Icon { name: "delete"; size: 20; color: Theme.error }
            ToolTip.visible: hovered
            ToolTip.text: cache.clearLabel
            onClicked: cache.clear()
        }
    }

    MainScaffold {
        id: scaffold
        anchors.fill: parent
        title: Texts.t("console")

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth

                ColumnLayout {
                    id: content
                    x: Math.max(16, (scroll.availableWidth - width) / 2)
                    y: 16
                    width: Math.min(1000, scroll.availableWidth - 32)
                    spacing: 16

                    CustomContainer {
                        Layout.fillWidth: true
                        maxWidth: 1000
                        inset: 16
                        ColumnLayout {
                            spacing: 12

                            RowLayout {
                                objectName: "modeHeader"
                                Layout.fillWidth: true
                                spacing: 12
                                Accessible.role: Accessible.StaticText
                                Accessible.name: Texts.t("operatingMode")
                                Icon {
                                    name: page.state.isPOS ? "point_of_sale" : "business"
                                    size: 32
                                    color: page.state.isPOS ? Theme.primary : Theme.tertiary
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        objectName: "modeTitle"
                                        text: Texts.t(page.state.isPOS ? "pointOfSaleMode" : "salesForceMode")
                                        textFormat: Text.PlainText
                                        font.bold: true
                                        font.pixelSize: Theme.titleMediumSize
                                        color: page.state.isPOS ? Theme.primary : Theme.tertiary
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: Texts.t(page.state.isPOS ? "pointOfSaleModeDescription" : "salesForceModeDescription")
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: Theme.onSurfaceVariant
                                    }
                                }
                            }

                            Repeater {
                                model: page.state.sections
                                delegate: ColumnLayout {
                                    id: sectionItem
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 6
                                    SectionHeader { title: sectionItem.modelData.title; icon: sectionItem.modelData.icon }
                                    Repeater {
                                        model: sectionItem.modelData.rows
                                        delegate: InfoRow {
                                            required property var modelData
                                            label: modelData.label
                                            value: modelData.value
                                        }
                                    }
                                }
                            }

                            SectionHeader { title: Texts.t("cacheParameters"); icon: "inventory" }
                            CacheRow {
                                label: Texts.t("productCacheSize")
                                size: page.state.productCacheSize
                                clearLabel: Texts.t("clearProductCache")
                                onClear: page.state.clearProductCache()
                            }
                            CacheRow {
                                label: Texts.t("orderCacheSize")
                                size: page.state.orderCacheSize
                                clearLabel: Texts.t("clearOrderCache")
                                onClear: page.state.clearOrderHistoryCache()
                            }
                            CacheRow {
                                label: Texts.t("customerCacheSize")
                                size: page.state.customerCacheSize
                                clearLabel: Texts.t("clearCustomerCache")
                                onClear: page.state.clearBPartnerCache()
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Icon { name: "terminal"; size: 22; color: Theme.bodyText }
                        Label {
                            Layout.fillWidth: true
                            text: Texts.t("systemLogs")
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: Theme.titleMediumSize
                            color: Theme.bodyText
                        }
                        Button {
                            objectName: "clearLogButton"
                            flat: true
                            icon.source: "qrc:/assets/img/icons/delete.png"
                            text: Texts.t("clear")
                            onClicked: page.state.clearLog()
                        }
                    }

                    Rectangle {
                        objectName: "logPanel"
                        Layout.fillWidth: true
                        implicitHeight: Math.max(120, (page.Window.window ? page.Window.window.height : page.height) * 0.55)
                        radius: 8
                        color: "#FF1E1E1E"
                        clip: true

                        ListView {
                            objectName: "logList"
                            anchors.fill: parent
                            anchors.margins: 12
                            model: page.state.log
                            spacing: 2
                            delegate: RowLayout {
                                id: line
                                required property string ts
                                required property string level
                                required property string message
                                required property color colour
                                width: ListView.view ? ListView.view.width : 0
                                spacing: 0
                                LogRun {
                                    Layout.alignment: Qt.AlignTop
                                    text: line.ts
                                    color: "#9E9E9E"
                                }
                                LogRun {
                                    Layout.alignment: Qt.AlignTop
                                    text: line.level
                                    font.bold: true
                                    color: line.colour
                                }
                                LogRun {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    text: line.message
                                    wrapMode: TextEdit.Wrap
                                    color: "white"
                                }
                            }
                        }
                    }
                    Item { implicitHeight: 8 }
                }
            }
            CustomFooter { Layout.alignment: Qt.AlignHCenter }
        }
    }
}
