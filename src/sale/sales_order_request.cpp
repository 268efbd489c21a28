/*
 * Turns a sale into the server's order body, posts it, and settles whether the server booked it.
 * sendSale goes through sendKeyedSale, which calls postSale for one sending and, when that outcome
 * is unknown and the sale has a key, asks for the order with findOrderByKey. The key ties the
 * steps together: it is kept in WriteJournal before the post, travels in the body as C_Order_UU,
 * and is what the look-up filters by. An order the look-up finds counts as booked; a missing one
 * leads to a single resend after a renewed session, to an outcome left unknown, or to a refusal.
 */
#include "sale/sales_order_request.h"

#include "api/log.h"
#include "api/write_outcome.h"
#include "api/session.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "api/endpoints.h"
#include "cache/history_search_criteria.h"
#include "app/request_failure.h"
#include "platform/clock.h"
#include "platform/http.h"

#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"postInvoice"_s;
const QString kSaleNotSent = u"La venta no se envió."_s;

// A missing id still yields an object: 5 becomes {"id": 5}, a null Json becomes {"id": null}.
Json idRef(const Json &id)
{
    Json ref = Json::object();
    ref["id"] = id;
    return ref;
}

// A plain qint64 converts equally well to Json and to std::optional, so passing one would be
// ambiguous between the two overloads; callers wrap it explicitly in one or the other.
Json idRef(const std::optional<qint64> &id)
{
    return idRef(id ? Json(*id) : Json());
}

// For the fields sent as the number itself instead of an {"id": ...} object; no id gives a JSON
// null.
Json bareId(const std::optional<qint64> &id)
{
    return id ? Json(*id) : Json();
}

// Why the request may not go out as it stands; none when it may.
std::optional<QString> refusal(const SaleRequest &request, const TerminalSetup &terminal)
{
    // The first rule broken gives the only reason reported. postSale runs these checks on the same
    // terminal copy it builds the body from, and runs them for a kept body as well.
    if (!request.discountLines.empty() && !terminal.discountsConfigured())
        return kDiscountConfigMissing;
    // The mode decides the price list, the payment rule and the payment term, so a sale prepared
    // in one mode is not built in the other. A request with no expected mode skips the check.
    if (request.expectedPOSMode && *request.expectedPOSMode != terminal.isPOS)
        return kTerminalModeChanged;
    // Without a document type the server would get a null reference for a credit note.
    if (request.isRefund && !request.docTypeId && !terminal.refundDocTypeId)
        return kRefundDocTypeMissing;
    if (!request.salesRepId)
        return uiTextEs(u"salesRepRequired"_s);
    return std::nullopt;
}

} // namespace

Json buildPriceListReference(std::optional<qint64> bpartnerPriceListId, bool isPOS, std::optional<qint64> posPriceListId)
{
    // The customer's list counts only off the POS. With customer list 7 and terminal list 3, a POS
    // sale uses 3 and another sale uses 7; without a customer list both use 3, and with neither
    // list the reference falls back to the "Standard" identifier.
    const std::optional<qint64> chosen = !isPOS && bpartnerPriceListId ? bpartnerPriceListId : posPriceListId;
    if (chosen)
        return idRef(chosen);
    Json ref = Json::object();
    ref["identifier"] = "Standard";
    return ref;
}

