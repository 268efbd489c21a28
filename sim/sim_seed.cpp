/*
 * Fills the simulator's in-memory database from two JSON resources and from generated rows.
 * loadDictionary has to run first, since it creates the tables and the product search view that
 * the other functions look up. loadDemo then inserts the seed rows with their dates moved close to
 * the load day, and goes on to the settlements and the order history, which build on rows already
 * inserted. addLargeCatalogue adds bulk products and customers, and pointAtServer puts the running
 * server's address into stored texts. Generated values come from fixed seeds, so the order of the
 * random draws is part of the result. A broken seed ends the process through qFatal rather than
 * leaving a half-filled database.
 */
#include "sim_seed.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace velksim::seeds {

namespace {

// Both failures end in qFatal, which does not return, so callers need no error check and the empty
// value at the end is never handed out.
Json readResource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("simulator seed %s is missing", qPrintable(path));
    const QByteArray bytes = f.readAll();
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &e) {
        qFatal("simulator seed %s is not JSON: %s", qPrintable(path), e.what());
    }
    return {};
}

// Column positions of one table, looked up once.
struct Columns {
    // Keeps a reference to the table's definition, not a copy, so it must not outlive the table.
    explicit Columns(const Table &t) : def(t.def()) {}
    int operator[](const char *name) const
    {
        // find also answers negative numbers for the key column (-1) and the UUID column (-2), so
        // asking for those ends the process just like an unknown name. Code that needs a record's
        // own id reads row->id instead.
        const int c = def.find(name);
        if (c < 0)
            qFatal("simulator table %s has no column %s", def.name.c_str(), name);
        return c;
    }
    const TableDef &def;
};

// Strict on purpose of type: only a JSON true passes. Null, a number or a text such as "Y" counts
// as false, so a row with an unset flag is treated as inactive.
bool isTrue(const Json &v)
{
    return v.is_boolean() && v.get<bool>();
}

// One row per product price of a sold, active product, with the stock per warehouse as a JSON text.
void buildProductSearch(Database &db, Table &view)
{
    // Joins in memory: stock is summed per product and warehouse first, then the prices are walked
    // and each one is matched to its product by id. Without products or prices no rows are added;
    // without storage or locators the rows appear but carry no stock.
    Table *products = db.table("M_Product");
    Table *prices = db.table("M_ProductPrice");
    Table *storage = db.table("M_Storage");
    Table *locators = db.table("M_Locator");
    if (!products || !prices)
        return;
    const Columns P(*products), PP(*prices), V(view);

    // Storage rows know only their locator, so this map leads from the locator to its warehouse. A
    // locator without a whole-number warehouse is left out, and the stock lying there is then not
    // counted.
    std::unordered_map<qint64, qint64> warehouseOfLocator;
    if (locators) {
        const int wh = Columns(*locators)["M_Warehouse_ID"];
        for (const auto &l : locators->rows())
            if (l->cell(wh).is_number_integer())
                warehouseOfLocator[l->id] = l->cell(wh).get<qint64>();
    }
    // Product id, then warehouse id, to the quantity on hand less the quantity reserved. Several
    // locators of one warehouse add up in the same entry.
    std::unordered_map<qint64, std::map<qint64, Json>> stock;
    if (storage) {
        const Columns S(*storage);
        const int prod = S["M_Product_ID"], loc = S["M_Locator_ID"], onHand = S["QtyOnHand"], reserved = S["QtyReserved"],
                  isActive = S["IsActive"];
        for (const auto &s : storage->rows()) {
            if (!isTrue(s->cell(isActive)) || !s->cell(prod).is_number_integer() || !s->cell(loc).is_number_integer())
                continue;
            const auto w = warehouseOfLocator.find(s->cell(loc).get<qint64>());
            if (w == warehouseOfLocator.end())
                continue;
            // The first visit creates a null entry, which is why the sum below is tested with
            // is_number and starts from 0.
            Json &sum = stock[s->cell(prod).get<qint64>()][w->second];
            const Json &a = s->cell(onHand);
            const Json &b = s->cell(reserved);
            // Keeps the number kind that the schema distinguishes: one float among the inputs or
            // in the sum so far makes the result a float. On hand 10 and reserved 2 give the
            // integer 8, while 95.0 and 2 give 93.0, and that entry stays a float for later rows.
            const bool floats = a.is_number_float() || b.is_number_float() || sum.is_number_float();
            const double value = (sum.is_number() ? sum.get<double>() : 0.0) + (a.is_number() ? a.get<double>() : 0.0)
                - (b.is_number() ? b.get<double>() : 0.0);
            sum = floats ? Json(value) : Json(qint64(value));
        }
    }

    const int pProduct = PP["M_Product_ID"], pVersion = PP["M_PriceList_Version_ID"], pStd = PP["PriceStd"],
              pList = PP["PriceList"], pLimit = PP["PriceLimit"], pActive = PP["IsActive"], pCreated = PP["Created"],
              pUpdated = PP["Updated"];
    const int active = P["IsActive"], sold = P["IsSold"];
    // Pairs of view position and product position, copied unchanged for each row. CreatedBy and
    // UpdatedBy come from the product here, whereas Created and Updated are taken from the price
    // further down.
    const std::pair<int, int> copied[] = {{V["Value"], P["Value"]}, {V["Name"], P["Name"]}, {V["SKU"], P["SKU"]},
                                          {V["UPC"], P["UPC"]}, {V["ProductType"], P["ProductType"]},
                                          {V["M_Product_Category_ID"], P["M_Product_Category_ID"]},
                                          {V["C_TaxCategory_ID"], P["C_TaxCategory_ID"]}, {V["C_UOM_ID"], P["C_UOM_ID"]},
                                          {V["AD_Client_ID"], P["AD_Client_ID"]}, {V["AD_Org_ID"], P["AD_Org_ID"]},
                                          {V["CreatedBy"], P["CreatedBy"]}, {V["UpdatedBy"], P["UpdatedBy"]}};
    const int vPrice = V["M_ProductPrice_ID"], vProduct = V["M_Product_ID"], vVersion = V["M_PriceList_Version_ID"],
              vStd = V["PriceStd"], vList = V["PriceList"], vLimit = V["PriceLimit"], vActive = V["IsActive"],
              vCreated = V["Created"], vUpdated = V["Updated"], vStock = V["qtyavailablebywarehouse"];
    const size_t width = view.def().columns.size();
    for (const auto &price : prices->rows()) {
        if (!isTrue(price->cell(pActive)) || !price->cell(pProduct).is_number_integer())
            continue;
        // A price whose product is gone, inactive or not sold gives no row. The product id must be
        // a whole number, checked just above, because get would throw on null.
        const Row *product = products->find(price->cell(pProduct).get<qint64>());
        if (!product || !isTrue(product->cell(active)) || !isTrue(product->cell(sold)))
            continue;
        auto row = std::make_unique<Row>();
        // The view row takes the price's id, not the product's: a product with prices on three
        // versions gives three rows, and their ids stay distinct.
        row->id = price->id;
        // The cells must have their full width before they are written by position. Columns not
        // set below stay null.
        row->cells.assign(width, Json());
        for (const auto &[to, from] : copied)
            row->cells[size_t(to)] = product->cell(from);
        row->cells[size_t(vPrice)] = price->id;
        row->cells[size_t(vProduct)] = product->id;
        row->cells[size_t(vVersion)] = price->cell(pVersion);
        row->cells[size_t(vStd)] = price->cell(pStd);
        row->cells[size_t(vList)] = price->cell(pList);
        row->cells[size_t(vLimit)] = price->cell(pLimit);
        // Constant, because inactive prices and products have already been skipped.
        row->cells[size_t(vActive)] = true;
        row->cells[size_t(vCreated)] = price->cell(pCreated);
        row->cells[size_t(vUpdated)] = price->cell(pUpdated);
        // A product without counted storage rows keeps a null here, which differs from a warehouse
        // listed with quantity 0.
        const auto s = stock.find(product->id);
        if (s != stock.end()) {
            Json byWarehouse = Json::object();
            for (const auto &[wh, qty] : s->second)
                byWarehouse[std::to_string(wh)] = qty;
            // Stored as text, not as a JSON object: 8 pieces in warehouse 1000000 become
            // {"1000000":8}.
            row->cells[size_t(vStock)] = byWarehouse.dump();
        }
        view.insertRow(std::move(row));
    }
}

