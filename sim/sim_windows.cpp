/*
 * Creates records from JSON by way of window definitions: a slug picks a tab, and the body becomes
 * one header row plus rows for its nested lists. post opens a transaction and calls save, which
 * starts from defaults, applies the body's members in their order with a callout after each,
 * checks and inserts the row, then calls itself for the child lists. What comes back is a tree of
 * ids, from which replyOf reads the rows again, so the reply shows what hooks and the document
 * action changed. Skipped member names gather in m_ignored, shared by the whole run and cleared by
 * post.
 */
#include "sim_windows.h"

#include "sim_rows.h"
#include "simulator.h"

#include <algorithm>

namespace velksim {

namespace {

// The tabs that the client's windows use, with the fields of each.
std::map<std::string, TabDef> windowDefinitions()
{
    // The three lists are the fields a body may set, the fields left out of replies, and the child
    // tabs. A field can be in both of the first two: Processed is accepted from the client but not
    // sent back. The line and payment tabs are built first because the order tab below takes them
    // as its children.
    TabDef orderLine{"order-line", "C_OrderLine",
                     {"AD_Client_ID", "AD_Org_ID", "C_Order_ID", "Line", "M_Product_ID", "C_Charge_ID", "Description",
                      "QtyEntered", "C_UOM_ID", "QtyOrdered", "PriceList", "PriceEntered", "PriceActual", "Discount",
                      "C_Tax_ID", "LineNetAmt", "IsGlobalDiscount", "IsActive", "Processed"},
                     {"Processed"},
                     {}};
    TabDef posPayment{"pos-payment", "C_POSPayment",
                      {"AD_Client_ID", "AD_Org_ID", "C_Order_ID", "C_POSTenderType_ID", "TenderType", "PayAmt",
                       "RoutingNo", "AccountNo", "CheckNo", "IsPostDated", "C_Payment_ID", "IsActive", "Processed"},
                      {"Processed"},
                      {}};
    // The slug is empty because a header tab is found by its key in the returned map; a tab's own
    // slug is used only to match and name child lists.
    TabDef order{"", "C_Order",
                 {"AD_Client_ID", "AD_Org_ID", "DocumentNo", "Description", "POReference", "C_DocTypeTarget_ID",
                  "C_DocType_ID", "DateOrdered", "DatePromised", "DateAcct", "C_BPartner_ID", "C_BPartner_Location_ID",
                  "AD_User_ID", "Bill_BPartner_ID", "Bill_Location_ID", "Bill_User_ID", "M_Warehouse_ID",
                  "M_PriceList_ID", "C_Currency_ID", "SalesRep_ID", "C_PaymentTerm_ID", "PaymentRule", "InvoiceRule",
                  "DeliveryRule", "DeliveryViaRule", "PriorityRule", "FreightCostRule", "C_POS_ID", "Ref_Order_ID",
                  "TotalLines", "GrandTotal", "DocStatus", "DocAction", "IsActive", "IsSOTrx", "Processed"},
                 {"IsSOTrx", "Processed"},
                 {orderLine, posPayment}};
    TabDef payment{"", "C_Payment",
                   {"AD_Client_ID", "AD_Org_ID", "C_BankAccount_ID", "C_DocType_ID", "DocumentNo", "DateTrx", "DateAcct",
                    "Description", "C_BPartner_ID", "C_Invoice_ID", "C_Order_ID", "C_Charge_ID", "C_POSTenderType_ID",
                    "TenderType", "RoutingNo", "AccountNo", "CheckNo", "C_Currency_ID", "PayAmt", "DiscountAmt",
                    "WriteOffAmt", "IsReceipt", "IsAllocated", "C_POS_ID", "DocStatus", "DocAction", "IsActive",
                    "Processed"},
                   {"Processed"},
                   {}};
    return {{"sales-order", order}, {"payment-and-receipt", payment}};
}

bool contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A missing table is a mistake in the simulator's setup, not in a request, so it ends the process
// instead of becoming an error reply.
Table &tableOf(Database &db, const std::string &name)
{
    Table *t = db.table(name);
    if (!t)
        qFatal("simulator has no table %s", name.c_str());
    return *t;
}

// Direct cell access on a row that is not inserted yet.
Json &at(Table &table, Row &row, std::string_view column)
{
    // This is a reference into the row, so an assignment through it changes the cell at once and
    // starts no callout.
    return row.cells[size_t(rows::column(table, column))];
}

// Stricter than idValue: a null, a numeric text or 10.0 gives none, and the callouts that ask
// through it then leave the dependent fields alone.
std::optional<qint64> idIn(const Json &v)
{
    return v.is_number_integer() ? std::optional<qint64>(v.get<qint64>()) : std::nullopt;
}

} // namespace

Windows::Windows(Database &db, Documents &documents)
    : m_db(db), m_documents(documents), m_windows(windowDefinitions())
{
}

Reply Windows::post(const RouteRequest &request, WriteContext &ctx)
{
    const std::string slug = us(request.params.value(QStringLiteral("slug")));
    const auto it = m_windows.find(slug);
    if (it == m_windows.end())
        throw ApiError::notFound("Invalid window name", "No match found for window name: " + slug);
    const Json body = request.body();
    if (!body.is_object())
        throw ApiError::badRequest("The body must be a JSON object");
    // Cleared only after the slug and body checks, so a request refused by those leaves the names
    // of the previous one in place.
    m_ignored.clear();
    Transaction tx(m_db);
    try {
        std::optional<std::string> action;
        // Only the header gets the action pointer. A "doc-action" member inside a child row goes
        // through the ordinary field lookup instead.
        const Saved saved = save(ctx, it->second, body, nullptr, nullptr, std::string(), &action);
        if (action) {
            // The action waits until the header and all its children are in the tables, so it
            // works on the full document. It runs inside the transaction, and a refusal from it
            // keeps the new rows from being committed.
            Table &table = tableOf(m_db, it->second.table);
            if (ctx.docAction)
                ctx.docAction(ctx, table, *table.find(saved.id), *action);
        }
        // The reply is built before the commit, so an error while reading the rows back also stops
        // the commit.
        Json out = replyOf(saved);
        tx.commit();
        return Reply::json(201, out);
    } catch (const ApiError &e) {
        // Everything a window refuses is a server error, the transaction rolled back.
        if (e.noBody || e.status == 404)
            throw;
        throw ApiError(500, e.title ? e.title : std::optional<std::string>("Save error"), e.detail);
    }
}

// Saves one row and, by recursion, everything nested in it. `parent` is null for a header;
// `prefix` is the path put before names in m_ignored and in row errors. A throw at any depth
// passes up through every level to post.
Windows::Saved Windows::save(WriteContext &ctx, const TabDef &tab, const Json &body, const Table *parentTable,
                             const Row *parent, const std::string &prefix, std::optional<std::string> *action)
{
    Table &table = tableOf(m_db, tab.table);
    auto row = table.makeRow(defaults(ctx, tab, parentTable, parent));
    std::vector<std::pair<const TabDef *, const Json *>> childLists;
    // Member order matters, because a callout can overwrite what an earlier member set. With the
    // partner first and M_PriceList_ID second, the given price list stays; the other way round,
    // the partner's own list replaces it if it has one.
    for (const auto &[key, value] : body.items()) {
        if (key == "doc-action" && action) {
            if (value.is_string())
                *action = value.get<std::string>();
            continue;
        }
        // Arrays are set aside as child lists, since the children need the id that this row gets
        // on insertion. The pointers stay valid because the body outlives the call. An array that
        // matches no child tab is noted as ignored, even under a column's name.
        if (value.is_array()) {
            const auto child = std::find_if(tab.children.begin(), tab.children.end(),
                                            [&](const TabDef &c) { return c.slug == key; });
            if (child != tab.children.end())
                childLists.emplace_back(&*child, &value);
            else
                m_ignored << qs(prefix + key);
            continue;
        }
        // Every tab holds its table's UU column as a field, hidden: the key a client gives a
        // new record.
        if (table.def().isUuColumnForWrite(key)) {
            takeUid(*row, key, value);
            continue;
        }
        const int c = table.def().findForWrite(key);
        // The column has to exist in the table and be a field of this tab. The second test uses
        // the column's own name, not the key as sent. A failed test skips the member without
        // refusing the request.
        if (c < 0 || !contains(tab.fields, table.def().column(c).name)) {
            m_ignored << qs(prefix + key);
            continue;
        }
        // The cell is written before the callout, which reads the new value from the row.
        row->cells[size_t(c)] = storedFromBody(ctx, table.def().column(c), value);
        callout(ctx, table, *row, table.def().column(c).name, parent);
    }
    // The numbers and the hook come before the mandatory check, so a value they put in the row
    // counts as present. The checks in turn come before the insertion, so a row that fails them
    // never enters the table.
    fillNumbers(ctx, table.def(), *row);
    if (ctx.beforeSave)
        ctx.beforeSave(ctx, table, *row, true);
    requireMandatory(table.def(), *row);
    requireUniqueUid(table, *row);
    Row &inserted = table.insertRow(std::move(row));
    if (ctx.afterSave)
        ctx.afterSave(ctx, table, inserted);

    // The id is kept rather than the row, and later steps look the row up again.
    Saved saved{&tab, inserted.id, {}};
    for (const auto &[child, list] : childLists) {
        std::vector<Saved> rows;
        int index = 0;
        for (const Json &element : *list) {
            // For the first line of an order this is "order-line[0].", so an unknown member Foo is
            // noted as "order-line[0].Foo". The error below cuts the final dot.
            const std::string at = prefix + child->slug + "[" + std::to_string(index++) + "].";
            if (!element.is_object())
                throw ApiError::saveError("Invalid row " + at.substr(0, at.size() - 1));
            // The header is looked up anew for each element, so no row pointer is carried across
            // the insertions and hooks of the earlier ones.
            rows.push_back(save(ctx, *child, element, &table, table.find(saved.id), at, nullptr));
        }
        saved.children.emplace_back(child, std::move(rows));
    }
    return saved;
}

// Gives the values a row holds before the body is applied, so a member of the body can replace any
// of them that is a field of the tab.
Json Windows::defaults(WriteContext &ctx, const TabDef &tab, const Table *parentTable, const Row *parent)
{
    const qint64 now = m_db.nowMs();
    const std::string today = rows::dateOf(now);
    Json values{{"AD_Client_ID", ctx.session.clientId}, {"AD_Org_ID", ctx.session.orgId},
                {"Created", now}, {"CreatedBy", ctx.session.userId}, {"Updated", now}, {"UpdatedBy", ctx.session.userId}};
    if (parent) {
        // A child row belongs where its header belongs.
        values["AD_Client_ID"] = parent->cell(parentTable->def().clientCol);
        values["AD_Org_ID"] = parent->cell(parentTable->def().orgCol);
    }
    if (tab.table == "C_Order") {
        // The two order dates hold the full time in milliseconds, while DateAcct holds the day as
        // text; the line callout relies on DateOrdered being a number.
        values["DateOrdered"] = now;
        values["DatePromised"] = now;
        values["DateAcct"] = today;
        values["SalesRep_ID"] = ctx.session.userId;
        // A warehouse of 0 means the session has none, and the column then gets no default.
        if (ctx.session.warehouseId)
            values["M_Warehouse_ID"] = ctx.session.warehouseId;
        Table &types = tableOf(m_db, "C_DocType");
        // There is no break, so when several visible types qualify, the last one in table order is
        // used. The price list and payment term loops below do the same.
        for (const auto &t : types.rows())
            if (rows::isActive(types, *t) && rows::flag(types, *t, "IsDefault") && rows::text(types, *t, "DocBaseType") == "SOO"
                && ctx.scope().visible(types.def(), *t))
                values["C_DocTypeTarget_ID"] = t->id;
        Table &lists = tableOf(m_db, "M_PriceList");
        for (const auto &l : lists.rows())
            if (rows::isActive(lists, *l) && rows::flag(lists, *l, "IsSOPriceList") && rows::flag(lists, *l, "IsDefault")
                && ctx.scope().visible(lists.def(), *l)) {
                // List and currency are set together so that the two agree.
                values["M_PriceList_ID"] = l->id;
                values["C_Currency_ID"] = rows::cell(lists, *l, "C_Currency_ID");
            }
        Table &terms = tableOf(m_db, "C_PaymentTerm");
        for (const auto &t : terms.rows())
            if (rows::isActive(terms, *t) && rows::flag(terms, *t, "IsDefault") && ctx.scope().visible(terms.def(), *t))
                values["C_PaymentTerm_ID"] = t->id;
    } else if (tab.table == "C_OrderLine" || tab.table == "C_POSPayment") {
        if (parent)
            values["C_Order_ID"] = parent->id;
        if (tab.table == "C_OrderLine") {
            values["QtyEntered"] = 1;
            values["QtyOrdered"] = 1;
            values["C_UOM_ID"] = 100;
        }
    } else if (tab.table == "C_Payment") {
        values["DateTrx"] = today;
        values["DateAcct"] = today;
        Table &types = tableOf(m_db, "C_DocType");
        // The contains test keeps the first match, unlike the order defaults, where the last one
        // wins.
        for (const auto &t : types.rows())
            if (!values.contains("C_DocType_ID") && rows::isActive(types, *t) && rows::text(types, *t, "DocBaseType") == "ARR"
                && rows::flag(types, *t, "IsSOTrx"))
                values["C_DocType_ID"] = t->id;
    }
    return values;
}

// The field callouts the user interface runs when a value is entered.
void Windows::callout(WriteContext &ctx, Table &table, Row &row, const std::string &column, const Row *parent)
{
    const std::string &name = table.name();
    const Json &value = at(table, row, column);
    if (name == "C_Order") {
        if (column == "C_BPartner_ID") {
            Table &partners = tableOf(m_db, "C_BPartner");
            // A null or unknown partner leaves the addresses, contact and terms as they were.
            const Row *partner = value.is_number_integer() ? partners.find(value.get<qint64>()) : nullptr;
            if (!partner)
                return;
            at(table, row, "Bill_BPartner_ID") = partner->id;
            Table &locations = tableOf(m_db, "C_BPartner_Location");
            // The first bill-to address serves both address fields. Without one, the null is
            // written too, which clears addresses left by a partner entered earlier. The contact
            // below works the same way with the partner's first user.
            Json location;
            for (const Row *l : rows::children(locations, "C_BPartner_ID", partner->id))
                if (location.is_null() && rows::flag(locations, *l, "IsBillTo"))
                    location = l->id;
            at(table, row, "C_BPartner_Location_ID") = location;
            at(table, row, "Bill_Location_ID") = location;
            Table &users = tableOf(m_db, "AD_User");
            Json contact;
            for (const Row *u : rows::children(users, "C_BPartner_ID", partner->id))
                if (contact.is_null())
                    contact = u->id;
            at(table, row, "AD_User_ID") = contact;
            at(table, row, "Bill_User_ID") = contact;
            // Only values the partner has are copied, so the defaults for price list, payment term
            // and sales representative survive where it has none.
            for (const char *c : {"M_PriceList_ID", "C_PaymentTerm_ID", "SalesRep_ID"})
                if (!rows::cell(partners, *partner, c).is_null())
                    at(table, row, c) = rows::cell(partners, *partner, c);
            // The price list may just have changed by direct assignment, so its callout is run by
            // hand to bring the currency in line.
            callout(ctx, table, row, "M_PriceList_ID", parent);
        } else if (column == "M_PriceList_ID") {
            Table &lists = tableOf(m_db, "M_PriceList");
            if (const Row *list = idIn(value) ? lists.find(*idIn(value)) : nullptr)
                at(table, row, "C_Currency_ID") = rows::cell(lists, *list, "C_Currency_ID");
        } else if (column == "C_BPartner_Location_ID") {
            at(table, row, "Bill_Location_ID") = value;
        } else if (column == "C_DocTypeTarget_ID") {
            Table &types = tableOf(m_db, "C_DocType");
            const Row *type = idIn(value) ? types.find(*idIn(value)) : nullptr;
            // Only this sub type sets the three rules; another type, or none, leaves them as they
            // are.
            if (type && rows::text(types, *type, "DocSubTypeSO") == "WR") {
                at(table, row, "PaymentRule") = "B";
                at(table, row, "InvoiceRule") = "I";
                at(table, row, "DeliveryRule") = "F";
            }
        }
        return;
    }
    if (name == "C_OrderLine") {
        Table &orders = tableOf(m_db, "C_Order");
        // Prices and taxes are looked up for the order's date, not the current day: a line on an
        // order dated last month gets last month's price. The present day serves only when there
        // is no header or its date is not a number.
        const std::string date = parent && rows::cell(orders, *parent, "DateOrdered").is_number_integer()
            ? rows::dateOf(rows::cell(orders, *parent, "DateOrdered").get<qint64>())
            : rows::dateOf(m_db.nowMs());
        const qint64 partner = parent ? rows::idOr0(orders, *parent, "C_BPartner_ID") : 0;
        if (column == "M_Product_ID" && idIn(value)) {
            // A product entered after a charge replaces it, while a charge entered after a product
            // is refused below, so the order of the two members decides the outcome.
            at(table, row, "C_Charge_ID") = Json();
            Table &products = tableOf(m_db, "M_Product");
            if (const Row *p = products.find(*idIn(value)))
                at(table, row, "C_UOM_ID") = rows::cell(products, *p, "C_UOM_ID");
            const auto listId = parent ? rows::id(orders, *parent, "M_PriceList_ID") : std::nullopt;
            // Without a header, a price list or a price for that date, the price cells are left
            // untouched. The entered and actual prices both start from the standard price.
            if (const auto price = listId ? m_documents.productPrice(*idIn(value), *listId, date) : std::nullopt) {
                at(table, row, "PriceList") = price->list;
                at(table, row, "PriceActual") = price->standard;
                at(table, row, "PriceEntered") = price->standard;
            }
            if (const auto tax = m_documents.salesTax(*idIn(value), 0, partner, date))
                at(table, row, "C_Tax_ID") = *tax;
        } else if (column == "C_Charge_ID" && idIn(value)) {
            // A line of a product cannot take a charge as well.
            if (!at(table, row, "M_Product_ID").is_null())
                throw ApiError::saveError("A line takes either a product or a charge");
            Table &charges = tableOf(m_db, "C_Charge");
            const Row *charge = charges.find(*idIn(value));
            // An unknown charge is priced at 0 rather than refused here.
            const double amount = charge ? rows::number(charges, *charge, "ChargeAmt") : 0.0;
            at(table, row, "PriceList") = amount;
            at(table, row, "PriceActual") = amount;
            at(table, row, "PriceEntered") = amount;
            if (const auto tax = m_documents.salesTax(0, *idIn(value), partner, date))
                at(table, row, "C_Tax_ID") = *tax;
        } else if (column == "QtyEntered") {
            at(table, row, "QtyOrdered") = value;
        } else if (column == "PriceActual") {
            // The actual and entered prices mirror each other, so the later one wins: PriceActual
            // 5 followed by PriceEntered 6 leaves 6 in both. Direct assignment keeps the two
            // branches from calling each other endlessly.
            at(table, row, "PriceEntered") = value;
        } else if (column == "PriceEntered") {
            at(table, row, "PriceActual") = value;
        }
        return;
    }
    if (name == "C_POSPayment" || name == "C_Payment") {
        if (column == "C_POSTenderType_ID" && idIn(value)) {
            Table &tenders = tableOf(m_db, "C_POSTenderType");
            if (const Row *t = tenders.find(*idIn(value)))
                at(table, row, "TenderType") = rows::cell(tenders, *t, "TenderType");
        }
        if (name == "C_POSPayment")
            return;
        if (column == "C_BankAccount_ID" && idIn(value)) {
            Table &accounts = tableOf(m_db, "C_BankAccount");
            if (const Row *a = accounts.find(*idIn(value)))
                at(table, row, "C_Currency_ID") = rows::cell(accounts, *a, "C_Currency_ID");
        } else if (column == "C_DocType_ID" && idIn(value)) {
            Table &types = tableOf(m_db, "C_DocType");
            // Every base type but "APP" counts as a receipt, so the "ARR" type gives true. An
            // unknown id leaves IsReceipt alone.
            if (const Row *t = types.find(*idIn(value)))
                at(table, row, "IsReceipt") = rows::text(types, *t, "DocBaseType") != "APP";
        } else if (column == "C_Invoice_ID" && idIn(value)) {
            Table &invoices = tableOf(m_db, "C_Invoice");
            // The invoice supplies partner, order, currency and its full total. For a part
            // payment, PayAmt has to come after C_Invoice_ID in the body, or the total overwrites
            // it.
            if (const Row *i = invoices.find(*idIn(value))) {
                at(table, row, "C_BPartner_ID") = rows::cell(invoices, *i, "C_BPartner_ID");
                at(table, row, "C_Order_ID") = rows::cell(invoices, *i, "C_Order_ID");
                at(table, row, "C_Currency_ID") = rows::cell(invoices, *i, "C_Currency_ID");
                at(table, row, "PayAmt") = rows::cell(invoices, *i, "GrandTotal");
            }
        }
    }
    (void)ctx;
}

// Builds the reply from the stored row, not from the body, so defaults and callout results are
// included.
Json Windows::replyOf(const Saved &saved)
{
    Table &table = tableOf(m_db, saved.tab->table);
    const Row &row = *table.find(saved.id);
    Json out = Json::object();
    out["id"] = row.id;
    if (!row.uid.empty())
        out["uid"] = row.uid;
    for (const std::string &field : saved.tab->fields) {
        if (contains(saved.tab->hidden, field))
            continue;
        const int c = table.def().find(field);
        // Null cells are left out rather than sent as null, and so are columns marked secure.
        if (c < 0 || row.cell(c).is_null() || table.def().column(c).secure)
            continue;
        out[field] = columnJson(m_db, table.def().column(c), row.cell(c));
    }
    // Only lists that were in the body appear here: one sent empty comes back as an empty array,
    // one not sent is absent.
    for (const auto &[child, list] : saved.children) {
        Json items = Json::array();
        for (const Saved &s : list)
            items.push_back(replyOf(s));
        out[child->slug] = std::move(items);
    }
    return out;
}

} // namespace velksim
