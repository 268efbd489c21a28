/*
 * Turns typed text into filters for server queries and into the tests that narrow the returned
 * records on the client. A contains search folds its quote-free text and then spreads it back into
 * accented spellings, one filter test for each, because the server does not fold. An equality
 * search asks for the value as typed, or for its longest quote-free run when it holds a quote.
 * Both builders fill the fields that the matches methods read later, so a search has to be built
 * before records are tested.
 */
#include "api/text_search.h"

#include <QSet>

#include <vector>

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

// Past this many spellings a server search asks for fewer (one change, then none).
constexpr qsizetype kMaxSpellings = 24;

// The marked forms of a folded letter that Spanish writes.
QString markedForms(QChar letter)
{
    switch (letter.unicode()) {
    case u'a': return u"á"_s;
    case u'e': return u"é"_s;
    case u'i': return u"í"_s;
    case u'o': return u"ó"_s;
    case u'u': return u"úü"_s;
    case u'n': return u"ñ"_s;
    default: return {};
    }
}

// `folded` and its spellings with up to `changes` letters marked, in order, without repeats.
QStringList spellingsOf(const QString &folded, int changes)
{
    QStringList out{folded};
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < folded.size(); ++i)
        if (!markedForms(folded[i]).isEmpty())
            positions.push_back(i);
    if (changes >= 1)
        for (std::size_t a = 0; a < positions.size(); ++a)
            for (const QChar m : markedForms(folded[positions[a]])) {
                QString one = folded;
                one[positions[a]] = m;
                out << one;
                // Starting b after a marks each pair of letters once: "ana" gives itself, three
                // single changes and three double ones, 7 spellings.
                if (changes >= 2)
                    for (std::size_t b = a + 1; b < positions.size(); ++b)
                        for (const QChar m2 : markedForms(folded[positions[b]])) {
                            QString two = one;
                            two[positions[b]] = m2;
                            out << two;
                        }
            }
    return out;
}

} // namespace

namespace {

bool isMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The letter and its parts without their marks, in lower case ("Ǖ" gives "u").
void appendFolded(QString &out, QChar c)
{
    // A mark can also arrive as its own character, as in "e" followed by a combining acute, and is
    // dropped here.
    if (isMark(c))
        return;
    const QString parts = c.decomposition();
    if (parts.isEmpty()) {
        out += c.toCaseFolded();
        return;
    }
    // A part may itself have a decomposition, so each goes through the same step until only base
    // letters and marks are left.
    for (const QChar part : parts)
        appendFolded(out, part);
}

} // namespace

QString searchFolded(const QString &text)
{
    // Called for every record of a large customer list: plain ASCII, most of a name, takes the
    // short way.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Half of a surrogate pair has no meaning alone, so it is copied unchanged and the pair
        // stays whole.
        const char16_t u = c.unicode();
        if (u < 0x80)
            out += QChar(searchFoldedAscii(u));
        else if (c.isSurrogate())
            out += c;
        else
            appendFolded(out, c);
    }
    return out;
}

bool ServerTextSearch::matches(const QStringList &texts) const
{
    // An empty needle keeps every record, even one that offers no texts.
    if (needle.isEmpty())
        return true;
    for (const QString &t : texts)
        if (searchFolded(t).contains(needle))
            return true;
    return false;
}

QString ServerTextSearch::containsAny(const QString &column) const
{
    QStringList tests;
    for (const QString &spelling : serverSpellings)
        tests << u"contains(tolower("_s + column + u"), '"_s + spelling + u"')"_s;
    return tests.join(u" or "_s);
}

ServerTextSearch serverTextSearch(const QString &typed)
{
    ServerTextSearch s;
    const QString lowered = typed.trimmed().toLower();
    s.needle = searchFolded(lowered);
    s.narrowOnClient = lowered.contains(u'\'');
    // For "O'Brien" the needle stays "o'brien" while the server is asked for "brien", which also
    // finds records that matches then drops.
    s.serverText = s.narrowOnClient ? longestRunWithoutQuote(lowered) : lowered;
    const QString folded = searchFolded(s.serverText);
    QStringList candidates;
    // The number of pairs grows quadratically. Six markable letters with one form each give 1 + 6
    // + 15 = 22 spellings and keep two changes; seven give 29, so only one change is tried, giving
    // 8.
    for (int changes = 2; changes >= 0; --changes) {
        candidates = spellingsOf(folded, changes);
        if (candidates.size() <= kMaxSpellings)
            break;
    }
    // The typed form goes first and survives even with more marks than the candidates carry; the
    // set drops it when it turns up again among them.
    QSet<QString> seen;
    for (const QString &spelling : QStringList{s.serverText} + candidates)
        if (!seen.contains(spelling)) {
            seen.insert(spelling);
            s.serverSpellings << spelling;
        }
    return s;
}

bool ServerTextEquality::matches(const QString &columnText) const
{
    // The eq filter has already compared the whole value; only a contains filter on a run can
    // return too much.
    if (!narrowOnClient)
        return true;
    return caseBlind ? columnText.trimmed().toLower() == value.toLower() : columnText == value;
}

ServerTextEquality serverTextEquality(const QString &column, const QString &typed, bool caseBlind)
{
    ServerTextEquality e;
    e.column = column;
    e.value = typed.trimmed();
    e.caseBlind = caseBlind;
    e.narrowOnClient = e.value.contains(u'\'');
    const QString side = caseBlind ? u"tolower("_s + column + u")"_s : column;
    const QString asked = caseBlind ? e.value.toLower() : e.value;
    // A quote would end the quoted text early, so "O'Brien" on column Name becomes contains(Name,
    // 'Brien').
    if (e.narrowOnClient)
        e.filter = u"contains("_s + side + u", '"_s + longestRunWithoutQuote(asked) + u"')"_s;
    else
        e.filter = side + u" eq '"_s + asked + u"'"_s;
    return e;
}

} // namespace velk
