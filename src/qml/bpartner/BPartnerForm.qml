import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The customer form shared by the create and edit pages: a title bar with a back arrow, a
// scrolling card of at most 800 wide with the fields and buttons, and the footer. Both pages
// lay out the same fields and buttons in the same order; "save" is always there, disabled with
// the reason under it while the form cannot be saved.
//   formState   the page's BPartnerNewPageState or BPartnerDetailPageState
//   pageTitle   the page's title
//   isDetail    the edit page's layout
Page {
    id: root
    // Enter in a field: what the save button does, when it may
    function formSubmit() { if (root.formState.canSave && !root.formState.saving) root.formState.save() }
    required property BPartnerFormState formState
    property string pageTitle
    property bool isDetail: false

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText
    background: Rectangle { color: Theme.background }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: Theme.appBarBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                onClicked: root.formState.goBack()
                contentItem: Icon { name: "arrow_back"; color: Theme.appBarForeground }
            }
            Label {
                objectName: "pageTitle"
                Layout.fillWidth: true
                text: root.pageTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                horizontalAlignment: root.isDetail ? Text.AlignHCenter : Text.AlignLeft
                font.pixelSize: Theme.titleLargeSize
                color: Theme.appBarForeground
            }
            // keeps a centred title in the middle of the bar
            Item { visible: root.isDetail; implicitWidth: 48 }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: card.height + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // the field that has the keyboard stays in sight on a small window
            FocusFollower { flickable: scroller }

            Rectangle {
                id: card
                width: Math.min(800, scroller.width - 32)
                x: (scroller.width - width) / 2
                y: 16
                height: fields.implicitHeight + 40
                radius: 12
                color: Theme.cardColor

                ColumnLayout {
                    id: fields
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 14

                    SearchableDropdown {
                        objectName: "customerTypeDropdown"
                        Layout.fillWidth: true
                        enabled: !root.formState.locked
                        items: root.formState.customerTypes
                        value: root.formState.customerType
                        label: Texts.t("customerType")
                        onChanged: (id) => root.formState.chooseCustomerType(id)
                    }
                    TextFieldTheme {
                        objectName: "nameField"
                        Layout.fillWidth: true
                        readOnly: root.formState.locked
                        controller: root.formState.nameField
                        label: Texts.t("nameReq")
                        inputType: "name"
                        colorEmpty: root.formState.nameField.text.length === 0 || root.formState.nameError.length > 0
                    }
                    Label {
                        objectName: "nameError"
                        Layout.fillWidth: true
                        Layout.topMargin: -10
                        visible: text.length > 0
                        text: root.formState.nameError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.error
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: root.formState.loadingGroups ? 80 : groupDrop.implicitHeight
                        ShimmerList {
                            anchors.fill: parent
                            visible: root.formState.loadingGroups
                            itemCount: 1
                        }
                        SearchableDropdown {
                            id: groupDrop
                            objectName: "groupDropdown"
                            width: parent.width
                            enabled: !root.formState.locked
                            visible: !root.formState.loadingGroups
                            items: root.formState.groups
                            value: root.formState.groupId
                            label: Texts.t("groupReq")
                            onChanged: (id) => root.formState.chooseGroup(id)
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: root.formState.loadingTaxTypes ? 80 : taxTypeDrop.implicitHeight
                        ShimmerList {
                            anchors.fill: parent
                            visible: root.formState.loadingTaxTypes
                            itemCount: 1
                        }
                        SearchableDropdown {
                            id: taxTypeDrop
                            objectName: "taxTypeDropdown"
                            width: parent.width
                            enabled: !root.formState.locked
                            visible: !root.formState.loadingTaxTypes
                            items: root.formState.taxTypes
                            value: root.formState.taxTypeId
                            label: Texts.t("personTypeReq")
                            onChanged: (id) => root.formState.chooseTaxType(id)
                        }
                    }
                    TextFieldTheme {
                        objectName: "taxIdField"
                        Layout.fillWidth: true
                        readOnly: root.formState.locked
                        controller: root.formState.taxIdField
                        label: Texts.t("taxId") + (root.formState.taxIdRequired ? " *" : "")
                        colorEmpty: (root.formState.taxIdRequired && root.formState.taxIdField.text.trim().length === 0)
                                    || root.formState.taxIdError.length > 0
                    }
                    Label {
                        objectName: "taxIdError"
                        Layout.fillWidth: true
                        Layout.topMargin: -10
                        visible: text.length > 0
                        text: root.formState.taxIdError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.error
                    }
                    TextFieldTheme {
                        objectName: "dvField"
                        Layout.fillWidth: true
                        readOnly: root.formState.locked
                        controller: root.formState.dvField
                        label: Texts.t("dv") + (root.formState.dvRequired ? " *" : "")
                        colorEmpty: (root.formState.dvRequired && root.formState.dvField.text.length === 0)
                                    || root.formState.dvError.length > 0
                    }
                    Label {
                        objectName: "dvError"
                        Layout.fillWidth: true
                        Layout.topMargin: -10
                        visible: text.length > 0
                        text: root.formState.dvError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.error
                    }
                    TextFieldTheme {
                        objectName: "emailField"
                        Layout.fillWidth: true
                        readOnly: root.formState.locked
                        controller: root.formState.emailField
                        label: Texts.t("email")
                        inputType: "email"
                        colorEmpty: !root.formState.isValidEmail(root.formState.emailField.text)
                    }
                    Label {
                        objectName: "emailError"
                        Layout.fillWidth: true
                        Layout.topMargin: -10
                        visible: text.length > 0
                        text: root.formState.emailError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.error
                    }
                    TextFieldTheme {
                        objectName: "addressField"
                        Layout.fillWidth: true
                        readOnly: root.formState.locked
                        controller: root.formState.addressField
                        label: Texts.t("addressReq")
                        inputType: "name"
                        colorEmpty: root.formState.addressField.text.length === 0
                                    || root.formState.addressError.length > 0
                    }
                    Label {
                        objectName: "addressError"
                        Layout.fillWidth: true
                        Layout.topMargin: -10
                        visible: text.length > 0
                        text: root.formState.addressError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.error
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: root.formState.saving ? busy.implicitHeight : saveButton.implicitHeight
                        ButtonPrimary {
                            id: saveButton
                            objectName: "saveButton"
                            width: parent.width
                            visible: !root.formState.saving
                            fullWidth: true
                            text: Texts.t("save")
                            enabled: root.formState.canSave
                            onPressed: () => root.formState.save()
                        }
                        ButtonLoading {
                            id: busy
                            width: parent.width
                            visible: root.formState.saving
                            fullWidth: true
                        }
                    }
                    Label {
                        objectName: "saveError"
                        Layout.fillWidth: true
                        Layout.topMargin: -8
                        visible: text.length > 0 && !root.formState.saving
                        text: root.formState.saveError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.bodyMediumSize
                        color: Theme.error
                    }
                    Label {
                        objectName: "saveHint"
                        Layout.fillWidth: true
                        Layout.topMargin: -8
                        visible: text.length > 0 && !root.formState.saving
                        text: root.formState.saveHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.bodySmallSize
                        color: Theme.onSurfaceVariant
                    }
                    ButtonSecondary {
                        objectName: "cancelButton"
                        Layout.fillWidth: true
                        visible: !root.formState.saving
                        text: Texts.t("cancel")
                        onPressed: () => root.formState.cancel()
                    }
                }
            }
        }
        CustomFooter { Layout.fillWidth: true }
    }
}
