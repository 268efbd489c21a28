/*
 * Simulates the server-side behaviour of sales documents: it fills in defaults and amounts when
 * rows are saved and moves orders, invoices, payments and allocations through their statuses.
 * beforeSave completes a row, and afterSave then recomputes the header totals from its lines.
 * docAction routes an action to the handler of the row's table; completing an order can create its
 * invoice, payments and allocations in turn. Whether an invoice is paid is derived from completed
 * payments and allocations, so their statuses must be set before markPaid runs. All state lives in
 * the tables of m_db, apart from fiscalReply, the canned provider answer.
 */
#include "sim_documents.h"

#include "sim_rows.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <map>

namespace velksim {

namespace {

using rows::flag;
using rows::id;
using rows::idOr0;
using rows::number;
using rows::text;

const std::string kActionTitle = "Can't perform document action";

// Being noreturn lets callers test a pointer, call this and then dereference the pointer without
// an else branch.
[[noreturn]] void refuse(const std::string &detail)
{
    throw ApiError(500, kActionTitle, detail);
}

// A missing table ends the process through qFatal, so callers get a usable reference and need no
// check. Code that can do without a table asks db.table directly, as updateTotals does for
// C_OrderTax.
Table &tableOf(Database &db, const char *name)
{
    Table *t = db.table(name);
    if (!t)
        qFatal("simulator has no table %s", name);
    return *t;
}

// Takes an optional id so that the content of an empty reference column can be passed straight in:
// no id gives nullptr, the same answer as an id that find does not know. Callers therefore test
// one pointer for both cases.
Row *rowOf(Database &db, const char *table, std::optional<qint64> id)
{
    return id ? tableOf(db, table).find(*id) : nullptr;
}

// Two decimals for messages and descriptions, so 12.5 becomes "12.50". snprintf bounds the text to
// the buffer, which would cut anything beyond 31 characters.
std::string money(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Falls back to the bare code when the DocStatus list has no name for it, so that a message can
// still be built for an unknown status.
std::string statusName(const Database &db, const std::string &code)
{
    const std::string *name = db.schema().listName("DocStatus", code);
    return name ? *name : code;
}

// An empty status counts as open, which lets a row that was inserted without any DocStatus be
// prepared or completed like a draft.
bool isOpen(const std::string &status)
{
    return status == "DR" || status == "IN" || status == "IP" || status.empty();
}

// Writes the three columns together because they have to agree: the status, the action offered
// next, and Processed. On an order or invoice a true Processed makes beforeSave refuse new lines,
// and on an order new POS payments too.
void setStatus(Table &table, Row &row, const std::string &status, const std::string &next, bool processed)
{
    rows::set(table, row, {{"DocStatus", status}, {"DocAction", next}, {"Processed", processed}});
}

// Inserts a document row on behalf of the session: client, organisation and stamps unless
// given, the document number from its document type.
Row &insertRow(WriteContext &ctx, Table &table, const Json &values)
{
    const qint64 now = ctx.db.nowMs();
    Json all = Json::object();
    // Stamps go in first and are limited to columns the table has. The caller's values follow and
    // overwrite them, so an AD_Org_ID in values beats the session's; a null there would beat it as
    // well, which is why callers strip nulls.
    const Json stamps{{"AD_Client_ID", ctx.session.clientId}, {"AD_Org_ID", ctx.session.orgId},
                      {"Created", now}, {"CreatedBy", ctx.session.userId},
                      {"Updated", now}, {"UpdatedBy", ctx.session.userId}};
    for (const auto &[k, v] : stamps.items())
        if (table.def().find(k) >= 0)
            all[k] = v;
    for (const auto &[k, v] : values.items())
        all[k] = v;
    auto row = table.makeRow(all);
    // Numbers are filled on the finished row, before it enters the table, because they depend on
    // values such as the document type that are merged above.
    fillNumbers(ctx, table.def(), *row);
    return table.insertRow(std::move(row));
}

// The first active document type of a base type (and sales flag), default first.
const Row *docTypeOfBase(Database &db, const std::string &base, bool sales)
{
    Table &types = tableOf(db, "C_DocType");
    const Row *found = nullptr;
    for (const auto &r : types.rows()) {
        if (!rows::isActive(types, *r) || text(types, *r, "DocBaseType") != base || flag(types, *r, "IsSOTrx") != sales)
            continue;
        // A default type ends the search at once, while the first other match is only remembered.
        // With matches A, B (default) and C the result is B; without a default it is A, and with
        // no match nullptr.
        if (flag(types, *r, "IsDefault"))
            return r.get();
        if (!found)
            found = r.get();
    }
    return found;
}

// A short digest of a text, as digits, for made-up fiscal numbers that stay the same per invoice.
std::string digits(const std::string &text, int count)
{
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
    std::string out;
    // The index wraps around the hash, so count may exceed its 32 bytes; adding i keeps a second
    // round from simply repeating the first. A first byte of 31 gives '1', since (31 + 0) % 10 is
    // 1.
    for (int i = 0; out.size() < size_t(count); ++i)
        out += char('0' + (quint8(hash[i % hash.size()]) + i) % 10);
    return out;
}

} // namespace

// ---------------------------------------------------------------- prices and taxes

std::optional<Documents::Price> Documents::productPrice(qint64 productId, qint64 priceListId, const std::string &date) const
{
    Table &versions = tableOf(m_db, "M_PriceList_Version");
    Table &prices = tableOf(m_db, "M_ProductPrice");
    std::vector<const Row *> valid;
    // Dates are compared as text, here and in the sort, so both sides must use a form whose
    // alphabetical order is the order in time. An empty ValidFrom is less than any date: it passes
    // and sorts last.
    for (const auto &v : versions.rows())
        if (rows::isActive(versions, *v) && idOr0(versions, *v, "M_PriceList_ID") == priceListId
            && text(versions, *v, "ValidFrom") <= date)
            valid.push_back(v.get());
    std::sort(valid.begin(), valid.end(), [&](const Row *a, const Row *b) {
        return text(versions, *a, "ValidFrom") > text(versions, *b, "ValidFrom");
    });
    const int productCol = rows::column(prices, "M_Product_ID");
    for (const Row *v : valid) {
        for (const Row *p : prices.withValue(productCol, productId)) {
            if (rows::isActive(prices, *p) && idOr0(prices, *p, "M_PriceList_Version_ID") == v->id)
                return Price{number(prices, *p, "PriceList"), number(prices, *p, "PriceStd"), number(prices, *p, "PriceLimit")};
        }
    }
    return std::nullopt;
}

// Picks the tax in two stages: an exempt partner gets the first usable exempt tax, and otherwise
// the tax category of the product, or of the charge when no product row is found, selects it. No
// category or no matching tax gives nullopt, and lineAmounts then leaves C_Tax_ID empty.
std::optional<qint64> Documents::salesTax(qint64 productId, qint64 chargeId, qint64 bpartnerId, const std::string &date) const
{
    Table &taxes = tableOf(m_db, "C_Tax");
    const auto usable = [&](const Row &t) {
        const std::string sopo = text(taxes, t, "SOPOType");
        return rows::isActive(taxes, t) && (sopo.empty() || sopo == "B" || sopo == "S")
            && text(taxes, t, "ValidFrom") <= date;
    };
    const Row *partner = rowOf(m_db, "C_BPartner", bpartnerId);
    // An exempt partner for whom no usable exempt tax exists is not an error; control falls
    // through to the choice by category.
    if (partner && flag(tableOf(m_db, "C_BPartner"), *partner, "IsTaxExempt")) {
        for (const auto &t : taxes.rows())
            if (usable(*t) && flag(taxes, *t, "IsTaxExempt"))
                return t->id;
    }
    std::optional<qint64> category;
    // The product takes precedence as soon as its row exists, even if its category is empty.
    // Callers pass 0 for an id they do not have.
    if (const Row *p = rowOf(m_db, "M_Product", productId))
        category = id(tableOf(m_db, "M_Product"), *p, "C_TaxCategory_ID");
    else if (const Row *c = rowOf(m_db, "C_Charge", chargeId))
        category = id(tableOf(m_db, "C_Charge"), *c, "C_TaxCategory_ID");
    if (!category)
        return std::nullopt;
    const Row *best = nullptr;
    for (const auto &t : taxes.rows()) {
        if (!usable(*t) || idOr0(taxes, *t, "C_TaxCategory_ID") != *category)
            continue;
        // The first match is kept until a default one appears, and a default is not replaced by a
        // later default. Among matches A, B (default) and C (default), B is returned.
        if (!best || (flag(taxes, *t, "IsDefault") && !flag(taxes, *best, "IsDefault")))
            best = t.get();
    }
    return best ? std::optional<qint64>(best->id) : std::nullopt;
}

// ---------------------------------------------------------------- saves

void Documents::beforeSave(WriteContext &ctx, Table &table, Row &row, bool isNew)
{
    const std::string &name = table.name();
    if (name == "C_Order") {
        if (isNew)
            orderDefaults(ctx, table, row);
    } else if (name == "C_OrderLine") {
        lineAmounts(ctx, table, row, isNew, "C_Order", "QtyOrdered");
    } else if (name == "C_InvoiceLine") {
        lineAmounts(ctx, table, row, isNew, "C_Invoice", "QtyInvoiced");
    } else if (name == "C_POSPayment") {
        Row *order = rowOf(m_db, "C_Order", id(table, row, "C_Order_ID"));
        // The lock concerns new payments alone. completeOrder compares the payments with the order
        // total, so one added after completion would upset a balance already checked.
        if (isNew && order && flag(tableOf(m_db, "C_Order"), *order, "Processed"))
            throw ApiError::saveError("The order is processed: no payments can be added");
        if (rows::cell(table, row, "TenderType").is_null())
            if (Row *tender = rowOf(m_db, "C_POSTenderType", id(table, row, "C_POSTenderType_ID")))
                rows::set(table, row, {{"TenderType", rows::cell(tableOf(m_db, "C_POSTenderType"), *tender, "TenderType")}});
    } else if (name == "C_Payment") {
        std::vector<std::pair<std::string, Json>> fill;
        if (rows::cell(table, row, "TenderType").is_null())
            if (Row *tender = rowOf(m_db, "C_POSTenderType", id(table, row, "C_POSTenderType_ID")))
                fill.emplace_back("TenderType", rows::cell(tableOf(m_db, "C_POSTenderType"), *tender, "TenderType"));
        if (rows::cell(table, row, "C_Currency_ID").is_null())
            if (Row *account = rowOf(m_db, "C_BankAccount", id(table, row, "C_BankAccount_ID")))
                fill.emplace_back("C_Currency_ID", rows::cell(tableOf(m_db, "C_BankAccount"), *account, "C_Currency_ID"));
        if (rows::cell(table, row, "C_DocType_ID").is_null())
            if (const Row *type = docTypeOfBase(m_db, "ARR", true))
                fill.emplace_back("C_DocType_ID", type->id);
        // The document type carried by the row decides the direction and overrides an IsReceipt
        // that was sent: base type APP gives false, and every other base type gives true.
        if (isNew) {
            const Row *type = rowOf(m_db, "C_DocType", id(table, row, "C_DocType_ID"));
            if (type)
                fill.emplace_back("IsReceipt", text(tableOf(m_db, "C_DocType"), *type, "DocBaseType") != "APP");
        }
        const std::string today = rows::dateOf(m_db.nowMs());
        for (const char *date : {"DateTrx", "DateAcct"})
            if (rows::cell(table, row, date).is_null())
                fill.emplace_back(date, today);
        if (!fill.empty())
            rows::set(table, row, fill);
    } else if (name == "M_Product") {
        // The product's search key is unique per client, as the server's unique index makes it.
        const Json &value = rows::cell(table, row, "Value");
        // The product itself must be skipped whether row is the stored object or a separate copy
        // of it, hence both the pointer and the id test. Without them, saving an unchanged product
        // would collide with itself.
        for (const auto &other : table.rows())
            if (other.get() != &row && other->id != row.id && rows::cell(table, *other, "Value") == value)
                throw ApiError::saveError("Duplicate key value violates unique constraint \"m_product_value\"");
    } else if (name == "C_Invoice") {
        std::vector<std::pair<std::string, Json>> fill;
        if (rows::cell(table, row, "C_DocType_ID").is_null() && !rows::cell(table, row, "C_DocTypeTarget_ID").is_null())
            fill.emplace_back("C_DocType_ID", rows::cell(table, row, "C_DocTypeTarget_ID"));
        // The two date columns use different forms: DateInvoiced holds milliseconds as an integer,
        // DateAcct the text made by rows::dateOf. lineAmounts and fiscalLog test DateInvoiced for
        // an integer before they use it.
        if (rows::cell(table, row, "DateInvoiced").is_null())
            fill.emplace_back("DateInvoiced", m_db.nowMs());
        if (rows::cell(table, row, "DateAcct").is_null())
            fill.emplace_back("DateAcct", rows::dateOf(m_db.nowMs()));
        if (!fill.empty())
            rows::set(table, row, fill);
    }
}

// Runs after the line is stored because updateTotals reads the lines back from the table; run
// earlier, it would miss a new line or add up old amounts. A line whose header cannot be found
// changes nothing.
void Documents::afterSave(WriteContext &, Table &table, Row &row)
{
    if (table.name() == "C_OrderLine") {
        if (Row *order = rowOf(m_db, "C_Order", id(table, row, "C_Order_ID")))
            updateTotals(tableOf(m_db, "C_Order"), *order, "C_OrderLine");
    } else if (table.name() == "C_InvoiceLine") {
        if (Row *invoice = rowOf(m_db, "C_Invoice", id(table, row, "C_Invoice_ID")))
            updateTotals(tableOf(m_db, "C_Invoice"), *invoice, "C_InvoiceLine");
    }
}

// Fills the empty columns of a new order from the partner, the session and the default rows;
// values already present stay. The steps depend on their order: the location feeds the billing
// location and the price list feeds the currency, and each later step sees the earlier ones
// through value(), since the row itself is written at the end.
void Documents::orderDefaults(WriteContext &ctx, Table &orders, Row &order)
{
    std::vector<std::pair<std::string, Json>> fill;
    const auto empty = [&](const char *column) { return rows::cell(orders, order, column).is_null(); };
    // Looks among the pending defaults first and then in the row, whereas empty() looks at the row
    // alone. It returns a copy, so a later emplace_back that reallocates fill cannot leave a
    // caller with a dangling reference.
    const auto value = [&](const char *column) -> Json {
        for (const auto &[k, v] : fill)
            if (k == column)
                return v;
        return rows::cell(orders, order, column);
    };
    Table &partners = tableOf(m_db, "C_BPartner");
    const Row *partner = rowOf(m_db, "C_BPartner", id(orders, order, "C_BPartner_ID"));
    if (empty("C_BPartner_Location_ID") && partner) {
        Table &locations = tableOf(m_db, "C_BPartner_Location");
        // The loop exists to take the first location, if there is one; the break ends it after a
        // single pass.
        for (const Row *l : rows::children(locations, "C_BPartner_ID", partner->id)) {
            fill.emplace_back("C_BPartner_Location_ID", l->id);
            break;
        }
    }
    if (empty("Bill_BPartner_ID") && partner)
        fill.emplace_back("Bill_BPartner_ID", partner->id);
    if (empty("Bill_Location_ID") && !value("C_BPartner_Location_ID").is_null())
        fill.emplace_back("Bill_Location_ID", value("C_BPartner_Location_ID"));
    if (empty("M_PriceList_ID")) {
        // The partner's own list wins. Otherwise the active default sales lists visible to the
        // session are scanned to the end, so the last match is the one used.
        std::optional<qint64> list = partner ? id(partners, *partner, "M_PriceList_ID") : std::nullopt;
        if (!list) {
            Table &lists = tableOf(m_db, "M_PriceList");
            for (const auto &l : lists.rows())
                if (rows::isActive(lists, *l) && flag(lists, *l, "IsSOPriceList") && flag(lists, *l, "IsDefault")
                    && ctx.scope().visible(lists.def(), *l))
                    list = l->id;
        }
        if (list)
            fill.emplace_back("M_PriceList_ID", *list);
    }
    // The currency follows the price list just chosen or the one sent with the order. With no
    // list, the optional stays empty, rowOf returns nullptr and the currency is left alone.
    if (empty("C_Currency_ID"))
        if (Row *list = rowOf(m_db, "M_PriceList", value("M_PriceList_ID").is_number_integer()
                                                       ? std::optional<qint64>(value("M_PriceList_ID").get<qint64>())
                                                       : std::nullopt))
            fill.emplace_back("C_Currency_ID", rows::cell(tableOf(m_db, "M_PriceList"), *list, "C_Currency_ID"));
    if (empty("C_PaymentTerm_ID")) {
        std::optional<qint64> term = partner ? id(partners, *partner, "C_PaymentTerm_ID") : std::nullopt;
        if (!term) {
            Table &terms = tableOf(m_db, "C_PaymentTerm");
            for (const auto &t : terms.rows())
                if (rows::isActive(terms, *t) && flag(terms, *t, "IsDefault"))
                    term = t->id;
        }
        if (term)
            fill.emplace_back("C_PaymentTerm_ID", *term);
    }
    if (empty("M_Warehouse_ID")) {
        // The session's warehouse, else the organisation's.
        std::optional<qint64> warehouse = ctx.session.warehouseId ? std::optional<qint64>(ctx.session.warehouseId) : std::nullopt;
        const qint64 org = idOr0(orders, order, "AD_Org_ID");
        // A session warehouse of 0 means none. The organisation's info row, looked up by the
        // organisation id, is tried next, and after it the first active warehouse belonging to
        // that organisation.
        if (!warehouse) {
            Table &info = tableOf(m_db, "AD_OrgInfo");
            if (const Row *i = info.find(org))
                warehouse = id(info, *i, "M_Warehouse_ID");
        }
        if (!warehouse) {
            Table &warehouses = tableOf(m_db, "M_Warehouse");
            for (const auto &w : warehouses.rows())
                if (!warehouse && rows::isActive(warehouses, *w) && idOr0(warehouses, *w, "AD_Org_ID") == org)
                    warehouse = w->id;
        }
        if (warehouse)
            fill.emplace_back("M_Warehouse_ID", *warehouse);
    }
    if (empty("DateOrdered"))
        fill.emplace_back("DateOrdered", m_db.nowMs());
    if (empty("DateAcct"))
        fill.emplace_back("DateAcct", rows::dateOf(m_db.nowMs()));
    if (empty("SalesRep_ID") && ctx.session.userId)
        fill.emplace_back("SalesRep_ID", ctx.session.userId);
    // Only the target type is filled here. C_DocType_ID is copied from it by orderAction when the
    // order is prepared or completed.
    if (empty("C_DocTypeTarget_ID"))
        if (const Row *type = docTypeOfBase(m_db, "SOO", true))
            fill.emplace_back("C_DocTypeTarget_ID", type->id);
    if (!fill.empty())
        rows::set(orders, order, fill);
}

// Completes an order or invoice line: quantity, prices, tax, unit, line number and organisation
// are filled where empty, then Discount and LineNetAmt are recomputed on every save. headerTable
// and qtyColumn are the parts that differ between the two kinds. The price must be settled before
// the amounts, and the date before both price and tax, which depend on it.
void Documents::lineAmounts(WriteContext &ctx, Table &lines, Row &line, bool isNew, const char *headerTable,
                            const char *qtyColumn)
{
    Table &headers = tableOf(m_db, headerTable);
    const std::string link = std::string(headerTable) + "_ID";
    Row *header = rowOf(m_db, headerTable, id(lines, line, link));
    if (isNew && header && flag(headers, *header, "Processed"))
        throw ApiError::saveError("The document is processed: no lines can be added");
    const auto productId = id(lines, line, "M_Product_ID");
    const auto chargeId = id(lines, line, "C_Charge_ID");
    if (productId && chargeId)
        throw ApiError::saveError("A line takes either a product or a charge");

    std::vector<std::pair<std::string, Json>> fill;
    // Pending values hide the row's own, so each step builds on the ones before it. The result is
    // a copy, which matters in calls such as put("PriceList", get("PriceActual")), where put may
    // reallocate fill.
    const auto get = [&](const char *column) -> Json {
        for (const auto &[k, v] : fill)
            if (k == column)
                return v;
        return rows::cell(lines, line, column);
    };
    // Replaces a pending value instead of adding a second one. get() returns the first entry with
    // a matching name, so a duplicate further back would be ignored by it.
    const auto put = [&](const char *column, Json v) {
        for (auto &[k, old] : fill)
            if (k == column) {
                old = std::move(v);
                return;
            }
        fill.emplace_back(column, std::move(v));
    };

    // Either quantity may be missing. With neither given both become 1, with only QtyOrdered 3
    // given QtyEntered becomes 3, and with both given they stay as they are, even if they differ.
    // The two prices below are mirrored in the same way, but stay empty if neither was given.
    if (get("QtyEntered").is_null())
        put("QtyEntered", get(qtyColumn).is_null() ? Json(1) : get(qtyColumn));
    if (get(qtyColumn).is_null())
        put(qtyColumn, get("QtyEntered"));
    if (get("PriceEntered").is_null() && !get("PriceActual").is_null())
        put("PriceEntered", get("PriceActual"));
    if (get("PriceActual").is_null() && !get("PriceEntered").is_null())
        put("PriceActual", get("PriceEntered"));

    // Prices and taxes are chosen for the day of the document, not the day of the save. The
    // current time serves when there is no header or its date is not an integer.
    qint64 when = m_db.nowMs();
    if (header) {
        const Json &d = rows::cell(headers, *header, headers.name() == "C_Order" ? "DateOrdered" : "DateInvoiced");
        if (d.is_number_integer())
            when = d.get<qint64>();
    }
    const std::string date = rows::dateOf(when);
    if (productId && header) {
        // A product must be on the document's price list, as the server checks on every save.
        const auto listId = id(headers, *header, "M_PriceList_ID");
        if (listId) {
            // The lookup runs even when the line brings its own price, so a manual price does not
            // get an unlisted product through. The check is skipped when the header has no price
            // list.
            const auto price = productPrice(*productId, *listId, date);
            if (!price)
                throw ApiError::saveError("Product is not on the price list");
            // The list price is filled independently of the actual one, so a manually priced line
            // still gets its discount measured against the price list.
            if (get("PriceList").is_null())
                put("PriceList", price->list);
            if (get("PriceActual").is_null()) {
                put("PriceActual", price->standard);
                put("PriceEntered", price->standard);
            }
        }
    }
    // PriceActual can be empty here only if PriceEntered is empty too, because of the mirroring
    // above, so setting both loses no input. A charge that cannot be found costs 0.
    if (chargeId && get("PriceActual").is_null()) {
        Table &charges = tableOf(m_db, "C_Charge");
        const Row *charge = charges.find(*chargeId);
        const double amount = charge ? number(charges, *charge, "ChargeAmt") : 0.0;
        put("PriceActual", amount);
        put("PriceEntered", amount);
    }
    // Both prices must be numbers from here on: converting a null PriceActual with get<double>()
    // further down would throw.
    for (const char *price : {"PriceActual", "PriceEntered"})
        if (get(price).is_null())
            put(price, 0.0);
    if (get("PriceList").is_null())
        put("PriceList", get("PriceActual"));
    if (get("C_Tax_ID").is_null()) {
        const qint64 partner = header ? idOr0(headers, *header, "C_BPartner_ID") : 0;
        if (const auto tax = salesTax(productId.value_or(0), chargeId.value_or(0), partner, date))
            put("C_Tax_ID", *tax);
    }
    if (get("C_UOM_ID").is_null() && productId)
        if (const Row *p = rowOf(m_db, "M_Product", productId))
            put("C_UOM_ID", rows::cell(tableOf(m_db, "M_Product"), *p, "C_UOM_ID"));
    if (get("Line").is_null()) {
        qint64 last = 0;
        if (header)
            for (const Row *other : rows::children(lines, link, header->id))
                if (other->id != line.id)
                    last = std::max(last, rows::idOr0(lines, *other, "Line"));
        put("Line", last + 10);
    }
    if (isNew && get("AD_Org_ID").is_null() && header)
        put("AD_Org_ID", rows::cell(headers, *header, "AD_Org_ID"));

    const double qty = get(qtyColumn).is_number() ? get(qtyColumn).get<double>() : 0.0;
    const double actual = get("PriceActual").get<double>();
    const double list = get("PriceList").is_number() ? get("PriceList").get<double>() : 0.0;
    // List 10 and actual 8 give a discount of 20; a price above the list gives a negative one. A
    // list price of 0 gives 0 and avoids a division by zero.
    put("Discount", list != 0.0 ? rows::round((list - actual) / list * 100.0) : 0.0);
    // Quantity 3 at an actual price of 8 gives 24. PriceEntered and QtyEntered play no part in the
    // amount.
    put("LineNetAmt", rows::round(qty * actual));
    (void)ctx;
    rows::set(lines, line, fill);
}

// Rebuilds the header totals from the stored lines, with tax computed per tax rather than per
// line. Lines of 100 and 50 at a rate of 7 share a base of 150 and a tax of 10.50, so TotalLines
// is 150 and GrandTotal 160.50. Running it again gives the same totals, as nothing is added to old
// values.
void Documents::updateTotals(Table &headers, Row &header, const char *lineTable)
{
    Table &lines = tableOf(m_db, lineTable);
    Table &taxes = tableOf(m_db, "C_Tax");
    const std::string link = headers.name() + "_ID";
    double total = 0;
    std::map<qint64, double> bases;
    for (const Row *l : rows::children(lines, link, header.id)) {
        const double net = number(lines, *l, "LineNetAmt");
        total += net;
        // Lines without a tax gather under key 0. They count in the total but get no C_OrderTax
        // row.
        bases[idOr0(lines, *l, "C_Tax_ID")] += net;
    }
    // An order keeps one tax line per tax of its lines (C_OrderTax): their base and the tax of it.
    Table *taxLines = headers.name() == "C_Order" ? m_db.table("C_OrderTax") : nullptr;
    // Old tax rows are removed before new ones are written; otherwise each save of a line would
    // add another set, and a tax no longer used by any line would linger.
    if (taxLines)
        for (Row *old : rows::children(*taxLines, link, header.id))
            taxLines->removeRow(old->id);
    double tax = 0;
    for (const auto &[taxId, base] : bases) {
        const Row *t = taxes.find(taxId);
        const double rate = t ? number(taxes, *t, "Rate") : 0.0;
        // The base is rounded first and the tax computed from the rounded base, so the stored
        // TaxAmt can be reproduced from the stored TaxBaseAmt and the rate.
        const double amount = rows::round(rows::round(base) * rate / 100.0);
        tax += amount;
        // The row is built directly on the table because this method has no WriteContext for
        // insertRow. Client and organisation therefore come from the header instead of the
        // session.
        if (taxLines && taxId != 0)
            taxLines->insertRow(taxLines->makeRow(Json{{link, header.id}, {"C_Tax_ID", taxId},
                                                       {"TaxBaseAmt", rows::round(base)}, {"TaxAmt", amount},
                                                       {"AD_Client_ID", rows::cell(headers, header, "AD_Client_ID")},
                                                       {"AD_Org_ID", rows::cell(headers, header, "AD_Org_ID")}}));
    }
    rows::set(headers, header, {{"TotalLines", rows::round(total)}, {"GrandTotal", rows::round(total + tax)}});
}

// ---------------------------------------------------------------- document actions

void Documents::docAction(WriteContext &ctx, Table &table, Row &row, const std::string &action)
{
    const std::string &name = table.name();
    if (name == "C_Order")
        orderAction(ctx, table, row, action);
    else if (name == "C_Invoice")
        invoiceAction(ctx, table, row, action);
    else if (name == "C_Payment")
        paymentAction(ctx, table, row, action);
    else if (name == "C_AllocationHdr")
        allocationAction(ctx, table, row, action);
    else
        defaultDocAction(ctx, table, row, action);
}

// Runs one status change of an order. PR and CO need an open order with lines, VO an open or
// completed one without live invoices, and CL a completed one. Each branch that succeeds returns,
// so reaching the end means the action is unknown, and it is refused.
void Documents::orderAction(WriteContext &ctx, Table &orders, Row &order, const std::string &action)
{
    const std::string status = text(orders, order, "DocStatus");
    // "--" (and "DR", which the client sends for <None>) leaves the document as it is.
    if (action == "--" || action == "DR")
        return;
    Table &lines = tableOf(m_db, "C_OrderLine");
    // Shared by PR and CO, so an order can be completed directly without being prepared first. The
    // target document type becomes the effective one here.
    const auto prepare = [&] {
        if (rows::children(lines, "C_Order_ID", order.id).empty())
            refuse("No lines");
        rows::set(orders, order, {{"C_DocType_ID", rows::cell(orders, order, "C_DocTypeTarget_ID")}});
    };
    if (action == "PR") {
        if (!isOpen(status))
            refuse("The document is " + statusName(m_db, status));
        prepare();
        setStatus(orders, order, "IP", "CO", false);
        return;
    }
    if (action == "CO") {
        if (!isOpen(status))
            refuse("The document is already " + statusName(m_db, status));
        prepare();
        completeOrder(ctx, orders, order);
        return;
    }
    if (action == "VO") {
        Table &invoices = tableOf(m_db, "C_Invoice");
        // Checked before anything is changed: an invoice in any status but VO or RE blocks the
        // void, drafts included.
        for (const Row *i : rows::children(invoices, "C_Order_ID", order.id)) {
            const std::string s = text(invoices, *i, "DocStatus");
            if (s != "VO" && s != "RE")
                refuse("The order has the invoice " + text(invoices, *i, "DocumentNo") + "; reverse it first");
        }
        if (!isOpen(status) && status != "CO")
            refuse("The document is " + statusName(m_db, status));
        for (Row *l : rows::children(lines, "C_Order_ID", order.id)) {
            // The quantity is read before it is zeroed and survives in the description: a line of
            // 3 described as "Blue" ends as "Blue Voided (3.00)".
            const double qty = number(lines, *l, "QtyOrdered");
            std::string description = text(lines, *l, "Description");
            description += (description.empty() ? "" : " ") + std::string("Voided (") + money(qty) + ")";
            rows::set(lines, *l, {{"QtyOrdered", 0.0}, {"LineNetAmt", 0.0}, {"Description", description}, {"Processed", true}});
        }
        // Needs the zeroed lines, from which it brings the order's totals and its tax rows down to
        // 0.
        updateTotals(orders, order, "C_OrderLine");
        setStatus(orders, order, "VO", "--", true);
        return;
    }
    if (action == "CL") {
        if (status != "CO")
            refuse("Only a completed document can be closed");
        setStatus(orders, order, "CL", "--", true);
        return;
    }
    refuse("Invalid document action " + action + " for an order in status " + statusName(m_db, status));
}

// Completes an order that orderAction has found open and with lines. The sub type of its document
// type decides what follows: PR stops at status WP, WR, WI and RM create an invoice, and others
// just complete. WR and RM with payment rule M also turn the POS payments into real ones.
void Documents::completeOrder(WriteContext &ctx, Table &orders, Row &order)
{
    Table &types = tableOf(m_db, "C_DocType");
    const Row *type = rowOf(m_db, "C_DocType", id(orders, order, "C_DocTypeTarget_ID"));
    if (!type)
        refuse("The order has no document type");
    const std::string subType = text(types, *type, "DocSubTypeSO");
    Table &payments = tableOf(m_db, "C_POSPayment");
    const std::vector<Row *> posPayments = rows::children(payments, "C_Order_ID", order.id);
    const bool mixedPayments = text(orders, order, "PaymentRule") == "M" && (subType == "WR" || subType == "RM");
    if (mixedPayments) {
        double paid = 0;
        for (const Row *p : posPayments)
            paid += number(payments, *p, "PayAmt");
        const double total = number(orders, order, "GrandTotal");
        // Compared in cents rather than as doubles, since a sum such as 0.1 + 0.2 is not exactly
        // 0.3 and would refuse a correct set of payments. The test comes before the first write in
        // this method.
        if (rows::cents(paid) != rows::cents(total))
            refuse("POS payments (" + money(paid) + ") are different from the order grand total (" + money(total) + ")");
    }
    Table &lines = tableOf(m_db, "C_OrderLine");
    for (Row *l : rows::children(lines, "C_Order_ID", order.id))
        rows::set(lines, *l, {{"Processed", true}});
    if (subType == "PR") {
        // A prepay order waits for its payment.
        setStatus(orders, order, "WP", "CO", true);
        return;
    }
    Row *invoice = nullptr;
    // The invoice comes first because each payment refers to its id. For RM the payments are made
    // as outgoing ones, so receipt is false.
    if (subType == "WR" || subType == "WI" || subType == "RM")
        invoice = &createInvoice(ctx, orders, order, *type);
    if (invoice && mixedPayments)
        createPayments(ctx, order, *invoice, subType != "RM");
    for (Row *p : posPayments)
        rows::set(payments, *p, {{"Processed", true}});
    // The order is marked completed once its invoice and payments exist. The fiscal log follows
    // last, and its reply is not used here.
    setStatus(orders, order, "CO", "CL", true);
    if (invoice)
        fiscalLog(ctx, *invoice);
}

// Copies the order to an invoice and leaves it completed without going through invoiceAction, so
// the caller takes care of payments and the fiscal log. RM yields a credit document, the others an
// ordinary invoice. Amounts on the lines are copied, not recomputed, and the totals are then
// summed from them.
Row &Documents::createInvoice(WriteContext &ctx, Table &orders, Row &order, const Row &docType)
{
    Table &types = tableOf(m_db, "C_DocType");
    Table &invoices = tableOf(m_db, "C_Invoice");
    const bool credit = text(types, docType, "DocSubTypeSO") == "RM";
    // The invoice type named by the order's type is preferred; the general type for base ARC or
    // ARI stands in when there is none.
    auto typeId = id(types, docType, "C_DocTypeInvoice_ID");
    if (!typeId)
        if (const Row *fallback = docTypeOfBase(m_db, credit ? "ARC" : "ARI", true))
            typeId = fallback->id;
    if (!typeId)
        refuse("No invoice document type");
    const auto copy = [&](const char *column) { return rows::cell(orders, order, column); };
    Json values{{"AD_Org_ID", copy("AD_Org_ID")}, {"C_DocTypeTarget_ID", *typeId}, {"C_DocType_ID", *typeId},
                {"C_Order_ID", order.id}, {"IsSOTrx", true}, {"C_BPartner_ID", copy("C_BPartner_ID")},
                {"C_BPartner_Location_ID", copy("Bill_Location_ID").is_null() ? copy("C_BPartner_Location_ID") : copy("Bill_Location_ID")},
                {"AD_User_ID", copy("Bill_User_ID").is_null() ? copy("AD_User_ID") : copy("Bill_User_ID")},
                {"M_PriceList_ID", copy("M_PriceList_ID")}, {"C_Currency_ID", copy("C_Currency_ID")},
                {"SalesRep_ID", copy("SalesRep_ID")}, {"C_PaymentTerm_ID", copy("C_PaymentTerm_ID")},
                {"PaymentRule", copy("PaymentRule")}, {"C_POS_ID", copy("C_POS_ID")},
                {"DateInvoiced", m_db.nowMs()}, {"DateAcct", rows::dateOf(m_db.nowMs())}};
    if (credit) {
        // A return credits the invoice of the order it returns.
        if (const auto source = id(orders, order, "Ref_Order_ID")) {
            for (const Row *i : rows::children(invoices, "C_Order_ID", *source)) {
                const Row *t = types.find(idOr0(invoices, *i, "C_DocType_ID"));
                const std::string s = text(invoices, *i, "DocStatus");
                // The base type has to be checked because a credit memo carries the C_Order_ID of
                // the invoice it credits and so shows up in this list too. The first completed or
                // closed ARI invoice is linked.
                if (t && text(types, *t, "DocBaseType") == "ARI" && (s == "CO" || s == "CL")) {
                    values["RelatedInvoice_ID"] = i->id;
                    break;
                }
            }
        }
    }
    // Nulls are dropped because insertRow lets given values overwrite its stamps: a null AD_Org_ID
    // would wipe out the session's organisation. erase returns the next iterator, hence no
    // increment in the loop header.
    for (auto it = values.begin(); it != values.end();)
        it = it->is_null() ? values.erase(it) : std::next(it);
    Row &invoice = insertRow(ctx, invoices, values);
    Table &orderLines = tableOf(m_db, "C_OrderLine");
    Table &invoiceLines = tableOf(m_db, "C_InvoiceLine");
    for (const Row *l : rows::children(orderLines, "C_Order_ID", order.id)) {
        Json line{{"AD_Org_ID", rows::cell(orderLines, *l, "AD_Org_ID")}, {"C_Invoice_ID", invoice.id},
                  {"C_OrderLine_ID", l->id}, {"Processed", true}};
        for (const char *c : {"Line", "M_Product_ID", "C_Charge_ID", "Description", "QtyEntered", "PriceEntered",
                              "PriceActual", "PriceList", "Discount", "LineNetAmt", "C_Tax_ID", "C_UOM_ID"})
            if (!rows::cell(orderLines, *l, c).is_null())
                line[c] = rows::cell(orderLines, *l, c);
        // Set apart from the copied columns because its name differs between the two tables.
        line["QtyInvoiced"] = rows::cell(orderLines, *l, "QtyOrdered");
        insertRow(ctx, invoiceLines, line);
    }
    updateTotals(invoices, invoice, "C_InvoiceLine");
    setStatus(invoices, invoice, "CO", "CL", true);
    return invoice;
}

// Turns each POS payment with an amount into a completed payment, links the two and allocates it
// to the invoice. Receipts use document type ARR, refunds APP. Missing accounts or types are
// refused before the first payment is written.
void Documents::createPayments(WriteContext &ctx, Row &order, Row &invoice, bool receipt)
{
    Table &orders = tableOf(m_db, "C_Order");
    Table &posPayments = tableOf(m_db, "C_POSPayment");
    Table &payments = tableOf(m_db, "C_Payment");
    Table &accounts = tableOf(m_db, "C_BankAccount");
    const qint64 org = idOr0(orders, order, "AD_Org_ID");
    // The terminal's bank account, else the organisation's default one.
    std::optional<qint64> account;
    if (Row *pos = rowOf(m_db, "C_POS", id(orders, order, "C_POS_ID")))
        account = id(tableOf(m_db, "C_POS"), *pos, "C_BankAccount_ID");
    // Pass 0 accepts a default account of the order's organisation, pass 1 a default account of
    // any. The !account tests make the first hit final.
    for (int pass = 0; !account && pass < 2; ++pass)
        for (const auto &a : accounts.rows())
            if (!account && rows::isActive(accounts, *a) && flag(accounts, *a, "IsDefault")
                && (pass == 1 || idOr0(accounts, *a, "AD_Org_ID") == org))
                account = a->id;
    if (!account)
        refuse("No bank account for the POS payments");
    const Row *type = docTypeOfBase(m_db, receipt ? "ARR" : "APP", receipt);
    if (!type)
        refuse(receipt ? "No receipt document type" : "No payment document type");
    const std::string today = rows::dateOf(m_db.nowMs());
    for (Row *p : rows::children(posPayments, "C_Order_ID", order.id)) {
        const double amount = number(posPayments, *p, "PayAmt");
        if (amount == 0.0)
            continue;
        Json values{{"AD_Org_ID", org}, {"C_DocType_ID", type->id}, {"IsReceipt", receipt},
                    {"C_BPartner_ID", rows::cell(orders, order, "C_BPartner_ID")}, {"C_BankAccount_ID", *account},
                    {"C_Currency_ID", rows::cell(orders, order, "C_Currency_ID")},
                    {"TenderType", rows::cell(posPayments, *p, "TenderType")},
                    {"C_POSTenderType_ID", rows::cell(posPayments, *p, "C_POSTenderType_ID")}, {"PayAmt", amount},
                    {"RoutingNo", rows::cell(posPayments, *p, "RoutingNo")}, {"C_Order_ID", order.id},
                    {"C_Invoice_ID", invoice.id}, {"C_POS_ID", rows::cell(orders, order, "C_POS_ID")},
                    {"DateTrx", today}, {"DateAcct", today}, {"IsAllocated", true}, {"DocStatus", "CO"},
                    {"DocAction", "CL"}, {"Processed", true}};
        for (auto it = values.begin(); it != values.end();)
            it = it->is_null() ? values.erase(it) : std::next(it);
        // The payment is inserted already completed and does not pass through paymentAction, so
        // the allocation has to be triggered here.
        Row &payment = insertRow(ctx, payments, values);
        rows::set(posPayments, *p, {{"C_Payment_ID", payment.id}, {"Processed", true}});
        allocateToInvoice(ctx, payment);
    }
    // Each allocation already refreshes IsPaid; this call also covers the case where every amount
    // was 0 and no allocation was made.
    markPaid(invoice);
}

// Creates an allocation with a single line that ties the payment to its invoice, then completes
// it. A payment without an invoice is left alone. The payment should already be completed, since
// markPaid, reached through allocationAction, ignores open payments.
void Documents::allocateToInvoice(WriteContext &ctx, Row &payment)
{
    Table &payments = tableOf(m_db, "C_Payment");
    const std::optional<qint64> invoice = id(payments, payment, "C_Invoice_ID");
    if (!invoice)
        return;
    Table &headers = tableOf(m_db, "C_AllocationHdr");
    Table &lines = tableOf(m_db, "C_AllocationLine");
    const Json org = rows::cell(payments, payment, "AD_Org_ID");
    Json date = rows::cell(payments, payment, "DateTrx");
    if (date.is_null())
        date = rows::dateOf(m_db.nowMs());
    Json header{{"AD_Org_ID", org}, {"C_Currency_ID", rows::cell(payments, payment, "C_Currency_ID")},
                {"DateTrx", date}, {"DateAcct", date}, {"IsManual", false}, {"ApprovalAmt", 0}};
    if (const Row *type = docTypeOfBase(m_db, "CMA", false))
        header["C_DocType_ID"] = type->id;
    Row &allocation = insertRow(ctx, headers, header);
    const double amount = number(payments, payment, "PayAmt");
    // The sign follows the direction of the money: a receipt of 50 is allocated as 50, a refund of
    // 50 as -50.
    insertRow(ctx, lines, Json{{"AD_Org_ID", org}, {"C_AllocationHdr_ID", allocation.id}, {"C_Payment_ID", payment.id},
                               {"C_Invoice_ID", *invoice}, {"C_BPartner_ID", rows::cell(payments, payment, "C_BPartner_ID")},
                               {"Amount", flag(payments, payment, "IsReceipt") ? amount : -amount}});
    // The line has to exist by now, because completing an allocation without lines is refused.
    allocationAction(ctx, headers, allocation, "CO");
}

// Adds up what settles an invoice from two sources: completed or closed payments that name it, and
// completed or closed allocation lines that point to it. A payment of 50 for the invoice also has
// an allocation line of 50; that line is skipped, so the result is 50 and not 100.
double Documents::paidAmount(const Row &invoice)
{
    Table &payments = tableOf(m_db, "C_Payment");
    Table &lines = tableOf(m_db, "C_AllocationLine");
    Table &headers = tableOf(m_db, "C_AllocationHdr");
    double paid = 0;
    for (const Row *p : rows::children(payments, "C_Invoice_ID", invoice.id)) {
        const std::string s = text(payments, *p, "DocStatus");
        if (s == "CO" || s == "CL")
            paid += number(payments, *p, "PayAmt");
    }
    for (const Row *l : rows::children(lines, "C_Invoice_ID", invoice.id)) {
        const Row *h = headers.find(idOr0(lines, *l, "C_AllocationHdr_ID"));
        const std::string s = h ? text(headers, *h, "DocStatus") : std::string();
        // A line whose header is missing gets an empty status and is left out, as is one whose
        // allocation is still open.
        if (s != "CO" && s != "CL")
            continue;
        // A payment made for the invoice itself is counted above.
        const Row *p = payments.find(idOr0(lines, *l, "C_Payment_ID"));
        if (p && idOr0(payments, *p, "C_Invoice_ID") == invoice.id)
            continue;
        // A discount or a write-off granted on the line settles the invoice as money does.
        paid += number(lines, *l, "Amount") + number(lines, *l, "DiscountAmt") + number(lines, *l, "WriteOffAmt");
    }
    return paid;
}

// Recomputes the flag from scratch, so it can also go back to false. Overpayment counts as paid,
// and so does an invoice with a total of 0 and no payments.
void Documents::markPaid(Row &invoice)
{
    Table &invoices = tableOf(m_db, "C_Invoice");
    const bool paid = rows::cents(paidAmount(invoice)) >= rows::cents(number(invoices, invoice, "GrandTotal"));
    rows::set(invoices, invoice, {{"IsPaid", paid}});
}

// Runs one status change of an invoice. PR and CO share their checks, VO takes an open invoice and
// CL a completed one; a completed invoice cannot be voided here.
void Documents::invoiceAction(WriteContext &ctx, Table &invoices, Row &invoice, const std::string &action)
{
    const std::string status = text(invoices, invoice, "DocStatus");
    if (action == "--" || action == "DR")
        return;
    Table &lines = tableOf(m_db, "C_InvoiceLine");
    if (action == "PR" || action == "CO") {
        if (!isOpen(status))
            refuse("The document is already " + statusName(m_db, status));
        if (rows::children(lines, "C_Invoice_ID", invoice.id).empty())
            refuse("No lines");
        if (action == "PR") {
            setStatus(invoices, invoice, "IP", "CO", false);
            return;
        }
        for (Row *l : rows::children(lines, "C_Invoice_ID", invoice.id))
            rows::set(lines, *l, {{"Processed", true}});
        // The status is set before markPaid and the log, so both work on an invoice that is
        // already completed.
        setStatus(invoices, invoice, "CO", "CL", true);
        markPaid(invoice);
        fiscalLog(ctx, invoice);
        return;
    }
    if (action == "VO" && isOpen(status)) {
        setStatus(invoices, invoice, "VO", "--", true);
        return;
    }
    if (action == "CL" && status == "CO") {
        setStatus(invoices, invoice, "CL", "--", true);
        return;
    }
    refuse("Invalid document action " + action + " for an invoice in status " + statusName(m_db, status));
}

void Documents::paymentAction(WriteContext &ctx, Table &payments, Row &payment, const std::string &action)
{
    const std::string status = text(payments, payment, "DocStatus");
    if (action == "--" || action == "DR")
        return;
    if (action == "CO" && isOpen(status)) {
        if (number(payments, payment, "PayAmt") == 0.0)
            refuse("The payment amount is zero");
        const auto invoiceId = id(payments, payment, "C_Invoice_ID");
        // A payment without an invoice starts out unallocated; allocationAction sets the flag
        // later, when an allocation that includes it is completed.
        rows::set(payments, payment, {{"IsAllocated", invoiceId.has_value()}});
        // Must come before the allocation: paidAmount counts payments in status CO or CL, so the
        // invoice would otherwise stay unpaid.
        setStatus(payments, payment, "CO", "CL", true);
        if (Row *invoice = rowOf(m_db, "C_Invoice", invoiceId)) {
            allocateToInvoice(ctx, payment);
            markPaid(*invoice);
        }
        return;
    }
    if (action == "PR" && isOpen(status)) {
        setStatus(payments, payment, "IP", "CO", false);
        return;
    }
    if (action == "VO" && isOpen(status)) {
        setStatus(payments, payment, "VO", "--", true);
        return;
    }
    refuse("Invalid document action " + action + " for a payment in status " + statusName(m_db, status));
}

// Completing is the one change of status an allocation knows here. It locks the lines, flags their
// payments as allocated and refreshes IsPaid on the invoices they name; a line may lack either
// reference.
void Documents::allocationAction(WriteContext &, Table &allocations, Row &allocation, const std::string &action)
{
    const std::string status = text(allocations, allocation, "DocStatus");
    if (action == "--" || action == "DR")
        return;
    if (action != "CO" || !isOpen(status))
        refuse("Invalid document action " + action + " for an allocation in status " + statusName(m_db, status));
    Table &lines = tableOf(m_db, "C_AllocationLine");
    const std::vector<Row *> allocated = rows::children(lines, "C_AllocationHdr_ID", allocation.id);
    if (allocated.empty())
        refuse("No lines");
    // The header must be completed before the loop, because paidAmount leaves out lines of open
    // allocations and markPaid would not see these.
    setStatus(allocations, allocation, "CO", "CL", true);
    Table &payments = tableOf(m_db, "C_Payment");
    for (Row *l : allocated) {
        rows::set(lines, *l, {{"Processed", true}});
        if (Row *p = rowOf(m_db, "C_Payment", id(lines, *l, "C_Payment_ID")))
            rows::set(payments, *p, {{"IsAllocated", true}});
        if (Row *invoice = rowOf(m_db, "C_Invoice", id(lines, *l, "C_Invoice_ID")))
            markPaid(*invoice);
    }
}

// ---------------------------------------------------------------- credit memos and electronic invoices

Row &Documents::createCreditMemo(WriteContext &ctx, Row &invoice, qint64 docTypeId, qint64 dateInvoicedMs,
                                 const std::string &dateAcct, const std::string &action, bool allocate)
{
    Table &invoices = tableOf(m_db, "C_Invoice");
    Table &lines = tableOf(m_db, "C_InvoiceLine");
    Json values = Json::object();
    for (const char *c : {"AD_Org_ID", "C_Order_ID", "C_BPartner_ID", "C_BPartner_Location_ID", "AD_User_ID",
                          "M_PriceList_ID", "C_Currency_ID", "SalesRep_ID", "C_PaymentTerm_ID", "PaymentRule", "C_POS_ID"})
        if (!rows::cell(invoices, invoice, c).is_null())
            values[c] = rows::cell(invoices, invoice, c);
    values["C_DocTypeTarget_ID"] = docTypeId;
    values["C_DocType_ID"] = docTypeId;
    values["IsSOTrx"] = true;
    values["RelatedInvoice_ID"] = invoice.id;
    values["DateInvoiced"] = dateInvoicedMs;
    values["DateAcct"] = dateAcct;
    values["Description"] = "Nota de crédito de la factura " + text(invoices, invoice, "DocumentNo");
    Row &memo = insertRow(ctx, invoices, values);
    for (const Row *l : rows::children(lines, "C_Invoice_ID", invoice.id)) {
        Json line{{"C_Invoice_ID", memo.id}};
        for (const char *c : {"AD_Org_ID", "Line", "M_Product_ID", "C_Charge_ID", "Description", "QtyEntered", "QtyInvoiced",
                              "PriceEntered", "PriceActual", "PriceList", "Discount", "LineNetAmt", "C_Tax_ID", "C_UOM_ID"})
            if (!rows::cell(lines, *l, c).is_null())
                line[c] = rows::cell(lines, *l, c);
        insertRow(ctx, lines, line);
    }
    updateTotals(invoices, memo, "C_InvoiceLine");
    // An empty action leaves the memo open, and the allocation below is then skipped because the
    // memo is not in status CO.
    if (!action.empty())
        invoiceAction(ctx, invoices, memo, action);
    if (allocate && text(invoices, memo, "DocStatus") == "CO") {
        // The credit memo pays the invoice it credits, as far as it reaches.
        const double amount = std::min(number(invoices, memo, "GrandTotal"),
                                       number(invoices, invoice, "GrandTotal") - paidAmount(invoice));
        // The amount is the smaller of the memo's total and what is still due: for an invoice of
        // 107 with 60 paid and a memo of 107 it is 47. An invoice that is already settled leaves
        // nothing to allocate.
        if (amount > 0) {
            Table &headers = tableOf(m_db, "C_AllocationHdr");
            Table &allocationLines = tableOf(m_db, "C_AllocationLine");
            const Row *type = docTypeOfBase(m_db, "CMA", false);
            Json header{{"AD_Org_ID", rows::cell(invoices, invoice, "AD_Org_ID")},
                        {"C_Currency_ID", rows::cell(invoices, invoice, "C_Currency_ID")},
                        {"DateTrx", dateAcct}, {"DateAcct", dateAcct}, {"IsManual", false}, {"ApprovalAmt", 0}};
            if (type)
                header["C_DocType_ID"] = type->id;
            Row &allocation = insertRow(ctx, headers, header);
            const qint64 partner = idOr0(invoices, invoice, "C_BPartner_ID");
            insertRow(ctx, allocationLines, Json{{"AD_Org_ID", header["AD_Org_ID"]}, {"C_AllocationHdr_ID", allocation.id},
                                                {"C_Invoice_ID", invoice.id}, {"C_BPartner_ID", partner},
                                                {"Amount", rows::round(amount)}});
            // The memo takes the opposite amount, so the allocation adds up to zero: 47 on the
            // invoice and -47 on the memo, without any payment.
            insertRow(ctx, allocationLines, Json{{"AD_Org_ID", header["AD_Org_ID"]}, {"C_AllocationHdr_ID", allocation.id},
                                                {"C_Invoice_ID", memo.id}, {"C_BPartner_ID", partner},
                                                {"Amount", rows::round(-amount)}});
            allocationAction(ctx, headers, allocation, "CO");
            // Has to follow allocationAction, which runs markPaid on the memo too; with a negative
            // allocation that comes out as unpaid and would overwrite the flag.
            rows::set(invoices, memo, {{"IsPaid", true}});
        }
    }
    return memo;
}

// Repeats on demand the logging step that completion runs. Another log row is added each time, and
// nullopt means that nothing was sent.
std::optional<FiscalReply> Documents::sendToProvider(WriteContext &ctx, Row &invoice)
{
    return fiscalLog(ctx, invoice);
}

// Plays the provider's part: stores the preset reply as a log row for the invoice and, for code
// "200", makes up the fiscal numbers as well. Any other code is logged without them and leaves the
// invoice unchanged. The reply is returned so that a caller can pass it on.
std::optional<FiscalReply> Documents::fiscalLog(WriteContext &ctx, Row &invoice)
{
    Table &invoices = tableOf(m_db, "C_Invoice");
    const qint64 org = idOr0(invoices, invoice, "AD_Org_ID");
    Table &configs = tableOf(m_db, "FE_PAC_Config");
    // An active configuration counts if it belongs to the invoice's client and either to its
    // organisation or to organisation 0, which stands for all of them.
    const bool configured = std::any_of(configs.rows().begin(), configs.rows().end(), [&](const auto &c) {
        const qint64 o = idOr0(configs, *c, "AD_Org_ID");
        return rows::isActive(configs, *c) && (o == org || o == 0)
            && idOr0(configs, *c, "AD_Client_ID") == idOr0(invoices, invoice, "AD_Client_ID");
    });
    if (!configured || !fiscalReply)
        return std::nullopt;
    Table &logs = tableOf(m_db, "FE_InvoiceResponseLog");
    Json values{{"AD_Org_ID", org}, {"C_Invoice_ID", invoice.id}, {"FE_ResponseCode", fiscalReply->code},
                {"FE_ResponseMessage", fiscalReply->message}, {"FE_ResponseDate", m_db.nowMs()}};
    if (fiscalReply->code == "200") {
        // A CUFE shaped like the tax authority's: kind, emitter's RUC, branch, date, number, check digits.
        Table &info = tableOf(m_db, "AD_OrgInfo");
        const Row *orgInfo = info.find(org);
        const std::string ruc = orgInfo ? text(info, *orgInfo, "TaxID") + "-" + text(info, *orgInfo, "dv") : "0-0-0-00";
        const Row *type = rowOf(m_db, "C_DocType", id(invoices, invoice, "C_DocType_ID"));
        const bool credit = type && text(tableOf(m_db, "C_DocType"), *type, "DocBaseType") == "ARC";
        std::string number = text(invoices, invoice, "DocumentNo");
        // Keeps the digits alone and pads them to ten: "INV-42" becomes "0000000042". A longer
        // number is kept whole, so the result can exceed ten digits.
        number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }), number.end());
        number = std::string(number.size() < 10 ? 10 - number.size() : 0, '0') + number;
        const qint64 invoiced = rows::cell(invoices, invoice, "DateInvoiced").is_number_integer()
            ? rows::cell(invoices, invoice, "DateInvoiced").get<qint64>()
            : m_db.nowMs();
        std::string date = rows::dateOf(invoiced);
        // Drops the dashes that rows::dateOf puts in, as the number takes the date as plain
        // digits.
        date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
        // Built from the invoice's id and number, so the trailing digits come out the same each
        // time this invoice is sent.
        const std::string seed = std::to_string(invoice.id) + ":" + number;
        const std::string cufe = std::string("FE") + (credit ? "04" : "01") + "20000" + ruc + "0001" + date + number + "12"
            + digits(seed, 9);
        // Fourteen digits of the current time at a fixed UTC-5, independent of the machine's zone,
        // plus six digits from the seed. The added "p" makes those differ from the ones in the
        // CUFE; the time part changes from one sending to the next.
        const std::string protocol = QDateTime::fromMSecsSinceEpoch(m_db.nowMs(), QTimeZone(-5 * 3600))
                                         .toString(QStringLiteral("yyyyMMddHHmmss"))
                                         .toStdString()
            + digits(seed + "p", 6);
        // Base64 can contain '+', '/' and '=', which have a meaning of their own in a query
        // string, so the digest is percent-encoded when the address is put together.
        const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(cufe), QCryptographicHash::Sha1).toBase64();
        values["FE_ResponseCUFE"] = cufe;
        values["FE_NroProtocoloAutorizacion"] = protocol;
        values["FE_ResponseQR"] = "https://dgi-fep-test.mef.gob.pa/Consultas/FacturasPorQR?chFE=" + cufe
            + "&iAmb=2&digestValue=" + QString::fromLatin1(digest.toPercentEncoding()).toStdString();
        // The number is kept on the invoice as well as in the log; a later successful sending
        // overwrites it with the newly built one.
        rows::set(invoices, invoice, {{"FE_FiscalInvoiceNumber", cufe}});
    }
    insertRow(ctx, logs, values);
    return fiscalReply;
}

} // namespace velksim
