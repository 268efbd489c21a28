#include "api/text_search.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The longest piece of `text` between quotes, trimmed; the first of equal length.
QString longestRunWithoutQuote(const QString &text)
{
    QString best;
    for (const QString &piece : text.split(u'\'')) {
        const QString run = piece.trimmed();
        if (run.size() > best.size())
            best = run;
    }
    return best;
}

} // namespace

bool ServerTextSearch::matches(const QStringList &texts) const
{
    if (needle.isEmpty())
        return true;
    for (const QString &t : texts)
        if (t.toLower().contains(needle))
            return true;
    return false;
}

ServerTextSearch serverTextSearch(const QString &typed)
{
    ServerTextSearch s;
    s.needle = typed.trimmed().toLower();
    s.narrowOnClient = s.needle.contains(u'\'');
    s.serverText = s.narrowOnClient ? longestRunWithoutQuote(s.needle) : s.needle;
    return s;
}

bool ServerTextEquality::matches(const QString &columnText) const
{
    return !narrowOnClient || columnText == value;
}

ServerTextEquality serverTextEquality(const QString &column, const QString &typed)
{
    ServerTextEquality e;
    e.column = column;
    e.value = typed.trimmed();
    e.narrowOnClient = e.value.contains(u'\'');
    if (e.narrowOnClient)
        e.filter = u"contains("_s + column + u", '"_s + longestRunWithoutQuote(e.value) + u"')"_s;
    else
        e.filter = column + u" eq '"_s + e.value + u"'"_s;
    return e;
}

} // namespace velk
