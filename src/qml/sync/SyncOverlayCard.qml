import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// A floating card of a catalogue download at the bottom right of the layer it fills: a spinner
// while the total is not known, then the sync icon, or the problem icon; the title, a progress
// bar and the counts; expanded, also the page, the failure line and the stop or retry button.
// Everything shown comes from `cardState`.
// The card draws only what changes: its figures change with the download's notices (at most
// four a second), nothing of it moves while they stand still, and its content is made only
// while it is on screen, so that a card its layer hides follows no figure and asks for no frame.
Item {
    id: root
    required property SyncOverlayState cardState

    BoxShadow {
        anchors.fill: card
        visible: card.visible
        radius: card.radius
        blur: 12
        offsetY: 3
        color: Qt.rgba(0, 0, 0, Theme.isDark ? 0.45 : 0.22)
    }

    Rectangle {
        id: card
        objectName: "syncCard"
        visible: root.cardState.shown
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: root.cardState.rightMargin
        anchors.bottomMargin: root.cardState.bottomMargin
        width: root.cardState.cardWidth
        height: content.implicitHeight + 2 * 12
        radius: 12
        color: Theme.surfaceContainerHigh
        Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

        // A tap anywhere outside the button.
        MouseArea {
            anchors.fill: parent
            onClicked: root.cardState.toggleExpanded()
        }

        Loader {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            active: card.visible
            sourceComponent: ColumnLayout {
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    // turns only while the total is not known; with a total the bar below moves,
                    // and the header holds still
                    // made only while it turns: a spinner stopped fades out, and a hidden one
                    // would still ask for the frames of its fading
                    Loader {
                        objectName: "syncSpinner"
                        active: root.cardState.running && root.cardState.indeterminate
                        visible: active
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        sourceComponent: BusyIndicator {
                            padding: 0
                            running: true
                            Material.accent: Theme.primary
                        }
                    }
                    Icon {
                        objectName: "syncIcon"
                        visible: root.cardState.running && !root.cardState.indeterminate
                        name: "refresh"
                        color: Theme.primary
                        size: 20
                    }
                    Icon {
                        visible: !root.cardState.running
                        name: "sync_problem"
                        color: Theme.error
                        size: 20
                    }
                    Label {
                        Layout.fillWidth: true
                        text: root.cardState.title
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: Theme.bodyMediumSize
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Icon {
                        name: root.cardState.expanded ? "expand_more" : "expand_less"
                        color: Theme.onSurfaceVariant
                        size: 20
                    }
                }

                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: root.cardState.indeterminate
                    value: root.cardState.progress
                    Material.accent: Theme.primary
                }

                Label {
                    Layout.fillWidth: true
                    text: root.cardState.statusText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "syncResumeText"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: root.cardState.resumeText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "syncUnreadableText"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: root.cardState.unreadableText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.error
                    wrapMode: Text.Wrap
                }

                Label {
                    visible: root.cardState.expanded
                    Layout.fillWidth: true
                    text: root.cardState.pageText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.onSurface
                }

                Label {
                    visible: root.cardState.expanded && root.cardState.failed
                    Layout.fillWidth: true
                    text: root.cardState.errorText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodySmallSize
                    color: Theme.error
                    wrapMode: Text.Wrap
                }

                Button {
                    objectName: "syncCardButton"
                    visible: root.cardState.expanded
                    Layout.alignment: Qt.AlignRight
                    flat: true
                    enabled: root.cardState.buttonEnabled
                    text: root.cardState.buttonText
                    icon.source: "qrc:/assets/img/icons/" + root.cardState.buttonIcon + ".png"
                    icon.width: 18
                    icon.height: 18
                    font.pixelSize: Theme.bodyMediumSize
                    Material.foreground: Theme.error
                    onClicked: root.cardState.pressButton()
                }
            }
        }
    }
}
