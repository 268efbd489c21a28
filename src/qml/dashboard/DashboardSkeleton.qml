import QtQuick
import QtQuick.Layouts
import Velk.Core

// The dashboard's body while its charts load: two card outlines in the shape of the chart
// cards, their blocks under a moving shimmer.
Flickable {
    id: root
    contentHeight: column.implicitHeight + 24
    clip: true

    readonly property color baseColor: Theme.isDark ? "#424242" : "#E0E0E0"
    readonly property color highlightColor: Theme.isDark ? "#616161" : "#F5F5F5"
    property real phase: 0
    NumberAnimation on phase { from: 0; to: 1; duration: 1500; loops: Animation.Infinite; running: root.visible }

    // One block of the outline, painted by the shimmer.
    component Block: Rectangle {
        radius: 6
        color: root.baseColor
        clip: true
        Rectangle {
            width: parent.width / 2
            height: parent.height
            x: -width + root.phase * (parent.width + width)
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(root.highlightColor.r, root.highlightColor.g, root.highlightColor.b, 0) }
                GradientStop { position: 0.5; color: root.highlightColor }
                GradientStop { position: 1; color: Qt.rgba(root.highlightColor.r, root.highlightColor.g, root.highlightColor.b, 0) }
            }
        }
    }

    component SkeletonCard: Rectangle {
        id: skeletonCard
        property bool showSubtitle: false
        readonly property var factors: [0.45, 0.72, 0.58, 0.82, 0.36, 0.64, 0.5]
        implicitHeight: cardColumn.implicitHeight + 32
        radius: 16
        color: Theme.surface
        ColumnLayout {
            id: cardColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            spacing: 12
            RowLayout {
                spacing: 12
                Block { Layout.preferredWidth: 32; Layout.preferredHeight: 32 }
                Block { Layout.fillWidth: true; Layout.preferredHeight: 20 }
                Block { Layout.preferredWidth: 32; Layout.preferredHeight: 32 }
            }
            Block {
                objectName: "skeletonSubtitle"
                visible: skeletonCard.showSubtitle
                Layout.preferredWidth: 160
                Layout.preferredHeight: 12
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                spacing: 12
                ColumnLayout {
                    Layout.fillHeight: true
                    Layout.bottomMargin: 24
                    Repeater {
                        model: 5
                        delegate: Block { Layout.preferredWidth: 28; Layout.preferredHeight: 10; Layout.fillHeight: false; Layout.alignment: Qt.AlignVCenter }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 8
                    // the seven bars standing on the bottom line
                    Item {
                        id: barsRoom
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Row {
                            anchors.fill: parent
                            spacing: (barsRoom.width - 7 * 24) / 6
                            Repeater {
                                model: skeletonCard.factors
                                delegate: Item {
                                    required property real modelData
                                    width: 24
                                    height: barsRoom.height
                                    Block {
                                        objectName: "skeletonBar"
                                        anchors.bottom: parent.bottom
                                        width: parent.width
                                        height: parent.height * parent.modelData
                                        radius: 6
                                    }
                                }
                            }
                        }
                    }
                    Row {
                        Layout.fillWidth: true
                        spacing: (barsRoom.width - 7 * 24) / 6
                        Repeater {
                            model: 7
                            delegate: Block { width: 24; height: 10 }
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        id: column
        width: Math.min(root.width - 24, 800)
        x: (root.width - width) / 2
        y: 12
        spacing: 16
        SkeletonCard { objectName: "skeletonCard0"; Layout.fillWidth: true; showSubtitle: true }
        SkeletonCard { objectName: "skeletonCard1"; Layout.fillWidth: true; showSubtitle: false }
    }
}
