/*
 * Finds out from the server whether sales have been returned, and how much of them, before a
 * screen lets another return go ahead. Two kinds of evidence are joined: return orders that point
 * at the sale through Ref_Order_ID, and credit notes that point at one of its invoices through
 * RelatedInvoice_ID. The yes-or-no path runs from checkForActiveReturn through
 * hasActiveReturnForOrder to fetchActiveReturnOrderIds; the path by quantity runs from
 * checkReturnOpening to fetchReturnedSoFar. The reads throw on a status other than 200, and the
 * two check functions turn that into a toast and `unanswered`. Both paths share the cached set of
 * credit-note types.
 */
#include "order/active_return_checks.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "order/order_fetch.h"
#include "printing/document_blocks.h"
#include "platform/http.h"
#include "platform/json_members.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include <iterator>
#include <map>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The ids in groups of at most kReturnCheckIdsPerRequest, in order.
std::vector<std::vector<qint64>> chunked(const std::vector<qint64> &ids)
{
    // 120 ids give groups of 50, 50 and 20: std::min stops the last group at the end of the list.
    // An empty list gives no group, so readReferring then sends no request.
    std::vector<std::vector<qint64>> out;
    for (size_t i = 0; i < ids.size(); i += kReturnCheckIdsPerRequest) {
        const auto end = ids.begin() + qsizetype(std::min(ids.size(), i + kReturnCheckIdsPerRequest));
        out.emplace_back(ids.begin() + qsizetype(i), end);
    }
    return out;
}

// "(<field> eq a or <field> eq b ...)"
QString anyOf(const QString &field, const std::vector<qint64> &ids)
{
    // For Ref_Order_ID with the ids 7 and 9 this gives "(Ref_Order_ID eq 7 or Ref_Order_ID eq 9)".
    // An empty list would give "()", which chunked rules out because it never yields an empty
    // group.
    QStringList clauses;
    for (qint64 id : ids)
        clauses << field + u" eq "_s + QString::number(id);
    return u'(' + clauses.join(u" or "_s) + u')';
}

// The key the credit-note types are cached under, with "null" for a part that is not set:
// "url|11|null" for client 11 without a role. A change of server, client or role changes the key,
// and fetchReturnInvoiceDocTypeIds then reads the types again.
QString scopeText()
{
    auto text = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : u"null"_s; };
    return Base::url.value_or(u"null"_s) + u'|' + text(Token::clientId) + u'|' + text(Token::roleId);
}

// The member's value, null when absent or when `record` is no object.
Json field(const Json &record, std::string_view key)
{
    const Json *m = member(record, key);
    return m ? *m : Json();
}

// The id under "id", else under the table's own id column.
std::optional<qint64> idOf(const Json &record, std::string_view idColumn)
{
    if (const auto id = _referenceId(field(record, "id")))
        return id;
    // Also reached when "id" is present but holds nothing that reads as a reference.
    return _referenceId(field(record, idColumn));
}

// Every invoice of the order, read page by page.
QCoro::Task<Json> fetchOrderInvoices(qint64 orderId)
{
    // Neither type nor status is filtered, so credit notes of the order come back as well. The
    // callers need C_DocType_ID to keep those apart from the source invoices.
    const http::Query options = {
        {u"$select"_s, u"C_Invoice_ID,RelatedInvoice_ID,DocStatus,C_DocType_ID"_s},
        {u"$filter"_s, u"C_Order_ID eq "_s + QString::number(orderId)},
    };
    const PagedReply reply = co_await readAllPages(EndPoints::cInvoice(), options, kServerPageRows);
    if (reply.status != 200)
        throw std::runtime_error("No se pudieron consultar las facturas de la orden (" + std::to_string(reply.status)
                                 + ").");
    // An order without invoices yields an empty array, not null.
    Json invoices = Json::array();
    for (const auto &record : reply.records)
        invoices.push_back(record);
    co_return invoices;
}

