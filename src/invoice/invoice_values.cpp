/*
 * Reads loosely typed server values into integers, amounts and text, and does the cents arithmetic
 * on them. The readers share valueTextForm for anything that is not already a number, so 12 and "
 * 12 " read alike. They differ in how failure shows: _asDouble falls back to 0, while _asInt and
 * _readAmount return none so that the caller can tell.
 */
#include "invoice/invoice_values.h"
#include "invoice/invoice_requests.h"

#include "api/column_limits.h"
#include "order/money.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk {

// ---------------------------------------------------------------- readers

QString valueTextForm(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return qstr(value.get<std::string>());
    if (value.is_number() || value.is_boolean())
        return jsonAsText(value).value_or(QString());
    return qstr(value.dump());
}

std::optional<qint64> _asInt(const Json &value)
{
    if (value.is_number_integer()) {
        // Beyond the qint64 maximum the conversion below would wrap to a negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // The bound lies just under 2^63 (about 9.22e18), which keeps the cast below defined;
        // -12.9 has become -12 by here.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const qint64 n = valueTextForm(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

double _asDouble(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0;
    bool ok = false;
    const double d = valueTextForm(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

std::optional<double> _readAmount(const Json &value)
{
    if (value.is_null())
        return 0.0;
    double d = 0;
    if (value.is_number()) {
        d = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        d = valueTextForm(value).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d) || std::fabs(d) > columns::kMaxAmount)
        return std::nullopt;
    return d;
}

std::optional<QString> _optionalText(const Json &value)
{
    const QString t = valueTextForm(value).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// ---------------------------------------------------------------- money

double _roundMoney(double x)
{
    return money::r2(x);
}

qint64 _moneyToCents(const Json &value)
{
    return money::cents(_asDouble(value));
}

bool invoicePaymentAmountsMatch(double a, double b)
{
    // Rounded amounts are equal or about 0.01 apart, so 0.001 absorbs only binary error: 10.004
    // matches 10.00, 10.01 does not.
    return std::fabs(_roundMoney(a) - _roundMoney(b)) < 0.001;
}

double calculateRemainingInvoicePayment(const std::vector<double> &otherAmounts, double allocatedTotal)
{
    // A negative total becomes 0, since std::clamp below needs its lower bound not to exceed its
    // upper one.
    const double total = std::max(allocatedTotal, 0.0);
    double others = 0;
    for (double a : otherAmounts)
        others += a;
    // With a total of 100, others of 30 and 50 leave 20, and others of 130 leave 0.
    return _roundMoney(std::clamp(total - others, 0.0, total));
}

std::optional<qint64> selectDefaultSalesRepId(const Json &salesReps, std::optional<qint64> userId)
{
    if (!userId || !salesReps.is_array())
        return std::nullopt;
    for (const Json &rep : salesReps)
        if (rep.is_object() && jsonRefId(rep, "id") == userId)
            return userId;
    return std::nullopt;
}

} // namespace velk