// A small deterministic generator, so that the large catalogue is the same at every run.
class Lcg {
public:
    // The same seed gives the same sequence, so adding, removing or moving a draw changes the
    // values of everything generated after it.
    explicit Lcg(quint64 seed) : m_state(seed) {}
    quint32 next()
    {
        // A linear congruential step; the unsigned arithmetic wraps modulo 2^64, which is
        // intended. The low bits of such a generator repeat quickly, so only the upper 31 bits are
        // returned.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return quint32(m_state >> 33);
    }
    // Gives 0 to n - 1, and n must be positive. The result of next stays below 2^31, so the
    // conversion to int cannot turn negative.
    int below(int n) { return int(next() % quint32(n)); }
    // The array's length is deduced, so lists can grow or shrink without a count to maintain,
    // though a new length changes which items are picked.
    template<size_t N>
    const char *pick(const char *const (&items)[N]) { return items[below(int(N))]; }

private:
    quint64 m_state;
};

// Appends the EAN-13 check digit. The argument must hold twelve digits, weighted 1, 3, 1, 3 and so
// on from the left. For "746100000000" the sum is 7 + 12 + 6 + 3 = 28, so the digit is 10 - 8 = 2
// and the code is 7461000000002.
std::string ean13(const std::string &body12)
{
    int sum = 0;
    for (size_t i = 0; i < 12; ++i)
        sum += (i % 2 ? 3 : 1) * (body12[i] - '0');
    // The outer % 10 turns a 10 into 0 when the sum is already a multiple of ten.
    return body12 + char('0' + (10 - sum % 10) % 10);
}

// A row of `table` with its defaults, to be filled cell by cell.
std::unique_ptr<Row> newRow(Table &table, qint64 id)
{
    return table.makeRow(Json{{"id", id}});
}