// Being a refund changes only the document type and Ref_Order_ID here: quantities and prices go
// out as the request carries them, and IsSOTrx stays true.
Json buildSalesOrderRequest(const SaleRequest &request, const TerminalSetup &terminal)
{
    Json orderLines = Json::array();
    for (const SaleLine &line : request.lines) {
        // A line without a quantity sends null in both quantity fields, not zero.
        const Json quantity = line.quantity ? quantityJson(*line.quantity) : Json();
        Json e = Json::object();
        e["M_Product_ID"] = idRef(line.productId);
        e["QtyEntered"] = quantity;
        e["QtyOrdered"] = quantity;
        e["PriceActual"] = line.price;
        e["PriceList"] = line.listPrice;
        e["PriceEntered"] = line.price;
        e["C_Tax_ID"] = idRef(line.taxId);
        e["Description"] = ustr(line.description);
        orderLines.push_back(std::move(e));
    }
    for (const DiscountLine &d : request.discountLines) {
        // All of it under the terminal's discount tax, or one line per tax it comes off under.
        std::vector<DiscountShare> parts = d.shares;
        // The 0 standing in for a missing tax id never reaches the body: with no shares, C_Tax_ID
        // below is taken from the terminal setup again and goes out as a null id when none is set.
        if (parts.empty())
            parts.push_back(DiscountShare{terminal.discountTaxId.value_or(0), d.amount});
        for (const DiscountShare &part : parts) {
            Json e = Json::object();
            e["C_Charge_ID"] = idRef(terminal.discountChargeId);
            e["C_Tax_ID"] = d.shares.empty() ? idRef(terminal.discountTaxId) : idRef(std::optional<qint64>(part.taxId));
            // The discount is expressed by the quantity of -1 with the base as its price. Shares
            // with bases 6 and 4 make two lines that take off 10 together; d.amount is then not
            // used.
            e["QtyEntered"] = -1;
            e["QtyOrdered"] = -1;
            e["PriceActual"] = part.base;
            e["PriceEntered"] = part.base;
            e["IsGlobalDiscount"] = true;
            orderLines.push_back(std::move(e));
        }
    }

    Json body = Json::object();
    body["C_BPartner_ID"] = idRef(Json(request.customerId));
    body["AD_Org_ID"] = idRef(terminal.organizationId);
    body["M_Warehouse_ID"] = idRef(terminal.warehouseId);
    // The first match wins: the type the request names, then the terminal's refund type for a
    // refund, then its sales type, then the "POS Order" identifier. refusal has already stopped a
    // refund with neither of the first two, so bareId does not send null there when postSale
    // builds the body.
    if (request.docTypeId) {
        body["C_DocTypeTarget_ID"] = idRef(request.docTypeId);
    } else if (request.isRefund) {
        body["C_DocTypeTarget_ID"] = bareId(terminal.refundDocTypeId);
    } else if (terminal.salesDocTypeId) {
        body["C_DocTypeTarget_ID"] = *terminal.salesDocTypeId;
    } else {
        Json ref = Json::object();
        ref["identifier"] = "POS Order";
        body["C_DocTypeTarget_ID"] = std::move(ref);
    }
    body["SalesRep_ID"] = idRef(request.salesRepId);
    // The till's cash closing selects its sales by this terminal, so two tills of one shop
    // never count each other's sales.
    if (terminal.isPOS && terminal.terminalId)
        body["C_POS_ID"] = idRef(terminal.terminalId);
    body["DeliveryRule"] = "A";
    body["DeliveryViaRule"] = "P";
    body["InvoiceRule"] = "I";
    body["PriorityRule"] = "5";
    body["FreightCostRule"] = "I";
    if (!terminal.isPOS)
        body["C_PaymentTerm_ID"] = bareId(terminal.paymentTermId);
    body["PaymentRule"] = terminal.isPOS ? (terminal.multiplePayments ? "M" : "B") : "P";
    body["M_PriceList_ID"] = buildPriceListReference(request.bpartnerPriceListId, terminal.isPOS, terminal.priceListId);
    body["IsSOTrx"] = true;
    if (request.isRefund && request.sourceOrderId)
        body["Ref_Order_ID"] = idRef(request.sourceOrderId);
    // findOrderByKey filters on this field, so an order sent without it could not be found again
    // after a lost answer.
    if (request.orderKey)
        body["C_Order_UU"] = ustr(*request.orderKey);
    body["order-line"] = std::move(orderLines);
    // With multiple payments configured the array is sent even when it is empty; otherwise the
    // request's payments are left out of the body.
    if (terminal.multiplePayments) {
        Json payments = Json::array();
        for (const SalePayment &p : request.payments) {
            Json e = Json::object();
            e["C_POSTenderType_ID"] = idRef(Json(p.tenderTypeId));
            e["PayAmt"] = p.amount;
            if (p.routingNo)
                e["RoutingNo"] = ustr(*p.routingNo);
            payments.push_back(std::move(e));
        }
        body["pos-payment"] = std::move(payments);
    }
    body["doc-action"] = ustr(request.docAction);
    return body;
}

QString saleTransportText(const http::Response &reply)
{
    // The wait is rounded up to whole seconds and is at least 1: 1500 ms is shown as 2, and 400 ms
    // as 1.
    if (reply.transport == http::Transport::TimedOut)
        return fillPlaceholders(uiText(u"saleNoAnswerWithin"_s),
                                {{u"count"_s, QString::number(std::max(1, (saleAnswerWaitMs + 999) / 1000))}});
    return requestFailureText(reply);
}

