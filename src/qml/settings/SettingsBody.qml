import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The body of a full settings page: its content centred in a scrolling area with 16 of
// horizontal and 24 of vertical spacing, the footer below.
ColumnLayout {
    id: root
    default property alias content: holder.data
    spacing: 0

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth

        Item {
            width: scroll.availableWidth
            implicitHeight: holder.height + 48
            Item {
                id: holder
                x: 16
                y: Math.max(24, (scroll.height - height) / 2)
                width: parent.width - 32
                height: childrenRect.height
            }
        }
    }
    CustomFooter { Layout.alignment: Qt.AlignHCenter }
}