// "{today}" or "{today-3}" at the start of a text: the server's date that many days from the
// load, so that the demo's order history is always recent.
Json relativeDates(const Json &row, const QDate &today)
{
    // Works on a copy, so the seed row keeps its placeholders; the overload below reads them again
    // there.
    Json out = row;
    for (auto &[key, value] : out.items()) {
        if (!value.is_string())
            continue;
        const std::string text = value.get<std::string>();
        if (text.rfind("{today", 0) != 0)
            continue;
        // The six characters of "{today" are skipped, so the offset is what stands before the
        // brace: "{today-3}" has its brace at position 8 and gives "-3", "{today}" has it at 6 and
        // gives an empty text, taken as 0. An offset that is not a number makes std::stoi throw,
        // which loadDemo reports with the table's name.
        const size_t close = text.find('}');
        const std::string offset = text.substr(6, close - 6);
        const int days = offset.empty() ? 0 : std::stoi(offset);
        // Text after the brace is kept, so "{today-3}T10:02:00-05:00" becomes the date three days
        // back with the same time and offset.
        value = today.addDays(days).toString(Qt::ISODate).toStdString() + text.substr(close + 1);
    }
    return out;
}

// The same, and no instant after `nowMs`: in the first minutes of the day the demo's earliest
// records of "today" (00:10) would lie in the future, which no server holds; they are put at the
// load's own moment instead, still today.
Json relativeDates(const Json &row, const QDate &today, qint64 nowMs)
{
    Json out = relativeDates(row, today);
    // A fixed offset of five hours behind UTC, independent of the host's zone, so the replacement
    // text is written in the same zone as the seed's times.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone(-5 * 3600));
    for (auto &[key, value] : out.items()) {
        // The test reads the original row, because the placeholder is already replaced in the
        // copy. Only "{today}T" qualifies: plain dates and texts with an offset are left as they
        // are.
        if (!value.is_string() || !row[key].is_string() || row[key].get<std::string>().rfind("{today}T", 0) != 0)
            continue;
        const QDateTime at = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
        // Compared as instants, so the offset written in the text counts. A text that does not
        // parse is left unchanged.
        if (at.isValid() && at.toMSecsSinceEpoch() > nowMs)
            value = now.toString(Qt::ISODate).toStdString();
    }
    return out;
}

} // namespace

