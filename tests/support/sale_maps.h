/*
 * Turns rows of test tables into sale lines and payments, and writes them back as rows. The two
 * readers walk an array in order and give one entry per row, filling in what a row leaves out or
 * leaving it absent where the field can say so. The two flatJson overloads go the other way with
 * the same keys, so a test can compare a sale with a table.
 */
#pragma once
// The sale's lines and payments in the flat maps the request tables of the tests are written in:
// lines {"M_Product_ID", "Price", "PriceList" (the price when absent), "Quantity", "C_Tax_ID",
// "Description"}, payments {"PayAmt", "C_POSTenderType_ID", "RoutingNo" (only with one)}.
#include "order/quantities.h"
#include "sale/sale_request.h"
#include "platform/json.h"

#include <vector>

namespace velk::test {

// No row is skipped or rejected: a row without product, quantity or tax still gives a line, with
// those fields left absent.
inline std::vector<SaleLine> saleLinesFrom(const Json &rows)
{
    std::vector<SaleLine> out;
    for (const Json &r : rows) {
        SaleLine l;
        l.productId = jsonRefId(r, "M_Product_ID");
        l.price = jsonNumber(r, "Price").value_or(0.0);
        // Needs l.price set first. A row with Price 10 and no PriceList gets list price 10; with
        // neither, both are 0.
        l.listPrice = jsonNumber(r, "PriceList").value_or(l.price);
        l.quantity = jsonNumber(r, "Quantity");
        l.taxId = jsonRefId(r, "C_Tax_ID");
        l.description = jsonAsText(r, "Description").value_or(QString());
        out.push_back(std::move(l));
    }
    return out;
}

// A missing tender type becomes 0 and a missing amount 0.0, while a missing routing number stays
// absent.
inline std::vector<SalePayment> salePaymentsFrom(const Json &rows)
{
    std::vector<SalePayment> out;
    for (const Json &r : rows) {
        SalePayment p;
        p.tenderTypeId = jsonRefId(r, "C_POSTenderType_ID").value_or(0);
        p.amount = jsonNumber(r, "PayAmt").value_or(0.0);
        p.routingNo = jsonString(r, "RoutingNo");
        out.push_back(std::move(p));
    }
    return out;
}

// Not an exact mirror of the rows read: a PriceList that was left out comes back written with the
// price.
inline Json flatJson(const std::vector<SaleLine> &lines)
{
    // Tests whether there is a value, not the value itself, so an id of 0 is written as 0 and only
    // an absent one as null.
    const auto orNull = [](const auto &v) { return v ? Json(*v) : Json(); };
    Json out = Json::array();
    for (const SaleLine &l : lines) {
        Json r = Json::object();
        r["M_Product_ID"] = orNull(l.productId);
        r["Price"] = l.price;
        r["PriceList"] = l.listPrice;
        r["Quantity"] = l.quantity ? quantityJson(*l.quantity) : Json();
        r["C_Tax_ID"] = orNull(l.taxId);
        r["Description"] = ustr(l.description);
        out.push_back(std::move(r));
    }
    return out;
}

// Starts from an explicit array, so no payments give [] and not null.
inline Json flatJson(const std::vector<SalePayment> &payments)
{
    Json out = Json::array();
    for (const SalePayment &p : payments) {
        Json r = Json::object();
        r["PayAmt"] = p.amount;
        r["C_POSTenderType_ID"] = p.tenderTypeId;
        // Without a routing number the key itself is left out, unlike a line's absent ids, which
        // are written as null.
        if (p.routingNo)
            r["RoutingNo"] = ustr(*p.routingNo);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace velk::test
