import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The dialog kind of showCategoryFilterSheet: a sheet from the bottom of the screen, at most
// 65 % of its height, listing the categories to check. Taps edit the working selection
// (`state`, a CategoryFilterSheetState); "apply" answers its ids, "cancel", a tap above the
// sheet, Escape or dragging the sheet down dismiss it.
//   args.categories   maps with "id" and "name"
Item {
    id: root
    required property int handle
    required property var args
    required property CategoryFilterSheetState state

    // The sheet lies at the bottom of the whole dialog area, not centred in it.
    readonly property Item area: parent && parent.parent ? parent.parent : null
    readonly property var categories: args && args.categories ? args.categories : []

    implicitWidth: area ? area.width : 800
    implicitHeight: area ? area.height : 600

    function hasId(category) {
        return category && category.id !== undefined && category.id !== null
    }

    // Above the sheet: a tap dismisses it.
    MouseArea {
        objectName: "sheetOutside"
        anchors.fill: parent
        onClicked: Dialogs.dismiss(root.handle)
    }

    Item {
        id: sheet
        objectName: "categorySheet"
        width: parent.width
        height: Math.min(parent.height * 0.65, content.implicitHeight)
        y: parent.height - height + Math.max(0, drag.translation.y)

        // The top corners are rounded 24; the bottom ones are square.
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -24
            radius: 24
            color: Theme.background
        }
        MouseArea {
            anchors.fill: parent
        }
        DragHandler {
            id: drag
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > 80) Dialogs.dismiss(root.handle)
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                implicitWidth: 40
                implicitHeight: 5
                radius: 2.5
                color: Theme.outline
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                horizontalAlignment: Text.AlignHCenter
                text: Texts.t("selectCategories")
                textFormat: Text.PlainText
                font.pixelSize: Theme.titleLargeSize
                font.weight: Font.Bold
                color: Theme.displayText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.outline
            }

            ListView {
                id: list
                objectName: "categoryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight + 32
                clip: true
                topMargin: 16
                bottomMargin: 16
                spacing: 12
                boundsBehavior: Flickable.StopAtBounds
                model: root.categories
                ScrollBar.vertical: ScrollBar {}
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool tappable: root.hasId(modelData)
                    // re-read on every change of the working selection
                    readonly property bool chosen: {
                        root.state.selectedIds
                        return tappable && root.state.isSelected(modelData.id)
                    }
                    objectName: "categoryRow" + index
                    x: 16
                    width: ListView.view.width - 32
                    implicitHeight: rowContent.implicitHeight + 32
                    radius: 12
                    color: chosen ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10) : Theme.cardColor
                    border.width: chosen ? 1.5 : 1
                    border.color: chosen ? Theme.primary : Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.2)
                    Behavior on color { ColorAnimation { duration: 200 } }
                    Behavior on border.color { ColorAnimation { duration: 200 } }

                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData && row.modelData.name !== undefined && row.modelData.name !== null
                                  ? String(row.modelData.name) : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 16
                            font.weight: row.chosen ? Font.Bold : Font.Medium
                            color: row.chosen ? Theme.primary : Theme.onSurface
                        }
                        // the mark: a filled check circle, or an empty circle
                        Rectangle {
                            implicitWidth: 24
                            implicitHeight: 24
                            radius: 12
                            color: row.chosen ? Theme.primary : "transparent"
                            border.width: row.chosen ? 0 : 2
                            border.color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.4)
                            Icon {
                                anchors.centerIn: parent
                                visible: row.chosen
                                name: "check"
                                size: 16
                                color: Theme.onPrimary
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: row.tappable
                        cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: root.state.toggle(row.modelData.id)
                    }
                }
            }

            // The buttons, under a soft upward shadow.
            Item {
                Layout.fillWidth: true
                implicitHeight: buttons.implicitHeight + 32
                BoxShadow {
                    anchors.fill: panel
                    blur: 10
                    offsetY: -2
                    color: Qt.rgba(0, 0, 0, 0.08)
                }
                Rectangle {
                    id: panel
                    anchors.fill: parent
                    color: Theme.background
                }
                ColumnLayout {
                    id: buttons
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    Button {
                        id: applyButton
                        objectName: "applyButton"
                        Layout.fillWidth: true
                        implicitHeight: 50
                        topInset: 0
                        bottomInset: 0
                        background: Rectangle {
                            radius: 12
                            color: Theme.primary
                        }
                        contentItem: Label {
                            text: Texts.t("apply")
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: Theme.bodyLargeSize
                            font.weight: Font.Bold
                            color: "white"
                        }
                        onClicked: Dialogs.answer(root.handle, root.state.selectedIds)
                    }
                    Button {
                        objectName: "cancelButton"
                        Layout.fillWidth: true
                        implicitHeight: 50
                        topInset: 0
                        bottomInset: 0
                        flat: true
                        background: Item {}
                        contentItem: Label {
                            text: Texts.t("cancel")
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: Theme.bodyLargeSize
                            color: Theme.outline
                        }
                        onClicked: Dialogs.dismiss(root.handle)
                    }
                }
            }
        }
    }
}
