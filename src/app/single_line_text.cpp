/*
 * Turns each line break or tab of a text into one space, using one shared test for what counts as
 * a break.
 */
#include "app/single_line_text.h"

namespace velk {

namespace {

bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\t':
    case u'\v':
    case u'\f':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

} // namespace

bool holdsLineBreaks(const QString &text)
{
    for (const QChar c : text)
        if (isBreak(c))
            return true;
    return false;
}

QString singleLineText(const QString &text)
{
    // The common case returns the text as it is, without building a new string.
    if (!holdsLineBreaks(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isBreak(c)) {
            out += c;
            continue;
        }
        // a Windows line end is one break
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        // "a\r\n\nb" gets two spaces: the pair gives one and the second line feed gives another.
        out += u' ';
    }
    return out;
}

} // namespace velk
