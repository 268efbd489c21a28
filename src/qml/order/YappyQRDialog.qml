pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The Yappy QR dialog: the code to scan, the time left and the transaction, with a cancel
// button. `state` is its YappyQRDialogState; only the dialog's own steps close it.
Rectangle {
    id: root
    required property int handle
    required property var args
    required property YappyQRDialogState state

    readonly property bool barrierDismissible: false

    implicitWidth: 640
    implicitHeight: column.implicitHeight + 32
    width: implicitWidth
    height: implicitHeight
    radius: 16
    color: Qt.rgba(25 / 255, 150 / 255, 230 / 255, 1)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 16

        // White band with rounded upper corners: a rounded rectangle whose lower corners are
        // covered by a square strip.
        Item {
            Layout.fillWidth: true
            implicitHeight: logo.implicitHeight + 32
            Rectangle {
                anchors.fill: parent
                radius: root.radius
                color: "white"
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: root.radius
                color: "white"
            }
            Image {
                id: logo
                anchors.centerIn: parent
                source: "qrc:/assets/img/yappyLogo.png"
                sourceSize.width: 240
                width: 240
                fillMode: Image.PreserveAspectFit
            }
        }

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 280
            implicitHeight: card.implicitHeight + 20
            radius: 12
            color: "white"

            ColumnLayout {
                id: card
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 10
                spacing: 8

                QrCodeItem {
                    objectName: "yappyQrCode"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 260
                    implicitHeight: 260
                    text: root.state.hash
                    quietZone: 2
                }
                Label {
                    objectName: "amountCharged"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.state.amountText
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: Theme.titleLargeSize
                    color: "black"
                }
                Label {
                    objectName: "timeLeft"
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.t("yappyTimeLeft").replace("{time}", root.state.timeText)
                    textFormat: Text.PlainText
                    font.bold: true
                    color: "black"
                }
                Label {
                    objectName: "transaction"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.t("yappyTransaction").replace("{id}", root.state.transactionId)
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: "black"
                }
                Button {
                    id: cancelButton
                    objectName: "cancelYappyQR"
                    Layout.alignment: Qt.AlignHCenter
                    enabled: !root.state.finished
                    flat: true
                    onClicked: root.state.cancel()
                    background: Rectangle {
                        radius: 8
                        color: Qt.rgba(1, 0.9, 0.9, 1)
                        opacity: cancelButton.enabled ? 1 : 0.6
                    }
                    contentItem: Label {
                        text: Texts.t("cancel")
                        font.bold: true
                        color: "#d32f2f"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.t("yappyScanHint")
            font.pixelSize: 22
            color: "white"
        }
    }
}
