import QtQuick
import QtQuick.Controls
import Velk.Core

// The choice field over a list of entry maps. The closed field shows the selected entry under
// the label; a tap opens a list of all entries below it, with a search box when asked (the
// search applies one second after the last keystroke). Choosing an entry shows it at once and
// emits changed(its value under valueKey). The field follows `value` whenever a new value or
// list brings a different selected entry. Tab reaches the closed field; Space, Enter or Down open
// it, Up and Down move in the list, Enter takes the highlighted entry, Escape closes it.
//   items           list of maps, each with a "name"
//   valueKey        "id" (default), or e.g. "code"
//   value           the chosen value, or null
//   label           the field's label
//   enabled         Item.enabled: a disabled field does not open
//   showSearchBox   the pop-up starts with a search box
//   itemLabel       optional function (entry) -> text shown for an entry; called with {} when
//                   nothing is selected
//   signal changed(var value)   `onChanged: (v) => state.roleId = v`
Item {
    id: root
    property var items: []
    property string valueKey: "id"
    property var value: null
    property string label
    property bool showSearchBox: false
    property var itemLabel: null
    signal changed(var value)

    readonly property alias dropdownState: logic
    readonly property bool isOpen: popup.opened

    function entryText(entry) {
        if (typeof itemLabel === "function")
            return String(itemLabel(entry || {}))
        if (!entry || entry.name === undefined || entry.name === null)
            return ""
        return String(entry.name)
    }

    function open() {
        if (!root.enabled)
            return
        logic.open()
        popup.open()
    }
    // The highlighted entry taken, as a tap on its row; the keyboard stays on the field.
    function chooseRow(index) {
        const listed = logic.listedItems
        if (index < 0 || index >= listed.length)
            return
        const entry = listed[index]
        popup.close()
        root.forceActiveFocus()
        root.changed(logic.choose(entry))
    }
    function closeByKey() {
        popup.close()
        root.forceActiveFocus()
    }

    activeFocusOnTab: root.enabled
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Down) {
            event.accepted = true
            root.open()
        }
    }

    SingleLineFilter {
        id: singleLine
    }
    SearchableDropdownState {
        id: logic
        items: root.items || []
        valueKey: root.valueKey
        value: root.value
    }

    implicitWidth: 280
    implicitHeight: frame.labelSpace + 56

    FieldFrame {
        id: frame
        anchors.fill: parent
        label: root.label
        focused: popup.opened || root.activeFocus
        floating: true
        enabled: root.enabled
        opacity: root.enabled ? 1 : 0.6

        Label {
            objectName: "dropdownText"
            x: 16
            width: parent.width - 16 - 48
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: root.entryText(logic.hasShownEntry ? logic.shownEntry : {})
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.bodyLargeSize
            color: Theme.bodyText
        }
        Icon {
            x: parent.width - 12 - width
            anchors.verticalCenter: parent.verticalCenter
            name: popup.opened ? "expand_less" : "expand_more"
            color: Theme.iconColor
        }
        MouseArea {
            id: fieldArea
            objectName: "dropdownField"
            anchors.fill: parent
            enabled: root.enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: root.open()
        }
    }

    Popup {
        id: popup
        objectName: "dropdownPopup"
        y: root.height + 4
        width: root.width
        height: Math.min(350, column.implicitHeight + topPadding + bottomPadding)
        // never beyond the window: too little room under the field opens the list above it, and
        // a list taller than the room is shortened (it scrolls)
        margins: 8
        padding: 0
        topPadding: 4
        bottomPadding: 4
        modal: false
        focus: true
        closePolicy: Popup.CloseOnPressOutsideParent
        // The keys go to the list (or the search box) from the moment it shows, not only once
        // it is fully open: the shown entry highlighted, else the first.
        onAboutToShow: {
            const window = root.Window.window
            if (window) {
                const below = window.height - root.mapToItem(null, 0, root.height).y - 12
                const above = root.mapToItem(null, 0, 0).y - 12
                popup.y = below < popup.height && above > below ? -popup.height - 4 : root.height + 4
            }
            const shown = logic.hasShownEntry ? logic.shownEntry[root.valueKey] : undefined
            list.currentIndex = Math.max(0, logic.listedItems.findIndex(e => shown !== undefined && e[root.valueKey] == shown))
            if (root.showSearchBox)
                search.focus = true
            else
                list.focus = true
        }
        onClosed: search.text = ""
        background: Rectangle {
            radius: 8
            color: Theme.surface
            border.width: 1
            border.color: Theme.outlineVariant
        }

        contentItem: Column {
            id: column
            width: popup.width

            TextField {
                id: search
                objectName: "dropdownSearch"
                visible: root.showSearchBox
                x: 8
                width: parent.width - 16
                height: visible ? implicitHeight : 0
                topPadding: 12
                bottomPadding: 12
                leftPadding: 12
                rightPadding: 12
                placeholderText: Texts.t("searchEllipsis")
                placeholderTextColor: Theme.onSurfaceVariant
                color: Theme.bodyText
                font.pixelSize: Theme.bodyLargeSize
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: search.activeFocus ? 2 : 1
                    border.color: search.activeFocus ? Theme.primary : Theme.outline
                }
                onTextChanged: logic.searchText = text
                // one line: a pasted line break or tab becomes a space
                onTextEdited: {
                    const kept = singleLine.accept("", text)
                    if (kept !== text) {
                        const at = cursorPosition
                        text = kept
                        cursorPosition = at
                    }
                }
                Keys.onDownPressed: list.forceActiveFocus()
                Keys.onReturnPressed: root.chooseRow(list.currentIndex)
                Keys.onEnterPressed: root.chooseRow(list.currentIndex)
                Keys.onEscapePressed: root.closeByKey()
            }
            Item {
                visible: root.showSearchBox
                width: 1
                height: visible ? 8 : 0
            }

            ListView {
                id: list
                objectName: "dropdownList"
                width: parent.width
                height: Math.min(contentHeight, 350 - (search.visible ? search.height + 16 : 0) - 8)
                visible: count > 0
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: logic.listedItems
                ScrollBar.vertical: ScrollBar {}
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                Keys.onReturnPressed: root.chooseRow(currentIndex)
                Keys.onEnterPressed: root.chooseRow(currentIndex)
                Keys.onSpacePressed: root.chooseRow(currentIndex)
                Keys.onEscapePressed: root.closeByKey()
                Keys.onUpPressed: (event) => {
                    if (currentIndex > 0)
                        decrementCurrentIndex()
                    else if (root.showSearchBox)
                        search.forceActiveFocus()
                }
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "dropdownRow" + index
                    width: ListView.view.width
                    // the row that Enter takes
                    highlighted: ListView.isCurrentItem
                    focusPolicy: Qt.NoFocus
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 12
                    contentItem: Label {
                        text: root.entryText(row.modelData)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodyLargeSize
                        color: Theme.onSurface
                    }
                    onClicked: root.chooseRow(row.index)
                }
            }
            Label {
                objectName: "dropdownEmpty"
                visible: list.count === 0
                width: parent.width
                topPadding: 16
                bottomPadding: 16
                horizontalAlignment: Text.AlignHCenter
                text: Texts.t("labelNotFound").replace("{label}", root.label)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodyLargeSize
                color: Theme.onSurfaceVariant
            }
        }
    }
}
