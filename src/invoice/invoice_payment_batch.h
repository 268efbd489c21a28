#pragma once
// The invoice-payment batch: the cached payment configuration, the first-in-first-out
// allocation, the transactional batch with its reply check, and the receipt built from that
// reply.
#include "api/write_outcome.h"
#include "cache/invoice_payment_receipt.h"
#include "invoice/invoice_payment_request.h"
#include "invoice/invoice_values.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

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

QString paymentConfigurationKeyFor(qint64 bankAccountId);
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
void _validateInvoiceContext(qint64 currencyId, const std::vector<InvoiceToSettle> &invoices, qint64 organizationId);
// The payments spread over the invoices first-in-first-out in integer cents.
// Throws InvoicePaymentRejected.
Json buildFifoAllocationLines(qint64 customerId, const std::vector<InvoiceToSettle> &invoices, qint64 organizationId,
                              const std::vector<InvoicePaymentLine> &paymentLines);
Json buildInvoicePaymentPayload(qint64 customerId, qint64 bankAccountId, qint64 currencyId, const QDateTime &date,
                                qint64 organizationId, qint64 paymentDocTypeId, double amount, qint64 tenderTypeId,
                                const QString &tenderTypeCode);
// Payment and trace for every payment line, then the allocation. Throws InvoicePaymentRejected.
std::vector<BatchOperation> buildInvoicePaymentBatch(const InvoicePaymentRequest &request,
                                                     const InvoicePaymentConfiguration &configuration,
                                                     const QDateTime &date);
// The shop's day of the moment, on the shop's clock, as yyyy-MM-dd.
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
// and receipt (absent when neither the reply nor the look-up named the records), and a
// warning when the reply failed its check but the look-up by key found the payment. On
// failure: message, and uncertain when the server could not be asked whether it holds it.
struct InvoicePaymentBatchResult {
    // Booked (replyLost, with the warning as its sentence, when the reply failed its check and
    // the look-up by key found the payment), Refused (why, as its sentence), or Unknown when the
    // server could not be asked whether it holds it, or may still record it.
    WriteResult outcome;
    Json response;
    std::optional<qint64> allocationId;
    std::optional<QString> allocationDocumentNo;
    std::vector<InvoicePaymentReceiptPayment> payments;
    std::optional<InvoicePaymentReceipt> receipt;
};

// Sends the batch under the request's key (made when it has none) and judges the reply. A reply
// other than the transactional batch's own refusal leaves the outcome to the server: the batch
// is looked up by its key before the result is given. Never throws.
QCoro::Task<InvoicePaymentBatchResult> postInvoicePaymentBatch(InvoicePaymentRequest request);
// For a batch whose outcome was left unknown: the look-up by its key alone, nothing is sent.
// Never throws.
QCoro::Task<InvoicePaymentBatchResult> settleInvoicePaymentBatch(InvoicePaymentRequest request);

// Whether a reply says that nothing was recorded: the transactional batch's refusal, a 400 with
// the operations run so far, each passed but the last, which failed (then all was rolled back).
bool batchRolledBack(int status, const Json &reply, int paymentCount);

// What the server holds under a batch's key: its allocation, and the payment records it
// allocates, in the order of the batch's payment lines ({"id"} alone when their numbers could
// not be read).
struct RecordedInvoicePayment {
    Json allocation;
    std::vector<Json> payments;
};
// The invoice payment as a write of the outcome rule, found by its allocation's key.
extern const KeyedWrite kInvoicePaymentWrite;
// None when the server holds no allocation under the key; throws when it cannot be asked.
QCoro::Task<std::optional<RecordedInvoicePayment>> findInvoicePaymentByKey(QString key);

// The first fault of the reply (null for none) for n payment lines; none when it is complete.
std::optional<QString> validateInvoicePaymentBatchResponse(const Json &reply, int paymentCount);
// The most telling message inside a failed element's body.
QString _extractBatchError(const Json &value);
// Throws InvoicePaymentRejected when the reply does not hold 2n + 1 elements.
InvoicePaymentReceipt buildInvoicePaymentReceiptFromBatch(const InvoicePaymentRequest &request, const QDateTime &date,
                                                          const Json &reply);
// The receipt of the request with the server's allocation record and one payment record per
// payment line: the records give the ids and numbers, the request everything else.
InvoicePaymentReceipt receiptFromRecords(const InvoicePaymentRequest &request, const QDateTime &date,
                                          const Json &allocation, const std::vector<Json> &payments);

} // namespace velk
