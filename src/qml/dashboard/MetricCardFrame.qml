import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// What both chart cards share: the period header with its navigation, the description, the
// period's total and the chart area (shimmer while the first totals load, the empty state, or
// the chart, faded under a spinner while a load runs). A horizontal drag steps the period.
//   state               the card's state
//   areaHeight          the chart area's fixed height
//   centredDescription  the pie card centres its description
//   chart               the chart (default property), drawn in the area
//   role                "bar" or "pie": the first part of the object names of its controls
Rectangle {
    id: card
    required property MetricCardState state
    property string role
    property real areaHeight: 300
    property bool centredDescription: false
    default property alias chart: chartSlot.data

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    DragHandler {
        target: null
        yAxis.enabled: false
        onActiveChanged: if (!active) card.state.dragEnded(centroid.velocity.x)
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 8

        Label {
            id: header
            objectName: card.role + "PeriodHeader"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.state.periodText
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleLargeSize
            font.bold: true
            color: Theme.displayText
            onTextChanged: headerFade.restart()
            NumberAnimation on opacity { id: headerFade; from: 0; to: 1; duration: 300; running: false }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            ToolButton {
                objectName: card.role + "Previous"
                enabled: card.state.canGoBack
                icon.source: "qrc:/assets/img/icons/chevron_left.png"
                icon.color: Theme.primary
                onClicked: card.state._goBack()
            }
            ToolButton {
                objectName: card.role + "Next"
                enabled: card.state.canGoForward
                opacity: card.state.offset === 0 ? 0.35 : 1
                icon.source: "qrc:/assets/img/icons/chevron_right.png"
                icon.color: Theme.primary
                onClicked: card.state._goForward()
            }
            ToolButton {
                objectName: card.role + "CurrentPeriod"
                visible: card.state.showCurrentPeriod
                enabled: !card.state.isLoading
                icon.source: "qrc:/assets/img/icons/undo.png"
                icon.color: Theme.primary
                ToolTip.visible: hovered
                ToolTip.text: card.state.currentPeriodTooltip
                onClicked: card.state._goToday()
            }
            ToolButton {
                objectName: card.role + "Refresh"
                enabled: !card.state.isLoading
                icon.source: "qrc:/assets/img/icons/refresh.png"
                icon.color: Theme.primary
                ToolTip.visible: hovered
                ToolTip.text: Texts.t("refresh")
                onClicked: card.state._reload()
            }
        }

        Label {
            Layout.fillWidth: true
            visible: card.state.description.trim().length > 0
            horizontalAlignment: card.centredDescription ? Text.AlignHCenter : Text.AlignLeft
            text: card.state.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmallSize
            color: Theme.onSurfaceVariant
        }

        Label {
            objectName: card.role + "Total"
            Layout.fillWidth: true
            text: card.state.totalText
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleMediumSize
            font.weight: Font.ExtraBold
            color: Theme.primary
            onTextChanged: totalFade.restart()
            NumberAnimation on opacity { id: totalFade; from: 0; to: 1; duration: 300; running: false }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: card.areaHeight

            ShimmerList {
                objectName: card.role + "Shimmer"
                anchors.fill: parent
                visible: card.state.area === "shimmer"
                itemCount: Math.max(1, Math.floor(card.areaHeight / 96))
                spacing: 16
            }
            EmptyMetricState {
                objectName: card.role + "Empty"
                anchors.fill: parent
                visible: card.state.area === "empty"
            }
            Item {
                id: chartSlot
                objectName: card.role + "ChartArea"
                anchors.fill: parent
                visible: card.state.area === "chart"
                opacity: card.state.isLoading ? 0.35 : 1
                Behavior on opacity { NumberAnimation { duration: 250 } }
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: card.state.area === "chart" && card.state.isLoading
                running: visible
            }
        }
    }
}
