import QtQuick
import QtQuick.Controls
import Velk.Core

// The text field with a suggestion list (see CustomSearchFieldState for the rules). While the
// field has the focus a list opens under it: on gaining the focus the initial entries, then
// after each change of the text the local matches, or, with a remote search and 2 or more
// characters, the answer of the latest query 300 ms after typing stops. When nothing matches
// and creating is allowed, the only row is "Crear <label> "<text>"". After a row is chosen the
// list stays closed until the user types or presses into the field again. A search that failed
// says so above its rows, which are then only the entries at hand that match the text.
//   fieldState            a screen's own field state (entries, searches and handlers set in
//                         C++); without one the field makes its own from the properties below
//   items                 list of maps shown by their "name" (a short list of a QML caller)
//   label                 the field's label and the item word of the create entry
//   searchKey             the second key of an entry that the local filter searches
//   searchKeyLabel        how the hint names it; null shows searchKey
//   itemBuilder           optional Component for a row; its root gets `property var entry`
//   itemState             optional object handed to the item builder's rows as their
//                         `screenState` when their root has one
//   enabled               Item.enabled: input is refused while false
//   controller            TextController owned by the caller (the first one given is kept)
//   allowCreate           offer the create entry when nothing matches
//   searchFieldController optional CustomSearchFieldController (requestFocus())
//   suffixIcon            optional Component shown at the end of the field (an icon button)
//   signal selected(var entry)      a row was chosen; the text then becomes its "name"
//   signal create(string text)      the create entry was tapped
//   signal submit(string text)      Enter while no row is highlighted
//   signal textChanged(string text) every change of the controller's text
// Keys: Down/Up, Tab/Shift+Tab move a highlight through the rows, Enter chooses the
// highlighted row, Escape closes the list.
Item {
    id: root
    property CustomSearchFieldState fieldState: null
    property var items: []
    property string label
    property string searchKey
    property var searchKeyLabel: null
    property Component itemBuilder: null
    property QtObject itemState: null
    property TextController controller: null
    property bool allowCreate: false
    property CustomSearchFieldController searchFieldController: null
    property Component suffixIcon: null
    signal selected(var entry)
    signal create(string text)
    signal submit(string text)
    signal textChanged(string text)

    readonly property CustomSearchFieldState searchState: root.fieldState !== null ? root.fieldState : ownState
    readonly property alias input: input
    readonly property bool listOpen: popup.visible
    readonly property real rowHeight: 51
    readonly property string searchFailure: root.searchState.searchFailure
    readonly property TextController textController: root.searchState.controller

    // Reached through CustomSearchFieldController.requestFocus(): at the end of the next
    // frame, if the field is still shown, it takes the focus with the caret at the end.
    function _requestTextFieldFocus() {
        if (!root.visible || !root.Window.window)
            return
        Qt.callLater(function() {
            if (!root || !root.visible || !root.Window.window)
                return
            input.forceActiveFocus()
            input.select(input.text.length, input.text.length)
        })
    }

    SingleLineFilter {
        id: singleLine
    }
    CustomSearchFieldState {
        id: ownState
        items: root.fieldState === null ? (root.items || []) : []
        searchKey: root.searchKey
        allowCreate: root.allowCreate
        controller: root.controller
    }
    Binding {
        target: root.searchState
        property: "label"
        value: root.label
    }
    Connections {
        target: root.searchState
        function onSelected(entry) { root.selected(entry) }
        function onCreate(text) { root.create(text) }
        function onSubmitted(text) { root.submit(text) }
        function onControllerTextChanged(text) {
            list.currentIndex = -1
            root.textChanged(text)
        }
        // a chosen row takes the keyboard focus off the field
        function onChoiceMade() {
            input.focus = false
            root.forceActiveFocus()
        }
    }

    // Tab and Shift+Tab after a row was chosen (the field itself holds the focus then) go on
    // from the text field, to the control after or before it.
    Keys.onTabPressed: (event) => root._tabOn(true, event)
    Keys.onBacktabPressed: (event) => root._tabOn(false, event)
    function _tabOn(forward, event) {
        const next = input.nextItemInFocusChain(forward)
        if (!next || next === input)
            return
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }

    Component.onCompleted: if (searchFieldController) searchFieldController.bindField(root)
    onSearchFieldControllerChanged: if (searchFieldController) searchFieldController.bindField(root)

    implicitWidth: 320
    implicitHeight: frame.labelSpace + 56

    FieldFrame {
        id: frame
        anchors.fill: parent
        label: root.label
        focused: input.activeFocus
        floating: true
        fillColor: Theme.cardColor
        idleBorderColor: Theme.primary
        enabled: root.enabled

        TextField {
            id: input
            objectName: "searchInput"
            x: 16
            width: parent.width - 16 - (suffix.item ? suffix.width + 8 : 16)
            height: parent.height
            topPadding: 16
            bottomPadding: 16
            leftPadding: 0
            rightPadding: 0
            background: null
            readOnly: !root.enabled
            font.pixelSize: Theme.bodyLargeSize
            color: Theme.bodyText
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            placeholderText: Texts.t("searchByNameOr")
                             .replace("{field}", root.searchKeyLabel !== null && root.searchKeyLabel !== undefined ? root.searchKeyLabel : root.searchKey)
            placeholderTextColor: Theme.onSurfaceVariant
            text: root.textController ? root.textController.text : ""
            onTextEdited: {
                // one line: a pasted line break or tab becomes a space
                const kept = singleLine.accept("", text)
                if (kept !== text) {
                    const at = cursorPosition
                    text = kept
                    cursorPosition = at
                }
                if (root.textController)
                    root.textController.text = kept
            }
            onPressed: root.searchState.userActivated()
            // unfocused, a long text shows its start (a customer's full name), not its end
            onTextChanged: if (!activeFocus) cursorPosition = 0
            onActiveFocusChanged: {
                list.currentIndex = -1
                if (activeFocus)
                    root.searchState.focusGained()
                else
                    root.searchState.focusLost()
            }
            Keys.onDownPressed: list.move(1)
            Keys.onUpPressed: list.move(-1)
            Keys.onTabPressed: (event) => { event.accepted = popup.opened && list.count > 0; if (event.accepted) list.move(1) }
            Keys.onBacktabPressed: (event) => { event.accepted = popup.opened && list.count > 0; if (event.accepted) list.move(-1) }
            Keys.onEscapePressed: (event) => { event.accepted = popup.opened; root.searchState.closeList() }
            onAccepted: {
                if (popup.opened && list.currentIndex >= 0 && list.currentIndex < list.count)
                    root.searchState.activate(list.currentIndex)
                else
                    root.searchState.submit(text)
            }
        }

        Loader {
            id: suffix
            x: parent.width - width - 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.suffixIcon
        }
    }

    Popup {
        id: popup
        objectName: "suggestionPopup"
        y: root.height + 2
        width: root.width
        height: (Math.min(5, list.count) + (root.searchFailure.length > 0 ? 1 : 0)) * root.rowHeight + topPadding + bottomPadding
        padding: 0
        topPadding: 2
        bottomPadding: 2
        visible: root.searchState.listOpen && input.activeFocus && (list.count > 0 || root.searchFailure.length > 0)
        focus: false
        closePolicy: Popup.NoAutoClose
        // opens and closes at once: a list on its way out would take the taps meant for the
        // fields beneath it
        enter: Transition {}
        exit: Transition {}
        onVisibleChanged: list.pointerSeen = null
        background: Rectangle {
            radius: 8
            color: Theme.surface
            border.width: 1
            border.color: Theme.outlineVariant
        }

        contentItem: ListView {
            id: list
            objectName: "suggestionList"
            clip: true
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            model: root.searchState.suggestions
            ScrollBar.vertical: ScrollBar {}
            header: Label {
                objectName: "searchFailure"
                width: ListView.view.width
                height: text.length > 0 ? root.rowHeight : 0
                visible: text.length > 0
                leftPadding: 12
                rightPadding: 12
                verticalAlignment: Text.AlignVCenter
                text: root.searchFailure
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodyMediumSize
                color: Theme.error
            }
            highlightMoveDuration: 0
            // rows are made when shown, never ahead: a row still being made when the list's
            // model is replaced would be cancelled by an index the new rows no longer have
            cacheBuffer: 0
            // Where the pointer last was over the list; null until it moves there after the list
            // showed. A list opening under a resting pointer highlights nothing: a scanner's
            // Enter then submits the code, not the row that happened to be under the pointer.
            property var pointerSeen: null
            function pointerAt(point, index) {
                if (pointerSeen !== null && (pointerSeen.x !== point.x || pointerSeen.y !== point.y))
                    currentIndex = index
                pointerSeen = point
            }
            function move(step) {
                if (count === 0)
                    return
                currentIndex = currentIndex < 0 ? (step > 0 ? 0 : count - 1) : (currentIndex + step + count) % count
                positionViewAtIndex(currentIndex, ListView.Contain)
            }
            delegate: Item {
                id: row
                required property int index
                required property string searchText
                required property var entry
                required property bool isCreate
                required property string createText
                objectName: row.isCreate ? "createEntry" : "suggestionRow" + index
                width: ListView.view.width
                height: root.rowHeight

                // one highlight, the row Enter takes: the keys' or the moving pointer's
                Rectangle {
                    anchors.fill: parent
                    color: row.index === list.currentIndex
                           ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10) : "transparent"
                }

                // a plain row: the item builder's display, or the entry's "name"
                Loader {
                    active: !row.isCreate
                    anchors.fill: parent
                    sourceComponent: root.itemBuilder !== null ? root.itemBuilder : nameRow
                    onLoaded: {
                        if ("screenState" in item && root.itemState !== null)
                            item.screenState = root.itemState
                        if ("entry" in item)
                            item.entry = row.entry
                    }
                }
                Component {
                    id: nameRow
                    Item {
                        property var entry
                        Label {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            verticalAlignment: Text.AlignVCenter
                            text: row.searchText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.bodyLargeSize
                            color: Theme.onSurface
                        }
                    }
                }

                // the create entry
                Rectangle {
                    visible: row.isCreate
                    anchors.fill: parent
                    anchors.margins: 6
                    radius: 6
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                    border.width: 1
                    border.color: Theme.primary
                    Row {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "add_circle"
                            size: 20
                            color: Theme.primary
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 28
                            text: row.createText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Theme.bodyLargeSize
                            color: Theme.primary
                        }
                    }
                }

                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.searchState.activate(row.index)
                    onPositionChanged: (mouse) => list.pointerAt(mapToItem(list, mouse.x, mouse.y), row.index)
                }
            }
        }
    }
}