namespace {

// The allocations that settle the demo's paid invoices, as the server writes one when a
// payment made for an invoice is completed (a refund's line negative), and a second open
// invoice of customer 1000007, partly paid through an allocation. Ids follow the current ones;
// document numbers lie below the sequences' next numbers, which stay as they are.
void addDemoSettlements(Database &db, const QDate &today)
{
    Table &payments = *db.table("C_Payment");
    Table &invoices = *db.table("C_Invoice");
    Table &headers = *db.table("C_AllocationHdr");
    Table &lines = *db.table("C_AllocationLine");
    // Takes the payment as a stored record, so header and line share its organisation, stamps,
    // currency and partner without repeating them. The header goes in first because the line needs
    // the id that insert returns.
    const auto allocate = [&](const Json &payment, qint64 invoiceId, double amount, const std::string &number) {
        Json header{{"AD_Org_ID", payment["AD_Org_ID"]}, {"Created", payment["Created"]}, {"CreatedBy", payment["CreatedBy"]},
                    {"Updated", payment["Updated"]}, {"UpdatedBy", payment["UpdatedBy"]}, {"DocumentNo", number},
                    {"C_DocType_ID", 1000014}, {"C_Currency_ID", payment["C_Currency_ID"]}, {"DateTrx", payment["DateTrx"]},
                    {"DateAcct", payment["DateTrx"]}, {"IsManual", false}, {"ApprovalAmt", 0.0}, {"DocStatus", "CO"},
                    {"DocAction", "CL"}, {"Processed", true}};
        const qint64 id = headers.insert(header);
        lines.insert(Json{{"AD_Org_ID", payment["AD_Org_ID"]}, {"Created", payment["Created"]},
                          {"CreatedBy", payment["CreatedBy"]}, {"Updated", payment["Updated"]},
                          {"UpdatedBy", payment["UpdatedBy"]}, {"C_AllocationHdr_ID", id}, {"C_Payment_ID", payment["id"]},
                          {"C_Invoice_ID", invoiceId}, {"C_BPartner_ID", payment["C_BPartner_ID"]}, {"Amount", amount},
                          {"Processed", true}});
    };

    // 20860 of customer 1000007: 52.77, of which 20.00 paid in cash over a year ago (outside every chart's period).
    const Json stamp{{"AD_Org_ID", 1000000}, {"Created", "{today-400}T10:02:00-05:00"}, {"CreatedBy", 1000000},
                     {"Updated", "{today-400}T10:02:00-05:00"}, {"UpdatedBy", 1000000}};
    // The stamp is copied and then extended by update; its placeholders stay unresolved until
    // relativeDates runs at the insert. The overload without a moment is enough, as 400 days back
    // cannot lie in the future.
    Json invoice = stamp;
    invoice.update(Json{{"DocumentNo", "20860"}, {"C_DocTypeTarget_ID", 1000006}, {"C_DocType_ID", 1000006},
                        {"DocStatus", "CO"}, {"DocAction", "CL"}, {"Processed", true}, {"IsSOTrx", true},
                        {"DateInvoiced", "{today-400}T10:02:00-05:00"}, {"DateAcct", "{today-400}"}, {"C_BPartner_ID", 1000007},
                        {"C_BPartner_Location_ID", 1000004}, {"M_PriceList_ID", 1000001}, {"C_Currency_ID", 100},
                        {"SalesRep_ID", 1000000}, {"C_PaymentTerm_ID", 1000000}, {"PaymentRule", "P"}, {"TotalLines", 49.32},
                        {"GrandTotal", 52.77}, {"IsPaid", false}, {"AD_User_ID", 1000005}});
    const qint64 invoiceId = invoices.insert(relativeDates(invoice, today));
    int line = 10;
    // The lines have to add up to the invoice's totals above: 12 x 1.67 = 20.04 and 24 x 1.22 =
    // 29.28 make 49.32, and with 7 % tax 52.77. A changed quantity or price needs new TotalLines
    // and GrandTotal values.
    for (const auto &[product, qty, price] : {std::tuple{1000042, 12.0, 1.67}, std::tuple{1000012, 24.0, 1.22}}) {
        Json l = stamp;
        l.update(Json{{"C_Invoice_ID", invoiceId}, {"QtyInvoiced", qty}, {"Processed", true}, {"Line", line},
                      {"M_Product_ID", product}, {"QtyEntered", qty}, {"PriceEntered", price}, {"PriceActual", price},
                      {"PriceList", price}, {"LineNetAmt", std::round(qty * price * 100) / 100}, {"C_Tax_ID", 1000000},
                      {"C_UOM_ID", 100}});
        db.table("C_InvoiceLine")->insert(relativeDates(l, today));
        line += 10;
    }
    // This payment names no invoice itself; its only tie to the invoice is the allocation made for
    // it below, which leaves 32.77 of the 52.77 open.
    Json cash = stamp;
    cash.update(Json{{"DocumentNo", "7731"}, {"C_DocType_ID", 1000008}, {"DocStatus", "CO"}, {"DocAction", "CL"},
                     {"Processed", true}, {"IsReceipt", true}, {"DateTrx", "{today-400}"}, {"DateAcct", "{today-400}"},
                     {"C_BPartner_ID", 1000007}, {"C_BankAccount_ID", 1000000}, {"C_Currency_ID", 100},
                     {"TenderType", "X"}, {"C_POSTenderType_ID", 1000000}, {"PayAmt", 20.0}, {"IsAllocated", true}});
    const qint64 cashId = payments.insert(relativeDates(cash, today));

    // Numbers count down from the allocation sequence's next one (560).
    std::vector<Json> settled;
    // Collected before the first allocation is written, because the starting number depends on how
    // many there are.
    for (const Json &p : payments.all())
        if (p.contains("C_Invoice_ID") && p.value("DocStatus", Json()) == Json("CO"))
            settled.push_back(p);
    // One number for the cash payment and one for each settled payment, ending at 559. With four
    // settled payments the cash allocation gets 555 and the others 556 to 559.
    int number = 560 - int(settled.size()) - 1;
    allocate(*payments.get(cashId), invoiceId, 20.0, std::to_string(number++));
    for (const Json &p : settled) {
        const double amount = p["PayAmt"].get<double>();
        // A payment without IsReceipt counts as a receipt and keeps its sign.
        allocate(p, p["C_Invoice_ID"].get<qint64>(), p.value("IsReceipt", true) ? amount : -amount, std::to_string(number++));
    }
}

} // namespace

void loadDictionary(Database &db)
{
    try {
        // A missing or malformed file ends the process inside readResource; the catch is for
        // entries that the schema rejects with an exception.
        db.schema().load(readResource(QStringLiteral(":/sim/seed/schema.json")));
    } catch (const std::exception &e) {
        qFatal("simulator dictionary: %s", e.what());
    }
    // Tables are made from the definitions just loaded, so this cannot move before the load. The
    // view comes last.
    db.createTables();
    // The list names the four tables that buildProductSearch reads; keep both in step when the
    // builder starts to read another one.
    db.defineView("RV_POS_Product_Search", {"M_Product", "M_ProductPrice", "M_Storage", "M_Locator"}, buildProductSearch);
}

void loadDemo(Database &db)
{
    const Json seed = readResource(QStringLiteral(":/sim/seed/demo.json"));
    // Set ahead of the first insert. A seed without "defaults" gives an empty object.
    db.setFixtureDefaults(seed.value("defaults", Json::object()));
    // The day is taken in the server's zone: at 02:00 UTC it is still the previous day here.
    const QDate today = QDateTime::fromMSecsSinceEpoch(db.nowMs(), QTimeZone(-5 * 3600)).date();
    for (const auto &[name, rows] : seed["tables"].items()) {
        Table *t = db.table(name);
        if (!t)
            qFatal("demo seed names an unknown table %s", name.c_str());
        for (const Json &r : rows) {
            try {
                // A row that fails to insert stops the load with the table's name, so a typing
                // mistake in the seed shows at start-up.
                t->insert(relativeDates(r, today, db.nowMs()));
            } catch (const std::exception &e) {
                qFatal("demo seed row of %s: %s", name.c_str(), e.what());
            }
        }
    }
    // The settlements read the payments inserted above, and the order history copies the demo's
    // first order, line and invoice, so both must follow the seed rows. Their relative order also
    // decides which ids new allocations get.
    addDemoSettlements(db, today);
    addOrderHistory(db);
    addCountries(db);
}

