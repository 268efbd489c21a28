/*
 * Builds the body of a sales order, posts it, and finds out whether the server kept it when the
 * answer is missing. sendSale is the outer path: it calls postInvoice, and when that result is
 * uncertain and the order has a key, it asks findOrderByKey. Results travel as JSON objects with
 * "success" and, depending on the case, "uncertain", "replyLost" or "notRecorded", which the small
 * readers test. The body depends on the session's terminal setup as well as on the arguments, so
 * it is built after the session renewal.
 */
#include "order/sales_order_request.h"

#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "api/endpoints.h"
#include "cache/history_search_criteria.h"
#include "platform/http.h"

#include <QUuid>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"postInvoice"_s;
const QString kSaleNotSent = u"La venta no se envió."_s;

// A null id still gives an object, {"id": null}; bareId gives the number or null without the
// wrapping.
Json idRef(const Json &id)
{
    Json ref = Json::object();
    ref["id"] = id;
    return ref;
}

Json idRef(const std::optional<qint64> &id)
{
    return idRef(id ? Json(*id) : Json());
}

Json bareId(const std::optional<qint64> &id)
{
    return id ? Json(*id) : Json();
}

Json valueOr(const Json &obj, std::string_view key, const Json &fallback)
{
    const Json *m = member(obj, key);
    return m ? *m : fallback;
}

bool discountConfigComplete()
{
    return POS::discountChargeId && POS::discountTaxId && POS::discountTaxRate;
}

// The "uncertain" key is present only when the order may have been saved; its absence means that
// it was not.
Json failure(const QString &message, bool uncertain = false)
{
    Json r = Json::object();
    r["success"] = false;
    r["message"] = ustr(message);
    if (uncertain)
        r["uncertain"] = true;
    return r;
}

// Why the request may not go out as it stands; none when it may.
std::optional<QString> refusal(const PostInvoiceArgs &args)
{
    if (!args.discountLines.empty() && !discountConfigComplete())
        return kDiscountConfigMissing;
    // The caller may name the mode the sale was prepared for; without one this check is skipped.
    if (args.expectedPOSMode && *args.expectedPOSMode != POS::isPOS)
        return kTerminalModeChanged;
    // Without a document type the server would get a null reference for a credit note.
    if (args.isRefund && !args.docTypeId && !POS::refundDocTypeId)
        return kRefundDocTypeMissing;
    if (!args.salesRepId)
        return uiTextEs(u"salesRepRequired"_s);
    return std::nullopt;
}

} // namespace

Json buildPriceListReference(std::optional<qint64> bpartnerPriceListId, bool isPOS, std::optional<qint64> posPriceListId)
{
    // The customer's list counts only outside POS mode. With 7 for the customer and 3 for the
    // terminal, a POS sale takes 3 and another sale takes 7; if the customer has none, the
    // terminal's 3 is used there too.
    const std::optional<qint64> chosen = !isPOS && bpartnerPriceListId ? bpartnerPriceListId : posPriceListId;
    if (chosen)
        return idRef(chosen);
    Json ref = Json::object();
    ref["identifier"] = "Standard";
    return ref;
}

