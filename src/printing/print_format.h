#pragma once
// Number and date forms of the printed documents: fixed two decimals, "B/." amounts, quantities
// and the server date-time. Documents compute no amount: they write the figures they are given
// (DocumentFigures) and the record's own values.
#include <QString>

#include <optional>

namespace velk::print {

// The exact value of the double written with `decimals` decimals, an exact half going away
// from zero; a negative value (also one that rounds to zero) keeps its "-". For quantities,
// rates and percentages; amounts are written by the formatters (app/formatters.h).
QString fixedDecimals(double value, int decimals);
inline QString fixed2(double value) { return fixedDecimals(value, 2); }

// Roll documents: "B/." followed by formatAmount (B/.1,234.50, B/.-5.00).
QString posMoney(std::optional<double> value);
// Receipts and closing reports: "B/." followed by formatAmountUngrouped (B/.1234.50, B/.-5.00).
QString plainMoney(double value);
// A quantity: no decimals when it is whole, two otherwise (2, 2.50, 0.33).
QString quantityText(double quantity);

// The A4 sales-order document: the minus before "B/." (-B/.5.00, B/.1,234.50); none is 0.
QString a4Money(std::optional<double> value);
// The A4 sales-order document: a whole number without a point, otherwise the shortest decimal
// form that reads back as the same double (2, 2.5).
QString a4Quantity(double quantity);

// A tax as the screens and papers name it: its name, then its rate (`rateText`, "7" or "7.00")
// in parentheses, "ITBMS (7%)"; the name alone when it already shows that rate ("ITBMS 7%",
// never "ITBMS 7% (7%)").
QString taxLabel(const QString &name, double rate, const QString &rateText);

// A name as the documents print it (a customer, a product, a sales rep, a tender type): on one
// line, without control or formatting marks, and at most kPrintedNameChars characters, a longer
// one cut with "…". Whatever the server holds, a name takes a bounded part of the paper.
inline constexpr int kPrintedNameChars = 120;
QString printedName(const QString &name);

} // namespace velk::print
