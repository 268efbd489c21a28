/*
 * Books a customer's payment of invoices as one batch request and settles whether the server
 * recorded it. The document types and currency are resolved first, then the invoices are checked,
 * the payments are spread over them and the operations are built and posted. Positions are a
 * contract shared by the builder, the reply check and the receipt: for n payment lines, payment k
 * (from 0) is element 2k, its trace 2k + 1 and the allocation 2n. The allocation carries the
 * request's key, so when a reply settles nothing the server is asked for that key, and the result
 * is booked, refused or unknown.
 */
#include "invoice/invoice_payment_batch.h"
#include "invoice/invoice_values.h"
#include "invoice/invoice_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "cache/history_search_criteria.h"
#include "order/money.h"
#include "platform/http.h"
#include "platform/iso_date.h"

#include <QCryptographicHash>
#include <QUuid>

#include <map>

namespace velk {

namespace {

// Stands in for the id of a payment that does not exist yet: tender type 7 gives
// "@payment_7$.id@". The name after the @ must stay equal to the responseAlias that
// buildInvoicePaymentBatch() gives the payment, or the trace and the allocation lines refer to
// nothing.
std::string paymentReference(qint64 tenderTypeId)
{
    return "@payment_" + std::to_string(tenderTypeId) + "$.id@";
}

const QString kPostTag = QStringLiteral("postInvoicePaymentBatch");

} // namespace

// ---------------------------------------------------------------- configuration

QString paymentConfigurationKeyFor(qint64 bankAccountId)
{
    // A digest of the Authorization value: a new session token gives a new key, and the key
    // never carries the token itself.
    const QByteArray digest = QCryptographicHash::hash(Token::auth.value_or(QString()).toUtf8(), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    // A missing id is written as "null", so it cannot share a key with a number. Client 11, no
    // organisation and account 5 give the digest followed by ":11:null:5".
    const auto part = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    return QString::fromLatin1(digest) + QLatin1Char(':') + part(Token::clientId) + QLatin1Char(':')
        + part(Token::organizationId) + QLatin1Char(':') + QString::number(bankAccountId);
}

QCoro::Task<qint64> _fetchUniqueDocTypeId(QString filter)
{
    http::Query query;
    query.emplace_back(QStringLiteral("$filter"), filter);
    query.emplace_back(QStringLiteral("$select"), QStringLiteral("Name,DocBaseType,IsSOTrx"));
    const http::Response res = co_await invoiceRequest("GET", EndPoints::cDocType(), std::move(query));
    if (res.status != 200)
        throw InvoicePaymentFailure(QStringLiteral("No se pudo resolver el tipo de documento (%1).").arg(res.status));
    const Json body = invoiceReplyJson(res);
    const Json &records = memberOrNull(body, "records");
    // A reply without a records array counts as 0, so both no match and several matches are
    // refused instead of picking a type. Past this check, records[0] exists.
    const size_t count = records.is_array() ? records.size() : 0;
    if (count != 1)
        throw InvoicePaymentFailure(QStringLiteral("Se esperaba un único tipo de documento para \"%1\" y se encontraron %2.")
                                        .arg(filter)
                                        .arg(count));
    const std::optional<qint64> id = records[0].is_object() ? jsonRefId(memberOrNull(records[0], "id")) : std::nullopt;
    if (!id)
        throw InvoicePaymentFailure(QStringLiteral("El tipo de documento encontrado no tiene un ID válido."));
    co_return *id;
}

QCoro::Task<InvoicePaymentConfiguration> resolveInvoicePaymentConfiguration(qint64 bankAccountId)
{
    // Awaited before the key is built, because the key holds a digest of the session token in
    // force after this call.
    co_await usuarioAuth();
    const QString key = paymentConfigurationKeyFor(bankAccountId);
    // Both must match: the cache holds a single entry, and one for another session or bank account
    // is replaced further down.
    if (_paymentConfigurationKey == key && _paymentConfiguration)
        co_return *_paymentConfiguration;
    InvoicePaymentConfiguration configuration;
    configuration.paymentDocTypeId = co_await _fetchUniqueDocTypeId(QStringLiteral("DocBaseType eq 'ARR' and IsSOTrx eq true"));
    configuration.allocationDocTypeId = co_await _fetchUniqueDocTypeId(QStringLiteral("DocBaseType eq 'CMA'"));
    const http::Response res =
        co_await invoiceRequest("GET", EndPoints::cBankAccount() + QLatin1Char('/') + QString::number(bankAccountId), http::Query());
    if (res.status != 200)
        throw InvoicePaymentFailure(QStringLiteral("No se pudo consultar la moneda de la cuenta bancaria (%1).").arg(res.status));
    const std::optional<qint64> currency = jsonRefId(memberOrNull(invoiceReplyJson(res), "C_Currency_ID"));
    if (!currency)
        throw InvoicePaymentFailure(QStringLiteral("La cuenta bancaria no tiene una moneda configurada."));
    configuration.currencyId = *currency;
    // Stored only after all three lookups succeeded, and with no wait between the two assignments,
    // so the key and the configuration belong together.
    _paymentConfigurationKey = key;
    _paymentConfiguration = configuration;
    co_return configuration;
}

// ---------------------------------------------------------------- checks and distribution

void _validateInvoiceContext(qint64 currencyId, const std::vector<InvoiceToSettle> &invoices, qint64 organizationId)
{
    if (invoices.empty())
        throw InvoicePaymentRejected(QStringLiteral("Debe seleccionar al menos una factura."));
    for (const InvoiceToSettle &invoice : invoices) {
        // An invoice without an organisation is refused like one of another organisation; the
        // currency check below treats a missing value the same way.
        if (!invoice.organizationId || *invoice.organizationId != organizationId)
            throw InvoicePaymentRejected(QStringLiteral("Todas las facturas deben pertenecer a la organización activa."));
        if (!invoice.currencyId || *invoice.currencyId != currencyId)
            throw InvoicePaymentRejected(QStringLiteral("Todas las facturas deben usar la moneda de la cuenta bancaria del POS."));
    }
}

Json buildFifoAllocationLines(qint64 customerId, const std::vector<InvoiceToSettle> &invoices, qint64 organizationId,
                              const std::vector<InvoicePaymentLine> &paymentLines)
{
    // Payments and debts are both reduced to an id and whole cents, so that the totals compare
    // exactly and the subtraction in the loop reaches exactly 0.
    struct Entry {
        qint64 id;
        qint64 cents;
    };
    std::vector<Entry> payments;
    for (const InvoicePaymentLine &line : paymentLines) {
        if (line.id < 1)
            throw InvoicePaymentRejected(QStringLiteral("Un método de pago no tiene un ID válido."));
        const qint64 cents = line.cents();
        if (cents <= 0)
            throw InvoicePaymentRejected(QStringLiteral("Los montos de pago deben ser mayores que cero."));
        payments.push_back({line.id, cents});
    }
    std::vector<Entry> debts;
    for (const InvoiceToSettle &invoice : invoices) {
        if (!invoice.id || *invoice.id < 1)
            throw InvoicePaymentRejected(QStringLiteral("Una factura no tiene un ID válido."));
        const qint64 toPay = money::cents(invoice.amountToPay);
        const qint64 debt = money::cents(invoice.outstandingDebt);
        // A part payment is allowed: 30.00 on a debt of 50.00 passes. Zero, a negative amount and
        // anything above the debt are refused.
        if (!(toPay > 0 && debt >= toPay))
            throw InvoicePaymentRejected(QStringLiteral("El monto asignado excede el saldo de una factura."));
        debts.push_back({*invoice.id, toPay});
    }
    qint64 paid = 0, owed = 0;
    for (const Entry &p : payments)
        paid += p.cents;
    for (const Entry &d : debts)
        owed += d.cents;
    // The totals must be equal to the cent. The loop below stops as soon as either list runs out,
    // so a difference would silently leave a payment or a debt partly unallocated.
    if (paid != owed)
        throw InvoicePaymentRejected(QStringLiteral("Los métodos de pago deben coincidir con el monto asignado a facturas."));

    Json lines = Json::array();
    size_t p = 0, d = 0;
    // Both lists are walked together in their given order. Payments of 70.00 and 50.00 on debts of
    // 100.00 and 20.00 give three lines: 70.00 of the first payment on the first invoice, 30.00 of
    // the second payment on the first invoice, then 20.00 of the second payment on the second
    // invoice.
    while (p < payments.size() && d < debts.size()) {
        // Every entry still in play is above 0, so m is too, and each pass uses up at least one
        // entry. The loop therefore ends, with at most payments + debts - 1 lines.
        const qint64 m = std::min(payments[p].cents, debts[d].cents);
        Json line = Json::object();
        line["AD_Org_ID"] = organizationId;
        line["C_Payment_ID"] = paymentReference(payments[p].id);
        line["C_Invoice_ID"] = debts[d].id;
        line["C_BPartner_ID"] = customerId;
        line["Amount"] = double(m) / 100.0;
        line["DiscountAmt"] = 0;
        line["WriteOffAmt"] = 0;
        line["OverUnderAmt"] = 0;
        lines.push_back(std::move(line));
        payments[p].cents -= m;
        debts[d].cents -= m;
        // Both indexes may move in the same pass: a payment of 50.00 on a debt of 50.00 gives one
        // line and finishes both.
        if (payments[p].cents == 0)
            ++p;
        if (debts[d].cents == 0)
            ++d;
    }
    return lines;
}

// ---------------------------------------------------------------- the batch

Json BatchOperation::toJson() const
{
    Json out = Json::object();
    out["method"] = ustr(method);
    out["path"] = ustr(path);
    out["responseAlias"] = ustr(responseAlias);
    out["body"] = body;
    return out;
}

QString _formatDate(const QDateTime &date)
{
    // The calendar day is taken after the conversion to the shop's clock, since close to midnight
    // the same moment can fall on another date elsewhere.
    return onShopClock(date).date().toString(QStringLiteral("yyyy-MM-dd"));
}

Json buildInvoicePaymentPayload(qint64 customerId, qint64 bankAccountId, qint64 currencyId, const QDateTime &date,
                                qint64 organizationId, qint64 paymentDocTypeId, double amount, qint64 tenderTypeId,
                                const QString &tenderTypeCode)
{
    const std::string day = ustr(_formatDate(date));
    Json body = Json::object();
    body["AD_Org_ID"] = organizationId;
    body["C_BankAccount_ID"] = bankAccountId;
    body["TenderType"] = Json{{"id", ustr(tenderTypeCode)}};
    body["C_Currency_ID"] = currencyId;
    body["C_POSTenderType_ID"] = tenderTypeId;
    body["C_DocType_ID"] = paymentDocTypeId;
    // Rounded to cents like the allocation amounts, so that the payment and the lines that spend
    // it agree.
    body["PayAmt"] = _roundMoney(amount);
    body["C_BPartner_ID"] = customerId;
    body["DateTrx"] = day;
    body["DateAcct"] = day;
    // Asks for the document to be completed within the same operation;
    // validateInvoicePaymentBatchResponse() then requires the reply to report the status CO.
    body["doc-action"] = "CO";
    return body;
}

std::vector<BatchOperation> buildInvoicePaymentBatch(const InvoicePaymentRequest &request,
                                                     const InvoicePaymentConfiguration &configuration,
                                                     const QDateTime &date)
{
    // Every check of the distribution runs before any operation exists.
    Json allocationLines =
        buildFifoAllocationLines(request.customerId, request.invoices, request.organizationId, request.paymentLines);
    // Two payment lines give five operations: payment, trace, payment, trace, allocation.
    // elementLabel(), the reply check and the receipt find the elements by these positions, so an
    // operation added or moved here must be followed there.
    std::vector<BatchOperation> operations;
    for (const InvoicePaymentLine &line : request.paymentLines) {
        // Thrown while the list is still being built, so a method without a code stops the whole
        // batch before anything is sent.
        if (line.tenderTypeCode.isEmpty())
            throw InvoicePaymentRejected(QStringLiteral("Un método de pago no tiene TenderType configurado."));
        operations.push_back({QStringLiteral("POST"), QStringLiteral("v1/windows/payment-and-receipt"),
                              QStringLiteral("payment_%1").arg(line.id),
                              buildInvoicePaymentPayload(request.customerId, request.bankAccountId, configuration.currencyId,
                                                         date, request.organizationId, configuration.paymentDocTypeId,
                                                         line.amount, line.id, line.tenderTypeCode)});
        Json trace = Json::object();
        trace["AD_Org_ID"] = request.organizationId;
        // Refers to the payment queued just before, which is why the payment comes first in each
        // pair.
        trace["C_Payment_ID"] = paymentReference(line.id);
        trace["SalesRep_ID"] = request.salesRepId;
        // Without a terminal the field is left out instead of being sent as null.
        if (request.terminalId)
            trace["C_POS_ID"] = *request.terminalId;
        operations.push_back({QStringLiteral("POST"), QStringLiteral("v1/models/QVT_POSPaymentTrace"),
                              QStringLiteral("payment_trace_%1").arg(line.id), std::move(trace)});
    }
    const std::string day = ustr(_formatDate(date));
    Json allocation = Json::object();
    allocation["AD_Org_ID"] = request.organizationId;
    allocation["C_DocType_ID"] = configuration.allocationDocTypeId;
    allocation["C_Currency_ID"] = configuration.currencyId;
    allocation["DateTrx"] = day;
    allocation["DateAcct"] = day;
    allocation["IsManual"] = true;
    allocation["ApprovalAmt"] = 0;
    // findInvoicePaymentByKey() filters on this column, so the key sent here is what lets a
    // payment be found again after a lost reply. postInvoicePaymentBatch() fills in an empty key
    // before it builds the batch.
    if (!request.key.isEmpty())
        allocation["C_AllocationHdr_UU"] = ustr(request.key);
    allocation["C_AllocationLine"] = std::move(allocationLines);
    allocation["doc-action"] = "CO";
    // The allocation goes last because its lines refer to the payments by alias.
    operations.push_back({QStringLiteral("POST"), QStringLiteral("v1/models/C_AllocationHdr"), QStringLiteral("allocation"),
                          std::move(allocation)});
    return operations;
}

// ---------------------------------------------------------------- the reply

BatchOperationResult BatchOperationResult::fromJson(const Json &element)
{
    // A status that is missing or unreadable gives none, which both the reply check and
    // batchRolledBack() count as not passed.
    return {_asInt(memberOrNull(element, "statusCode")), memberOrNull(element, "body")};
}

QString _extractBatchError(const Json &value)
{
    if (!value.is_object())
        return valueTextForm(value).trimmed();
    // The first text that is not blank wins: a body with the title "Error" and the detail "Periodo
    // cerrado" gives "Periodo cerrado".
    for (const char *key : {"detail", "summary", "title", "message"}) {
        const QString text = valueTextForm(memberOrNull(value, key)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    // An object with none of these texts is returned whole as JSON, so that the log and the
    // message still show what the server said.
    return qstr(dumpJson(value));
}

namespace {

QString elementLabel(size_t index, int paymentCount)
{
    // Tested first because 2n is even and would otherwise read as one payment more. For two
    // payments, index 2 is payment 2, index 3 is the trace of payment 2 and index 4 is the
    // allocation.
    if (index == size_t(2 * paymentCount))
        return QStringLiteral("la asignación");
    if (index % 2 == 1)
        return QStringLiteral("la traza del pago %1").arg(index / 2 + 1);
    return QStringLiteral("el pago %1").arg(index / 2 + 1);
}

} // namespace

std::optional<QString> validateInvoicePaymentBatchResponse(const Json &reply, int paymentCount)
{
    if (!reply.is_array() || reply.empty())
        return QStringLiteral("El servidor no devolvió una respuesta batch válida; puede no soportar batch/responseAlias.");
    // The elements are checked before their number. A reply cut short by a failed operation thus
    // yields that operation's own error, and the count is reported only when every element present
    // passed.
    for (size_t i = 0; i < reply.size(); ++i) {
        const QString label = elementLabel(i, paymentCount);
        const Json &element = reply[i];
        if (!element.is_object())
            return QStringLiteral("Respuesta inválida para %1.").arg(label);
        const BatchOperationResult result = BatchOperationResult::fromJson(element);
        if (!result.statusCode || (*result.statusCode != 200 && *result.statusCode != 201 && *result.statusCode != 202)) {
            const QString detail = _extractBatchError(result.body);
            return QStringLiteral("Falló ") + label + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        }
        if (!result.body.is_object())
            return label + QStringLiteral(" no devolvió un registro verificable.");
        const std::optional<qint64> id = jsonRefId(memberOrNull(result.body, "id"));
        // Applies to traces as well: an operation without a usable id counts as a fault even when
        // its status is a success.
        if (!id || *id < 1)
            return label + QStringLiteral(" no devolvió un ID válido.");
        // Traces are checked only up to their id; the document status is required of the payments
        // and the allocation.
        const bool trace = i % 2 == 1 && i != size_t(2 * paymentCount);
        if (trace)
            continue;
        // The status is accepted under either name, and either as plain text or as an object such
        // as {"id": "CO"}.
        Json status = memberOrNull(result.body, "DocStatus");
        if (status.is_null())
            status = memberOrNull(result.body, "doc-status");
        if (status.is_object())
            status = memberOrNull(status, "id");
        const std::optional<QString> code = _optionalText(status);
        // A missing status compares unequal to CO as well, and is reported as "desconocido".
        if (code != QStringLiteral("CO"))
            return label + QStringLiteral(" no completó el documento (estado: %1).").arg(code.value_or(QStringLiteral("desconocido")));
    }
    // Every element passed but some may be missing: three successes for two payment lines are
    // reported as 3 of 5.
    const size_t expected = size_t(2 * paymentCount + 1);
    if (reply.size() == expected)
        return std::nullopt;
    return QStringLiteral("El servidor devolvió %1 operaciones exitosas; se esperaban %2. El batch se detuvo antes de completar "
                          "todas las operaciones.")
        .arg(reply.size())
        .arg(expected);
}

InvoicePaymentReceipt buildInvoicePaymentReceiptFromBatch(const InvoicePaymentRequest &request, const QDateTime &date,
                                                          const Json &reply)
{
    const size_t n = request.paymentLines.size();
    // The exact size is required because the payments are read at 2k and the allocation at the
    // end; with any other size those positions would name other records or none.
    if (!reply.is_array() || reply.size() != 2 * n + 1)
        throw InvoicePaymentRejected(QStringLiteral("No se puede construir el recibo desde una respuesta batch inválida."));
    std::vector<Json> payments;
    for (size_t k = 0; k < n; ++k)
        payments.push_back(memberOrNull(reply[2 * k], "body"));
    return receiptFromRecords(request, date, memberOrNull(reply.back(), "body"), payments);
}

InvoicePaymentReceipt receiptFromRecords(const InvoicePaymentRequest &request, const QDateTime &date,
                                          const Json &allocation, const std::vector<Json> &payments)
{
    // Records and payment lines are paired by position, so callers must pass the records in the
    // order of the request's lines. The shorter list sets how many payments the receipt shows.
    const size_t n = std::min(request.paymentLines.size(), payments.size());
    InvoicePaymentReceipt receipt;
    for (size_t k = 0; k < n; ++k) {
        const Json &record = payments[k];
        const InvoicePaymentLine &line = request.paymentLines[k];
        InvoicePaymentReceiptPayment payment;
        payment.id = jsonRefId(memberOrNull(record, "id")).value_or(0);
        const Json &number = firstPresent(record, {"DocumentNo", "documentNo"});
        // The batch writes every number as a double: an id standing in for the number is
        // written in whole digits.
        if (!number.is_null())
            payment.documentNo = valueTextForm(number);
        else if (const auto id = jsonRefId(memberOrNull(record, "id")))
            payment.documentNo = QString::number(*id);
        else
            payment.documentNo = valueTextForm(memberOrNull(record, "id"));
        payment.methodName = line.methodName;
        // The amounts and method names come from the request; the server's records supply only the
        // ids and document numbers.
        payment.amount = _roundMoney(line.amount);
        receipt.payments.push_back(std::move(payment));
    }
    for (const InvoiceToSettle &invoice : request.invoices) {
        InvoicePaymentReceiptInvoice entry;
        entry.id = invoice.id.value_or(0);
        entry.documentNo = invoice.documentNo;
        entry.originalAmount = _roundMoney(invoice.grandTotal);
        entry.appliedAmount = _roundMoney(invoice.amountToPay);
        receipt.invoices.push_back(std::move(entry));
    }
    receipt.allocationId = jsonRefId(memberOrNull(allocation, "id")).value_or(0);
    // The receipt's own number is the allocation's, and stays absent when the allocation carries
    // none.
    receipt.documentNo = _optionalText(firstPresent(allocation, {"DocumentNo", "documentNo"}));
    // The time the server gave the allocation, as a reprint reads it; else now on its clock.
    receipt.date = parseIsoDateTimeKeepingOffset(_optionalText(memberOrNull(allocation, "Created")).value_or(QString())).value_or(date);
    receipt.customerId = request.customerId;
    receipt.customerName = request.customerName;
    receipt.customerTaxId = request.customerTaxId;
    receipt.customerAddress = request.customerAddress;
    receipt.customerPhone = QString();
    receipt.salesRepId = request.salesRepId;
    receipt.salesRepName = request.salesRepName;
    receipt.posId = request.terminalId;
    receipt.posName = QString();
    receipt.hasTraceConflict = false;
    return receipt;
}

// ---------------------------------------------------------------- the outcome

bool batchRolledBack(int status, const Json &reply, int paymentCount)
{
    // Recognises a batch that stopped at its first failure: status 400, no more elements than were
    // sent, every element before the last passed and the last one failed. Codes 201, 201, 500
    // qualify; 201, 500, 201 do not.
    if (status != 400 || !reply.is_array() || reply.empty() || reply.size() > size_t(2 * paymentCount + 1))
        return false;
    for (size_t i = 0; i < reply.size(); ++i) {
        if (!reply[i].is_object())
            return false;
        const std::optional<qint64> code = BatchOperationResult::fromJson(reply[i]).statusCode;
        const bool passed = code && (*code == 200 || *code == 201 || *code == 202);
        // One comparison covers both rules. Before the last element the right side is false, so a
        // failed element returns false; at the last it is true, so a passed one does.
        if (passed == (i + 1 == reply.size()))
            return false;
    }
    return true;
}

QCoro::Task<std::optional<RecordedInvoicePayment>> findInvoicePaymentByKey(QString key)
{
    // An empty result means that the server answered and holds no such key. A refused or
    // unreadable answer throws instead, and callers depend on that difference to tell "not
    // recorded" from "unknown".
    co_await usuarioAuth();
    http::Query query;
    query.emplace_back(QStringLiteral("$filter"), QStringLiteral("C_AllocationHdr_UU eq '%1'").arg(escapeODataText(key)));
    query.emplace_back(QStringLiteral("$select"), QStringLiteral("DocumentNo,DocStatus"));
    // Sorting by line id brings the lines back in a fixed order, which the pairing of payments
    // with the request's lines rests on.
    query.emplace_back(QStringLiteral("$expand"),
                       QStringLiteral("C_AllocationLine($select=C_Payment_ID;$orderby=C_AllocationLine_ID)"));
    const http::Response res = co_await invoiceRequest("GET", EndPoints::cAllocationHdr(), std::move(query));
    if (res.status != 200)
        throw InvoicePaymentFailure(requestFailureText(res));
    const Json body = invoiceReplyJson(res);
    const Json &records = memberOrNull(body, "records");
    // Treating this as an empty list would report a payment that may well exist as not recorded.
    if (!records.is_array())
        throw UnreadableReply(QStringLiteral("La consulta de la asignación no trae registros."));
    if (records.empty())
        co_return std::nullopt;
    RecordedInvoicePayment found;
    found.allocation = records[0];
    // The payments in the order of the allocation's lines, which spend them in the order of the
    // batch's payment lines.
    std::vector<qint64> paymentIds;
    // A payment spread over several invoices appears on several lines but is kept once, at its
    // first place: lines paid by 501, 502 and 502 give 501, 502.
    const Json &lines = memberOrNull(found.allocation, "C_AllocationLine");
    if (lines.is_array())
        for (const Json &line : lines)
            if (const auto id = jsonRefId(memberOrNull(line, "C_Payment_ID"));
                id && std::find(paymentIds.begin(), paymentIds.end(), *id) == paymentIds.end())
                paymentIds.push_back(*id);
    // Keyed by id because the query below asks for no order; the order of the allocation's lines
    // is restored afterwards.
    std::map<qint64, Json> numbered;
    if (!paymentIds.empty()) {
        QStringList ids;
        for (qint64 id : paymentIds)
            ids << QString::number(id);
        http::Query payments;
        payments.emplace_back(QStringLiteral("$filter"), QStringLiteral("C_Payment_ID in (%1)").arg(ids.join(u',')));
        payments.emplace_back(QStringLiteral("$select"), QStringLiteral("DocumentNo"));
        // The allocation settles the outcome; without the payments' numbers the receipt shows
        // their ids.
        try {
            const http::Response paid = co_await invoiceRequest("GET", EndPoints::cPayment(), std::move(payments));
            // A status other than 200 leaves the map empty without an error, so the payments fall
            // back to their ids.
            const Json paidBody = paid.status == 200 ? invoiceReplyJson(paid) : Json();
            const Json &rows = memberOrNull(paidBody, "records");
            if (rows.is_array())
                for (const Json &row : rows)
                    if (const auto id = jsonRefId(memberOrNull(row, "id")))
                        numbered[*id] = row;
        } catch (const std::exception &e) {
            CurrentLogMessage::add(QStringLiteral("No se pudieron leer los números de los pagos: ") + requestFailureText(e),
                                   kPostTag, QStringLiteral("WARNING"));
        }
    }
    for (qint64 id : paymentIds) {
        const auto it = numbered.find(id);
        // A payment whose record was not read is passed on with its id alone, and
        // receiptFromRecords() then writes that id as its number.
        found.payments.push_back(it != numbered.end() ? it->second : Json{{"id", id}});
    }
    co_return found;
}

// Ties this kind of write to its lookup by key. No record gives an empty result, a failed lookup
// is passed on as its exception, and a record without a number is shown as "?".
const KeyedWrite kInvoicePaymentWrite =
    declareWrite(QStringLiteral("invoicePayment"), [](QString key) -> QCoro::Task<std::optional<FoundRecord>> {
        const std::optional<RecordedInvoicePayment> found = co_await findInvoicePaymentByKey(std::move(key));
        if (!found)
            co_return std::nullopt;
        co_return FoundRecord{jsonAsText(found->allocation, "DocumentNo").value_or(QStringLiteral("?"))};
    });

// ---------------------------------------------------------------- posting

namespace {

// The ids and payments are copied from the receipt, so the result and its receipt cannot disagree.
// outcomeByKey() later replaces the plain booked outcome with one that carries a message.
InvoicePaymentBatchResult successOf(const Json &reply, const InvoicePaymentReceipt &receipt)
{
    InvoicePaymentBatchResult result;
    result.outcome = WriteResult::booked();
    result.response = reply;
    result.allocationId = receipt.allocationId;
    result.allocationDocumentNo = receipt.documentNo;
    result.payments = receipt.payments;
    result.receipt = receipt;
    return result;
}

// True when the reply holds 2n + 1 elements whose bodies carry ids, so a receipt can name them.
bool namesEveryRecord(const Json &reply, size_t paymentCount)
{
    if (!reply.is_array() || reply.size() != 2 * paymentCount + 1)
        return false;
    for (const Json &e : reply) {
        const std::optional<qint64> id = jsonRefId(memberOrNull(memberOrNull(e, "body"), "id"));
        if (!id || *id < 1)
            return false;
    }
    return true;
}

// The batch's request with the session token held now.
http::Request batchPost(QByteArray body)
{
    http::Request post;
    post.method = "POST";
    post.url = EndPoints::batch();
    post.headers = http::withAuth(Token::auth, http::kJsonUtf8);
    post.body = std::move(body);
    return post;
}

// The outcome of a batch whose reply said nothing clear, asked of the server by its key: found,
// the payment stands (with a warning that its reply failed, `why`); not found, nothing was
// recorded; the server not answering leaves it unknown.
QCoro::Task<InvoicePaymentBatchResult> outcomeByKey(InvoicePaymentRequest request, Json reply, QString why,
                                                    QString replyText)
{
    // The window is read before the server is asked (see lookUpKept).
    const std::optional<KeptWrite> kept = WriteJournal::find(request.key);
    // Were this read after the lookup, the window could close while the answer was on its way, and
    // a "not found" given while the server could still record the payment would pass as final.
    // Without a journal entry it is false.
    const bool mayStillCommit = kept && kept->mayStillCommit();
    std::optional<RecordedInvoicePayment> found;
    QString lookupFailure;
    try {
        found = co_await findInvoicePaymentByKey(request.key);
    } catch (const std::exception &e) {
        lookupFailure = requestFailureLogText(e);
    }
    InvoicePaymentBatchResult result;
    // Puts the reason of the failed reply in front of the message; settleInvoicePaymentBatch()
    // gives no reason, and then nothing is added.
    const QString before = why.isEmpty() ? QString() : why.trimmed() + QLatin1Char(' ');
    if (!lookupFailure.isEmpty()) {
        // The key goes with the outcome so that the same payment can be asked for again; the time
        // limit is given only when the journal holds the write.
        result.outcome = WriteResult::unknown(before + uiText(QStringLiteral("invoicePaymentOutcomeUnknown")),
                                              kept ? std::optional<QDateTime>(kept->lateUntil()) : std::nullopt)
                             .withKey(request.key);
        CurrentLogMessage::add(result.outcome.sentence() + QStringLiteral(" Consulta: ") + lookupFailure + QStringLiteral(" Respuesta: ")
                                   + replyText,
                               kPostTag, QStringLiteral("ERROR"));
        co_return result;
    }
    if (!found && mayStillCommit) {
        // Not there yet, but the server may still record it: unknown, never "not recorded".
        result.outcome = WriteResult::unknown(before + uiTextWith(QStringLiteral("invoicePaymentMayStillBeRecorded"), QStringLiteral("time"),
                                                                  formatDateTimeUI(onShopClock(kept->lateUntil()))),
                                              kept->lateUntil())
                             .withKey(request.key);
        CurrentLogMessage::add(result.outcome.sentence() + QStringLiteral(" Respuesta: ") + replyText, kPostTag, QStringLiteral("WARNING"));
        co_return result;
    }
    // Here the server has answered, it holds no such key and no open window is known, which is the
    // only case in this method that ends as refused.
    if (!found) {
        result.outcome = WriteResult::refused(before + uiText(QStringLiteral("invoicePaymentNotRecorded"))).withKey(request.key);
        CurrentLogMessage::add(result.outcome.sentence() + QStringLiteral(" Respuesta: ") + replyText, kPostTag, QStringLiteral("ERROR"));
        co_return result;
    }
    const QDateTime now = serverNow();
    // The found records are used only when there is one for each payment line, since they are
    // paired by position. Otherwise the receipt comes from the reply, if it names every record;
    // failing that, the payment is still reported as booked, without a receipt.
    if (found->payments.size() == request.paymentLines.size())
        result = successOf(reply, receiptFromRecords(request, now, found->allocation, found->payments));
    else if (namesEveryRecord(reply, request.paymentLines.size()))
        result = successOf(reply, buildInvoicePaymentReceiptFromBatch(request, now, reply));
    result.response = reply;
    // Replaces the outcome set by successOf(), so the message tells that the payment was found by
    // its key instead of confirmed by its reply.
    result.outcome = WriteResult::booked(why.isEmpty() ? uiText(QStringLiteral("invoicePaymentFoundRecorded"))
                                                       : QStringLiteral("El pago quedó registrado en el servidor, pero no se pudo confirmar: ") + why,
                                         true)
                         .withKey(request.key);
    CurrentLogMessage::add(result.outcome.sentence() + QStringLiteral(" Respuesta: ") + replyText, kPostTag, QStringLiteral("WARNING"));
    co_return result;
}

} // namespace

QCoro::Task<InvoicePaymentBatchResult> postInvoicePaymentBatch(InvoicePaymentRequest request)
{
    const int n = int(request.paymentLines.size());
    // Set before anything is sent, because the allocation, the lookup and every outcome need the
    // same key.
    if (request.key.isEmpty())
        request.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Declared outside the try block because the decision after it still needs the response, the
    // parsed reply and the first error.
    http::Response res;
    Json reply;
    std::optional<QString> error;
    try {
        co_await usuarioAuth();
        const InvoicePaymentConfiguration configuration = co_await resolveInvoicePaymentConfiguration(request.bankAccountId);
        // Compares the invoices with the currency just resolved for the bank account, so it can
        // only run after the configuration and must come before the batch is built.
        _validateInvoiceContext(configuration.currencyId, request.invoices, request.organizationId);
        const std::vector<BatchOperation> operations =
            buildInvoicePaymentBatch(request, configuration, serverNow());
        Json batch = Json::array();
        for (const BatchOperation &op : operations)
            batch.push_back(op.toJson());
        if (!Token::auth)
            throw InvoicePaymentFailure(requestFailureText(RequestFailure::NoSession));
        // Kept in a variable so that a resend can use the same body bytes and therefore the same
        // key.
        const http::Request post = batchPost(dumpJsonBytes(batch));
        res = co_await http::send(post);
        // Refused for a session the request layer renewed since: it did not run. Asked by its key
        // first all the same, and, not there, sent once more under it.
        if (res.status == 401 && res.renewal == http::SessionRenewal::Renewed) {
            std::optional<RecordedInvoicePayment> found;
            bool asked = false;
            try {
                found = co_await findInvoicePaymentByKey(request.key);
                asked = true;
            } catch (const std::exception &e) {
                CurrentLogMessage::add(QStringLiteral("No se pudo buscar el pago por su clave tras renovar la sesión: ")
                                           + requestFailureLogText(e),
                                       kPostTag, QStringLiteral("WARNING"));
            }
            // Sent again only when the server has said that the key is not there. If the lookup
            // failed or found the payment, the 401 stays in res and the outcome is settled by
            // outcomeByKey() below.
            if (asked && !found)
                res = co_await http::send(batchPost(*post.body)); // with the session held now
        }
        // A connection never made cannot have reached the server.
        if (res.transport == http::Transport::Refused || res.transport == http::Transport::Unresolved)
            throw InvoicePaymentFailure(requestFailureText(res.transport));
        // The connection was made but the exchange failed, so the server may have acted; the reply
        // stays null and the outcome is asked for by key.
        if (res.failedInTransport()) {
            error = requestFailureText(res.transport);
        } else if (!res.body.isEmpty()) {
            reply = parseJsonOrDiscarded(std::string_view(res.body.constData(), size_t(res.body.size())));
            if (reply.is_discarded()) {
                // The discarded marker is replaced by a plain null, which the reply check and the
                // result can handle like a missing reply.
                reply = Json();
                error = requestFailureText(RequestFailure::Unreadable);
            }
        }
        // An earlier transport or parsing error is kept, since it explains more than the complaint
        // about a missing reply that the check would give.
        if (!error)
            error = validateInvoicePaymentBatchResponse(reply, n);
        // Both conditions are needed: a complete reply under another status is not accepted here
        // and goes on to the steps below.
        if (res.status == 200 && !error) {
            InvoicePaymentBatchResult booked = successOf(reply, buildInvoicePaymentReceiptFromBatch(request, serverNow(), reply));
            booked.outcome.withKey(request.key);
            co_return booked;
        }
    } catch (const std::exception &e) {
        const QString text = requestFailureText(e);
        CurrentLogMessage::add(QStringLiteral("Excepción en pago y asignación: ") + text, kPostTag, QStringLiteral("ERROR"));
        InvoicePaymentBatchResult failure;
        // Turns a thrown rejection, such as amounts that do not match or a missing session, into a
        // refused result with its own text, so the caller handles one kind of answer.
        failure.outcome = WriteResult::refused(text).withKey(request.key);
        co_return failure;
    }

    // The second form is used when the reply passed its check but the status was not 200.
    const QString message =
        error ? *error : QStringLiteral("Error en el batch (%1): %2").arg(res.status).arg(res.text());
    // Only the transactional batch's own refusal says that nothing was recorded; a refusal of a
    // key sent before may be the server holding it already.
    if (!res.failedInTransport() && batchRolledBack(res.status, reply, n) && !request.keySentBefore) {
        CurrentLogMessage::add(message, kPostTag, QStringLiteral("ERROR"));
        InvoicePaymentBatchResult failure;
        failure.outcome = WriteResult::refused(message).withKey(request.key);
        co_return failure;
    }
    // Anything else may come after the server recorded the payment: the server is asked for the
    // batch's key before anything else.
    const QString replyText = res.failedInTransport() ? QStringLiteral("(sin respuesta)") : res.text();
    co_return co_await outcomeByKey(std::move(request), std::move(reply), message, replyText);
}

QCoro::Task<InvoicePaymentBatchResult> settleInvoicePaymentBatch(InvoicePaymentRequest request)
{
    // Asks about a batch sent earlier without sending anything. The request must carry the key it
    // was sent under and its payment lines in the same order, since the receipt pairs them with
    // the records found. The empty reason selects the neutral messages.
    co_return co_await outcomeByKey(std::move(request), Json(), QString(), QStringLiteral("(consulta sin envío)"));
}

} // namespace velk
