import QtQuick
import Velk.Core

// The customer download's card; it stands above the product card while that one is shown.
SyncOverlayCard {
    cardState: BPartnerSyncOverlayState {}
}
