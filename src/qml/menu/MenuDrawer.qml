import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The side menu's content: the header with the signed-in user, the entries of the session's
// mode and logout at the bottom. One MenuDrawerState per opening (made by this component).
Rectangle {
    id: root
    objectName: "menuDrawer"
    color: Theme.drawerBackground
    readonly property alias menuState: menuState
    // The chosen screen is shown: the menu slides out of its way.
    signal closeRequested()

    MenuDrawerState {
        id: menuState
        onNavigated: root.closeRequested()
    }
    Component.onDestruction: menuState.closeMenu()

    // The keyboard on the first entry that reacts, as Tab gives it (so that it shows); when the
    // entries are not made yet, the first one made takes it.
    property bool _firstEntryWantsFocus: false
    // The entry with the keyboard: the entries are made again when they change (the held-ticket
    // count), and the new one of that entry takes the keyboard back.
    property string _keyboardEntry: ""
    function _keyboardLeftNowhere() {
        const item = root.Window.activeFocusItem
        return !item || root.holds(item) || item.objectName === "sideMenuFence"
    }
    // The entries made so far, by their row.
    property var _madeEntries: ({})
    function focusFirstEntry() {
        let first = null
        let at = -1
        for (const key in root._madeEntries) {
            const entry = root._madeEntries[key]
            if (entry && entry.enabled && (at < 0 || Number(key) < at)) {
                at = Number(key)
                first = entry
            }
        }
        if (first && at === 0) {
            first.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        root._firstEntryWantsFocus = true
    }
    // The arrows move the focus through the entries as Tab does, round the menu.
    function moveFocus(from, forward) {
        let next = from
        for (let i = 0; i < 500; ++i) {
            next = next.nextItemInFocusChain(forward)
            if (!next || next === from)
                return
            if (next.activeFocusOnTab && root.holds(next)) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
        }
    }
    function holds(item) {
        for (let p = item; p; p = p.parent)
            if (p === root)
                return true
        return false
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // header
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 128
            readonly property color band: Theme.isDark ? "#494371" : Theme.primary
            // only the bottom-right corner is rounded
            Rectangle { anchors.fill: parent; radius: 24; color: parent.band }
            Rectangle { width: parent.width / 2; height: parent.height; color: parent.band }
            Rectangle { width: parent.width; height: parent.height / 2; color: parent.band }

            RowLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 28
                    color: "white"
                    clip: true
                    ImageView {
                        id: drawerLogo
                        anchors.fill: parent
                        anchors.margins: 6
                        visible: !empty
                        bytes: menuState.logoBytes
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: drawerLogo.empty
                        name: "business"
                        color: Theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: menuState.userName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.titleLargeSize
                        font.bold: true
                        color: "white"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: menuState.roleName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodyMediumSize
                        color: "white"
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "menuEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 8
            // every entry is made, so that Tab and the arrows reach those below the fold
            cacheBuffer: 4000
            model: menuState.entries
            delegate: Loader {
                required property var modelData
                required property int index
                width: ListView.view.width
                sourceComponent: modelData.kind === "section" ? sectionRow : itemRow
                property var entry: modelData
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.dividerColor }

        ItemDelegate {
            id: logoutEntry
            objectName: "logoutEntry"
            Layout.fillWidth: true
            focusPolicy: Qt.StrongFocus
            onClicked: menuState.activate("logout")
            Keys.onUpPressed: root.moveFocus(logoutEntry, false)
            Keys.onDownPressed: root.moveFocus(logoutEntry, true)
            background: Rectangle {
                color: logoutEntry.visualFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12) : "transparent"
                border.width: logoutEntry.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
            contentItem: RowLayout {
                spacing: 16
                Icon { name: "logout"; color: "#EF3826" }
                Label {
                    Layout.fillWidth: true
                    text: Texts.t("logout")
                    color: "#EF3826"
                }
            }
        }
    }

    Component {
        id: sectionRow
        Label {
            topPadding: 16
            leftPadding: 20
            bottomPadding: 4
            text: entry.text
            font.pixelSize: Theme.labelLargeSize - 2
            font.bold: true
            font.letterSpacing: 1.5
            color: "grey"
        }
    }

    Component {
        id: itemRow
        ItemDelegate {
            id: entryRow
            objectName: "menuEntry_" + entry.id
            height: 44
            enabled: entry.enabled
            // reached with Tab and the arrows
            focusPolicy: Qt.StrongFocus
            leftPadding: 12
            rightPadding: 12
            onClicked: menuState.activate(entry.id)
            readonly property int row: parent ? parent.index : -1
            Component.onCompleted: {
                root._madeEntries[row] = entryRow
                const first = root._firstEntryWantsFocus && entryRow.enabled && row === 0
                if (first || (root._keyboardEntry === entry.id && root._keyboardLeftNowhere())) {
                    root._firstEntryWantsFocus = false
                    entryRow.forceActiveFocus(Qt.TabFocusReason)
                }
            }
            Component.onDestruction: if (root._madeEntries[row] === entryRow) delete root._madeEntries[row]
            Keys.onUpPressed: root.moveFocus(entryRow, false)
            Keys.onDownPressed: root.moveFocus(entryRow, true)
            // the entry with the keyboard stays in sight
            onActiveFocusChanged: {
                if (!activeFocus)
                    return
                root._keyboardEntry = entry.id
                if (parent)
                    list.positionViewAtIndex(parent.index, ListView.Contain)
            }
            background: Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                radius: 12
                // hovered, or reached with the keyboard: where Enter lands
                color: entryRow.visualFocus ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                            : entryRow.hovered ? Theme.primaryContainer : "transparent"
                border.width: entryRow.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
            contentItem: RowLayout {
                spacing: 16
                Item {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    Icon {
                        anchors.centerIn: parent
                        visible: !entry.isLoading
                        name: entry.icon
                        color: entry.iconColor.length > 0 ? entry.iconColor
                                                          : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8)
                    }
                    BusyIndicator {
                        anchors.fill: parent
                        visible: entry.isLoading
                        running: visible
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: entry.textColor.length > 0 ? entry.textColor : Theme.onSurface
                }
            }
        }
    }
}
