import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The ticket lines dialog of the organisation profile: four header lines and four footer lines
// on the card's own fields, then "cancel" (which puts the lines back) or "accept".
Rectangle {
    id: root
    required property int handle
    required property var args
    required property OrgSettingsDialogState state
    readonly property OrgSettingsCardState card: state.card

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    // Enter in a line accepts, as "accept" does.
    function formSubmit() { Dialogs.answer(root.handle, true) }

    implicitWidth: 440
    implicitHeight: Math.min(layout.implicitHeight + 48, Window.height > 0 ? Window.height - 32 : 720)
    width: implicitWidth
    height: implicitHeight
    radius: 28
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            spacing: 8
            Icon { name: "print"; color: Theme.primary }
            Label {
                Layout.fillWidth: true
                text: Texts.t("posPrinterConfig")
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Theme.headlineSmallSize
                color: Theme.displayText
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: lines.implicitHeight
            contentWidth: availableWidth
            ColumnLayout {
                id: lines
                width: parent.width
                spacing: 12
                Repeater {
                    model: 8
                    ColumnLayout {
                        id: line
                        required property int index
                        readonly property string problem: root.card ? root.card.lineErrors[index] : ""
                        Layout.fillWidth: true
                        spacing: 12
                        TextFieldTheme {
                            objectName: "printerLine" + line.index
                            Layout.fillWidth: true
                            controller: root.card ? root.card.lineController(line.index) : null
                            readOnly: root.card ? root.card.locked : false
                            label: Texts.t(line.index < 4 ? "headerText" : "footerText") + " " + (line.index % 4 + 1)
                            colorEmpty: line.problem.length > 0
                        }
                        FieldError { objectName: "printerLineError" + line.index; text: line.problem }
                    }
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12
            Button {
                objectName: "cancelPrinterLines"
                flat: true
                text: Texts.t("cancel")
                onClicked: Dialogs.answer(root.handle, false)
            }
            ButtonPrimary {
                objectName: "acceptPrinterLines"
                text: Texts.t("accept")
                onPressed: () => Dialogs.answer(root.handle, true)
            }
        }
    }
}
