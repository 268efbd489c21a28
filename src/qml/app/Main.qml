import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velk.Core

// The application window: the routes, above them the dialogs, the toasts, the bottom notice and
// the layer of the sync progress cards, and over everything the theme switch's circular reveal.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: MainApp.title
    color: Theme.background
    font.family: Theme.fontFamily

    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.cardColor
    Material.foreground: Theme.bodyText

    // A sale being processed is never cut off by closing the window.
    onClosing: (close) => { if (!MainApp.mayCloseWindow()) close.accepted = false }

    NavigatorHost {
        id: routes
        objectName: "navigatorHost"
        anchors.fill: parent
    }
    DialogHost {
        objectName: "dialogHost"
        anchors.fill: parent
        backdrop: routes
    }
    ToastHost {
        objectName: "toastHost"
        anchors.fill: parent
    }
    BottomNoticeHost {
        objectName: "bottomNoticeHost"
        anchors.fill: parent
    }
    // The two sync progress cards: above every route and every dialog, the customer card last.
    Item {
        objectName: "syncOverlayLayer"
        anchors.fill: parent

        ProductSyncOverlay {
            objectName: "productSyncOverlay"
            anchors.fill: parent
        }
        BPartnerSyncOverlay {
            objectName: "bpartnerSyncOverlay"
            anchors.fill: parent
        }
    }
    // Every hover tip of the window (the one tip the controls share) stands right next to its
    // control, on the side where it covers the least of the controls and texts around it, and
    // goes at once when the mouse leaves the control: a tip fading out still takes the clicks
    // over it, so the next control reached for would lose its click.
    Item {
        id: tipPlacer
        readonly property ToolTip tip: ToolTip.toolTip
        readonly property point spot: tip && tip.parent
                                      ? TipPlacement.spot(tip.parent, tip.implicitWidth, tip.implicitHeight, tip.margins)
                                      : Qt.point(0, 0)
        Component.onCompleted: {
            tip.x = Qt.binding(() => tipPlacer.spot.x)
            tip.y = Qt.binding(() => tipPlacer.spot.y)
            tip.exit = null
        }
    }
    CircularRevealOverlay {
        objectName: "circularReveal"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000000
    }
}
