#include "order/sales_order_request.h"

#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "platform/http.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"postInvoice"_s;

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

Json failure(const QString &message)
{
    Json r = Json::object();
    r["success"] = false;
    r["message"] = ustr(message);
    return r;
}

// Why the request may not go out as it stands; none when it may.
std::optional<QString> refusal(const PostInvoiceArgs &args)
{
    if (!args.discountLines.empty() && !discountConfigComplete())
        return kDiscountConfigMissing;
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
    const std::optional<qint64> chosen = !isPOS && bpartnerPriceListId ? bpartnerPriceListId : posPriceListId;
    if (chosen)
        return idRef(chosen);
    Json ref = Json::object();
    ref["identifier"] = "Standard";
    return ref;
}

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
    Json orderLines = std::move(productLines);
    for (Json &d : discountLines)
        orderLines.push_back(std::move(d));
    body["order-line"] = std::move(orderLines);
    if (POS::multiplePaymentsOn())
        body["pos-payment"] = std::move(payments);
    body["doc-action"] = ustr(args.docAction);
    return body;
}

QCoro::Task<Json> postInvoice(PostInvoiceArgs args)
{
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
        const Json body = buildSalesOrderRequest(args);
        if (!Base::url)
            throw std::runtime_error("No hay un servidor configurado.");
        const QString url = *Base::url + kSalesOrderWindowPath;
        const http::Headers headers = http::withAuth(Token::auth, http::kJson);
        const QByteArray bytes = dumpJsonBytes(body);
        const http::Response r = co_await http::post(url, headers, bytes);
        if (r.status != 200 && r.status != 201) {
            CurrentLogMessage::add(u"Error al procesar la orden: "_s + r.text(), kTag, u"ERROR"_s);
            co_return failure(kSaveOrderFailed);
        }
        Json result = Json::object();
        result["success"] = true;
        // The order is saved once the server said so: a reply without a usable id still counts
        // as a sale, or the cashier would send it a second time.
        const Json reply = parseJsonOrDiscarded(r.body.toStdString());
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
        co_return failure(u"Excepción inesperada: "_s + error);
    }
}

} // namespace velk
