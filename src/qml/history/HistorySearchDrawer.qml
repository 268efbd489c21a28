import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velk.Core

// The history's advanced search, from the right edge: the customer and document fields, the
// status and organisation choices, only-my-movements, the pinned filters and the actions.
// Close and cancel throw the edits away; a tap beside the drawer leaves them pending.
Drawer {
    id: drawer
    objectName: "historySearchDrawer"
    required property OrderListPageState state
    // the window's size: 0 while the page has no window
    property real windowWidth: 0
    property real windowHeight: 0
    edge: Qt.RightEdge
    dragMargin: 0
    width: Math.max(320, Math.min(460, windowWidth))
    height: windowHeight

    readonly property bool busy: drawer.state.isPageLoading
    readonly property color fieldFill: Theme.isDark ? Theme.cardColor : "white"

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.bodyText

    // the state opens and closes it; anything else that closes it is a dismissal
    function follow() {
        if (!drawer.state.search.drawerOpen)
            drawer.close()
        else if (drawer.windowHeight > 0)
            drawer.open()
    }
    Connections {
        target: drawer.state.search
        function onDrawerChanged() { drawer.follow() }
        function onFocusReleaseRequested() { drawer.contentItem.forceActiveFocus() }
    }
    onWindowHeightChanged: follow()
    Component.onCompleted: follow()
    onClosed: if (drawer.state.search.drawerOpen) drawer.state.search.drawerDismissed()

    background: Rectangle { color: Theme.surface }

    component OutlinedAction: Button {
        id: action
        property string iconName
        flat: true
        icon.source: iconName.length > 0 ? "qrc:/assets/img/icons/" + iconName + ".png" : ""
        icon.color: enabled ? Theme.primary : Theme.onSurfaceVariant
        Material.foreground: Theme.primary
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: action.enabled ? Theme.outline : Theme.outlineVariant
        }
    }

    // The fields are made when the drawer first opens, not with the screen: a screen opened
    // only to look at its orders never pays for them.
    property bool fieldsWanted: false
    onAboutToShow: fieldsWanted = true

    Loader {
        anchors.fill: parent
        anchors.margins: 20
        active: drawer.fieldsWanted
        sourceComponent: Component {
            ColumnLayout {
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Icon { name: "search"; color: Theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.t("advancedSearch")
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.bold: true
                        color: Theme.bodyText
                        elide: Text.ElideRight
                    }
                    ToolButton {
                        objectName: "searchDrawerClose"
                        ToolTip.visible: hovered
                        ToolTip.text: Texts.t("close")
                        contentItem: Icon { name: "close"; color: Theme.iconColor }
                        onClicked: drawer.state.search.cancelSearch()
                    }
                }
                Item { Layout.preferredHeight: 20 }

                Flickable {
                    id: scroller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: fields.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    ColumnLayout {
                        id: fields
                        width: scroller.width
                        spacing: 0

                        TextFieldTheme {
                            objectName: "customerField"
                            Layout.fillWidth: true
                            controller: drawer.state.search.customerText
                            label: Texts.t("customerOrIdentification")
                            icono: "person"
                            maxLines: 1
                            fillColor: drawer.fieldFill
                            onSubmitted: drawer.state.search.submitSearch()
                        }
                        TextFieldTheme {
                            objectName: "documentField"
                            Layout.fillWidth: true
                            Layout.topMargin: 14
                            controller: drawer.state.search.documentText
                            label: Texts.t("orderReceiptInvoiceNumber")
                            icono: "receipt"
                            maxLines: 1
                            fillColor: drawer.fieldFill
                            onSubmitted: drawer.state.search.submitSearch()
                        }
                        SearchableDropdown {
                            objectName: "statusDropdown"
                            Layout.fillWidth: true
                            Layout.topMargin: 14
                            label: Texts.t("documentStatus")
                            items: drawer.state.search.statusChoices
                            valueKey: "id"
                            value: drawer.state.search.pendingDocStatus
                            itemLabel: (entry) => entry.name !== undefined ? entry.name : Texts.t("allStatuses")
                            onChanged: (v) => drawer.state.search.setPendingDocStatus(v === undefined ? null : v)
                        }
                        SearchableDropdown {
                            objectName: "organizationDropdown"
                            Layout.fillWidth: true
                            Layout.topMargin: 14
                            label: Texts.t("organization")
                            items: drawer.state.search.organizationChoices
                            valueKey: "id"
                            value: drawer.state.search.pendingOrganizationId
                            itemLabel: (entry) => entry.name !== undefined ? entry.name : Texts.t("allOrganizations")
                            onChanged: (v) => drawer.state.search.setPendingOrganization(v === undefined ? null : v)
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: Texts.t("onlyMyMovements")
                                    textFormat: Text.PlainText
                                    font.weight: Font.DemiBold
                                    color: Theme.bodyText
                                    wrapMode: Text.Wrap
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: Texts.t("onlyMyMovementsSubtitle")
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.bodySmallSize
                                    color: Theme.onSurfaceVariant
                                    wrapMode: Text.Wrap
                                }
                            }
                            GlassSwitch {
                                objectName: "onlyMineSwitch"
                                value: drawer.state.search.pendingOnlyMyMovements
                                onChanged: (v) => drawer.state.search.setPendingOnlyMyMovements(v)
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 12
                            spacing: 6
                            Label {
                                text: Texts.t("pinnedFilters")
                                textFormat: Text.PlainText
                                font.bold: true
                                color: Theme.bodyText
                            }
                            Icon {
                                id: infoIcon
                                name: "info"
                                size: 18
                                color: Theme.onSurfaceVariant
                                HoverHandler { id: infoHover }
                                ToolTip {
                                    id: pinnedInfo
                                    visible: infoHover.hovered
                                    width: Math.min(300, drawer.width - 40)
                                    // next to the icon, where it covers the least of the drawer's controls
                                    readonly property point spot: visible ? TipPlacement.spot(infoIcon, width, implicitHeight, margins)
                                                                          : Qt.point(0, 0)
                                    x: spot.x
                                    y: spot.y
                                    exit: null // gone at once: a fading tip would take the next click
                                    contentItem: Label {
                                        text: Texts.t("pinnedFiltersInfo")
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: Theme.onPrimary
                                    }
                                    background: Rectangle { color: Theme.primary; radius: 8 }
                                }
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 8
                            OutlinedAction {
                                objectName: "pinButton"
                                enabled: !drawer.busy
                                iconName: drawer.state.search.hasPinnedFilters ? "lock" : "flag"
                                text: Texts.t(drawer.state.search.hasPinnedFilters ? "updatePinnedFilters" : "pinAndApply")
                                onClicked: drawer.state.search.pinFilters()
                            }
                            OutlinedAction {
                                objectName: "resetPinsButton"
                                enabled: drawer.state.search.hasPinnedFilters && !drawer.busy
                                iconName: "refresh"
                                text: Texts.t("reset")
                                onClicked: drawer.state.search.resetPinnedFilters()
                            }
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; Layout.topMargin: 12; height: 1; color: Theme.dividerColor }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 8
                    Button {
                        objectName: "clearSearchButton"
                        flat: true
                        enabled: !drawer.busy
                        text: Texts.t("clear")
                        onClicked: drawer.state.search.clearSearch()
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "cancelSearchButton"
                        flat: true
                        text: Texts.t("cancel")
                        onClicked: drawer.state.search.cancelSearch()
                    }
                    Button {
                        SoftwareFill { target: parent.background }
                        objectName: "searchDrawerButton"
                        highlighted: true
                        Material.accent: Theme.primary
                        Material.foreground: Theme.onPrimary
                        enabled: !drawer.busy
                        text: Texts.t("search")
                        icon.source: "qrc:/assets/img/icons/search.png"
                        onClicked: drawer.state.search.submitSearch()
                    }
                }
            }
        }
    }
}
