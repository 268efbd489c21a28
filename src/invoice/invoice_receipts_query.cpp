/*
 * Rebuilds past invoice-payment receipts from the server's allocations, one page at a time. The
 * page fetch reads the allocations, gathers the ids their lines refer to, fetches those records
 * and the payment traces in chunks, and puts the records in place of the references. Each
 * allocation is then folded into one receipt and the search is applied to the result. Order
 * matters: the traces come before the customers because they add the representatives' partner ids,
 * and the references must be replaced before folding, which reads names and amounts from them.
 */
#include "invoice/invoice_receipts_query.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "api/text_search.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_repository.h"
#include "invoice/invoice_payment_batch.h"
#include "invoice/invoice_values.h"
#include "invoice/invoice_requests.h"
#include "platform/iso_date.h"

#include <algorithm>

namespace velk {

namespace {

// Appends the id when it is not listed yet (first-seen order).
void addOnce(std::vector<qint64> &ids, std::optional<qint64> id)
{
    // An empty id is ignored, so callers pass the result of jsonRefId unchecked.
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
        ids.push_back(*id);
}

// The range is half open: ids 5, 8, 9 from 1 to 3 give "8,9".
QString joinedIds(const std::vector<qint64> &ids, size_t from, size_t to)
{
    QStringList parts;
    for (size_t i = from; i < to; ++i)
        parts << QString::number(ids[i]);
    return parts.join(QLatin1Char(','));
}

// The value when it is a list; an empty list otherwise.
const Json &listOr(const Json &value)
{
    // Static because a reference to it is returned. In the other case the result refers into the
    // argument, so callers keep the parsed body in a named variable for as long as they loop over
    // it.
    static const Json none = Json::array();
    return value.is_array() ? value : none;
}

const Json &recordsOf(const Json &body)
{
    return listOr(memberOrNull(body, "records"));
}

// The reference replaced by its fetched record when there is one.
void enrich(Json &line, const char *key, const std::map<qint64, Json> &records)
{
    // The contains check keeps line[key] from inserting a null member. A reference whose record
    // was not fetched stays as it came, so a label it already carries can still be used.
    Json *ref = line.is_object() && line.contains(key) ? &line[key] : nullptr;
    if (!ref)
        return;
    if (const auto id = jsonRefId(*ref))
        if (const auto it = records.find(*id); it != records.end())
            *ref = it->second;
}

// An insertion-ordered map by id.
template<typename T>
struct OrderedById {
    // A vector keeps the order in which the ids were first seen, where a std::map would sort by
    // id.
    std::vector<T> values;
    // The pointer goes into the vector and is only good until the next push_back.
    T *find(qint64 id)
    {
        for (T &v : values)
            if (v.id == id)
                return &v;
        return nullptr;
    }
};

} // namespace

// A bare id has no label and gives the fallback. Callers that walk several lines pass the name
// found so far as the fallback, so a line without a label does not erase it.
QString _lookupLabel(const Json &value, const QString &fallback)
{
    if (!value.is_object())
        return fallback;
    const Json &label = firstPresent(value, {"Name", "name", "identifier", "DocumentNo"});
    return label.is_null() ? fallback : valueTextForm(label);
}

// Anything but a string is read as empty text. A date that does not parse gives the epoch instead
// of failing, so the receipt is still shown.
QDateTime historicalReceiptDate(const Json &created)
{
    const QString text = created.is_string() ? qstr(created.get<std::string>()) : QString();
    return parseIsoDateTimeKeepingOffset(text).value_or(QDateTime::fromMSecsSinceEpoch(0));
}

// Works in two passes: the first picks the lines whose payment has a trace, the second folds them,
// adding up per invoice and listing each payment once. Gives none when no line is traced or when
// no invoice or payment comes out of them. The references should already be replaced by their
// records; a bare id still works, but with amounts of 0 and the id as its number.
std::optional<InvoicePaymentReceipt> _normalizeHistoricalReceipt(const Json &header, const std::map<qint64, Json> &traces)
{
    // The pointers go into header, which is not changed here. Only payments found in traces get
    // in, so traces.at() below cannot throw.
    std::vector<const Json *> traced;
    for (const Json &line : listOr(memberOrNull(header, "C_AllocationLine")))
        if (line.is_object())
            if (const auto paymentId = jsonRefId(memberOrNull(line, "C_Payment_ID")); paymentId && traces.count(*paymentId))
                traced.push_back(&line);
    if (traced.empty())
        return std::nullopt;

    OrderedById<InvoicePaymentReceiptInvoice> invoices;
    OrderedById<InvoicePaymentReceiptPayment> payments;
    std::vector<qint64> salesReps;
    std::vector<qint64> terminals;
    QString customerName, taxId, address, salesRepName, posName;
    qint64 customerId = 0;

    for (const Json *linePtr : traced) {
        const Json &line = *linePtr;
        const Json &invoiceValue = memberOrNull(line, "C_Invoice_ID");
        if (const auto invoiceId = jsonRefId(invoiceValue)) {
            InvoicePaymentReceiptInvoice *held = invoices.find(*invoiceId);
            // Several payments may settle one invoice: 60.00 from one line and 40.00 from the next
            // give 100.00. Rounding at each step keeps the drift of doubles from building up. The
            // sum is taken before the held entry is overwritten below.
            const double applied = _roundMoney((held ? held->appliedAmount : 0.0) + _asDouble(memberOrNull(line, "Amount")));
            InvoicePaymentReceiptInvoice invoice{*invoiceId, _lookupLabel(invoiceValue, QString::number(*invoiceId)),
                                                 invoiceValue.is_object() ? _asDouble(memberOrNull(invoiceValue, "GrandTotal")) : 0.0,
                                                 applied};
            if (held)
                *held = invoice;
            else
                invoices.values.push_back(invoice);
        }

        const Json &customerValue = memberOrNull(line, "C_BPartner_ID");
        if (const auto id = jsonRefId(customerValue))
            customerId = *id;
        // The last line that names the customer wins; one without a label keeps the earlier name.
        customerName = _lookupLabel(customerValue, customerName);
        if (const Json &tax = memberOrNull(customerValue, "TaxID"); !tax.is_null())
            taxId = valueTextForm(tax);
        if (customerValue.is_object() && customerValue.contains("C_BPartner_Location"))
            address = jsonAsText(toBPartnerRecord(customerValue), "locationName").value_or(address);

        const Json &paymentValue = memberOrNull(line, "C_Payment_ID");
        const auto paymentId = jsonRefId(paymentValue);
        // One payment may be spread over several invoices: 100 split as 60 and 40 makes two lines.
        // Both have counted towards their invoices above, but the payment is listed once, with its
        // full amount. The skip therefore has to come after the invoice and customer parts.
        if (!paymentId || payments.find(*paymentId))
            continue;
        const Json &trace = traces.at(*paymentId);
        const Json &rep = memberOrNull(trace, "SalesRep_ID");
        addOnce(salesReps, jsonRefId(rep));
        const Json &partnerName = memberOrNull(memberOrNull(rep, "C_BPartner_ID"), "Name");
        // The name is that of the representative's business partner, else the user's own label,
        // else the one found so far.
        salesRepName = partnerName.is_null() ? _lookupLabel(rep, salesRepName) : valueTextForm(partnerName);
        const Json &pos = memberOrNull(trace, "C_POS_ID");
        addOnce(terminals, jsonRefId(pos));
        posName = _lookupLabel(pos, posName);

        QString method = QStringLiteral("Pago");
        if (paymentValue.is_object()) {
            const Json &tenderIdentifier = memberOrNull(memberOrNull(paymentValue, "TenderType"), "identifier");
            // Tried in turn: the label of the terminal's tender type, the identifier of the
            // payment's TenderType, then "Pago".
            method = _lookupLabel(memberOrNull(paymentValue, "C_POSTenderType_ID"),
                                  tenderIdentifier.is_null() ? method : valueTextForm(tenderIdentifier));
        }
        payments.values.push_back(InvoicePaymentReceiptPayment{
            *paymentId, _lookupLabel(paymentValue, QString::number(*paymentId)), method,
            paymentValue.is_object() ? _asDouble(memberOrNull(paymentValue, "PayAmt")) : 0.0});
    }
    // Traced lines that refer to no invoice end here: there is nothing to show as settled.
    if (invoices.values.empty() || payments.values.empty())
        return std::nullopt;

    InvoicePaymentReceipt receipt;
    receipt.allocationId = jsonRefId(memberOrNull(header, "id")).value_or(0);
    receipt.documentNo = _optionalText(memberOrNull(header, "DocumentNo"));
    receipt.date = historicalReceiptDate(memberOrNull(header, "Created"));
    receipt.customerId = customerId;
    receipt.customerName = customerName.isEmpty() ? QStringLiteral("Cliente") : customerName;
    receipt.customerTaxId = taxId;
    receipt.customerAddress = address;
    receipt.salesRepId = salesReps.empty() ? 0 : salesReps.front();
    receipt.salesRepName = salesRepName.isEmpty() ? QStringLiteral("Sin representante") : salesRepName;
    if (!terminals.empty())
        receipt.posId = terminals.front();
    receipt.posName = posName;
    receipt.invoices = std::move(invoices.values);
    receipt.payments = std::move(payments.values);
    // Both lists hold distinct ids in first-seen order. Two payments traced to representative 7
    // are no conflict; 7 and 9 are one, and the receipt keeps 7 as its salesRepId.
    receipt.hasTraceConflict = salesReps.size() > 1 || terminals.size() > 1;
    return receipt;
}

std::vector<InvoicePaymentReceipt> filterHistoricalReceipts(std::vector<InvoicePaymentReceipt> receipts,
                                                            const HistorySearchCriteria &criteria,
                                                            std::optional<qint64> userId)
{
    // Case and accents folded on both sides, as every local search.
    const QString customer = searchFolded(criteria.customerText.trimmed());
    const QString document = criteria.documentText.trimmed().toLower();
    // All the criteria must hold, and an empty one does not restrict. The customer text may match
    // the name or the tax id; the document text may match the receipt's number or that of one of
    // its invoices.
    const auto keeps = [&](const InvoicePaymentReceipt &r) {
        if (!customer.isEmpty() && !searchFolded(r.customerName).contains(customer)
            && !searchFolded(r.customerTaxId).contains(customer))
            return false;
        if (!document.isEmpty() && !r.displayDocumentNo().toLower().contains(document)
            && std::none_of(r.invoices.begin(), r.invoices.end(),
                            [&](const auto &i) { return i.documentNo.toLower().contains(document); }))
            return false;
        // With onlyMyMovements set and no user id known, no receipt passes.
        return !criteria.onlyMyMovements || (userId && r.salesRepId == *userId);
    };
    std::vector<InvoicePaymentReceipt> out;
    for (auto &r : receipts)
        if (keeps(r))
            out.push_back(std::move(r));
    return out;
}

// Gives the records by their own id, asking for them in chunks so that no filter grows with the
// whole list. With a chunk of 50, 120 ids would take three requests: 0 to 50, 50 to 100 and 100 to
// 120. No ids means no request and an empty map; an id the server does not return is just missing
// from the map. The arguments are copies because the coroutine still uses them after it has been
// suspended.
QCoro::Task<std::map<qint64, Json>> _fetchRecordsByIds(QString modelUrl, QString idColumn, std::vector<qint64> ids,
                                                       QString select, std::optional<QString> expand)
{
    std::map<qint64, Json> out;
    for (size_t from = 0; from < ids.size(); from += kReceiptIdChunk) {
        const size_t to = std::min(ids.size(), from + size_t(kReceiptIdChunk));
        http::Query query;
        query.emplace_back(QStringLiteral("$filter"), idColumn + QStringLiteral(" in (") + joinedIds(ids, from, to) + QLatin1Char(')'));
        query.emplace_back(QStringLiteral("$select"), select);
        if (expand)
            query.emplace_back(QStringLiteral("$expand"), *expand);
        const http::Response res = co_await invoiceRequest("GET", modelUrl, std::move(query));
        // One failed chunk fails the whole fetch; a partial map would show invoices and payments
        // with amounts of 0.
        if (res.status != 200)
            throw InvoicePaymentFailure(
                QStringLiteral("No se pudieron cargar registros relacionados de %1 (%2).").arg(idColumn).arg(res.status));
        const Json body = invoiceReplyJson(res);
        for (const Json &record : recordsOf(body))
            if (const auto id = jsonRefId(memberOrNull(record, "id")))
                out[*id] = record;
    }
    co_return out;
}

namespace {

// The allocations of the page that show no receipt (another customer's or user's under a search,
// one without a traced payment) are no part of the count: the history says "0 of 0", not
// "0 of 1", for a search that found none. Those of other pages are counted as the server does.
void countOnlyShown(PagedResult<InvoicePaymentReceipt> &page, std::size_t allocationsRead)
{
    // With 45 rows on the server, 20 allocations read and 18 receipts shown, 2 are left out and
    // the count becomes 43. With 1 row, 1 read and none shown it becomes 0. The outer max keeps
    // the count from falling below the items on the page.
    const qint64 left = qint64(allocationsRead) - qint64(page.items.size());
    page.rowCount = std::max<qint64>(qint64(page.items.size()), page.rowCount - std::max<qint64>(0, left));
}

} // namespace

QCoro::Task<PagedResult<InvoicePaymentReceipt>> fetchInvoicePaymentReceiptsPage(HistorySearchCriteria criteria, int skip)
{
    co_await usuarioAuth();
    // The query below asks only for allocations in status CO, so a search for another status is
    // answered with an empty page.
    if (criteria.docStatus && *criteria.docStatus != QLatin1String("CO"))
        co_return PagedResult<InvoicePaymentReceipt>{};

    const qint64 docTypeId = co_await _fetchUniqueDocTypeId(QStringLiteral("DocBaseType eq 'CMA'"));
    QString filter = QStringLiteral("DocStatus eq 'CO' and IsManual eq true and C_DocType_ID eq ") + QString::number(docTypeId);
    if (criteria.organizationId)
        filter += QStringLiteral(" and AD_Org_ID eq ") + QString::number(*criteria.organizationId);
    http::Query query;
    query.emplace_back(QStringLiteral("$top"), QString::number(kReceiptPageSize));
    // Counts allocations, not receipts: those left out further down still take up places in the
    // server's paging.
    query.emplace_back(QStringLiteral("$skip"), QString::number(skip));
    query.emplace_back(QStringLiteral("$filter"), filter);
    query.emplace_back(QStringLiteral("$orderby"), QStringLiteral("Created desc"));
    query.emplace_back(QStringLiteral("$expand"), QStringLiteral("C_AllocationLine"));
    const http::Response res = co_await invoiceRequest("GET", EndPoints::cAllocationHdr(), std::move(query));
    if (res.status != 200)
        throw InvoicePaymentFailure(QStringLiteral("No se pudo cargar el historial de pagos (%1).").arg(res.status));
    const Json body = invoiceReplyJson(res);
    // Copied out of the body because the lines are changed in place later, while the body is
    // const.
    std::vector<Json> headers;
    for (const Json &h : recordsOf(body))
        if (h.is_object())
            headers.push_back(h);
    // The row count as the server wrote it, read from its text form.
    const Json &rowCountValue = memberOrNull(body, "row-count");
    // Passing through text brings a number and a quoted number to _asInt in the same form. Without
    // a readable count, the allocations on this page stand in for it.
    const auto rowCount = rowCountValue.is_null() ? std::nullopt : _asInt(Json(ustr(valueTextForm(rowCountValue))));
    PagedResult<InvoicePaymentReceipt> page;
    page.rowCount = rowCount.value_or(qint64(headers.size()));

    // Gathered over the whole page, so a customer or invoice that appears in many lines is fetched
    // once.
    std::vector<qint64> paymentIds, invoiceIds, customerIds;
    for (const Json &h : headers)
        for (const Json &line : listOr(memberOrNull(h, "C_AllocationLine"))) {
            addOnce(paymentIds, jsonRefId(memberOrNull(line, "C_Payment_ID")));
            addOnce(invoiceIds, jsonRefId(memberOrNull(line, "C_Invoice_ID")));
            addOnce(customerIds, jsonRefId(memberOrNull(line, "C_BPartner_ID")));
        }
    // Without a payment no line can be traced and no receipt built, so the related records are not
    // asked for.
    if (paymentIds.empty())
        co_return page;

    const auto invoices = co_await _fetchRecordsByIds(EndPoints::cInvoice(), QStringLiteral("C_Invoice_ID"), invoiceIds,
                                                      QStringLiteral("DocumentNo,GrandTotal,C_BPartner_ID"));
    const auto payments = co_await _fetchRecordsByIds(
        EndPoints::cPayment(), QStringLiteral("C_Payment_ID"), paymentIds,
        QStringLiteral("DocumentNo,PayAmt,TenderType,C_POSTenderType_ID,C_BPartner_ID"), QStringLiteral("C_POSTenderType_ID"));
    std::map<qint64, Json> traces;
    const QString traceUrl = Base::url.value_or(QString()) + QStringLiteral("/api/v1/models/QVT_POSPaymentTrace");
    // Not done through _fetchRecordsByIds because the traces are stored by the payment they refer
    // to, not by their own id, and because a 404 is an answer here: it gives a new empty page, so
    // the count is 0 as well.
    for (size_t from = 0; from < paymentIds.size(); from += kReceiptIdChunk) {
        const size_t to = std::min(paymentIds.size(), from + size_t(kReceiptIdChunk));
        http::Query traceQuery;
        traceQuery.emplace_back(QStringLiteral("$filter"),
                                QStringLiteral("C_Payment_ID in (") + joinedIds(paymentIds, from, to) + QLatin1Char(')'));
        traceQuery.emplace_back(QStringLiteral("$expand"), QStringLiteral("C_Payment_ID,SalesRep_ID,C_POS_ID"));
        const http::Response traceRes = co_await invoiceRequest("GET", traceUrl, std::move(traceQuery));
        // A server without the trace model has no receipts to show.
        if (traceRes.status == 404)
            co_return PagedResult<InvoicePaymentReceipt>{};
        if (traceRes.status != 200)
            throw InvoicePaymentFailure(QStringLiteral("No se pudieron cargar las trazas de pagos (%1).").arg(traceRes.status));
        const Json traceBody = invoiceReplyJson(traceRes);
        // If a payment has more than one trace, the last one read is kept.
        for (const Json &trace : recordsOf(traceBody))
            if (const auto id = jsonRefId(memberOrNull(trace, "C_Payment_ID")))
                traces[*id] = trace;
    }

    // The representative is named as the payment screen names it, by the business partner of
    // the user (fetched with the customers); the customer's address is the one that screen
    // takes, its first location.
    for (auto &[paymentId, trace] : traces)
        addOnce(customerIds, jsonRefId(memberOrNull(memberOrNull(trace, "SalesRep_ID"), "C_BPartner_ID")));
    const auto customers = co_await _fetchRecordsByIds(
        EndPoints::cBPartner(), QStringLiteral("C_BPartner_ID"), customerIds, QStringLiteral("Name,TaxID"),
        QStringLiteral("C_BPartner_Location($select=Name,C_Location_ID;$expand=C_Location_ID($select=Address1))"));
    // Done before folding, which looks for the partner's name inside the representative. A
    // representative that is only an id is left alone by enrich.
    for (auto &[paymentId, trace] : traces)
        if (Json *rep = trace.is_object() && trace.contains("SalesRep_ID") ? &trace["SalesRep_ID"] : nullptr)
            enrich(*rep, "C_BPartner_ID", customers);

    std::vector<InvoicePaymentReceipt> receipts;
    for (Json &h : headers) {
        if (Json *lines = h.contains("C_AllocationLine") ? &h["C_AllocationLine"] : nullptr; lines && lines->is_array())
            for (Json &line : *lines) {
                // The fetched records carry their own "id", so the ids can still be read from the
                // lines after the references are replaced.
                enrich(line, "C_Invoice_ID", invoices);
                enrich(line, "C_Payment_ID", payments);
                enrich(line, "C_BPartner_ID", customers);
            }
        if (auto receipt = _normalizeHistoricalReceipt(h, traces))
            receipts.push_back(std::move(*receipt));
    }
    // Customer, document and user are matched here, on the receipts of this page, and not in the
    // server's filter. A page can therefore show fewer receipts than it read, or none, while later
    // pages still hold matches.
    page.items = filterHistoricalReceipts(std::move(receipts), criteria, UserData::id);
    countOnlyShown(page, headers.size());
    co_return page;
}

} // namespace velk
