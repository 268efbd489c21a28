import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The create-category dialog: the name field, then "cancel" and "save" (a spinner while the
// category is being created). A tap outside does not close it.
//   args: title
Rectangle {
    id: root
    required property int handle
    required property var args
    required property CreateCategoryDialogState state
    readonly property bool barrierDismissible: false

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    // Enter in the name saves when "save" could.
    function formSubmit() { if (root.state.canSave && !root.state.saving) root.state.save() }

    // The dialog opens with the keyboard in its only field.
    Component.onCompleted: Qt.callLater(root.focusName)
    function focusName() {
        if (nameField.editor)
            nameField.editor.focusInput()
    }

    implicitWidth: layout.implicitWidth + 48
    implicitHeight: layout.implicitHeight + 48
    width: implicitWidth
    height: Math.min(implicitHeight, Window.height > 0 ? Window.height - 32 : implicitHeight)
    radius: 28
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            Layout.fillWidth: true
            text: root.args.title || ""
            textFormat: Text.PlainText
            font.bold: root.state.onForm
            font.pixelSize: Theme.headlineSmallSize
            color: Theme.displayText
        }
        TextFieldTheme {
            id: nameField
            objectName: "categoryNameField"
            Layout.preferredWidth: 400
            controller: root.state.nameController
            readOnly: root.state.locked
            label: Texts.t("name") + "*"
            colorEmpty: !root.state.canSave
        }
        Label {
            objectName: "categoryNameError"
            Layout.preferredWidth: 400
            Layout.topMargin: -10
            visible: text.length > 0
            text: root.state.nameError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmallSize
            color: Theme.error
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            visible: !root.state.saving
            Button {
                objectName: "cancelCategory"
                flat: true
                text: Texts.t("cancel")
                onClicked: Dialogs.dismiss(root.handle)
            }
            Button {
                SoftwareFill { target: parent.background }
                objectName: "saveCategory"
                enabled: root.state.canSave
                Material.background: root.state.canSave ? Theme.primary : Theme.outlineVariant
                Material.foreground: "white"
                text: Texts.t("save")
                onClicked: root.state.save()
            }
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: root.state.saving
            running: visible
        }
    }
}
