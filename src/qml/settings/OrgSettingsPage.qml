import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The organisation page: the organisation profile card under its one-line title. A plain page.
Page {
    id: page
    objectName: "orgSettingsPage"
    required property OrgSettingsCardState state
    required property var args

    background: Rectangle { color: Theme.background }
    header: SettingsTitleBar {
        title: Texts.t("orgProfileTitle").replace(/\n/g, " ")
    }

    SettingsBody {
        anchors.fill: parent
        OrgSettingsCard {
            width: parent.width
            state: page.state
        }
    }
}
