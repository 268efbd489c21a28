import QtQuick
import Velk.Core

// The product download's card; the window's top layer holds it above every screen and dialog.
SyncOverlayCard {
    cardState: ProductSyncOverlayState {}
}
