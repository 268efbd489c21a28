import QtQuick
import QtQuick.Controls
import Velk.Core

// The bottom line of the screens after sign-in: the maker's web address, a bullet and
// "v" + the program's version, centred, with 6 of space below.
Item {
    id: root
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight + 6

    Label {
        id: line
        objectName: "footerText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        text: FooterInfo.text()
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodySmallSize
        color: Theme.bodyText
    }
}
