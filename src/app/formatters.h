#pragma once
// Money amounts and date-times as every screen and printed document shows them: "#,##0.00"
// and "dd/MM/yyyy hh:mm a", both with the en_US symbols in either UI language.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <qqmlintegration.h>

#include <concepts>
#include <optional>

namespace velk {

// "," grouping, "." and exactly two decimals. A negative value keeps its "-" even when it
// rounds to zero (-0.004 and -0.0 give "-0.00"); the cents are those the program counts
// (money::roundToCents, platform/cents.h), so 1.005 gives "1.01" as `money::r2` gives 1.01.
QString formatAmount(double value);
QString formatAmount(std::optional<double> value); // none counts as 0
QString formatAmountOfInteger(bool negative, quint64 magnitude);
template<std::integral T>
QString formatAmount(T value)
{
    if constexpr (std::is_signed_v<T>) {
        const bool negative = value < 0;
        // Through unsigned arithmetic: the magnitude of the smallest value fits.
        const quint64 magnitude = negative ? quint64(0) - quint64(qint64(value)) : quint64(value);
        return formatAmountOfInteger(negative, magnitude);
    } else {
        return formatAmountOfInteger(false, quint64(value));
    }
}
// Numbers of either kind; anything else (null, undefined, an invalid QVariant) counts as 0.
QString formatAmount(const QVariant &value);
// The same without digit grouping ("1234.50", "-5.00"): the text of a money field and of the
// documents that print amounts so.
QString formatAmountUngrouped(double value);

// Whether the text holds a character that shows: something besides blanks, line breaks and
// invisible marks (zero-width spaces, joiners, direction marks). A required name is refused
// without one.
bool hasVisibleText(const QString &text);

// The sentence of a typed text longer than the server's column it goes to ("It takes at most
// {max} characters; it has {count}."), "" when it fits: the server would cut it without a word.
QString lengthProblem(const QString &text, int max);

// Money as every screen shows it: "$" and formatAmount, with the minus sign of a negative
// amount before the currency sign ("$2.10", "-$6.88"); an amount that shows as 0.00 has no sign.
QString formatMoney(double value);
QString formatMoney(const QVariant &value); // as formatAmount reads a QVariant
// The same without digit grouping ("$1234.50", "-$5.00"), for the screens that show amounts so.
QString formatMoneyUngrouped(double value);

// One rule for every time on screen and on paper, in one format ("dd/MM/yyyy hh:mm a"): every
// instant shows on the shop's clock (api/shop_clock.h), whoever wrote it. A text with "Z" or an
// offset is converted to it ("09:07-05:00", "14:07Z" and "23:07+09:00" all show 09:07 AM in a
// shop at UTC-5, on a terminal in any zone); a text without a zone is a reading of the shop's
// clock and shows its own digits. Lists that mix records sort by the instant, never by these
// texts.

// "---" for an empty text; the text itself when it is not an ISO date-time.
QString formatIdempiereDateUI(const QString &text);
// The same rule; the name the held tickets and the receipts' cards use.
QString formatDateUI(const QString &text);
// A moment, whatever clock it carries (an offset, UTC, the terminal's zone), on the shop's
// clock; "---" when it is not valid.
QString formatDateTimeUI(const QDateTime &moment);
// Dates of the cash closings on screen and on the closing reports: the same rule, with the
// seconds ("dd/MM/yyyy hh:mm:ss a"), as two closings can fall in one minute.
QString formatCloseCashDateUI(const QString &text);

// A number as its plain text, the way a double prints: 12 gives "12.0", 12.5 "12.5"; a
// numeric text is read first; anything else gives "".
QString formatPlainNumber(const QVariant &value);
// A number in its plain decimal text: a whole number keeps one decimal ("7.0"), any other
// the shortest text that reads back to it ("0.07").
QString plainNumberText(double value);

// The formatters for QML (singleton `Formatters`).
class Formatters : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Formatters(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString formatAmount(const QVariant &value) const { return velk::formatAmount(value); }
    Q_INVOKABLE QString formatMoney(const QVariant &value) const { return velk::formatMoney(value); }
    Q_INVOKABLE QString formatMoneyUngrouped(double value) const { return velk::formatMoneyUngrouped(value); }
    Q_INVOKABLE QString formatDateUI(const QString &text) const { return velk::formatDateUI(text); }
    Q_INVOKABLE QString formatPlainNumber(const QVariant &value) const { return velk::formatPlainNumber(value); }
    Q_INVOKABLE QString formatIdempiereDateUI(const QString &text) const
    {
        return velk::formatIdempiereDateUI(text);
    }
};

} // namespace velk
