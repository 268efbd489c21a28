import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// What a screen that is not built yet shows.
ColumnLayout {
    anchors.centerIn: parent
    spacing: 12
    Icon {
        Layout.alignment: Qt.AlignHCenter
        name: "info"
        size: 48
        color: Theme.onSurfaceVariant
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: Texts.t("notAvailableYet")
        font.pixelSize: Theme.titleMediumSize
        color: Theme.onSurfaceVariant
    }
}