void addOrderHistory(Database &db)
{
    // Each pass of the loop draws seven numbers, whatever the status turns out to be, and the
    // invoice part draws none. A change to the invoice part therefore leaves the orders as they
    // are.
    Lcg rnd(0x0b5e55ed2026ull);
    Table &orders = *db.table("C_Order");
    Table &lines = *db.table("C_OrderLine");
    Table &invoices = *db.table("C_Invoice");
    // Records 1000000 serve as patterns: columns not overwritten below keep the demo's values, so
    // the generated rows are complete without listing every column.
    const std::optional<Json> orderTemplate = orders.get(1000000);
    const std::optional<Json> lineTemplate = lines.get(1000000);
    const std::optional<Json> invoiceTemplate = invoices.get(1000000);
    if (!orderTemplate || !lineTemplate || !invoiceTemplate)
        qFatal("order history: the demo's first order, line or invoice is missing");

    // Customers with their bill-to address and contact.
    struct Customer {
        qint64 id, location, user;
    };
    static const Customer customers[] = {{1000004, 1000001, 1000002}, {1000006, 1000003, 1000004},
                                         {1000007, 1000004, 1000005}, {1000008, 1000005, 1000006},
                                         {1000028, 1000025, 1000026}, {1000030, 1000027, 1000028}};
    // Repeats act as weights: five of the ten entries are CO, so about half of the orders are
    // completed. The draws below use the literal lengths 10, 6, 4 and 5, which must follow a
    // change to these arrays.
    static const char *const statuses[] = {"CO", "CO", "CO", "CO", "CO", "CL", "DR", "VO", "IP", "RE"};
    static const qint64 docTypes[] = {1000000, 1000000, 1000001, 1000003};
    static const qint64 products[] = {1000000, 1000001, 1000002, 1000003, 1000004};
    const QTimeZone panama(-5 * 3600);
    // The demo's oldest order is 20 days back at 09:12; these go back from the day before, one
    // every 7 hours and some minutes, so no two share a moment.
    const QDate today = QDateTime::fromMSecsSinceEpoch(db.nowMs(), panama).date();
    QDateTime when(today.addDays(-21), QTime(20, 0), panama);
    for (int i = 0; i < 266; ++i) {
        // Each step goes back 7:00 to 7:49 hours, so 266 orders cover roughly 78 to 87 days before
        // the starting point.
        when = when.addSecs(-(7 * 3600 + 60 * rnd.below(50)));
        const std::string stamp = when.toString(Qt::ISODate).toStdString();
        const Customer &c = customers[rnd.below(6)];
        const bool purchase = i % 44 == 43; // six purchase orders
        const std::string status = statuses[rnd.below(10)];
        const double price = double(100 + rnd.below(9900)) / 100.0;
        const qint64 qty = 1 + rnd.below(5);
        // Adding 0.5 and cutting off rounds to whole cents: 3 x 12.34 gives 37.02, and with 7 %
        // tax 39.6114 becomes 39.61. Line and header use the same net amount, so they agree.
        const double net = double(qint64(price * double(qty) * 100.0 + 0.5)) / 100.0;
        const double total = double(qint64(net * 107.0 + 0.5)) / 100.0;
        char number[32];
        // Two number styles are mixed: the first order is HIS/0001, the second H-0002. The running
        // index keeps them distinct.
        std::snprintf(number, sizeof number, i % 3 == 0 ? "HIS/%04d" : "H-%04d", i + 1);

        Json o = *orderTemplate;
        // Without the erasing, the copy would carry the template's identity into the insert
        // instead of getting its own.
        o.erase("id");
        o.erase("uid");
        o["Created"] = stamp;
        o["Updated"] = stamp;
        o["DateOrdered"] = stamp;
        o["DatePromised"] = stamp;
        // A plain date taken in the server's zone, whereas the other date columns hold the full
        // moment.
        o["DateAcct"] = when.date().toString(Qt::ISODate).toStdString();
        o["DocumentNo"] = number;
        o["AD_Org_ID"] = i % 4 == 3 ? 1000001 : 1000000;
        o["SalesRep_ID"] = i % 2 == 0 ? 1000000 : 1000001;
        o["C_DocTypeTarget_ID"] = docTypes[rnd.below(4)];
        o["C_DocType_ID"] = o["C_DocTypeTarget_ID"];
        o["DocStatus"] = status;
        // Drafts and orders in progress stay open; the remaining statuses count as processed. The
        // line and its order share this value.
        o["Processed"] = status != "DR" && status != "IP";
        o["IsSOTrx"] = !purchase;
        o["C_BPartner_ID"] = c.id;
        o["Bill_BPartner_ID"] = c.id;
        o["C_BPartner_Location_ID"] = c.location;
        o["Bill_Location_ID"] = c.location;
        o["Bill_User_ID"] = c.user;
        o["TotalLines"] = net;
        o["GrandTotal"] = total;
        // The order is inserted before its line, which needs the new id.
        const qint64 orderId = orders.insert(o);

        Json l = *lineTemplate;
        l.erase("id");
        l.erase("uid");
        l["Created"] = stamp;
        l["Updated"] = stamp;
        l["AD_Org_ID"] = o["AD_Org_ID"];
        l["C_Order_ID"] = orderId;
        l["M_Product_ID"] = products[rnd.below(5)];
        // Converted so that the quantity is stored as a float, like the amounts, and not as an
        // integer.
        l["QtyEntered"] = double(qty);
        l["QtyOrdered"] = double(qty);
        l["PriceEntered"] = price;
        l["PriceActual"] = price;
        l["PriceList"] = price;
        l["Discount"] = 0.0;
        l["LineNetAmt"] = net;
        l["C_Tax_ID"] = 1000000;
        l["Processed"] = o["Processed"];
        lines.insert(l);

        // Every fifth completed or closed sale was invoiced and paid. No invoice date: the
        // dashboard's sales charts read dated invoices only.
        if (!purchase && (status == "CO" || status == "CL") && i % 5 == 0) {
            Json inv = *invoiceTemplate;
            inv.erase("id");
            inv.erase("uid");
            inv.erase("DateInvoiced");
            // The copy would otherwise repeat the fiscal number of the demo's first invoice.
            inv.erase("FE_FiscalInvoiceNumber");
            inv["Created"] = stamp;
            inv["Updated"] = stamp;
            inv["DateAcct"] = o["DateAcct"];
            // The buffer can be reused because the JSON values took their own copy of the text.
            // Order, invoice and allocation share the index: H-0006 goes with HF/0006 and HA/0006.
            std::snprintf(number, sizeof number, "HF/%04d", i + 1);
            inv["DocumentNo"] = number;
            inv["AD_Org_ID"] = o["AD_Org_ID"];
            inv["C_BPartner_ID"] = c.id;
            inv["C_BPartner_Location_ID"] = c.location;
            inv["C_Order_ID"] = orderId;
            inv["SalesRep_ID"] = o["SalesRep_ID"];
            inv["TotalLines"] = net;
            inv["GrandTotal"] = total;
            inv["IsPaid"] = true;
            const qint64 invoiceId = invoices.insert(inv);
            // Settled as the server records it, so the invoice is not offered as a debt.
            std::snprintf(number, sizeof number, "HA/%04d", i + 1);
            // Built directly, without a payment: the line names only the invoice, and its amount
            // is the full total, so nothing stays open.
            const qint64 allocationId = db.table("C_AllocationHdr")->insert(Json{
                {"AD_Org_ID", o["AD_Org_ID"]}, {"Created", stamp}, {"CreatedBy", 1000000}, {"Updated", stamp},
                {"UpdatedBy", 1000000}, {"DocumentNo", number}, {"C_DocType_ID", 1000014}, {"C_Currency_ID", 100},
                {"DateTrx", o["DateAcct"]}, {"DateAcct", o["DateAcct"]}, {"IsManual", false}, {"ApprovalAmt", 0.0},
                {"DocStatus", "CO"}, {"DocAction", "CL"}, {"Processed", true}});
            db.table("C_AllocationLine")->insert(Json{
                {"AD_Org_ID", o["AD_Org_ID"]}, {"Created", stamp}, {"CreatedBy", 1000000}, {"Updated", stamp},
                {"UpdatedBy", 1000000}, {"C_AllocationHdr_ID", allocationId}, {"C_Invoice_ID", invoiceId},
                {"C_BPartner_ID", c.id}, {"Amount", total}, {"Processed", true}});
        }
    }
}