// Makes one sending and no look-up. Failures thrown as std::exception come back as outcomes, so
// the caller learns from the result whether the sale was refused, not sent, booked or left
// unknown.
QCoro::Task<SaleOutcome> postSale(SaleRequest request, SaleSending sending)
{
    bool sent = false;
    try {
        // Checked before usuarioAuth so that a sale which cannot go out does not wait for it;
        // refusal repeats the check on the setup read afterwards.
        if (!request.discountLines.empty() && !TerminalSetup::current().discountsConfigured()) {
            CurrentLogMessage::add(kDiscountConfigMissing, kTag, u"ERROR"_s);
            co_return SaleOutcome::failed(WriteResult::refused(kDiscountConfigMissing));
        }
        co_await usuarioAuth();
        // The renewal may have reloaded the terminal setup: what was checked before is checked
        // again against what the body will be built from.
        const TerminalSetup terminal = TerminalSetup::current();
        if (const auto why = refusal(request, terminal)) {
            CurrentLogMessage::add(*why, kTag, u"ERROR"_s);
            co_return SaleOutcome::failed(WriteResult::refused(*why));
        }
        // A kept body goes out unchanged, even if the request or the terminal setup now differs.
        // It must belong to request.orderKey, because the journal uses that key while the server
        // receives the one inside the body.
        const Json body = sending.keptBody ? *sending.keptBody : buildSalesOrderRequest(request, terminal);
        if (!Base::url)
            throw std::runtime_error("No hay un servidor configurado.");
        http::Request post;
        post.method = "POST";
        post.url = *Base::url + kSalesOrderWindowPath;
        post.headers = http::withAuth(Token::auth, http::kJson);
        post.body = dumpJsonBytes(body);
        post.timeoutMs = saleAnswerWaitMs;
        // The key and the moment the sale leaves are kept on this terminal first: a sale whose
        // key could not be kept is not sent.
        std::optional<KeptWrite> kept;
        // The order matters: journal first, then the caller's hook, then the post. If the hook
        // declines or throws, the journal entry is settled again, since nothing left under the
        // key.
        if (request.orderKey) {
            // This inner try reports a local storage failure as not sent; the outer catch would
            // report it as refused.
            try {
                kept = WriteJournal::keep(kSaleWrite, *request.orderKey);
                if (sending.beforeSending && !co_await sending.beforeSending(body)) {
                    WriteJournal::settle(*request.orderKey);
                    co_return SaleOutcome::failed(WriteResult::notSent(kSaleNotSent));
                }
            } catch (const std::exception &e) {
                // the key, or the ticket's mark, could not be written on this terminal
                if (kept)
                    WriteJournal::settle(*request.orderKey);
                co_return SaleOutcome::failed(WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e))));
            }
        } else if (sending.beforeSending && !co_await sending.beforeSending(body)) {
            co_return SaleOutcome::failed(WriteResult::notSent(kSaleNotSent));
        }
        // Set before the wait, so that an exception thrown while sending can count as unknown.
        // Anything thrown earlier, such as the missing server address, is a refusal.
        sent = true;
        const http::Response r = co_await http::send(std::move(post));
        const WriteFate said = outcomeOfReply(r);
        // Unknown: the server may still book it until the late window of its departure ends;
        // a look-up that does not find it before then proves nothing.
        const auto unknown = [&](const QString &text) {
            return SaleOutcome::failed(WriteResult::unknown(text, kept ? kept->lateUntil() : Clock::now().addMSecs(writeLateWindowMs)));
        };
        // Only a reply that decides the sale closes the journal entry. An unknown one stays open
        // until sendKeyedSale's look-up settles it.
        if (said != WriteFate::Unknown && request.orderKey)
            WriteJournal::settle(*request.orderKey);
        if (r.failedInTransport()) {
            CurrentLogMessage::add(u"Error al procesar la orden: "_s + r.transportMessage, kTag, u"ERROR"_s);
            if (said == WriteFate::Unknown)
                co_return unknown(saleTransportText(r));
            co_return SaleOutcome::failed(WriteResult::refused(saleTransportText(r)));
        }
        if (r.status == 401 && r.renewal != http::SessionRenewal::None) {
            CurrentLogMessage::add(u"Error al procesar la orden: la sesión fue rechazada (401)."_s, kTag, u"ERROR"_s);
            if (r.renewal == http::SessionRenewal::Failed)
                co_return SaleOutcome::failed(WriteResult::refused(uiText(u"sessionRenewalFailed"_s)));
            // Unknown rather than refused, because sendKeyedSale returns a refusal at once, while
            // an unknown outcome goes on to the look-up. The sessionRenewed flag is what then
            // permits the resend.
            SaleOutcome refused = SaleOutcome::failed(WriteResult::unknown(uiText(u"sessionRenewedTryAgain"_s)));
            refused.sessionRenewed = true;
            co_return refused;
        }
        if (r.status != 200 && r.status != 201) {
            CurrentLogMessage::add(u"Error al procesar la orden: "_s + r.text(), kTag, u"ERROR"_s);
            // Only the server's own 4xx says it refused the order; after anything else it may
            // have saved it, or may still save it, however the front answered.
            if (said == WriteFate::Unknown)
                co_return unknown(kSaveOrderFailed);
            co_return SaleOutcome::failed(WriteResult::refused(kSaveOrderFailed));
        }
        // The order is saved once the server said so: a reply without a usable id still counts
        // as a sale, or the cashier would send it a second time.
        const Json reply = parseJsonOrDiscarded(r.body.toStdString());
        const std::optional<qint64> id = reply.is_object() ? jsonInt(reply, "id") : std::nullopt;
        if (id && *id > 0)
            co_return SaleOutcome::bookedAs(*id);
        CurrentLogMessage::add(u"La orden se guardó, pero la respuesta del servidor no trae su id: "_s + r.text(),
                               kTag, u"WARNING"_s);
        SaleOutcome booked = SaleOutcome::bookedAs(std::nullopt);
        // Set only when the body is not JSON at all. A reply of {} parses, so it counts as booked
        // without an id and is not marked unreadable.
        booked.replyUnreadable = reply.is_discarded();
        co_return booked;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción general en postInvoice: "_s + QString::fromUtf8(e.what()), kTag, u"ERROR"_s);
        const QString text = requestFailureText(e);
        if (sent && http::mayHaveReachedServer(e))
            co_return SaleOutcome::failed(WriteResult::unknown(text));
        co_return SaleOutcome::failed(WriteResult::refused(text));
    }
}

