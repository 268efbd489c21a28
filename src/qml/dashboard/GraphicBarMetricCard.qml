import QtQuick
import QtQuick.Controls
import QtCharts
import Velk.Core

// The month's sales per representative as bars: a faint track behind each bar up to the top of
// the scale, dashed grid lines every fifth of it, the touched bar wider in the secondary colour
// with its tooltip; the bars grow over 650 ms after every load.
MetricCardFrame {
    id: card
    role: "bar"
    // state: a GraphicBarMetricCardState
    areaHeight: 300

    // the growth: 0 to 1; 1 in the static form shown while a load runs
    property real growth: 0
    readonly property bool staticForm: card.state.isLoading
    readonly property real progress: staticForm ? 1 : growth
    readonly property var entries: card.state.entries

    NumberAnimation on growth { id: grow; from: 0; to: 1; duration: 650; easing.type: Easing.OutCubic; running: false }
    Connections {
        target: card.state
        function onAnimationKeyChanged() { grow.restart() }
    }
    property bool ready: false
    Component.onCompleted: { ready = true; grow.restart(); redraw() }
    onProgressChanged: redraw()
    onEntriesChanged: redraw()
    Connections {
        target: card.state
        function onTouchedIndexChanged() { card.redraw() }
    }

    function redraw() {
        if (!card.ready)
            return
        const touched = card.staticForm ? -1 : card.state.touchedIndex
        const top = card.state.scaleTop
        const tracks = [], bars = [], wide = []
        for (let i = 0; i < card.entries.length; ++i) {
            const v = card.entries[i].amount * card.progress
            tracks.push(Math.max(0, top - Math.max(0, v)))
            bars.push(i === touched ? 0 : v)
            wide.push(i === touched ? v : 0)
        }
        xAxis.categories = card.state.axisCategories
        yAxis.min = Math.min(0, ...card.entries.map(e => e.amount))
        yAxis.max = top
        const old = Array.from(yAxis.categoriesLabels)
        for (const label of old)
            yAxis.remove(label)
        yAxis.startValue = yAxis.min
        for (const a of card.state.axisValues)
            yAxis.append(a.text, a.value)
        yAxis.append("\u200B", top)
        trackSet.values = tracks
        barSet.values = bars
        touchedSet.values = wide
    }

    function hover(status, index) {
        if (card.staticForm)
            return
        card.state.touchedIndex = status ? index : -1
    }

    ChartView {
        id: chart
        objectName: "barChart"
        anchors.fill: parent
        legend.visible: false
        antialiasing: true
        backgroundColor: "transparent"
        plotAreaColor: "transparent"
        margins { top: 8; bottom: 0; left: 0; right: 0 }
        animationOptions: ChartView.NoAnimation

        BarCategoryAxis {
            id: xAxis
            gridVisible: false
            lineVisible: false
            labelsColor: Theme.onSurfaceVariant
            labelsFont.pixelSize: 11
        }
        CategoryAxis {
            id: yAxis
            labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
            lineVisible: false
            labelsColor: Theme.onSurfaceVariant
            labelsFont.pixelSize: 11
            Component.onCompleted: ChartStyle.dashGrid(yAxis, Theme.outlineVariant)
        }
        // one column per bar: the bar (or the touched bar), then its track up to the top
        StackedBarSeries {
            axisX: xAxis
            axisY: yAxis
            barWidth: 0.5
            BarSet {
                id: barSet
                color: Theme.primary
                borderColor: "transparent"
            }
            BarSet {
                id: touchedSet
                color: Theme.secondary
                // the pen draws the touched bar wider than the others
                borderColor: Theme.secondary
                borderWidth: 8
            }
            BarSet {
                id: trackSet
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                borderColor: "transparent"
            }
            onHovered: (status, index) => card.hover(status, index)
            onPressed: (index) => card.hover(true, index)
        }
    }

    // the touched bar's tooltip
    Rectangle {
        id: tip
        objectName: "barTooltip"
        readonly property int index: card.staticForm ? -1 : card.state.touchedIndex
        readonly property var entry: index >= 0 && index < card.entries.length ? card.entries[index] : null
        readonly property point at: entry ? chart.mapToPosition(Qt.point(index, entry.amount * card.progress)) : Qt.point(0, 0)
        visible: entry !== null
        x: Math.max(0, Math.min(chart.width - width, at.x - width / 2))
        y: Math.max(0, at.y - height - 6)
        width: tipColumn.implicitWidth + 16
        height: tipColumn.implicitHeight + 12
        radius: 8
        color: Theme.isDark ? "#EEEEEE" : "#263238"
        Column {
            id: tipColumn
            anchors.centerIn: parent
            Label {
                text: tip.entry ? tip.entry.label : ""
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.isDark ? "#212121" : "white"
            }
            Label {
                text: tip.entry ? tip.entry.amountText : ""
                textFormat: Text.PlainText
                color: Theme.isDark ? "#212121" : "white"
            }
        }
    }
}
