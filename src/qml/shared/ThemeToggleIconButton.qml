import QtQuick
import QtQuick.Controls
import Velk.Core

// The theme switch: a sun while the dark theme is on, a moon while the light one is. The new
// theme is revealed in a circle growing from (or shrinking into) the button.
ToolButton {
    id: root
    property color iconColor: Theme.iconColor

    icon.source: "qrc:/assets/img/icons/" + (Theme.isDark ? "sun" : "moon") + ".png"
    icon.color: iconColor
    icon.width: 24
    icon.height: 24
    ToolTip.visible: hovered
    ToolTip.text: Texts.t(Theme.isDark ? "lightMode" : "darkMode")
    onClicked: {
        // Without a place in a window the reveal starts in the window's top-left corner.
        const centre = root.Window.window && root.visible ? root.mapToItem(null, root.width / 2, root.height / 2)
                                                            : Qt.point(0, 0)
        ThemeSwitcher.toggleTheme(centre)
    }
}
