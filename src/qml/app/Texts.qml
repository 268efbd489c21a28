pragma Singleton

import QtQml
import Velk.Core

// The one text function of the QML: `Texts.t("key")` is the key's text in the current language.
// It reads Localization.language itself, so a binding that calls it is evaluated again when the
// language changes (a binding follows the properties read inside the functions it calls).
QtObject {
    function t(key) { return Localization.t(key, Localization.language) }
    // The key's text with "{count}" filled in, in the singular for one (see countedText).
    function counted(key, count) { return Localization.counted(key, count, Localization.language) }
}
