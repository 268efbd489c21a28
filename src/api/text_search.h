#pragma once
// Typed texts inside the server's filters. The server takes a quoted filter text as it stands
// and does not un-double a doubled quote ('O''Brien' looks for O''Brien), so no text holding a
// quote can be matched there. Such a text is searched by its longest run without a quote, and
// the records the server gives are narrowed on the client to those that hold the whole text.
#include <QString>
#include <QStringList>

namespace velk {

// A "contains" search for a typed text.
struct ServerTextSearch {
    // The typed text, trimmed and lower-cased: what a record's own text must contain.
    QString needle;
    // What the server's filter is given, ready to stand between quotes: the needle, or for a
    // needle holding a quote its longest run without one (trimmed; empty when none is left).
    QString serverText;
    // The server's answer is wider than the needle: the client keeps only what `matches`.
    bool narrowOnClient = false;

    bool isEmpty() const { return needle.isEmpty(); }
    // Whether one of the texts, lower-cased, contains the needle.
    bool matches(const QStringList &texts) const;
};
ServerTextSearch serverTextSearch(const QString &typed);

// An equality test of a text column, for a uniqueness check: `value` as it is compared
// (trimmed). A value without a quote is asked as "Column eq 'value'" and anything the server
// gives matches; a value with a quote is asked as "contains(Column, 'run')" and only records
// whose column equals the value match.
struct ServerTextEquality {
    QString column;
    QString value;
    QString filter;
    bool narrowOnClient = false;
    bool matches(const QString &columnText) const;
};
ServerTextEquality serverTextEquality(const QString &column, const QString &typed);

} // namespace velk
