import QtQuick
import QtQuick.Layouts
import Velk.Core

// The payment rows of the order-entry screen: one amount field per tender type, the discount
// controls and the Yappy actions.
ColumnLayout {
    id: rows
    required property QtObject state
}
