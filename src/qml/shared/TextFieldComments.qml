import QtQuick
import Velk.Core

// The multi-line comment field: TextFieldTheme without icons, at least four lines high and
// growing without limit; Enter inserts a line break and Ctrl+Enter submits.
//   controller   TextController owned by the caller
//   label        the label
//   signal submitted(string text)
TextFieldTheme {
    inputType: "multiline"
    _minLines: 4
    _ctrlEnterSubmits: true
}
