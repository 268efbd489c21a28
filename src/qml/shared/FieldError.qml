import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The sentence under a field that says why its value cannot be saved; takes no room while the
// value can.
//   text   the sentence, "" for none
Label {
    Layout.fillWidth: true
    Layout.topMargin: -10
    visible: text.length > 0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: Theme.bodySmallSize
    color: Theme.error
}
