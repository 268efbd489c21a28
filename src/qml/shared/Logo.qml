import QtQuick
import Velk.Core

// The program's logo: assets/img/logo.png, or logoBlanco.png in the dark theme, at
// `logoWidth`; the height follows the image's proportions.
//   logoWidth   the width (Logo's "width" argument; a Layout may still stretch the item)
Item {
    id: root
    property real logoWidth: 180

    implicitWidth: logoWidth
    implicitHeight: image.implicitWidth > 0 ? logoWidth * image.implicitHeight / image.implicitWidth : 0

    Image {
        id: image
        anchors.centerIn: parent
        width: root.logoWidth
        height: root.implicitHeight
        source: Theme.isDark ? "qrc:/assets/img/logoBlanco.png" : "qrc:/assets/img/logo.png"
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
