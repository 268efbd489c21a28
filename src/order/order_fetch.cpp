/*
 * Reads one order by id over HTTP, reshapes the reply into the program's own record and stores it
 * in the history cache. fetchOrderById asks with kOrderFetchExpand, checks the key if one is
 * given, has toOrderRecord build the record and settles the return mark before the order is cached
 * and handed on, so cache and caller get the same mark. A status other than 200, a differing key
 * or an exception ends in nullopt, while a failed return check costs only the mark.
 */
#include "order/order_fetch.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "cache/order_history_repository.h"
#include "order/active_return_checks.h"
#include "platform/http.h"
#include "platform/log_categories.h"
#include "platform/json_members.h"
#include "platform/json_optional.h"

#include <QDebug>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

// Must stay in step with toOrderRecord, which passes the partner, billing location, billing user
// and document type through expectObject: a reference that comes as a bare value makes the read
// fail.
const QString kOrderFetchExpand =
    QStringLiteral("C_OrderLine($orderby=Created;$expand=C_Tax_ID,M_Product_ID,C_Charge_ID,C_UOM_ID($select=StdPrecision)),"
                   "Bill_Location_ID,"
                   "C_BPartner_ID,Bill_User_ID,C_POSPayment,C_DocTypeTarget_ID,Ref_Order_ID,"
                   "C_Invoice($select=C_Invoice_ID,RelatedInvoice_ID,DocStatus,C_DocType_ID)");

namespace {

// A list member as sent; an empty list when absent.
Json listOf(const Json &row, std::string_view key)
{
    const Json *m = listMember(row, key, "Orden ilegible");
    return m ? *m : Json::array();
}

// A status code: the "id" of a list reference, else the value itself.
Json statusCode(const Json &status)
{
    // Both {"id": "CO"} and "CO" come out as "CO".
    return status.is_object() ? valueOf(&status, "id") : status;
}

} // namespace

std::optional<qint64> _referenceId(const Json &value)
{
    return jsonRefId(value);
}

Json toOrderRecord(const Json &row)
{
    const Json *partner = expectObject(row, "C_BPartner_ID");
    const Json *billLocation = expectObject(row, "Bill_Location_ID");
    // The address sits one level deeper, inside the billing location; without that the pointer
    // stays null and so does the partner's "location".
    const Json *location = billLocation ? expectObject(*billLocation, "C_Location_ID") : nullptr;
    const Json *billUser = expectObject(row, "Bill_User_ID");
    const Json *docType = expectObject(row, "C_DocTypeTarget_ID");
    const Json *salesRep = expectObject(row, "SalesRep_ID");

    Json r = Json::object();
    r["id"] = jsonOrNull(_referenceId(valueOf(&row, "id")));
    r["AD_Org_ID"] = jsonOrNull(_referenceId(valueOf(&row, "AD_Org_ID")));
    r["Created"] = valueOf(&row, "Created");
    r["DocumentNo"] = valueOf(&row, "DocumentNo");
    r["DateOrdered"] = valueOf(&row, "DateOrdered");
    r["GrandTotal"] = valueOf(&row, "GrandTotal");
    r["TotalLines"] = valueOf(&row, "TotalLines");
    r["refOrderId"] = jsonOrNull(_referenceId(valueOf(&row, "Ref_Order_ID")));
    r["DocStatus"] = statusCode(valueOf(&row, "DocStatus"));

    Json bpartner = Json::object();
    // The source pointers may be null here; valueOf takes them, so the members still exist, with
    // null values.
    bpartner["id"] = valueOf(partner, "id");
    bpartner["name"] = valueOf(partner, "Name");
    bpartner["location"] = valueOf(location, "identifier");
    bpartner["taxID"] = valueOf(partner, "TaxID");
    // What the tax id is ("RUC", "Cédula", "Pasaporte"): the papers name it so.
    const Json *taxIdType = partner ? member(*partner, "LCO_TaxIdType_ID") : nullptr;
    // Read with member, not expectObject: a type that comes as a bare value gives null here
    // instead of failing the whole order.
    bpartner["taxIdType"] = taxIdType && taxIdType->is_object() ? valueOf(taxIdType, "identifier") : Json();
    bpartner["phone"] = valueOf(billUser, "Phone");
    r["bpartner"] = std::move(bpartner);

    Json doctype = Json::object();
    doctype["id"] = valueOf(docType, "id");
    const Json name = valueOf(docType, "Name");
    // A document type without "Name" falls back to its "identifier".
    doctype["name"] = name.is_null() ? valueOf(docType, "identifier") : name;
    doctype["subtype"] = valueOf(docType, "DocSubTypeSO");
    r["doctypetarget"] = std::move(doctype);

    Json rep = Json::object();
    rep["id"] = valueOf(salesRep, "id");
    rep["name"] = valueOf(salesRep, "identifier");
    r["SalesRep_ID"] = std::move(rep);

    r["C_OrderLine"] = listOf(row, "C_OrderLine");
    r["C_Invoice"] = listOf(row, "C_Invoice");
    r["payments"] = listOf(row, "C_POSPayment");
    // A starting value; fetchOrderById replaces it through markActiveReturn once the returns are
    // looked up.
    r["hasActiveReturn"] = false;
    return r;
}

QCoro::Task<std::optional<BookedOrder>> fetchOrderById(qint64 orderId, std::optional<QString> expectedKey)
{
    try {
        const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const http::Query query = {
            {u"$filter"_s, u"C_Order_ID eq "_s + QString::number(orderId)},
            {u"$expand"_s, kOrderFetchExpand},
        };
        const http::Response r = co_await http::get(EndPoints::cOrder(), headers, query);
        if (r.status != 200) {
            qCInfo(lcOrder).noquote() << uiText(u"fetchOrderError"_s) + u' ' + r.text();
            co_return std::nullopt;
        }
        const Json reply = r.json();
        const Json &row = firstRecord(reply);
        // A record without a readable "uid" also differs from the expected key and is refused. The
        // check comes before the cache write, so a foreign order never reaches the history from
        // here.
        if (expectedKey && jsonAsText(row, "uid") != *expectedKey) {
            CurrentLogMessage::add(u"La orden %1 leída no es la venta enviada (su clave no coincide): no se guarda ni se imprime."_s
                                       .arg(orderId),
                                   u"fetchOrderById"_s, u"WARNING"_s);
            co_return std::nullopt;
        }
        BookedOrder order(toOrderRecord(row));

        bool hasReturn = false;
        // Has its own handler so that a failed lookup leaves hasReturn false and the order still
        // goes on; the outer handler would turn it into nullopt.
        try {
            hasReturn = co_await hasActiveReturnForOrder(orderId, order.invoices());
        } catch (const std::exception &e) {
            CurrentLogMessage::add(u"No se pudo enriquecer la orden "_s + QString::number(orderId)
                                       + u" con devoluciones: "_s + QString::fromUtf8(e.what()),
                                   u"fetchActiveReturnOrderIds"_s, u"WARNING"_s);
        }
        order.markActiveReturn(hasReturn);

        // Awaited inside the outer try: when the cache write throws, the caller gets nullopt even
        // though the order was read.
        co_await OrderHistoryRepository::instance().upsertOrder(order);
        co_return order;
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << uiText(u"fetchOrderNetworkError"_s) + u' ' + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

} // namespace velk
