import QtQuick
import Velk.Core

// The organisation profile card: not built yet.
Item {
    implicitHeight: 160
    PlaceholderContent {}
}