// Finds a sale from its key alone and names it by its document number, or by its id when that is
// empty, so id 1042 gives "1042". A failed look-up throws through here instead of passing for "no
// such sale".
const KeyedWrite kSaleWrite = declareWrite(u"sale"_s, [](QString key) -> QCoro::Task<std::optional<FoundRecord>> {
    const std::optional<KeyedOrder> order = co_await findOrderByKey(std::move(key));
    if (!order)
        co_return std::nullopt;
    co_return FoundRecord{order->documentNo.isEmpty() ? QString::number(order->id) : order->documentNo};
});

QString newOrderKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {

// sendSale, with at most `resends` more sendings of a sale refused for a renewed session.
QCoro::Task<SaleOutcome> sendKeyedSale(SaleRequest request, SaleSending sending, int resends)
{
    // Copied now because request is moved into postSale, and the key is needed for everything that
    // follows.
    const std::optional<QString> key = request.orderKey;
    // The body that leaves under the key: a second sending carries exactly this.
    auto leaving = std::make_shared<std::optional<Json>>();
    const auto keep = sending.beforeSending;
    // Only the copy gets the wrapped hook. sending keeps the caller's own, so a resend wraps it
    // afresh instead of wrapping the wrapper. The body is held through a shared pointer so that
    // what the hook stores can be read here.
    SaleSending first = sending;
    first.beforeSending = [leaving, keep](Json body) -> QCoro::Task<bool> {
        *leaving = body;
        if (!keep)
            co_return true;
        co_return co_await keep(std::move(body));
    };
    const SaleRequest again = request;
    SaleOutcome outcome = co_await postSale(std::move(request), std::move(first));
    if (key)
        outcome.outcome.withKey(*key);
    // Without a key there is nothing to look up, and a booked, refused or unsent sale is already
    // decided.
    if (!key || !outcome.outcome.isUnknown())
        co_return outcome;
    // The answer went missing: the server is asked for the order by its key before anything
    // else; while it may still commit the sale, a few times, briefly.
    const std::optional<QDateTime> lateUntil = outcome.outcome.lateUntil();
    // Repeating makes sense only while a late booking is possible; without such a window one
    // look-up is made. Pauses fall between tries, so 3 tries wait twice.
    const int tries = lateUntil ? std::max(1, saleLookUpTries) : 1;
    std::optional<KeyedOrder> found;
    bool asked = false;
    for (int i = 0; i < tries && !found; ++i) {
        if (i > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(saleLookUpSpacingMs));
        try {
            found = co_await findOrderByKey(*key);
            asked = true;
        } catch (const std::exception &e) {
            CurrentLogMessage::add(u"No se pudo comprobar si la orden quedó registrada: "_s + QString::fromUtf8(e.what()), kTag,
                                   u"ERROR"_s);
            // An earlier "not found" does not survive a later failure: if the first try answers
            // and the second throws, the sale counts as not asked and its outcome stays unknown.
            asked = false;
            break;
        }
    }
    if (found) {
        WriteJournal::settle(*key);
        CurrentLogMessage::add(u"Se perdió la respuesta del servidor, pero la orden %1 quedó registrada."_s.arg(found->id),
                               kTag, u"WARNING"_s);
        SaleOutcome booked = SaleOutcome::bookedAs(found->id, true);
        booked.outcome.withKey(*key);
        booked.documentNo = found->documentNo;
        co_return booked;
    }
    // Nothing is settled here, as no answer about the order was obtained.
    if (!asked)
        co_return outcome;
    // sendSale allows one resend, so a sale is posted at most twice. If the second sending is
    // again refused for its session and not found, resends is 0 and the code goes on to the checks
    // below.
    if (outcome.sessionRenewed && *leaving && resends > 0) {
        // Refused for its session and not there: the same sale once more, under its key.
        CurrentLogMessage::add(u"La sesión se renovó y la orden no figura en el servidor: se envía de nuevo con su clave."_s,
                               kTag, u"WARNING"_s);
        // The renewal may have changed the terminal setup; reusing the body that left keeps one
        // content under one key.
        sending.keptBody = **leaving;
        co_return co_await sendKeyedSale(again, std::move(sending), resends - 1);
    }
    if (lateUntil && Clock::now() < *lateUntil) {
        CurrentLogMessage::add(u"La orden aún no figura en el servidor, que podría registrarla todavía: queda pendiente de confirmación."_s,
                               kTag, u"WARNING"_s);
        co_return outcome;
    }
    // Reached only when the look-up answered without the order and no late window is still
    // running, so its absence now counts as not booked.
    WriteJournal::settle(*key);
    CurrentLogMessage::add(u"La orden no figura en el servidor: no quedó registrada."_s, kTag, u"INFO"_s);
    // The new result replaces the one that carried the key, so the key is attached again.
    outcome.outcome = WriteResult::refused(outcome.outcome.sentenceOr(uiText(u"errorCompleteOrder"_s)) + u' ' + uiText(u"saleNotRecorded"_s))
                          .withKey(*key);
    co_return outcome;
}

} // namespace

