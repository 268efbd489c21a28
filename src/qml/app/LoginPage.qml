import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The home screen until the sign-in arrives: the program's mark and title, the theme switch.
Page {
    id: page
    required property QtObject state
    required property var args

    background: Rectangle { color: Theme.background }

    ThemeToggleIconButton {
        objectName: "themeToggle"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: Theme.isDark ? "qrc:/assets/img/logoBlanco.png" : "qrc:/assets/img/logo.png"
            sourceSize: Qt.size(180, 180)
            fillMode: Image.PreserveAspectFit
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: MainApp.title
            font.pixelSize: Theme.headlineSmallSize
            font.weight: Font.DemiBold
            color: Theme.displayText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Localization.language === "en" ? "Sign-in comes next." : "El inicio de sesión llega a continuación."
            font.pixelSize: Theme.bodyLargeSize
        }
    }
}
