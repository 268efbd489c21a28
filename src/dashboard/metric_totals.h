#pragma once
// The dashboard's rules apart from any screen: reading and totalling the chart rows of one
// period, the period texts, the axis and pie figures, the document types offered for a first
// order and the weak-password check.
#include "platform/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

struct MetricEntry {
    QString label;
    double amount = 0;
    bool operator==(const MetricEntry &) const = default;
};

// The totals per label of one period, largest first; equal amounts keep the order in which
// their labels first appeared. Empty: nothing to show (also the result of every failure).
using MetricTotals = std::vector<MetricEntry>;

// Fetches the totals of the period at `offset` (months or days from the current one).
using MetricLoader = std::function<QCoro::Task<MetricTotals>(int offset)>;

// The period a chart call totals: a whole month (its first day) or one day.
struct MetricPeriod {
    QDate date;
    bool wholeMonth = false;
};

// The month at `offset` from the month of `today` (carried into the year).
MetricPeriod monthPeriod(QDate today, int offset);
// The day at `offset` calendar days from `today`.
MetricPeriod dayPeriod(QDate today, int offset);

// A row's amount: a JSON number as it is; otherwise its text, trimmed, read as an integer and
// else as a decimal number with "."; none when neither reading works (or it is not finite).
std::optional<double> metricAmount(const Json &value);

// The calendar date of a row's "column": the text with its first blank turned into "T" read as
// an ISO date or date-time, else the part before its first blank. The date is the one written:
// "2024-03-05T23:30:00-05:00" is 5 March, as the server's clock read then.
std::optional<QDate> metricRowDate(const QString &column);

// Totals the rows that fall into `period`. Rows with a blank label or date, no amount or an
// unreadable amount are skipped; an unreadable date is skipped with a line on the debug output.
// A row that is not an object throws std::runtime_error (a Spanish sentence).
MetricTotals totalMetricRows(const Json &rows, const MetricPeriod &period);

// The sum of every amount (negative ones included).
double metricTotalValue(const MetricTotals &totals);

// --- period texts ---
// "Enero" .. "Diciembre" when `spanish`, else "January" .. "December".
QString monthName(int month, bool spanish);
// Offset 0: `thisMonthText`; otherwise the month name, a blank and the year ("Marzo 2024").
QString monthPeriodText(QDate today, int offset, bool spanish, const QString &thisMonthText);
// Offset 0: `todayText`, -1: `yesterdayText`; otherwise the day, " de " and the month name
// ("5 de Marzo", "5 de March").
QString dayPeriodText(QDate today, int offset, bool spanish, const QString &todayText, const QString &yesterdayText);

// --- bar chart ---
// The compact number form of the axis: 950, 1.5K, 12K, 3.4M (three significant digits at most).
QString compactNumber(double value);
// The top of the bar scale: 1.2 x the largest amount; 100 without totals.
double barScaleTop(const MetricTotals &totals);
// Every k-th bottom label is written: 1 below 10 bars, else (bars / 6) + 1.
int bottomLabelStep(int bars);
// The bottom labels, blank where the step leaves them out.
QStringList bottomAxisLabels(const MetricTotals &totals);
// The bottom labels as the chart's category axis takes them. The chart reads every label as
// rich text, so a name is escaped and drawn as written ("<b>Ana</b>" shows its brackets); a
// blank label becomes zero-width spaces, one more for each, as the axis needs distinct labels.
QStringList categoryAxisLabels(const QStringList &labels);
// The left axis values between 0 and the top (neither included), one every top / 5.
std::vector<double> leftAxisValues(double top);

// --- pie chart ---
// The entries above 0, in order.
MetricTotals pieRows(const MetricTotals &totals);
// A row's share of `total` in percent; 0 when the total is not above 0.
double pieShare(double amount, double total);
// A section's title: the share rounded and "%" when above 4 % and the sweep is past 0.6.
QString pieSectionTitle(double share, double progress);


// The sign-in password equals the user name (both trimmed) and is not empty.
bool passwordEqualsUserName(const QString &userName, const QString &password);

} // namespace velk