QCoro::Task<SaleOutcome> sendSale(SaleRequest request, SaleSending sending)
{
    co_return co_await sendKeyedSale(std::move(request), std::move(sending), 1);
}

// Returns none only when the server answered with a list of records and none had a usable id. Any
// other answer throws, because sendKeyedSale takes none as evidence that the order is not there.
QCoro::Task<std::optional<KeyedOrder>> findOrderByKey(QString key)
{
    // Called here too because the look-up also runs on its own through kSaleWrite, without a
    // sending before it.
    co_await usuarioAuth();
    const QString filter = QStringLiteral("C_Order_UU eq '%1'").arg(escapeODataText(key));
    const http::Query query{{QStringLiteral("$filter"), filter}, {QStringLiteral("$select"), QStringLiteral("DocumentNo")}};
    const http::Response r =
        co_await http::get(EndPoints::cOrder(), http::withAuth(Token::auth, http::kJson), query, saleLookUpWaitMs);
    if (r.status != 200)
        throw std::runtime_error(QStringLiteral("No se pudo buscar la orden (%1).").arg(r.status).toStdString());
    const Json reply = r.json();
    const Json *records = member(reply, "records");
    if (!records || !records->is_array())
        throw std::runtime_error("La respuesta del servidor no trae registros.");
    // The first record with a readable id is taken. The id is expected in the record although the
    // query selects only DocumentNo; a missing document number becomes an empty string.
    for (const Json &record : *records)
        if (const auto id = jsonInt(record, "id"))
            co_return KeyedOrder{*id, jsonAsText(record, "DocumentNo").value_or(QString())};
    co_return std::nullopt;
}

} // namespace velk
