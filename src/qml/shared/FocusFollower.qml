import QtQuick

// Keeps the control that has the keyboard in sight inside a scrolling page: when Tab (or a
// click) gives the focus to a control of `flickable` that lies outside its visible part, the page
// scrolls just enough to show it, with a margin; on a small window the focus never moves out of
// sight.
//   flickable   the page's Flickable
Item {
    id: root
    required property Flickable flickable
    property real margin: 16

    visible: false

    function showFocused() {
        const view = root.flickable
        const item = view ? view.Window.activeFocusItem : null
        if (!item || !view.contentItem)
            return
        let inside = false
        for (let up = item.parent; up && !inside; up = up.parent)
            inside = up === view.contentItem
        if (!inside)
            return
        const top = item.mapToItem(view.contentItem, 0, 0).y - root.margin
        const bottom = top + item.height + 2 * root.margin
        const most = Math.max(0, view.contentHeight - view.height)
        if (top < view.contentY)
            view.contentY = Math.max(0, top)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(most, bottom - view.height)
    }

    Connections {
        target: root.flickable ? root.flickable.Window.window : null
        function onActiveFocusItemChanged() { root.showFocused() }
    }
}
