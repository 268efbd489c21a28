/*
 * Turns raw chart rows into totals per label for one period, and those totals into the texts and
 * figures the cards draw. A row has to pass the checks on label, amount, date and period before it
 * is added to its label's entry; the entries are then sorted. The bar helpers derive scale, axis
 * values and labels from that list, the pie helpers its positive entries and their shares. Nothing
 * is kept between calls, and today's date is passed in.
 */
#include "dashboard/metric_totals.h"

#include "app/request_failure.h"
#include "platform/iso_date.h"
#include "platform/log_categories.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A value in its text form; none when null.
std::optional<QString> valueText(const Json &v)
{
    if (v.is_object() || v.is_array())
        return qstr(dumpJson(v));
    return jsonAsText(v);
}

// A member's value in its text form; none when absent or null.
std::optional<QString> textForm(const Json &row, std::string_view key)
{
    const Json *m = member(row, key);
    return m ? valueText(*m) : std::nullopt;
}

// The date written in an ISO text: the clock reading the server wrote, whatever its zone.
std::optional<QDate> writtenDate(const QString &text)
{
    const auto fields = readIsoDateTime(text);
    if (!fields)
        return std::nullopt;
    // UTC fields are moved back by the written offset to recover the server's own date.
    // "2024-03-05T23:30:00-05:00" is 04:30 on 6 March in UTC; adding -18000 seconds gives 5 March
    // again.
    if (!fields->isUtc)
        return fields->date;
    return QDateTime(fields->date, fields->time, Qt::UTC).addSecs(fields->offsetSeconds).date();
}

// At most three significant digits, without trailing zeros.
QString threeDigits(double v)
{
    // The digits before the point decide how many decimals remain: 1.5 is written "1.50", 12.34
    // "12.3" and 950 "950". Values below 1 count as one digit, which also keeps log10 away from 0.
    const int intDigits = v >= 1 ? int(std::floor(std::log10(v))) + 1 : 1;
    QString s = QString::number(v, 'f', std::max(0, 3 - intDigits));
    // Zeros are cut only behind a point, otherwise 100 would shrink to 1.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

} // namespace

MetricPeriod monthPeriod(QDate today, int offset)
{
    // Counting from the first day carries the year: 15 January 2024 with offset -1 gives 1
    // December 2023.
    return MetricPeriod{QDate(today.year(), today.month(), 1).addMonths(offset), true};
}

MetricPeriod dayPeriod(QDate today, int offset)
{
    return MetricPeriod{today.addDays(offset), false};
}

std::optional<double> metricAmount(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    const std::optional<QString> text = valueText(value);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    bool ok = false;
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok)
        return double(whole);
    const double d = trimmed.toDouble(&ok);
    if (ok && std::isfinite(d))
        return d;
    return std::nullopt;
}

std::optional<QDate> metricRowDate(const QString &column)
{
    const qsizetype blank = column.indexOf(u' ');
    QString withT = column;
    if (blank >= 0)
        withT[blank] = u'T';
    if (auto d = writtenDate(withT))
        return d;
    // Rescues a readable date followed by an unreadable time: "2024-03-05 abc" still counts for 5
    // March.
    if (blank >= 0)
        return writtenDate(column.left(blank));
    return std::nullopt;
}

MetricTotals totalMetricRows(const Json &rows, const MetricPeriod &period)
{
    MetricTotals totals;
    // Holds positions in totals rather than pointers, since push_back may move the entries.
    std::unordered_map<QString, size_t> index;
    // Rows share few date texts: each is read once.
    std::unordered_map<QString, std::optional<QDate>> dates;
    if (!rows.is_array())
        return totals;
    for (const Json &row : rows) {
        if (!row.is_object())
            throw UnreadableReply(QStringLiteral("Una fila de los datos del gráfico no es un objeto."));
        // Trimming serves the blank test alone; labels are grouped exactly as written.
        const std::optional<QString> label = textForm(row, "row");
        const std::optional<QString> column = textForm(row, "column");
        const Json *value = member(row, "value");
        if (!label || label->trimmed().isEmpty() || !column || column->trimmed().isEmpty() || !value || value->is_null())
            continue;
        const std::optional<double> amount = metricAmount(*value);
        if (!amount)
            continue;
        // A date that could not be read is remembered as well, so its text is not parsed again for
        // the next row.
        auto known = dates.find(*column);
        if (known == dates.end())
            known = dates.emplace(*column, metricRowDate(*column)).first;
        const std::optional<QDate> &date = known->second;
        if (!date) {
            qCDebug(lcClosing).noquote() << u"No se pudo parsear fecha column=\""_s + *column
                    + u"\": el texto no es una fecha ISO 8601."_s;
            continue;
        }
        const bool inPeriod = period.wholeMonth
            ? date->year() == period.date.year() && date->month() == period.date.month()
            : *date == period.date;
        if (!inPeriod)
            continue;
        // The current size is the slot a new label will take; for a known label it is ignored. Ana
        // 10, Luis 5, Ana 7 gives slots 0 and 1 and the sums 17 and 5.
        auto [it, fresh] = index.try_emplace(*label, totals.size());
        if (fresh)
            totals.push_back(MetricEntry{*label, 0});
        totals[it->second].amount += *amount;
    }
    std::stable_sort(totals.begin(), totals.end(),
                     [](const MetricEntry &a, const MetricEntry &b) { return a.amount > b.amount; });
    return totals;
}

