import QtQuick
import QtQuick.Controls
import Velk.Core

// The text field with a suggestion list (see CustomSearchFieldState for the rules). While the
// field has the focus a list opens under it: on gaining the focus every item, then after each
// change of the text the local matches at once, or, with a remote search and 2 or more
// characters, the answer of the latest query 300 ms after typing stops. When nothing matches
// and creating is allowed, the only row is "Crear <label> "<text>"".
//   items                 list of maps shown by their "name"
//   label                 the field's label and the item word of the create entry
//   searchKey             the second key of an entry that the local filter searches
//   searchKeyLabel        how the hint names it; null shows searchKey
//   onSearch              optional remote search: a function (query) -> list of maps, or a
//                         promise / QCoro task of one; C++ callers can set
//                         `searchState.setOnSearch(...)` instead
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
    property var items: []
    property string label
    property string searchKey
    property var searchKeyLabel: null
    property var onSearch: null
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

    readonly property alias searchState: logic
    readonly property alias input: input
    readonly property bool listOpen: popup.visible
    readonly property real rowHeight: 51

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

    // The list is shown while the field has the focus and there are rows.
    property bool _wantList: false

    function _choose(suggestion) {
        if (!suggestion || suggestion.isCreate)
            return
        root._wantList = false
        input.focus = false
        root.forceActiveFocus()
        logic.choose(suggestion)
    }

    CustomSearchFieldState {
        id: logic
        items: root.items || []
        label: root.label
        searchKey: root.searchKey
        allowCreate: root.allowCreate
        controller: root.controller
        remoteSearch: root.onSearch
        onSelected: (entry) => root.selected(entry)
        onControllerTextChanged: (text) => root.textChanged(text)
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
            placeholderText: "Buscar por nombre o "
                             + (root.searchKeyLabel !== null && root.searchKeyLabel !== undefined ? root.searchKeyLabel : root.searchKey)
                             + "..."
            placeholderTextColor: Theme.onSurfaceVariant
            text: root.controller ? root.controller.text : ""
            onTextEdited: if (root.controller) root.controller.text = text
            // unfocused, a long text shows its start (a customer's full name), not its end
            onTextChanged: if (!activeFocus) cursorPosition = 0
            onActiveFocusChanged: {
                if (activeFocus) {
                    list.currentIndex = -1
                    logic.showInitialList()
                }
                root._wantList = activeFocus
            }
            Keys.onDownPressed: list.move(1)
            Keys.onUpPressed: list.move(-1)
            Keys.onTabPressed: (event) => { event.accepted = popup.opened && list.count > 0; if (event.accepted) list.move(1) }
            Keys.onBacktabPressed: (event) => { event.accepted = popup.opened && list.count > 0; if (event.accepted) list.move(-1) }
            Keys.onEscapePressed: (event) => { event.accepted = popup.opened; root._wantList = false }
            onAccepted: {
                if (popup.opened && list.currentIndex >= 0 && list.currentIndex < list.count) {
                    const s = logic.suggestions[list.currentIndex]
                    if (s.isCreate)
                        root.create(root.controller ? root.controller.text : "")
                    else
                        root._choose(s)
                } else {
                    root.submit(text)
                }
            }
        }

        Loader {
            id: suffix
            x: parent.width - width - 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.suffixIcon
        }
    }

    // Every change of the text while the list is open runs a search.
    Connections {
        target: root.controller
        function onTextChanged() {
            list.currentIndex = -1
            if (input.activeFocus) {
                root._wantList = true
                logic.search(root.controller.text)
            }
        }
    }

    Popup {
        id: popup
        objectName: "suggestionPopup"
        y: root.height + 2
        width: root.width
        height: Math.min(5, list.count) * root.rowHeight + topPadding + bottomPadding
        padding: 0
        topPadding: 2
        bottomPadding: 2
        visible: root._wantList && list.count > 0
        focus: false
        closePolicy: Popup.NoAutoClose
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
            model: logic.suggestions
            ScrollBar.vertical: ScrollBar {}
            highlightMoveDuration: 0
            function move(step) {
                if (count === 0)
                    return
                currentIndex = currentIndex < 0 ? (step > 0 ? 0 : count - 1) : (currentIndex + step + count) % count
                positionViewAtIndex(currentIndex, ListView.Contain)
            }
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                objectName: modelData.isCreate ? "createEntry" : "suggestionRow" + index
                width: ListView.view.width
                height: root.rowHeight

                Rectangle {
                    anchors.fill: parent
                    color: row.index === list.currentIndex || rowMouse.containsMouse
                           ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10) : "transparent"
                }

                // a plain row: the item builder's display, or the entry's "name"
                Loader {
                    active: !row.modelData.isCreate
                    anchors.fill: parent
                    sourceComponent: root.itemBuilder !== null ? root.itemBuilder : nameRow
                    onLoaded: {
                        if ("screenState" in item && root.itemState !== null)
                            item.screenState = root.itemState
                        if ("entry" in item)
                            item.entry = row.modelData.entry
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
                            text: row.modelData.searchText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.bodyLargeSize
                            color: Theme.onSurface
                        }
                    }
                }

                // the create entry
                Rectangle {
                    visible: row.modelData.isCreate === true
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
                            text: row.modelData.text || ""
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
                    onClicked: {
                        if (row.modelData.isCreate)
                            root.create(root.controller ? root.controller.text : "")
                        else
                            root._choose(row.modelData)
                    }
                }
            }
        }
    }
}
