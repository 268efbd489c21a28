#pragma once
// What every invoice-payment operation shares: its two failures, lenient readers of server
// values and the money helpers.
#include "app/request_failure.h"
#include "platform/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk {

// An input the invoice-payment rules refuse (no invoice, amounts that do not match, ...).
// what() is the Spanish message alone.
class InvoicePaymentRejected : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
    QString message() const { return sentence(); }
};

// Any other failure of an invoice-payment operation: a lookup the server refused, a transport
// failure, a reply that is not JSON. what() is the message alone.
class InvoicePaymentFailure : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
    QString message() const { return sentence(); }
};

// --- readers of server values ---
// A count or a status code: an integer as is, another number truncated toward zero, a text
// parsed as an integer. Ids are read by `jsonRefId` (platform/json.h).
std::optional<qint64> _asInt(const Json &value);
// A number, or a text parsed as a decimal number; 0 otherwise.
double _asDouble(const Json &value);
// An amount the server sent: a number or a numeric text no larger than columns::kMaxAmount;
// absent (null) is 0, as the server leaves an empty column out. None for anything else: an
// amount that cannot be read is never taken as 0.
std::optional<double> _readAmount(const Json &value);
// The value's text form trimmed; none when null or blank.
std::optional<QString> _optionalText(const Json &value);

// --- money ---
// Cents rounding of invoice payment: the program's one (`money::r2`).
double _roundMoney(double x);
// Integer cents of an allocation: `_asDouble`(value) counted by `money::cents`.
qint64 _moneyToCents(const Json &value);
// True when both amounts round to the same cents.
bool invoicePaymentAmountsMatch(double a, double b);
// What one payment field still has to cover of the allocated total, in [0, total].
double calculateRemainingInvoicePayment(const std::vector<double> &otherAmounts, double allocatedTotal);
// The user id when the list of sales representatives ({"id", "name"} maps) names it.
std::optional<qint64> selectDefaultSalesRepId(const Json &salesReps, std::optional<qint64> userId);

} // namespace velk
