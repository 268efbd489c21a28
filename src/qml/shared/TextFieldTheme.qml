import QtQuick
import QtQuick.Controls
import Velk.Core

// The program's text field: an outlined box of radius 8 with a floating label, an optional
// leading icon, hint, input filters, read-only mode and a hidden text with an eye toggle.
//   controller       TextController owned by the caller (the text is read and set through it)
//   label            the label
//   pista            hint shown while the field is empty and the label floats (without a
//                    label, whenever the field is empty)
//   icono            leading icon name of assets/img/icons, "" for none
//   inputType        "text", "multiline", "number", "numberDecimal", "numberSigned",
//                    "numberSignedDecimal", "email", "name" or "address"
//                    Every type but "multiline" holds one line: a pasted line break or tab
//                    becomes a space (SingleLineFilter) before the filters below run.
//   inputFormatters  filters applied to every edit in turn: objects with
//                    accept(oldText, newText) giving the text to keep
//                    (e.g. NumericTextFormatterWithDecimal)
//   inputCheck       null, or an object with refusalFor(text) (e.g. MoneyFieldCheck): the field
//                    keeps every key as typed and shows why its text does not read under the
//                    box, framed in the error colour
//   obscure          show each character as "•" (one line); showSubIcon adds the eye toggle
//   readOnly         refuses edits; read-only and hidden also refuses selecting and copying
//   colorEmpty       error-coloured border (a required field still empty)
//   maxLines         line limit, 0 for the default: 1 when obscure, else none for
//                    "multiline", else 5. The field starts one line high and grows.
//   textAlign        Text.AlignLeft (default), Text.AlignRight, Text.AlignHCenter
//   fillColor        null for the theme's fill
//   signal changed(string text)     after each edit that changed the text
//   signal submitted(string text)   Enter, except for "multiline"
Item {
    id: root
    property TextController controller: null
    property string label
    property string pista
    property string icono
    property string inputType: "text"
    property var inputFormatters: []
    property var inputCheck: null
    property bool obscure: false
    property bool showSubIcon: false
    property bool readOnly: false
    property bool colorEmpty: false
    property int maxLines: 0
    property int textAlign: Text.AlignLeft
    property var fillColor: null
    signal changed(string text)
    signal submitted(string text)

    // Whether the user revealed the hidden text; kept for as long as the field lives.
    property bool _textVisible: false
    // For TextFieldComments: the least number of lines, and submitting with Ctrl+Enter.
    property int _minLines: 1
    property bool _ctrlEnterSubmits: false

    // why the text does not read; "" when it does (or without inputCheck)
    readonly property string refusal: {
        Localization.language // the sentence follows the UI language
        return inputCheck && typeof inputCheck.refusalFor === "function" ? inputCheck.refusalFor(_ctl.text) : ""
    }

    readonly property int lineLimit: obscure ? 1 : (maxLines > 0 ? maxLines : (inputType === "multiline" ? 0 : 5))
    readonly property bool hidden: obscure && !_textVisible
    readonly property bool multiline: inputType === "multiline"
    readonly property Item editor: editorLoader.item
    readonly property TextController _ctl: controller !== null ? controller : ownController
    readonly property real _lineHeight: metrics.height
    readonly property real _padding: 16
    readonly property real _leading: icono.length > 0 ? 12 + 24 + 8 : _padding
    readonly property real _trailing: showSubIcon ? 16 + 24 + 12 : _padding

    implicitWidth: 280
    implicitHeight: frame.labelSpace + _boxHeight + (refusalLine.visible ? refusalLine.implicitHeight + 4 : 0)
    readonly property real _boxHeight: {
        const lines = editor ? Math.max(_minLines, editor.lineCount) : _minLines
        const shown = lineLimit > 0 ? Math.min(lines, lineLimit) : lines
        return Math.max(shown, _minLines) * _lineHeight + 2 * _padding
    }

    function _inputHints() {
        switch (inputType) {
        case "multiline": return Qt.ImhMultiLine
        case "number": return Qt.ImhDigitsOnly
        case "numberDecimal":
        case "numberSigned":
        case "numberSignedDecimal": return Qt.ImhFormattedNumbersOnly
        case "email": return Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        default: return Qt.ImhNone
        }
    }

    TextController {
        id: ownController
    }
    SingleLineFilter {
        id: singleLine
    }
    FontMetrics {
        id: metrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodyLargeSize
    }

    // --- the text between the controller, the filters and the editor ---
    property string _lastText: ""
    property bool _syncing: false

    function _setEditorText(t, cursor) {
        if (!editor)
            return
        _syncing = true
        editor.text = t
        editor.cursorPosition = Math.max(0, Math.min(cursor, t.length))
        _syncing = false
    }
    function _fromController() {
        _lastText = _ctl.text
        if (editor && editor.text !== _ctl.text)
            _setEditorText(_ctl.text, _ctl.text.length)
    }
    function _fromEditor() {
        if (_syncing || !editor)
            return
        const typed = editor.text
        if (typed === _lastText)
            return
        let kept = root.multiline ? typed : singleLine.accept(_lastText, typed)
        for (let i = 0; i < inputFormatters.length; ++i) {
            const f = inputFormatters[i]
            if (f && typeof f.accept === "function")
                kept = f.accept(_lastText, kept)
        }
        if (kept !== typed) {
            // the caret goes back to where it was before the refused edit
            const before = editor.cursorPosition - (typed.length - kept.length)
            _setEditorText(kept, before)
        }
        if (kept === _lastText)
            return
        _lastText = kept
        _ctl.text = kept
        root.changed(kept)
    }

    Connections {
        target: root._ctl
        function onTextChanged() { root._fromController() }
    }

    FieldFrame {
        id: frame
        anchors.fill: parent
        anchors.bottomMargin: refusalLine.visible ? refusalLine.implicitHeight + 4 : 0
        label: root.label
        focused: root.editor !== null && root.editor.inputFocus
        floating: focused || root._ctl.text.length > 0
        colorEmpty: root.colorEmpty || root.refusal.length > 0
        fillColor: root.fillColor
        labelInsideX: root._leading
        labelInsideCenterY: root._padding + root._lineHeight / 2
        enabled: root.enabled

        Icon {
            visible: root.icono.length > 0
            x: 12
            y: root._padding + (root._lineHeight - height) / 2
            name: root.icono
            color: Theme.primary
        }

        Loader {
            id: editorLoader
            x: root._leading
            y: 0
            width: Math.max(0, parent.width - root._leading - root._trailing)
            height: parent.height
            sourceComponent: root.lineLimit === 1 ? lineEditor : areaEditor
            onLoaded: {
                root._lastText = root._ctl.text
                root._setEditorText(root._ctl.text, root._ctl.text.length)
            }
        }

        Item {
            id: eye
            objectName: "eyeToggle"
            visible: root.showSubIcon
            width: 24
            height: 24
            x: parent.width - 12 - width
            y: root._padding + (root._lineHeight - height) / 2
            Icon {
                anchors.fill: parent
                name: root._textVisible ? "visibility" : "visibility_off"
                color: root._textVisible ? Theme.error : Theme.secondary
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root._textVisible = !root._textVisible
            }
        }
    }

    Label {
        id: refusalLine
        objectName: "fieldRefusal"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: frame.bottom
        anchors.topMargin: 4
        leftPadding: root._padding
        visible: root.refusal.length > 0
        text: root.refusal
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmallSize
        color: Theme.error
    }

    Component {
        id: lineEditor
        TextField {
            objectName: "textfieldInput"
            readonly property int lineCount: 1
            readonly property bool inputFocus: activeFocus
            function focusInput() { forceActiveFocus() }
            anchors.fill: parent
            topPadding: root._padding
            bottomPadding: root._padding
            leftPadding: 0
            rightPadding: 0
            background: null
            font.family: Theme.fontFamily
            font.pixelSize: Theme.bodyLargeSize
            color: Theme.bodyText
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            placeholderText: frame.floating || root.label.length === 0 ? root.pista : ""
            placeholderTextColor: Theme.onSurfaceVariant
            horizontalAlignment: root.textAlign
            echoMode: root.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            readOnly: root.readOnly
            selectByMouse: !(root.readOnly && root.hidden)
            inputMethodHints: root._inputHints() | (root.hidden ? Qt.ImhHiddenText | Qt.ImhSensitiveData : 0)
            cursorDelegate: Rectangle {
                width: 2
                color: Theme.primary
                visible: parent.activeFocus && !root.readOnly
            }
            onTextChanged: {
                root._fromEditor()
                // unfocused, a long text shows its start, not its end
                if (!activeFocus)
                    cursorPosition = 0
            }
            onAccepted: root.submitted(text)
        }
    }

    Component {
        id: areaEditor
        Flickable {
            id: flick
            property alias text: area.text
            readonly property alias lineCount: area.lineCount
            property alias cursorPosition: area.cursorPosition
            readonly property bool inputFocus: area.activeFocus
            function focusInput() { area.forceActiveFocus() }
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: area.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            TextArea.flickable: TextArea {
                id: area
                objectName: "textfieldInput"
                topPadding: root._padding
                bottomPadding: root._padding
                leftPadding: 0
                rightPadding: 0
                background: null
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.bodyLargeSize
                color: Theme.bodyText
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
                placeholderText: frame.floating || root.label.length === 0 ? root.pista : ""
                placeholderTextColor: Theme.onSurfaceVariant
                horizontalAlignment: root.textAlign
                readOnly: root.readOnly
                selectByMouse: true
                inputMethodHints: root._inputHints()
                cursorDelegate: Rectangle {
                    width: 2
                    color: Theme.primary
                    visible: area.activeFocus && !root.readOnly
                }
                onTextChanged: root._fromEditor()
                Keys.onReturnPressed: (event) => root._onReturn(event)
                Keys.onEnterPressed: (event) => root._onReturn(event)
                // Tab moves to the next field, as in every form; it never types a tab.
                Keys.onTabPressed: (event) => root._moveFocus(area, true, event)
                Keys.onBacktabPressed: (event) => root._moveFocus(area, false, event)
            }
        }
    }

    function _moveFocus(from, forward, event) {
        event.accepted = true
        const next = from.nextItemInFocusChain(forward)
        if (next && next !== from)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // Enter in a single-line field submits its form as the form's button would: the nearest
    // enclosing item with a `formSubmit()` function decides whether it may.
    onSubmitted: if (!root.multiline) root._submitForm()
    function _submitForm() {
        for (let p = root.parent; p; p = p.parent) {
            if (typeof p.formSubmit === "function") {
                p.formSubmit()
                return
            }
        }
    }

    function _onReturn(event) {
        if (root._ctrlEnterSubmits) {
            if (event.modifiers & Qt.ControlModifier) {
                root.submitted(editor.text)
                event.accepted = true
            } else {
                event.accepted = false
            }
            return
        }
        if (root.multiline) {
            event.accepted = false
            return
        }
        root.submitted(editor.text)
        event.accepted = true
    }
}