// Every record whose `field` refers to one of the ids, read in chunks of ids and pages of rows.
// A status other than 200 is logged as `logText` + status + ": " + body and fails with
// `errorText` + status + ").".
QCoro::Task<std::vector<Json>> readReferring(QString url, QString field, std::vector<qint64> ids, http::Query options,
                                             QString logText, std::string errorText)
{
    // Chunks are read one after the other and the first failure ends the whole read. The records
    // gathered until then are dropped, so a caller never takes a partial list for a complete
    // answer.
    std::vector<Json> records;
    for (const auto &chunk : chunked(ids)) {
        // Each chunk starts from a fresh copy, so the filter of the chunk before does not stay in
        // the query.
        http::Query query = options;
        query.emplace_back(u"$filter"_s, anyOf(field, chunk));
        PagedReply reply = co_await readAllPages(url, query, kServerPageRows);
        if (reply.status != 200) {
            // The server's body goes to the log only; the exception carries just the status, as in
            // "... devoluciones (500).".
            CurrentLogMessage::add(logText + QString::number(reply.status) + u": "_s + QString::fromUtf8(reply.body),
                                   u"fetchActiveReturnOrderIds"_s, u"ERROR"_s);
            throw std::runtime_error(errorText + std::to_string(reply.status) + ").");
        }
        std::move(reply.records.begin(), reply.records.end(), std::back_inserter(records));
    }
    co_return records;
}

// The orders whose source invoices active credit notes refer to.
QCoro::Task<std::set<qint64>> creditNoteOrders(std::map<qint64, qint64> orderByInvoice,
                                               std::set<qint64> creditNoteTypes)
{
    // The map's keys are the invoices to ask about, and its values lead from a credit note back to
    // the order: with invoice 501 mapped to order 42, an active note related to 501 adds 42 to the
    // answer.
    std::vector<qint64> invoiceIds;
    for (const auto &entry : orderByInvoice)
        invoiceIds.push_back(entry.first);
    const http::Query options = {{u"$select"_s, u"RelatedInvoice_ID,DocStatus,C_DocType_ID"_s}};
    const std::vector<Json> records = co_await readReferring(EndPoints::cInvoice(), u"RelatedInvoice_ID"_s, invoiceIds,
        options, u"Validación de devoluciones "_s, "No se pudo validar si la factura tiene devoluciones (");
    std::set<qint64> answer;
    for (const auto &record : records) {
        const auto related = _referenceId(field(record, "RelatedInvoice_ID"));
        const auto docType = _referenceId(field(record, "C_DocType_ID"));
        // A note without a readable related invoice gets the end iterator too, so the test below
        // drops it together with one whose invoice is not in the map.
        const auto order = related ? orderByInvoice.find(*related) : orderByInvoice.end();
        if (order == orderByInvoice.end() || !docType)
            continue;
        // The request filters by RelatedInvoice_ID alone, so type and status have to be tested
        // here. Several notes on invoices of one order still add that order once.
        if (creditNoteTypes.count(*docType) && _isActiveReturnStatus(field(record, "DocStatus")))
            answer.insert(order->second);
    }
    co_return answer;
}

} // namespace

bool _isActiveReturnStatus(const Json &status)
{
    // The status may come as plain text or as an object, so "VO" and {"id": "VO"} read the same.
    // One that cannot be read as text becomes "", which matches neither code and so counts as
    // active.
    const Json code = status.is_object() ? field(status, "id") : status;
    const QString text = jsonAsText(code).value_or(QString());
    return text != u"VO" && text != u"RE";
}

bool _isReturnOrderRecord(const Json &record)
{
    // A document type that came as a bare id gives false here. The queries whose records reach
    // this test therefore have to expand C_DocTypeTarget_ID.
    const Json *docType = member(record, "C_DocTypeTarget_ID");
    if (!docType || !docType->is_object())
        return false;
    const Json subtype = field(*docType, "DocSubTypeSO");
    const Json code = subtype.is_object() ? field(subtype, "id") : subtype;
    if (jsonAsText(code) == u"RM"_s)
        return true;
    // Lets the terminal's refund type count as a return even when its subtype is not "RM". With no
    // refund type set, only the subtype decides.
    return POS::refundDocTypeId && *POS::refundDocTypeId == _referenceId(*docType);
}

bool refuseCopyOfReturn(const BookedOrder &order)
{
    if (!order.isReturn())
        return false;
    // The message is shown here, so a caller only has to stop when the answer is true.
    ToastMessage::show(uiText(u"returnNotCopied"_s), ToastType::warning);
    return true;
}

