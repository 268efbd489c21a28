#pragma once
// What a single-line field keeps of a text that holds line breaks or tabs (a pasted block of
// lines, a tab from a spreadsheet): each break or tab becomes one space, the rest stays as
// typed. The shared text fields pass every edit through it; only a multi-line field keeps
// its lines.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace velk {

// "Linea1\r\nLinea2\tTab" gives "Linea1 Linea2 Tab": a CR LF pair, a lone CR or LF, a tab, a
// vertical tab, a form feed, a next-line mark and the Unicode line and paragraph separators
// each become one space.
QString singleLineText(const QString &text);
// Whether the text holds anything singleLineText changes.
bool holdsLineBreaks(const QString &text);

// The same rule as an input filter of TextFieldTheme (accept(old, new) gives the text kept).
class SingleLineFilter : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SingleLineFilter(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString accept(const QString &oldText, const QString &newText) const
    {
        Q_UNUSED(oldText);
        return singleLineText(newText);
    }
};

} // namespace velk
