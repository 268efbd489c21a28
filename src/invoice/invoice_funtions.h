#pragma once
// The invoice-payment engine: lenient readers of server values, money helpers, the customer's
// open invoices, the cached payment configuration, the first-in-first-out allocation, the
// transactional batch with its reply check, and the receipt built from that reply.
#include "app/request_failure.h"
#include "invoice/invoice_payment_receipt.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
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
// An integer as is, another number truncated toward zero, a text parsed as an integer.
std::optional<qint64> _asInt(const Json &value);
// A reference object stands for its "id"; then `_asInt`.
std::optional<qint64> _lookupInt(const Json &value);
// A number, or a text parsed as a decimal number; 0 otherwise.
double _asDouble(const Json &value);
// The value's text form trimmed; none when null or blank.
std::optional<QString> _optionalText(const Json &value);

// --- money ---
// Cents rounding of invoice payment (the same rule as order entry's).
double _roundMoney(double x);
// Integer cents of an allocation: `_asDouble`(value) × 100 + 1e-7, halves away from zero.
qint64 _moneyToCents(const Json &value);
// True when both amounts round to the same cents.
bool invoicePaymentAmountsMatch(double a, double b);
// What one payment field still has to cover of the allocated total, in [0, total].
double calculateRemainingInvoicePayment(const std::vector<double> &otherAmounts, double allocatedTotal);
// The user id when the list of sales representatives ({"id", "name"} maps) names it.
std::optional<qint64> selectDefaultSalesRepId(const Json &salesReps, std::optional<qint64> userId);

// --- open invoices ---
// A completed customer invoice with its open debt: {"id", "clientId", "organizationId",
// "currencyId", "documentNo", "description", "grandTotal", "totalPaid", "outstandingDebt",
// "paymentProgress", "lines"}; the payment screen adds "amountToPay".
using CustomerInvoiceRecord = Json;
// {"id", "productId", "productName", "quantity", "price"}
using CustomerInvoiceLine = Json;

// A product reference's identifier ("1001_Agua_Mineral") as a name ("Agua Mineral").
QString _cleanIdentifier(const Json &value);
CustomerInvoiceRecord normalizeCompletedCustomerInvoice(const Json &row);
// The objects among the rows, normalised, those with a debt above 0, in order.
std::vector<CustomerInvoiceRecord> normalizeOutstandingCustomerInvoices(const Json &rows);
// The customer's completed sales invoices with an open debt, read page by page; credit
// memos are left out. Throws InvoicePaymentFailure after logging it.
QCoro::Task<std::vector<CustomerInvoiceRecord>> fetchCompletedCustomerInvoices(qint64 customerId);

// --- configuration ---
struct InvoicePaymentConfiguration {
    qint64 paymentDocTypeId = 0;    // the sales receipt type ("ARR")
    qint64 allocationDocTypeId = 0; // the allocation type ("CMA")
    qint64 currencyId = 0;          // the currency of the terminal's bank account
    bool operator==(const InvoicePaymentConfiguration &) const = default;
};

// The process-wide cache: one entry per session token, client, organisation and bank account.
// The key's first part is a digest of the Authorization value, never the value itself.
inline std::optional<QString> _paymentConfigurationKey;
inline std::optional<InvoicePaymentConfiguration> _paymentConfiguration;

QString _paymentConfigurationKeyFor(qint64 bankAccountId);
// Throws InvoicePaymentFailure; a failure leaves the cache as it was.
QCoro::Task<InvoicePaymentConfiguration> resolveInvoicePaymentConfiguration(qint64 bankAccountId);
// The id of the only C_DocType the filter selects; throws InvoicePaymentFailure.
QCoro::Task<qint64> _fetchUniqueDocTypeId(QString filter);

// --- the batch ---
// One operation of the batch request.
struct BatchOperation {
    QString method = QStringLiteral("POST");
    QString path;
    QString responseAlias;
    Json body = Json::object();
    // {"method", "path", "responseAlias", "body"} in that order.
    Json toJson() const;
};

// Throws InvoicePaymentRejected when an invoice is of another organisation or currency.
void _validateInvoiceContext(qint64 currencyId, const std::vector<Json> &invoices, qint64 organizationId);
// The payments spread over the invoices first-in-first-out in integer cents.
// Throws InvoicePaymentRejected.
Json buildFifoAllocationLines(qint64 customerId, const std::vector<Json> &invoices, qint64 organizationId,
                              const Json &paymentLines);
Json buildInvoicePaymentPayload(qint64 customerId, qint64 bankAccountId, qint64 currencyId, const QDateTime &date,
                                qint64 organizationId, qint64 paymentDocTypeId, double amount, qint64 tenderTypeId,
                                const QString &tenderTypeCode);
// Payment and trace for every payment line, then the allocation. Throws InvoicePaymentRejected.
std::vector<BatchOperation> buildInvoicePaymentBatch(qint64 customerId, qint64 bankAccountId,
                                                     const InvoicePaymentConfiguration &configuration,
                                                     const QDateTime &date, const std::vector<Json> &invoices,
                                                     qint64 organizationId, const Json &paymentLines,
                                                     std::optional<qint64> terminalId, qint64 salesRepId);
// The local calendar date as yyyy-MM-dd.
QString _formatDate(const QDateTime &date);

// --- posting and the reply ---
// One element of the batch reply: the status read as an integer (an integer, a double such as
// 201.0, or a numeric text) and the created record or the server's error body.
struct BatchOperationResult {
    std::optional<qint64> statusCode;
    Json body;
    static BatchOperationResult fromJson(const Json &element);
};

// What a posting gave. On success: response, allocationId, allocationDocumentNo, payments
// and receipt (absent when the server recorded the payment but its reply named no ids), and
// a warning when the reply failed its check but the re-read invoices show the payment. On
// failure: message, and uncertain when the payment may have been recorded all the same.
struct InvoicePaymentBatchResult {
    bool success = false;
    Json response;
    std::optional<qint64> allocationId;
    std::optional<QString> allocationDocumentNo;
    std::vector<InvoicePaymentReceiptPayment> payments;
    std::optional<InvoicePaymentReceipt> receipt;
    QString message;
    std::optional<QString> warning;
    bool uncertain = false;
};

// Never throws.
QCoro::Task<InvoicePaymentBatchResult> postInvoicePaymentBatch(
    QString customerAddress, qint64 customerId, QString customerName, QString customerTaxId, qint64 bankAccountId,
    std::vector<Json> invoices, qint64 organizationId, Json paymentLines, std::optional<qint64> terminalId,
    qint64 salesRepId, QString salesRepName);

// The first fault of the reply (null for none) for n payment lines; none when it is complete.
std::optional<QString> validateInvoicePaymentBatchResponse(const Json &reply, int paymentCount);
// The most telling message inside a failed element's body.
QString _extractBatchError(const Json &value);
// Throws InvoicePaymentRejected when the reply does not hold 2n + 1 elements.
InvoicePaymentReceipt buildInvoicePaymentReceiptFromBatch(const QString &customerAddress, qint64 customerId,
                                                          const QString &customerName, const QString &customerTaxId,
                                                          const QDateTime &date, const Json &reply,
                                                          const std::vector<Json> &invoices, const Json &paymentLines,
                                                          std::optional<qint64> terminalId, qint64 salesRepId,
                                                          const QString &salesRepName);

} // namespace velk
