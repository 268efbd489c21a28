import QtQuick
import QtQuick.Controls.impl
import Velk.Core

// A line icon of assets/img/icons by name ("menu", "close", ...), tinted with `color`.
// Buttons take the same files through icon.source: "qrc:/assets/img/icons/<name>.png".
Item {
    id: root
    property string name
    property real size: 24
    property color color: Theme.iconColor

    implicitWidth: size
    implicitHeight: size

    IconImage {
        anchors.fill: parent
        sourceSize: Qt.size(root.size, root.size)
        source: root.name.length > 0 ? "qrc:/assets/img/icons/" + root.name + ".png" : ""
        color: root.color
        fillMode: Image.PreserveAspectFit
    }
}