// Reads the POS and Token values as they are at the call, so two calls with equal arguments can
// give different bodies. A retry that must repeat an earlier body passes it as sentBody to
// postInvoice instead.
Json buildSalesOrderRequest(const PostInvoiceArgs &args)
{
    Json productLines = Json::array();
    for (const Json &line : args.lines) {
        const Json price = valueOr(line, "Price", Json());
        Json e = Json::object();
        e["M_Product_ID"] = idRef(valueOr(line, "M_Product_ID", Json()));
        e["QtyEntered"] = valueOr(line, "Quantity", Json());
        e["QtyOrdered"] = valueOr(line, "Quantity", Json());
        e["PriceActual"] = price;
        // A line without a list price uses its own price, so it shows no difference between the
        // two.
        e["PriceList"] = valueOr(line, "PriceList", price);
        e["PriceEntered"] = price;
        e["C_Tax_ID"] = idRef(valueOr(line, "C_Tax_ID", Json()));
        e["Description"] = valueOr(line, "Description", Json(""));
        productLines.push_back(std::move(e));
    }

    Json discountLines = Json::array();
    for (const DiscountLine &d : args.discountLines) {
        Json e = Json::object();
        e["C_Charge_ID"] = idRef(POS::discountChargeId);
        // The discount line's own tax is not sent: the terminal's discount tax applies.
        e["C_Tax_ID"] = idRef(POS::discountTaxId);
        // The amount stays positive and the quantity carries the sign: a discount of 5 is sent as
        // -1 times 5 and lowers the total by 5.
        e["QtyEntered"] = -1;
        e["QtyOrdered"] = -1;
        e["PriceActual"] = d.amount;
        e["PriceEntered"] = d.amount;
        e["IsGlobalDiscount"] = true;
        discountLines.push_back(std::move(e));
    }

    Json payments = Json::array();
    for (const Json &p : args.payments) {
        Json e = Json::object();
        e["C_POSTenderType_ID"] = idRef(valueOr(p, "C_POSTenderType_ID", Json()));
        e["PayAmt"] = valueOr(p, "PayAmt", Json());
        if (const Json *routing = member(p, "RoutingNo"))
            e["RoutingNo"] = *routing;
        payments.push_back(std::move(e));
    }

    Json body = Json::object();
    body["C_BPartner_ID"] = idRef(Json(args.customerId));
    body["AD_Org_ID"] = idRef(Token::organizationId);
    body["M_Warehouse_ID"] = idRef(Token::warehouseId);
    // The first that applies wins: the type given by the caller, the terminal's refund type for a
    // refund, the terminal's sales type, and last the type looked up by its name. A refund does
    // not fall through to a sales type.
    if (args.docTypeId) {
        body["C_DocTypeTarget_ID"] = idRef(args.docTypeId);
    } else if (args.isRefund) {
        body["C_DocTypeTarget_ID"] = bareId(POS::refundDocTypeId);
    } else if (POS::salesDocTypeId) {
        body["C_DocTypeTarget_ID"] = *POS::salesDocTypeId;
    } else {
        Json ref = Json::object();
        ref["identifier"] = "POS Order";
        body["C_DocTypeTarget_ID"] = std::move(ref);
    }
    body["SalesRep_ID"] = idRef(args.salesRepId);
    body["DeliveryRule"] = "A";
    body["DeliveryViaRule"] = "P";
    body["InvoiceRule"] = "I";
    body["PriorityRule"] = "5";
    body["FreightCostRule"] = "I";
    if (!POS::isPOS)
        body["C_PaymentTerm_ID"] = bareId(POS::paymentTermId);
    body["PaymentRule"] = POS::isPOS ? (POS::multiplePaymentsOn() ? "M" : "B") : "P";
    body["M_PriceList_ID"] = buildPriceListReference(args.bpartnerPriceListId, POS::isPOS, POS::priceListId);
    body["IsSOTrx"] = true;
    if (args.isRefund && args.sourceOrderId)
        body["Ref_Order_ID"] = idRef(args.sourceOrderId);
    // The same column findOrderByKey filters on; an order sent without it cannot be looked up
    // after a lost answer.
    if (args.orderKey)
        body["C_Order_UU"] = ustr(*args.orderKey);
    // The goods come first and the discounts after them, in one list.
    Json orderLines = std::move(productLines);
    for (Json &d : discountLines)
        orderLines.push_back(std::move(d));
    body["order-line"] = std::move(orderLines);
    // Without multiple payments the payments passed in are left out of the body, whatever they
    // hold.
    if (POS::multiplePaymentsOn())
        body["pos-payment"] = std::move(payments);
    body["doc-action"] = ustr(args.docAction);
    return body;
}

QCoro::Task<Json> postInvoice(PostInvoiceArgs args)
{
    // Tells a failure before the request left from one after it. It stays false through the
    // checks, the renewal and the hook, so an exception there is reported as a certain failure.
    bool sent = false;
    try {
        if (!args.discountLines.empty() && !discountConfigComplete()) {
            CurrentLogMessage::add(kDiscountConfigMissing, kTag, u"ERROR"_s);
            co_return failure(kDiscountConfigMissing);
        }
        co_await usuarioAuth();
        // The renewal may have reloaded the terminal setup: what was checked before is checked
        // again against what the body will be built from.
        if (const auto why = refusal(args)) {
            CurrentLogMessage::add(*why, kTag, u"ERROR"_s);
            co_return failure(*why);
        }
        // A repeated sale sends the earlier body unchanged, even if the terminal setup or the
        // arguments would now build another under the same key.
        const Json body = args.sentBody ? *args.sentBody : buildSalesOrderRequest(args);
        // Checked before the beforeSending hook runs, so the hook is not told of a sale that has
        // no server to go to.
        if (!Base::url)
            throw std::runtime_error("No hay un servidor configurado.");
        const QString url = *Base::url + kSalesOrderWindowPath;
        const http::Headers headers = http::withAuth(Token::auth, http::kJson);
        const QByteArray bytes = dumpJsonBytes(body);
        // The last step before the post, given the very body that leaves, so the caller can store
        // it first. When it answers false nothing has been sent, and the failure is a certain one.
        if (args.beforeSending && !co_await args.beforeSending(body))
            co_return failure(kSaleNotSent);
        sent = true;
        const http::Response r = co_await http::post(url, headers, bytes, saleAnswerWaitMs);
        // A 409, for example, ends as a plain failure, while a 503 or a 302 is marked uncertain
        // and makes sendSale look the order up.
        if (r.status != 200 && r.status != 201) {
            CurrentLogMessage::add(u"Error al procesar la orden: "_s + (r.failedInTransport() ? r.transportMessage : r.text()),
                                   kTag, u"ERROR"_s);
            // Only a 4xx says the server refused the order; after anything else it may have
            // saved it before failing to answer.
            co_return failure(kSaveOrderFailed, r.status < 400 || r.status >= 500);
        }
        Json result = Json::object();
        result["success"] = true;
        // The order is saved once the server said so: a reply without a usable id still counts
        // as a sale, or the cashier would send it a second time.
        const Json reply = parseJsonOrDiscarded(r.body.toStdString());
        // A body that is not a JSON object counts as having no id, and so does an id of 0 or
        // below; Record_ID is then null and success stays true.
        const std::optional<qint64> id = reply.is_object() ? jsonInt(reply, "id") : std::nullopt;
        if (id && *id > 0) {
            result["Record_ID"] = *id;
        } else {
            result["Record_ID"] = nullptr;
            CurrentLogMessage::add(u"La orden se guardó, pero la respuesta del servidor no trae su id: "_s + r.text(),
                                   kTag, u"WARNING"_s);
        }
        co_return result;
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        CurrentLogMessage::add(u"Excepción general en postInvoice: "_s + error, kTag, u"ERROR"_s);
        // Uncertain only when the post had begun and the error is of a kind that may come after
        // the server got the request.
        co_return failure(u"Excepción inesperada: "_s + error, sent && http::mayHaveReachedServer(e));
    }
}

