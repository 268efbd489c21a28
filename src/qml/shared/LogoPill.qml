import QtQuick
import Velk.Core

// The app bar's logo: Logo at width 60 in a box with 8 of inner spacing, white with corners 16
// in the light theme and without background in the dark theme; 16 of space to its right.
Item {
    id: root
    implicitWidth: pill.width + 16
    implicitHeight: pill.height

    Rectangle {
        id: pill
        width: logo.implicitWidth + 16
        height: logo.implicitHeight + 16
        radius: 16
        color: Theme.isDark ? "transparent" : "white"
        Logo {
            id: logo
            x: 8
            y: 8
            logoWidth: 60
        }
    }
}
