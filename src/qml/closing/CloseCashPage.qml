import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// "Mis Cierres de Caja": the switch of the user's own closings and one card per closing
// (representative, terminal, count, grand total, dates, status); a tap opens its detail.
Page {
    id: page
    objectName: "closeCashPage"
    required property CloseCashPageState state
    required property var args

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("mycloseCashs")

        Flickable {
            anchors.fill: parent
            anchors.bottomMargin: footer.height
            contentHeight: card.implicitHeight + 24
            clip: true

            CustomContainer {
                id: card
                width: parent.width
                margin: 12
                inset: 16

                ColumnLayout {
                    width: parent.width
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: Texts.t("onlyMyRecords")
                            textFormat: Text.PlainText
                            font.bold: true
                        }
                        GlassSwitch {
                            objectName: "onlyMineSwitch"
                            value: page.state ? page.state.onlyMine : true
                            onChanged: (v) => { if (page.state) page.state.onlyMine = v }
                        }
                    }

                    ShimmerList {
                        Layout.fillWidth: true
                        visible: !page.state || page.state.isLoading
                        spacing: 16
                    }

                    Label {
                        objectName: "emptyText"
                        Layout.fillWidth: true
                        visible: page.state !== null && !page.state.isLoading && rows.count === 0
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.t("errorNoRecords")
                        textFormat: Text.PlainText
                    }

                    Repeater {
                        id: rows
                        model: page.state && !page.state.isLoading ? page.state.records : null
                        delegate: Rectangle {
                            id: rowCard
                            required property int index
                            required property string header
                            required property string grandTotal
                            required property string dates
                            required property bool hasStatus
                            required property var status
                            objectName: "closeCashRow" + index
                            Layout.fillWidth: true
                            implicitHeight: rowColumn.implicitHeight + 24
                            radius: 12
                            color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.3)
                            border.width: 1
                            border.color: Theme.dividerColor

                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.state.open(rowCard.index)
                            }
                            ColumnLayout {
                                id: rowColumn
                                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                                spacing: 6
                                RowLayout {
                                    Icon { name: "person"; size: 18; color: Theme.primary }
                                    Label {
                                        Layout.fillWidth: true
                                        text: rowCard.header
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                    }
                                }
                                RowLayout {
                                    Icon { name: "receipt"; size: 18; color: Theme.primary }
                                    Label {
                                        objectName: "grandTotal"
                                        text: rowCard.grandTotal
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.titleMediumSize
                                        font.bold: true
                                    }
                                }
                                RowLayout {
                                    Icon { name: "description"; size: 18; color: Theme.primary }
                                    Label {
                                        Layout.fillWidth: true
                                        text: rowCard.dates
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.bodySmallSize
                                        color: Theme.primary
                                        elide: Text.ElideRight
                                    }
                                }
                                CloseCashStatusPill {
                                    visible: rowCard.hasStatus
                                    status: rowCard.status
                                }
                            }
                        }
                    }
                }
            }
        }

        CustomFooter {
            id: footer
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
        }
    }
}