// Only the JSON value true counts; a missing key or another value reads as false. The two readers
// further down follow the same rule.
bool saleOutcomeUncertain(const Json &result)
{
    const Json *uncertain = member(result, "uncertain");
    return uncertain && *uncertain == Json(true);
}

QString newOrderKey()
{
    // The plain hyphenated form of 36 characters, which is also the text the look-up compares.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<Json> sendSale(PostInvoiceArgs args)
{
    // Copied before args is moved into postInvoice, because the look-up needs the key afterwards.
    const std::optional<QString> key = args.orderKey;
    Json result = co_await postInvoice(std::move(args));
    if (!key || !saleOutcomeUncertain(result))
        co_return result;
    // The answer went missing: the server is asked for the order by its key before anything else.
    try {
        const std::optional<qint64> found = co_await findOrderByKey(*key);
        if (found) {
            CurrentLogMessage::add(u"Se perdió la respuesta del servidor, pero la orden %1 quedó registrada."_s.arg(*found),
                                   kTag, u"WARNING"_s);
            Json done = Json::object();
            done["success"] = true;
            done["Record_ID"] = *found;
            done["replyLost"] = true;
            co_return done;
        }
        CurrentLogMessage::add(u"La orden no figura en el servidor: no quedó registrada."_s, kTag, u"INFO"_s);
        // The look-up answered and found nothing, so the result becomes a certain failure;
        // "success" stays false and the message is kept. If the look-up throws instead,
        // "uncertain" remains for the caller to act on.
        result.erase("uncertain");
        result["notRecorded"] = true;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la orden quedó registrada: "_s + QString::fromUtf8(e.what()), kTag,
                               u"ERROR"_s);
    }
    co_return result;
}

bool saleReplyLost(const Json &result)
{
    const Json *lost = member(result, "replyLost");
    return lost && *lost == Json(true);
}

bool saleNotRecorded(const Json &result)
{
    const Json *no = member(result, "notRecorded");
    return no && *no == Json(true);
}

// An empty result and an exception mean different things: empty says the server answered and
// listed no such order, an exception says it is not known. sendSale and the settling of held
// tickets both treat empty as not booked, so a failure must not be turned into an empty result.
QCoro::Task<std::optional<qint64>> findOrderByKey(QString key)
{
    co_await usuarioAuth();
    // The key stands between single quotes in the filter, so it is escaped for that place.
    const QString filter = QStringLiteral("C_Order_UU eq '%1'").arg(escapeODataText(key));
    const http::Query query{{QStringLiteral("$filter"), filter}, {QStringLiteral("$select"), QStringLiteral("DocumentNo")}};
    const http::Response r = co_await http::get(EndPoints::cOrder(), http::withAuth(Token::auth, http::kJson), query);
    if (r.status != 200)
        throw std::runtime_error(QStringLiteral("No se pudo buscar la orden (%1).").arg(r.status).toStdString());
    const Json reply = r.json();
    const Json *records = member(reply, "records");
    // A reply without a list of records is an error and not an empty list, or a booked sale could
    // be taken for one that was not.
    if (!records || !records->is_array())
        throw std::runtime_error("La respuesta del servidor no trae registros.");
    // The first record with a readable id is the answer; records without one are passed over.
    for (const Json &record : *records)
        if (const auto id = jsonInt(record, "id"))
            co_return *id;
    co_return std::nullopt;
}

} // namespace velk