double metricTotalValue(const MetricTotals &totals)
{
    double sum = 0;
    for (const MetricEntry &e : totals)
        sum += e.amount;
    return sum;
}

QString monthName(int month, bool spanish)
{
    static const char *const es[] = {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio",
                                     "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    static const char *const en[] = {"January", "February", "March", "April", "May", "June", "July",
                                     "August", "September", "October", "November", "December"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromLatin1(spanish ? es[month - 1] : en[month - 1]);
}

QString monthPeriodText(QDate today, int offset, bool spanish, const QString &thisMonthText)
{
    if (offset == 0)
        return thisMonthText;
    const QDate first = monthPeriod(today, offset).date;
    return monthName(first.month(), spanish) + u' ' + QString::number(first.year());
}

QString dayPeriodText(QDate today, int offset, bool spanish, const QString &todayText, const QString &yesterdayText)
{
    if (offset == 0)
        return todayText;
    if (offset == -1)
        return yesterdayText;
    const QDate day = dayPeriod(today, offset).date;
    return QString::number(day.day()) + u" de "_s + monthName(day.month(), spanish);
}

QString compactNumber(double value)
{
    static const char *const units[] = {"", "K", "M", "B", "T"};
    const bool negative = value < 0;
    double scaled = std::fabs(value);
    int unit = 0;
    while (unit < 4 && scaled >= 1000) {
        scaled /= 1000;
        ++unit;
    }
    QString digits = threeDigits(scaled);
    // Rounding can reach 1000 after the loop has stopped: 999950 is scaled to 999.95, which rounds
    // to "1000", so it moves one unit up and reads "1M" instead of "1000K".
    if (digits.toDouble() >= 1000 && unit < 4) {
        scaled /= 1000;
        ++unit;
        digits = threeDigits(scaled);
    }
    return (negative ? u"-"_s : QString()) + digits + QString::fromLatin1(units[unit]);
}

double barScaleTop(const MetricTotals &totals)
{
    if (totals.empty())
        return 100;
    double largest = totals.front().amount;
    for (const MetricEntry &e : totals)
        largest = std::max(largest, e.amount);
    return 1.2 * largest;
}

int bottomLabelStep(int bars)
{
    // From 10 bars on, at most six labels are written: 10 bars give step 2 and five labels, 24
    // bars give step 5 and labels at 0, 5, 10, 15 and 20.
    return bars >= 10 ? bars / 6 + 1 : 1;
}

QStringList bottomAxisLabels(const MetricTotals &totals)
{
    const int step = bottomLabelStep(int(totals.size()));
    QStringList out;
    // Left-out labels stay in the list as empty texts, so that position i still belongs to bar i.
    for (size_t i = 0; i < totals.size(); ++i)
        out << (int(i) % step == 0 ? totals[i].label : QString());
    return out;
}

QStringList categoryAxisLabels(const QStringList &labels)
{
    QStringList out;
    for (qsizetype i = 0; i < labels.size(); ++i)
        out << (labels[i].isEmpty() ? QString(i + 1, QChar(0x200B)) : labels[i].toHtmlEscaped());
    return out;
}

std::vector<double> leftAxisValues(double top)
{
    std::vector<double> out;
    const double step = top / 5;
    // A top of 0 or below, as when no amount is positive, gives no axis values; written this way
    // the test also catches NaN. A top of 120 gives 24, 48, 72 and 96.
    if (!(step > 0))
        return out;
    for (int k = 1; k < 5; ++k)
        out.push_back(step * k);
    return out;
}

MetricTotals pieRows(const MetricTotals &totals)
{
    MetricTotals out;
    for (const MetricEntry &e : totals)
        if (e.amount > 0)
            out.push_back(e);
    return out;
}

double pieShare(double amount, double total)
{
    // The test also prevents a division by zero.
    return total > 0 ? amount / total * 100 : 0;
}

QString pieSectionTitle(double share, double progress)
{
    // Both limits are exclusive, and the share is compared before rounding: 4.4 is titled "4%",
    // exactly 4 gets no title.
    if (share > 4 && progress > 0.6)
        return QString::number(std::llround(share)) + u'%';
    return QString();
}

bool passwordEqualsUserName(const QString &userName, const QString &password)
{
    const QString user = userName.trimmed();
    // Without the first test, two blank fields would count as equal. The comparison is
    // case-sensitive.
    return !user.isEmpty() && user == password.trimmed();
}

} // namespace velk