QCoro::Task<bool> hasActiveReturnForOrder(qint64 orderId, Json invoices)
{
    // An empty list is not taken as proof that the order has no invoices: the server is asked,
    // since credit notes can only be found through invoice ids.
    if (!invoices.is_array() || invoices.empty())
        invoices = co_await fetchOrderInvoices(orderId);
    // A bare order record with just the id and the invoices lets the single check run through the
    // same code as the check of many orders.
    Json order = Json::object();
    order["id"] = orderId;
    order["C_Invoice"] = std::move(invoices);
    std::vector<BookedOrder> orders;
    orders.emplace_back(std::move(order));
    const std::set<qint64> found = co_await fetchActiveReturnOrderIds(std::move(orders));
    co_return found.count(orderId) > 0;
}

QCoro::Task<std::set<qint64>> fetchActiveReturnOrderIds(std::vector<BookedOrder> orders)
{
    // Orders without an id are left out and repeated ones count once. When no id remains, the
    // answer is empty and the server is not asked.
    std::set<qint64> orderIds;
    for (const BookedOrder &order : orders) {
        if (const auto id = order.id())
            orderIds.insert(*id);
    }
    if (orderIds.empty())
        co_return std::set<qint64>();

    // Needed before the invoices are gone through: these types tell a source invoice from a credit
    // note.
    const std::set<qint64> creditNoteTypes = co_await fetchReturnInvoiceDocTypeIds();
    std::set<qint64> answer = co_await _fetchReferencedReturnOrderIds(orderIds);

    // Leads from each source invoice to its order, because a credit note names the invoice. An
    // invoice listed under two orders stays with the later one.
    std::map<qint64, qint64> orderByInvoice;
    for (const BookedOrder &order : orders) {
        const auto orderId = order.id();
        if (!orderId)
            continue;
        for (const auto &invoice : order.invoices()) {
            if (!invoice.is_object())
                continue;
            const auto invoiceId = idOf(invoice, "C_Invoice_ID");
            const auto docType = _referenceId(field(invoice, "C_DocType_ID"));
            if (docType && creditNoteTypes.count(*docType))
                continue; // a credit note is no source invoice
            if (invoiceId)
                orderByInvoice[*invoiceId] = *orderId;
        }
    }
    // Without a source invoice no credit note can be looked up, so the return orders found above
    // are the whole answer.
    if (orderByInvoice.empty())
        co_return answer;
    const std::set<qint64> withCreditNote = co_await creditNoteOrders(std::move(orderByInvoice), creditNoteTypes);
    answer.insert(withCreditNote.begin(), withCreditNote.end());
    co_return answer;
}

QCoro::Task<std::set<qint64>> fetchReturnInvoiceDocTypeIds()
{
    // Taken before the request and stored with its result. If the session changes while the reply
    // is awaited, the ids stay filed under the scope they were asked for, and the next check sees
    // a different key and reads again.
    const QString scope = scopeText();
    // A copy: the task's promise moves from an lvalue handed to co_return, which would empty
    // the cached set for every later check.
    if (_returnDocTypeScope == scope && _returnDocTypeIds)
        co_return std::set<qint64>(*_returnDocTypeIds);
    const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
    const http::Query query = {
        {u"$select"_s, u"C_DocType_ID,DocBaseType"_s},
        {u"$filter"_s, u"DocBaseType eq 'ARC' and IsSOTrx eq true"_s},
    };
    const http::Response r = co_await http::get(EndPoints::cDocType(), headers, query);
    if (r.status != 200)
        throw std::runtime_error("No se pudieron consultar los tipos de documento de devolución ("
                                 + std::to_string(r.status) + ").");
    const Json body = r.json();
    std::set<qint64> ids;
    if (const Json *records = listMember(body, "records", "Respuesta del servidor ilegible")) {
        for (const auto &record : *records) {
            if (!record.is_object())
                continue;
            if (const auto id = idOf(record, "C_DocType_ID"))
                ids.insert(*id);
        }
    }
    // Written only after a successful read, so a failed one leaves the former scope and ids as
    // they were. An empty set is cached too; the optional tells it apart from a cache that was
    // never filled.
    _returnDocTypeScope = scope;
    _returnDocTypeIds = ids;
    co_return ids;
}

