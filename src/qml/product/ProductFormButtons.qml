import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The buttons under both product forms, in the same order: "save" (disabled, with the reason
// under it, while the form cannot be saved; the busy button while saving), then "cancel"
// (hidden while saving).
//   form   the form's ProductNewPageState or ProductDetailPageState
ColumnLayout {
    id: root
    required property var form
    spacing: 14

    ButtonPrimary {
        objectName: "saveButton"
        Layout.fillWidth: true
        fullWidth: true
        visible: !root.form.saving
        enabled: root.form.canSave
        text: Texts.t("save")
        onPressed: () => root.form.save()
    }
    ButtonLoading {
        Layout.fillWidth: true
        fullWidth: true
        visible: root.form.saving
    }
    Label {
        objectName: "saveHint"
        Layout.fillWidth: true
        Layout.topMargin: -8
        visible: text.length > 0 && !root.form.saving
        text: root.form.saveHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.bodySmallSize
        color: Theme.onSurfaceVariant
    }
    ButtonSecondary {
        objectName: "cancelButton"
        visible: !root.form.saving
        text: Texts.t("cancel")
        onPressed: () => root.form.cancel()
    }
}
