import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The loading dialog: a spinner and the state's current text, which changes with a fade and
// a short upward slide. Neither a tap outside nor the back action closes it.
Item {
    id: root
    required property int handle
    required property var args
    required property DynamicLoadingDialogState state

    readonly property bool barrierDismissible: false
    readonly property bool blurBackdrop: true
    readonly property string currentText: state ? Texts.t(state.textKey) : ""

    implicitWidth: card.width
    implicitHeight: card.height

    onCurrentTextChanged: {
        outgoing.text = incoming.text
        incoming.text = currentText
        swap.restart()
    }

    Rectangle {
        id: card
        // anchored at its top centre while its height follows the text
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: 320
        height: content.implicitHeight + 56
        radius: 20
        color: Theme.isDark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(1, 1, 1, 0.6)
        border.width: 1
        border.color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
        Behavior on height { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 28
            spacing: 20

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: true
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: Math.max(incoming.implicitHeight, outgoing.implicitHeight)
                clip: true

                Label {
                    id: outgoing
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyLargeSize
                    font.weight: Font.Medium
                    opacity: 0
                }
                Label {
                    id: incoming
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyLargeSize
                    font.weight: Font.Medium
                    text: root.currentText
                }
            }
        }
    }

    ParallelAnimation {
        id: swap
        NumberAnimation { target: outgoing; property: "opacity"; from: 1; to: 0; duration: 500 }
        NumberAnimation { target: incoming; property: "opacity"; from: 0; to: 1; duration: 500 }
        NumberAnimation { target: incoming; property: "y"; from: incoming.height * 0.2; to: 0; duration: 500; easing.type: Easing.OutCubic }
    }
}
