import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCharts
import Velk.Core

// The day's sales per product category as a pie with a hole, starting at the top and sweeping
// round over 700 ms after a load; the highlighted row's figures in the centre and a legend
// whose items highlight their row.
MetricCardFrame {
    id: card
    role: "pie"
    // state: a GraphicPieMetricCardState
    areaHeight: 340
    centredDescription: true

    property real sweep: 0.001
    readonly property bool staticForm: card.state.isLoading
    readonly property real progress: staticForm ? 1 : Math.max(0.001, Math.min(1, sweep))
    readonly property var rows: card.state.chartRows
    readonly property int touched: card.staticForm ? -1 : card.state.touchedIndex
    readonly property int highlighted: touched >= 0 && touched < rows.length ? touched : 0
    readonly property real total: {
        let sum = 0
        for (const e of card.state.entries)
            sum += e.amount
        return sum
    }

    // main colour, secondary, tertiary, then five fixed accents
    function paletteColor(i) {
        const p = [Theme.primary, Theme.secondary, Theme.tertiary, "#FF9800", "#009688", "#673AB7", "#E91E63", "#3F51B5"]
        return p[i % 8]
    }

    NumberAnimation on sweep { id: sweepAnimation; from: 0.001; to: 1; duration: 700; easing.type: Easing.OutCubic; running: false }
    Connections {
        target: card.state
        function onAnimationKeyChanged() { sweepAnimation.restart() }
    }
    property bool ready: false
    Component.onCompleted: { ready = true; sweepAnimation.restart(); rebuild() }
    onRowsChanged: rebuild()
    onStaticFormChanged: rebuild()
    onProgressChanged: update()
    onTouchedChanged: update()

    // One slice per row, and the transparent one that the sweep shrinks.
    function rebuild() {
        if (!card.ready)
            return
        pie.clear()
        for (let i = 0; i < card.rows.length; ++i) {
            // the slice's label is its share, set below; the chart would read a name as rich text
            const s = pie.append("", card.rows[i].value)
            s.color = card.paletteColor(i)
            s.borderColor = Theme.cardColor
            s.borderWidth = card.rows.length > 1 ? 2 : 0
            s.labelPosition = PieSlice.LabelInsideNormal
            s.labelColor = "white"
            s.labelFont.bold = true
        }
        if (!card.staticForm) {
            const rest = pie.append("", 0)
            rest.color = "transparent"
            rest.borderColor = "transparent"
            rest.borderWidth = 0
        }
        update()
    }

    function update() {
        if (!card.ready)
            return
        const t = card.progress
        for (let i = 0; i < card.rows.length && i < pie.count; ++i) {
            const s = pie.at(i)
            s.value = card.rows[i].value * t
            s.label = card.staticForm ? "" : card.state.sectionTitle(i, t)
            s.labelVisible = s.label.length > 0
            s.exploded = i === card.touched
        }
        if (pie.count > card.rows.length)
            pie.at(card.rows.length).value = (t < 0.999 && card.total > 0) ? card.total * (1 - t) : 0
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // the glow behind the pie
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height) * 0.8
                height: width
                radius: width / 2
                color: card.touched >= 0 ? card.paletteColor(card.touched) : (Theme.isDark ? "white" : "black")
                opacity: card.touched >= 0 ? 0.18 : 0.05
            }
            ChartView {
                id: chart
                objectName: "pieChart"
                anchors.fill: parent
                legend.visible: false
                antialiasing: true
                backgroundColor: "transparent"
                margins { top: 0; bottom: 0; left: 0; right: 0 }
                animationOptions: ChartView.NoAnimation

                PieSeries {
                    id: pie
                    size: 0.9
                    holeSize: 0.55
                    startAngle: 0
                    endAngle: 360
                    onHovered: (slice, state) => {
                        if (card.staticForm)
                            return
                        let index = -1
                        for (let i = 0; i < card.rows.length; ++i)
                            if (pie.at(i) === slice)
                                index = i
                        card.state.touchedIndex = state ? index : -1
                    }
                }
            }
            // the highlighted row in the hole
            Column {
                objectName: "pieCentre"
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height) * 0.4
                visible: !card.state.isLoading && card.rows.length > 0
                enabled: false
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.rows.length > 0 ? card.rows[card.highlighted].category : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.onSurfaceVariant
                }
                Label {
                    width: parent.width
                    height: 28
                    horizontalAlignment: Text.AlignHCenter
                    text: card.rows.length > 0 ? card.rows[card.highlighted].amountText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    color: Theme.displayText
                }
                Label {
                    objectName: "pieShare"
                    width: parent.width
                    visible: card.rows.length >= 2
                    horizontalAlignment: Text.AlignHCenter
                    text: card.rows.length > 0 ? card.rows[card.highlighted].shareText : ""
                    textFormat: Text.PlainText
                    color: Theme.primary
                }
            }
        }

        Flow {
            objectName: "pieLegend"
            // centred; wraps when wider than the card
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            spacing: 12
            Repeater {
                model: card.rows
                delegate: MouseArea {
                    id: item
                    required property int index
                    required property var modelData
                    readonly property bool lit: index === card.touched || card.rows.length === 1
                    width: legendRow.implicitWidth
                    height: legendRow.implicitHeight
                    opacity: card.touched !== -1 && !lit ? 0.4 : 1
                    onClicked: card.state.toggleLegend(index)
                    Row {
                        id: legendRow
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            radius: 5
                            color: card.paletteColor(item.index)
                        }
                        Label {
                            text: item.modelData.category
                            textFormat: Text.PlainText
                            font.bold: item.lit
                            color: item.lit ? Theme.primary : Theme.bodyText
                        }
                    }
                }
            }
        }
        // categories with more returned than sold: no slice, their amount in sight
        Flow {
            objectName: "pieNegatives"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            visible: card.state.negativeRows.length > 0
            spacing: 12
            Repeater {
                model: card.state.negativeRows
                delegate: Label {
                    required property var modelData
                    text: modelData.category + " " + modelData.amountText
                    textFormat: Text.PlainText
                    color: Theme.error
                }
            }
        }
    }
}