QCoro::Task<std::set<qint64>> _fetchReferencedReturnOrderIds(std::set<qint64> orderIds)
{
    std::set<qint64> answer;
    if (orderIds.empty())
        co_return answer;
    const std::vector<qint64> ids(orderIds.begin(), orderIds.end());
    const http::Query options = {{u"$expand"_s, u"C_DocTypeTarget_ID"_s}};
    const std::vector<Json> records = co_await readReferring(EndPoints::cOrder(), u"Ref_Order_ID"_s, ids, options,
        u"Validación de órdenes de devolución "_s, "No se pudieron validar las órdenes de devolución (");
    for (const auto &record : records) {
        const auto reference = _referenceId(field(record, "Ref_Order_ID"));
        // The filter covers only the reference, so an ordinary order that refers to a sale, or a
        // voided return, can be in the reply and is dropped here.
        if (reference && orderIds.count(*reference) && _isReturnOrderRecord(record)
            && _isActiveReturnStatus(field(record, "DocStatus")))
            answer.insert(*reference);
    }
    co_return answer;
}

std::vector<ReturnableLine> soldLinesOf(const std::vector<BookedLine> &orderLines)
{
    // Return orders go through here as well in fetchReturnedSoFar, so sold and returned quantities
    // carry the same sign: -2 and 2 both count as 2. Lines are not merged; a product sold on two
    // lines gives two entries.
    std::vector<ReturnableLine> out;
    for (const BookedLine &line : orderLines)
        if (line.productId)
            out.push_back(ReturnableLine{line.productId, std::abs(line.quantity)});
    return out;
}

QCoro::Task<ReturnedSoFar> fetchReturnedSoFar(qint64 orderId, Json invoices)
{
    ReturnedSoFar returned;
    if (!invoices.is_array() || invoices.empty())
        invoices = co_await fetchOrderInvoices(orderId);
    // The return orders of the sale, with their lines.
    const http::Query options = {{u"$expand"_s, u"C_DocTypeTarget_ID,C_OrderLine"_s}};
    // Built in their own statements: GCC 12 mishandles braced temporaries inside a co_await.
    std::vector<qint64> ids;
    ids.push_back(orderId);
    const std::string failure = "No se pudieron validar las órdenes de devolución (";
    const std::vector<Json> records = co_await readReferring(EndPoints::cOrder(), u"Ref_Order_ID"_s, std::move(ids), options,
        u"Validación de órdenes de devolución "_s, failure);
    // Filled before the status is looked at, because it serves to recognise the notes that return
    // orders made. Quantities are added only for the active ones.
    std::set<qint64> returnOrders;
    for (const auto &record : records) {
        if (_referenceId(field(record, "Ref_Order_ID")) != orderId || !_isReturnOrderRecord(record))
            continue;
        if (const auto id = idOf(record, "C_Order_ID"))
            returnOrders.insert(*id); // its credit note is the return's own, voided or not
        if (!_isActiveReturnStatus(field(record, "DocStatus")))
            continue;
        // The return orders' lines come in here, with the reply.
        const std::vector<ReturnableLine> given = soldLinesOf(BookedOrder(record).lines());
        // Quantities add up over all active returns: one that gave back 2 of a product and another
        // that gave back 1 make 3. The product id can be dereferenced because soldLinesOf keeps
        // only lines that have one.
        for (const ReturnableLine &line : given)
            returned.byProduct[*line.productId] += line.quantity;
    }
    // A credit note on one of its invoices that no return order of it made credits the whole sale.
    const std::set<qint64> creditNoteTypes = co_await fetchReturnInvoiceDocTypeIds();
    std::vector<qint64> invoiceIds;
    for (const auto &invoice : invoices) {
        if (!invoice.is_object())
            continue;
        const auto invoiceId = idOf(invoice, "C_Invoice_ID");
        const auto docType = _referenceId(field(invoice, "C_DocType_ID"));
        // An invoice whose type cannot be read stays in as a source invoice; only a known credit
        // note is left out.
        if (invoiceId && !(docType && creditNoteTypes.count(*docType)))
            invoiceIds.push_back(*invoiceId);
    }
    if (!invoiceIds.empty()) {
        // C_Order_ID is asked for in addition to what creditNoteOrders reads, because here it
        // matters which order made the note.
        const http::Query noteOptions = {{u"$select"_s, u"RelatedInvoice_ID,DocStatus,C_DocType_ID,C_Order_ID"_s}};
        const std::string noteFailure = "No se pudo validar si la factura tiene devoluciones (";
        const std::vector<Json> notes = co_await readReferring(EndPoints::cInvoice(), u"RelatedInvoice_ID"_s, std::move(invoiceIds),
            noteOptions, u"Validación de devoluciones "_s, noteFailure);
        for (const auto &note : notes) {
            const auto docType = _referenceId(field(note, "C_DocType_ID"));
            const auto madeBy = _referenceId(field(note, "C_Order_ID"));
            // With sale 42 and its return order 90, a note made by order 90 is already covered by
            // that return's lines and is passed over. A note made by order 42, or one without a
            // readable order, marks the whole sale as credited.
            if (docType && creditNoteTypes.count(*docType) && _isActiveReturnStatus(field(note, "DocStatus"))
                && !(madeBy && returnOrders.count(*madeBy)))
                returned.wholeSale = true;
        }
    }
    co_return returned;
}

