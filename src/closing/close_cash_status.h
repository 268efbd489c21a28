#pragma once
// The closing status table, shared by the closing list and the closing detail: a status code
// to a label in the UI language, a colour and an icon.
#include <QString>
#include <QVariantMap>

namespace velk {

struct CloseCashStatusStyle {
    QString label;
    QString color; // empty: the theme's main colour
    QString icon;
};

// The entry of `code`; a code the table lacks shows itself, the theme's colour and a flag.
CloseCashStatusStyle closeCashStatusStyle(const QString &code);
// {"label", "color", "icon"} for QML.
QVariantMap closeCashStatusMap(const QString &code);

} // namespace velk