void addLargeCatalogue(Database &db)
{
    // Uses its own seed, so changes to the order history do not alter the catalogue.
    Lcg rnd(0x5eed1a2b3c4dull);
    static const char *const nouns[] = {
        "Arroz", "Frijoles", "Lentejas", "Café", "Azúcar", "Harina", "Aceite", "Pasta", "Galletas", "Cereal", "Avena",
        "Leche", "Queso", "Yogur", "Mantequilla", "Jugo", "Refresco", "Agua", "Té", "Chocolate", "Mermelada", "Salsa",
        "Atún", "Sardinas", "Sopa", "Detergente", "Jabón", "Champú", "Cloro", "Desinfectante", "Servilletas",
        "Papel Higiénico", "Toallas", "Pañales", "Crema", "Pan", "Tortillas", "Maní", "Papitas", "Dulces", "Vinagre",
        "Mayonesa", "Mostaza", "Condimento", "Especias", "Gelatina", "Flan", "Helado", "Cerveza", "Vino"};
    static const char *const kinds[] = {
        "Clásico", "Integral", "Light", "Premium", "Familiar", "Orgánico", "Natural", "Picante", "Dulce", "Tradicional",
        "Extra", "Selecto", "Casero", "Económico", "Especial", "Original", "Suave", "Intenso", "Tropical", "Criollo"};
    static const char *const brands[] = {
        "del Istmo", "La Chorrerana", "Don Chico", "Valle Verde", "El Trapiche", "Azuero", "Boquete", "Pacífico",
        "Los Santos", "Las Tablas", "Santa Clara", "Coclesito", "El Real", "Canal", "Veraguas", "Darién"};
    static const char *const sizes[] = {"100 g", "200 g", "250 g", "400 g", "500 g", "1 kg", "2 kg", "250 ml", "355 ml",
                                        "500 ml", "1 L", "2 L", "1 lb", "2 lb", "5 lb", "6 u", "12 u", "24 u"};
    static const char *const first[] = {"José", "María", "Luis", "Ana", "Carlos", "Carmen", "Juan", "Rosa", "Pedro",
                                        "Yolanda", "Ricardo", "Itzel", "Eduardo", "Yariela", "Manuel", "Gladys",
                                        "Rubén", "Marisol", "Aníbal", "Katherine", "Omar", "Dayana", "Rolando"};
    static const char *const last[] = {"González", "Rodríguez", "Pérez", "Sánchez", "Castillo", "Batista", "Moreno",
                                       "Jaén", "Vergara", "Pinzón", "Samudio", "De León", "Quintero", "Córdoba",
                                       "Ábrego", "Herrera", "Saldaña", "Núñez", "Barría", "Caballero", "Espinosa"};
    static const char *const streets[] = {"Calle 50", "Vía Israel", "Vía Porras", "Avenida Balboa", "Vía Brasil",
                                          "Avenida Perú", "Calle Principal", "Avenida Central", "Vía España"};

    // Products: one price on the current sales version and stock in the Bella Vista warehouse.
    Table &products = *db.table("M_Product");
    Table &prices = *db.table("M_ProductPrice");
    Table &storage = *db.table("M_Storage");
    const Columns P(products), PP(prices), S(storage);
    // Positions are looked up once here; inside the loops cells are written by number, which saves
    // a name lookup for each cell of 50,000 products.
    const int pValue = P["Value"], pName = P["Name"], pSku = P["SKU"], pUpc = P["UPC"], pCategory = P["M_Product_Category_ID"],
              pTax = P["C_TaxCategory_ID"];
    const int ppVersion = PP["M_PriceList_Version_ID"], ppProduct = PP["M_Product_ID"], ppList = PP["PriceList"],
              ppStd = PP["PriceStd"], ppLimit = PP["PriceLimit"];
    const int sProduct = S["M_Product_ID"], sLocator = S["M_Locator_ID"], sOnHand = S["QtyOnHand"], sReserved = S["QtyReserved"],
              sOrdered = S["QtyOrdered"];
    // Indexed by the category's distance from 1000000: category 1000002 gets tax category 1000001,
    // and 1000006 gets 1000002.
    static const qint64 taxOfCategory[] = {1000000, 1000000, 1000001, 1000000, 1000000, 1000000,
                                           1000002, 1000001, 1000001, 1000000, 1000000};
    for (int i = 0; i < 50000; ++i) {
        // The id is kept because the price and the stock row below refer to it.
        const qint64 id = products.nextId();
        auto p = newRow(products, id);
        const int category = rnd.below(10);
        char code[32];
        std::snprintf(code, sizeof code, "L%05d", i + 1);
        p->cells[size_t(pValue)] = code;
        p->cells[size_t(pName)] = std::string(rnd.pick(nouns)) + " " + rnd.pick(kinds) + " " + rnd.pick(brands) + " "
            + rnd.pick(sizes) + " #" + std::to_string(i + 1);
        std::snprintf(code, sizeof code, "LG%06d", i + 1);
        p->cells[size_t(pSku)] = code;
        // Nine digits follow the prefix for every i in the loop, which gives the twelve that ean13
        // needs, and counting up keeps the codes unique.
        std::snprintf(code, sizeof code, "746%09d", 100000000 + i);
        p->cells[size_t(pUpc)] = ean13(code);
        p->cells[size_t(pCategory)] = qint64(1000000 + category);
        p->cells[size_t(pTax)] = taxOfCategory[category];
        products.insertRow(std::move(p));

        // Prices run from 0.25 to 49.99.
        const double std = double(25 + rnd.below(4975)) / 100.0;
        auto pr = newRow(prices, prices.nextId());
        pr->cells[size_t(ppVersion)] = qint64(1000000);
        pr->cells[size_t(ppProduct)] = id;
        pr->cells[size_t(ppStd)] = std;
        // About one product in eight gets a list price 15 % above the standard price, as if
        // discounted: 10.00 is listed at 11.50. The limit price is 80 % of the standard one, here
        // 8.00.
        pr->cells[size_t(ppList)] = rnd.below(8) == 0 ? double(qint64(std * 115.0 + 0.5)) / 100.0 : std;
        pr->cells[size_t(ppLimit)] = double(qint64(std * 80.0 + 0.5)) / 100.0;
        prices.insertRow(std::move(pr));

        auto st = newRow(storage, storage.nextId());
        st->cells[size_t(sProduct)] = id;
        st->cells[size_t(sLocator)] = qint64(1000000);
        // Whole numbers, so buildProductSearch reports these quantities as integers.
        st->cells[size_t(sOnHand)] = qint64(rnd.below(200));
        st->cells[size_t(sReserved)] = qint64(rnd.below(6) == 0 ? 1 : 0);
        st->cells[size_t(sOrdered)] = qint64(0);
        storage.insertRow(std::move(st));
    }

    // Customers: a person with a cédula, an address and a contact.
    Table &partners = *db.table("C_BPartner");
    Table &locations = *db.table("C_Location");
    Table &partnerLocations = *db.table("C_BPartner_Location");
    Table &users = *db.table("AD_User");
    const Columns B(partners), L(locations), BL(partnerLocations), U(users);
    const int bValue = B["Value"], bName = B["Name"], bTax = B["TaxID"], bDv = B["dv"], bGroup = B["C_BP_Group_ID"],
              bPriceList = B["M_PriceList_ID"], bTerm = B["C_PaymentTerm_ID"], bTaxType = B["LCO_TaxIdType_ID"],
              bTipo = B["TipoClienteFE"];
    const int lAddress = L["Address1"], lCity = L["City"], lCityId = L["C_City_ID"], lCountry = L["C_Country_ID"];
    const int blPartner = BL["C_BPartner_ID"], blName = BL["Name"], blLocation = BL["C_Location_ID"], blPhone = BL["Phone"];
    const int uName = U["Name"], uMail = U["EMail"], uPhone = U["Phone"], uPartner = U["C_BPartner_ID"];
    for (int i = 0; i < 20000; ++i) {
        // Four linked rows are made per customer: the partner, an address, the partner's location
        // joining the two, and a contact pointing at the partner. Partner and address ids are held
        // for those links.
        const qint64 id = partners.nextId();
        auto b = newRow(partners, id);
        const std::string name = std::string(rnd.pick(first)) + " " + rnd.pick(last) + " " + rnd.pick(last);
        char text[48];
        std::snprintf(text, sizeof text, "L%05d", i + 1);
        b->cells[size_t(bValue)] = text;
        b->cells[size_t(bName)] = name;
        // Built from the index, not drawn: 0 gives 1-100-1000 and 10 gives 2-101-1010. The three
        // parts repeat with different periods and first coincide after 81,000 customers, so these
        // 20,000 are distinct.
        std::snprintf(text, sizeof text, "%d-%d-%d", 1 + i % 9, 100 + (i / 9) % 900, 1000 + i % 9000);
        b->cells[size_t(bTax)] = text;
        // Padded to two digits and stored as text, so a leading zero survives.
        std::snprintf(text, sizeof text, "%02d", rnd.below(100));
        b->cells[size_t(bDv)] = text;
        b->cells[size_t(bGroup)] = qint64(1000000);
        b->cells[size_t(bPriceList)] = qint64(1000000);
        b->cells[size_t(bTerm)] = qint64(1000000);
        b->cells[size_t(bTaxType)] = qint64(1000001);
        b->cells[size_t(bTipo)] = "02";
        partners.insertRow(std::move(b));

        const qint64 locId = locations.nextId();
        auto l = newRow(locations, locId);
        std::snprintf(text, sizeof text, ", Casa %d", 1 + rnd.below(300));
        l->cells[size_t(lAddress)] = std::string(rnd.pick(streets)) + text;
        l->cells[size_t(lCity)] = "Panamá";
        l->cells[size_t(lCityId)] = qint64(600);
        l->cells[size_t(lCountry)] = qint64(265);
        locations.insertRow(std::move(l));

        std::snprintf(text, sizeof text, "6%03d-%04d", rnd.below(1000), rnd.below(10000));
        // Copied out of the buffer, which is overwritten before the contact row uses the same
        // phone number.
        const std::string phone = text;
        auto bl = newRow(partnerLocations, partnerLocations.nextId());
        bl->cells[size_t(blPartner)] = id;
        bl->cells[size_t(blName)] = "Panamá";
        bl->cells[size_t(blLocation)] = locId;
        bl->cells[size_t(blPhone)] = phone;
        partnerLocations.insertRow(std::move(bl));

        auto u = newRow(users, users.nextId());
        u->cells[size_t(uName)] = name;
        std::snprintf(text, sizeof text, "cliente%05d@correo.com.pa", i + 1);
        u->cells[size_t(uMail)] = text;
        u->cells[size_t(uPhone)] = phone;
        u->cells[size_t(uPartner)] = id;
        users.insertRow(std::move(u));
    }
}

void pointAtServer(Database &db, const QString &baseUrl)
{
    // A missing table or column is accepted quietly here, unlike in Columns, so a dictionary
    // without this configuration still works.
    Table *conf = db.table("QVT_YappyConf");
    if (!conf)
        return;
    const int endpoint = conf->def().find("QVT_YappyEndPoint");
    if (endpoint < 0)
        return;
    for (const auto &r : conf->rows()) {
        const Json &v = r->cell(endpoint);
        if (!v.is_string())
            continue;
        std::string s = v.get<std::string>();
        // Texts without the placeholder are left alone. Once it is replaced it is gone, so a
        // second call with another address changes nothing in that row.
        const size_t at = s.find("{baseUrl}");
        if (at == std::string::npos)
            continue;
        // 9 is the length of "{baseUrl}"; only its first occurrence is replaced, and the rest of
        // the text, such as a path, is kept.
        s.replace(at, 9, baseUrl.toStdString());
        conf->setCells(*r, {{endpoint, s}});
    }
}

} // namespace velksim::seeds