QCoro::Task<ReturnOpening> checkReturnOpening(qint64 orderId, BookedOrder order, std::function<bool()> stillShown)
{
    Json list = order.invoices();
    std::vector<double> left;
    bool wholeSale = false;
    try {
        const ReturnedSoFar returned = co_await fetchReturnedSoFar(orderId, std::move(list));
        // A sale with nothing returned opens at once, without its lines being needed.
        if (!returned.any())
            co_return ReturnOpening::open;
        wholeSale = returned.wholeSale;
        std::vector<BookedLine> lines = order.lines();
        if (lines.empty()) {
            const std::optional<BookedOrder> read = co_await fetchOrderById(orderId);
            if (read)
                lines = read->lines();
            // Without this throw, a sale whose lines were not read could leave `left` empty, and
            // the test at the end would report it as fully returned. Thrown here, it becomes
            // `unanswered` through the handler below.
            if (lines.empty())
                throw std::runtime_error("Líneas de la venta no leídas.");
        }
        const std::vector<ReturnableLine> sold = soldLinesOf(lines);
        left = quantitiesLeftToReturn(sold, returned);
    } catch (const std::exception &) {
        if (stillShown())
            ToastMessage::show(uiText(u"returnValidationError"_s), ToastType::failure);
        co_return ReturnOpening::unanswered;
    }
    // The screen may have gone while the server was asked; no message is shown then and the result
    // is not passed on.
    if (!stillShown())
        co_return ReturnOpening::unanswered;
    // One line with something left is enough: {0, 1} opens the return, {0, 0} does not.
    if (std::any_of(left.begin(), left.end(), [](double q) { return q > 0; }))
        co_return ReturnOpening::open;
    ToastMessage::show(uiText(wholeSale ? u"returnAlreadyExists"_s : u"saleFullyReturned"_s), ToastType::warning);
    co_return ReturnOpening::nothingLeft;
}

QCoro::Task<ActiveReturnCheck> checkForActiveReturn(qint64 orderId, Json invoices, std::function<bool()> stillShown)
{
    bool hasReturn = false;
    try {
        hasReturn = co_await hasActiveReturnForOrder(orderId, std::move(invoices));
    } catch (const std::exception &) {
        if (stillShown())
            ToastMessage::show(uiText(u"returnValidationError"_s), ToastType::failure);
        co_return ActiveReturnCheck::unanswered;
    }
    // Even a clear "no return" becomes `unanswered` once the screen is gone, so the caller does
    // not carry on with the action for it.
    if (!stillShown())
        co_return ActiveReturnCheck::unanswered;
    if (hasReturn) {
        ToastMessage::show(uiText(u"returnAlreadyExists"_s), ToastType::warning);
        co_return ActiveReturnCheck::exists;
    }
    co_return ActiveReturnCheck::none;
}

} // namespace velk
