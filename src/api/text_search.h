#pragma once
// Typed texts inside searches. A local search compares folded texts: lower case, accents and
// other marks taken off ("Ábrego" and "abrego" meet), on both sides. The server compares only what
// its filter names: tolower() of a column, and a quoted text as it stands. It neither folds
// accents nor un-doubles a doubled quote ('O''Brien' looks for O''Brien), so a server search is
// given the accented spellings of the typed text that a shop's names commonly carry, and a text
// holding a quote is searched by its longest run without one, the records the server gives being
// narrowed on the client to those that hold the whole text.
#include <QString>
#include <QStringList>

namespace velk {

// The text in lower case, each letter without its accent or other mark: "Ñandú" gives "nandu".
QString searchFolded(const QString &text);
// searchFolded's rule for a plain ASCII character: its lower case, nothing else changed.
constexpr char16_t searchFoldedAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// A "contains" search for a typed text.
struct ServerTextSearch {
    // The typed text, trimmed and folded: what a record's own folded text must contain.
    QString needle;
    // What the server's filter is given, ready to stand between quotes: the typed text trimmed
    // and lower-cased, or for a text holding a quote its longest run without one (trimmed;
    // empty when none is left).
    QString serverText;
    // The spellings of serverText a server search asks for (serverText first): its folded form
    // and that form with one or two of its vowels accented or an n as ñ, as long as they stay
    // few; otherwise serverText and its folded form alone.
    QStringList serverSpellings;
    // The server's answer is wider than the needle: the client keeps only what `matches`.
    bool narrowOnClient = false;

    bool isEmpty() const { return needle.isEmpty(); }
    // Whether one of the texts, folded, contains the needle.
    bool matches(const QStringList &texts) const;
    // "contains(tolower(column), 'a') or contains(tolower(column), 'á') ...": one test per
    // spelling, joined by "or" (the caller puts them inside its own parentheses).
    QString containsAny(const QString &column) const;
};
ServerTextSearch serverTextSearch(const QString &typed);

// An equality test of a text column, for a uniqueness check: `value` as it is compared
// (trimmed). A value without a quote is asked as "Column eq 'value'" and anything the server
// gives matches; a value with a quote is asked as "contains(Column, 'run')" and only records
// whose column equals the value match.
// With `caseBlind` (a shop's codes, which people and scanners type in any case) both sides are
// lower-cased: "tolower(Column) eq 'value'", and the client compares lower-cased.
struct ServerTextEquality {
    QString column;
    QString value;
    QString filter;
    bool narrowOnClient = false;
    bool caseBlind = false;
    bool matches(const QString &columnText) const;
};
ServerTextEquality serverTextEquality(const QString &column, const QString &typed, bool caseBlind = false);

} // namespace velk
