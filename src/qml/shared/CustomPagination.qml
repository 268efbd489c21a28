import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The page bar: previous and next buttons around "Página {page} de {total}". It has no paging
// logic: each button is active exactly when its action is given.
//   currentPage   zero-based page index
//   totalPages    number of pages
//   onPrevious    a function, or null (button disabled)
//   onNext        a function, or null (button disabled)
Item {
    id: root
    property int currentPage: 0
    property int totalPages: 0
    property var onPrevious: null
    property var onNext: null

    readonly property string pageText: Texts.t("pageOf")
                                       .replace("{page}", String(currentPage + 1))
                                       .replace("{total}", String(totalPages))

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 32

    component TonalButton: RoundButton {
        id: tonal
        property string iconName
        property string tip
        implicitWidth: 40
        implicitHeight: 40
        padding: 8
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        flat: true
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.text: tip
        ToolTip.delay: 500
        background: Rectangle {
            radius: width / 2
            color: tonal.enabled ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                                 : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08)
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: tonal.iconName
                color: tonal.enabled ? Theme.primary : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.38)
            }
        }
    }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 0

        TonalButton {
            objectName: "previousPage"
            iconName: "chevron_left"
            tip: Texts.t("previous")
            enabled: typeof root.onPrevious === "function"
            onClicked: root.onPrevious()
        }
        Label {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            objectName: "pageText"
            text: root.pageText
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyMediumSize
            font.weight: Font.Bold
            color: Theme.bodyText
        }
        TonalButton {
            objectName: "nextPage"
            iconName: "chevron_right"
            tip: Texts.t("next")
            enabled: typeof root.onNext === "function"
            onClicked: root.onNext()
        }
    }
}
