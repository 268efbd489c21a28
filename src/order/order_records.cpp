/*
 * Turns the lookups' records and the order's lines into the JSON that is stored and back into
 * typed values. Server rows come in through the fromServer functions, stored records through the
 * fromJson functions, and toJson writes the keys that fromJson reads. Taxes and categories keep
 * their values as raw JSON, while the other records are parsed on entry and may be rejected when a
 * required value does not read. Held tickets take the last path: heldTicketLines picks the reader
 * by the ticket's version, and saleLineOf then makes the sale's line from an order line.
 */
#include "order/order_records.h"

#include "app/localization.h"
#include "cache/held_ticket_store.h"
#include "cache/product_record.h"
#include "order/money.h"
#include "order/quantities.h"
#include "platform/json_members.h"
#include "platform/json_optional.h"

#include <cmath>
#include <iterator>

using namespace Qt::StringLiterals;

namespace velk {

// --- TaxRecord ---

Json TaxRecord::toJson() const
{
    // The values go out as they came in, with no conversion, so a rate received as a text is
    // stored as a text and becomes a number only in rateNumber.
    Json m = Json::object();
    m["id"] = id;
    m["name"] = name;
    m["rate"] = rate;
    m["istaxexempt"] = istaxexempt;
    m["issalestax"] = issalestax;
    m["isdefault"] = isdefault;
    return m;
}

TaxRecord TaxRecord::fromJson(const Json &value)
{
    TaxRecord t;
    t.id = valueOf(value, "id");
    t.name = valueOf(value, "name");
    t.rate = valueOf(value, "rate");
    t.istaxexempt = valueOf(value, "istaxexempt");
    t.issalestax = valueOf(value, "issalestax");
    t.isdefault = valueOf(value, "isdefault");
    return t;
}

// The server's keys are capitalised ("Name", "Rate", "IsTaxExempt") and the stored ones are lower
// case, so the two readers are not interchangeable: a server row given to fromJson would keep
// little more than its "id".
TaxRecord TaxRecord::fromServer(const Json &row)
{
    TaxRecord t;
    t.id = valueOf(row, "id");
    t.name = valueOf(row, "Name");
    t.rate = valueOf(row, "Rate");
    t.istaxexempt = valueOf(row, "IsTaxExempt");
    t.issalestax = valueOf(row, "IsSalesTax");
    t.isdefault = valueOf(row, "IsDefault");
    return t;
}

// --- CategoryRecord ---

Json CategoryRecord::toJson() const
{
    Json m = Json::object();
    m["id"] = id;
    m["name"] = name;
    return m;
}

// The braces fill the members by position, here and in fromServer, so the order of id and name in
// the struct matters.
CategoryRecord CategoryRecord::fromJson(const Json &value)
{
    return CategoryRecord{valueOf(value, "id"), valueOf(value, "name")};
}

CategoryRecord CategoryRecord::fromServer(const Json &row)
{
    return CategoryRecord{valueOf(row, "id"), valueOf(row, "Name")};
}

// --- DocumentActionEntry ---

Json DocumentActionEntry::toJson() const
{
    Json m = Json::object();
    m["code"] = ustr(code);
    m["name"] = ustr(name);
    return m;
}

// Only the code is required: an entry without a text "code" is no entry, while one without a
// "name" is kept with an empty label.
std::optional<DocumentActionEntry> DocumentActionEntry::fromJson(const Json &value)
{
    const auto code = jsonString(value, "code");
    if (!code)
        return std::nullopt;
    return DocumentActionEntry{*code, jsonString(value, "name").value_or(QString())};
}

// The static table holds text keys, not labels. uiText looks the labels up on each call, so the
// result should not be kept where the UI language may change.
std::vector<std::pair<QString, DocumentActionEntry>> documentActionTable()
{
    // the server's identifier, the action's code and the key of its name in the text tables
    static const std::pair<QString, std::pair<QString, QString>> table[] = {
        {u"Complete"_s, {u"CO"_s, u"docActionCO"_s}},
        {u"<None>"_s, {u"DR"_s, u"docActionDR"_s}},
        {u"Prepare"_s, {u"PR"_s, u"docActionPR"_s}},
        {u"Approve"_s, {u"AP"_s, u"docActionAP"_s}},
        {u"Reject"_s, {u"RJ"_s, u"docActionRJ"_s}},
        {u"Close"_s, {u"CL"_s, u"docActionCL"_s}},
        {u"Void"_s, {u"VO"_s, u"docActionVO"_s}},
        {u"WaitComplete"_s, {u"WC"_s, u"docActionWC"_s}},
        {u"Unlock"_s, {u"XL"_s, u"docActionXL"_s}},
        {u"Invalidate"_s, {u"IN"_s, u"docActionIN"_s}},
        {u"ReverseCorrect"_s, {u"RC"_s, u"docActionRC"_s}},
        {u"ReverseAccrual"_s, {u"RA"_s, u"docActionRA"_s}},
        {u"ReActivate"_s, {u"RE"_s, u"docActionRE"_s}},
        {u"Post"_s, {u"PO"_s, u"docActionPO"_s}},
        {u"UnPost"_s, {u"UP"_s, u"docActionUP"_s}},
        {u"Schedule"_s, {u"SC"_s, u"docActionSC"_s}},
        {u"Release"_s, {u"RL"_s, u"docActionRL"_s}},
        {u"Confirm"_s, {u"CF"_s, u"docActionCF"_s}},
        {u"Start"_s, {u"ST"_s, u"docActionST"_s}},
        {u"Finish"_s, {u"FI"_s, u"docActionFI"_s}},
        {u"ApprovePromotion"_s, {u"APr"_s, u"docActionAPr"_s}},
    };
    std::vector<std::pair<QString, DocumentActionEntry>> out;
    for (const auto &[identifier, action] : table)
        out.push_back({identifier, DocumentActionEntry{action.first, uiText(action.second)}});
    return out;
}

// Builds the whole table for one search and moves the match out of that temporary copy, which
// leaves the static table untouched. "Complete" gives the entry with code "CO"; "complete" or an
// unlisted identifier gives none.
std::optional<DocumentActionEntry> documentActionForIdentifier(const QString &identifier)
{
    for (auto &[id, entry] : documentActionTable())
        if (id == identifier)
            return std::move(entry);
    return std::nullopt;
}

// --- PaymentMethodRecord ---

Json PaymentMethodRecord::toJson() const
{
    Json m = Json::object();
    m["id"] = id;
    m["name"] = ustr(name);
    m["tenderType"] = ustr(tenderType);
    // A method without a code is stored with a null here; its kind then survives only in the flags
    // below, from which fromJson works it out again.
    m["tenderTypeID"] = tenderTypeID ? Json(ustr(*tenderTypeID)) : Json();
    m["isCash"] = kind == TenderKind::Cash;
    m["isRetireDiscount"] = kind == TenderKind::RetireeDiscount;
    m["isGlobalDiscount"] = kind == TenderKind::GlobalDiscount;
    // This flag is derived from the kind's traits for those who read the JSON; fromJson does not
    // read it back.
    m["isDiscount"] = traits().discount;
    return m;
}

std::optional<PaymentMethodRecord> PaymentMethodRecord::fromJson(const Json &value)
{
    const auto id = jsonRefId(value, "id");
    if (!id)
        return std::nullopt;
    PaymentMethodRecord p;
    p.id = *id;
    p.name = jsonAsText(value, "name").value_or(QString());
    p.tenderType = jsonAsText(value, "tenderType").value_or(QString());
    p.tenderTypeID = jsonAsText(value, "tenderTypeID");
    // The code is worked out in a local copy, so tenderTypeID stays none for a record stored
    // without one. The flags are asked only in that case, retiree first, then global discount,
    // then cash: a record with no code and "isCash" true is classified as "X". With no flag
    // either, tenderKindOf has just the name to go by.
    std::optional<QString> code = p.tenderTypeID;
    if (!code) {
        if (isTrue(value, "isRetireDiscount"))
            code = u"R"_s;
        else if (isTrue(value, "isGlobalDiscount"))
            code = u"G"_s;
        else if (isTrue(value, "isCash"))
            code = u"X"_s;
    }
    p.kind = tenderKindOf(code, p.name);
    return p;
}

std::optional<PaymentMethodRecord> PaymentMethodRecord::fromServer(const Json &row)
{
    const auto id = jsonInt(row, "id");
    if (!id)
        return std::nullopt;
    PaymentMethodRecord p;
    p.id = *id;
    p.name = jsonAsText(row, "Name").value_or(QString());
    // "TenderType" may be a reference object or a plain value. {"id": "X", "identifier": "Cash"}
    // gives the code "X" and the type "Cash"; a plain "X" gives the code "X" and, having no
    // identifier, the type "Desconocido". A missing or null one leaves the code none.
    const Json *tender = member(row, "TenderType");
    const bool hasTender = tender && !tender->is_null();
    std::optional<QString> identifier;
    if (hasTender && tender->is_object()) {
        identifier = jsonAsText(*tender, "identifier");
        p.tenderTypeID = jsonAsText(*tender, "id");
    } else if (hasTender) {
        p.tenderTypeID = jsonAsText(*tender);
    }
    p.tenderType = identifier.value_or(u"Desconocido"_s);
    p.kind = tenderKindOf(p.tenderTypeID, p.name);
    return p;
}

// --- SalesRepRecord ---

Json SalesRepRecord::toJson() const
{
    Json m = Json::object();
    m["id"] = id;
    m["name"] = ustr(name);
    return m;
}

// Both values are required here, unlike a payment method, which is kept with an empty name.
std::optional<SalesRepRecord> SalesRepRecord::fromJson(const Json &value)
{
    const auto id = jsonRefId(value, "id");
    const auto name = jsonAsText(value, "name");
    if (!id || !name)
        return std::nullopt;
    return SalesRepRecord{*id, *name};
}

// --- OrderEntryLine ---

namespace {

// The stored words of the price checks, in the order of PriceCheck.
constexpr const char *kPriceCheckWords[] = {"", "pending", "valid", "changed", "error"};

// A word's position in the table is the value of its PriceCheck: "changed" stands at index 3,
// which is PriceCheck::Changed. A new check must therefore get its word at the same position. The
// search starts at 1 because index 0 is the empty word of NotAsked, which is also the result for
// an unknown word.
PriceCheck priceCheckOfWord(const QString &word)
{
    for (int i = 1; i < int(std::size(kPriceCheckWords)); ++i)
        if (word == QLatin1String(kPriceCheckWords[i]))
            return PriceCheck(i);
    return PriceCheck::NotAsked;
}

// A stored quantity: none (or null) holds one unit; one that does not read is not a number, so
// that the line rules refuse it.
double storedQuantity(const Json &value)
{
    const Json *stored = member(value, "quantity");
    if (!stored || stored->is_null())
        return 1.0;
    return jsonNumber(*stored).value_or(std::nan(""));
}

} // namespace

Json OrderEntryLine::toJson() const
{
    Json m = Json::object();
    m["id"] = jsonOrNull(productId);
    m["name"] = ustr(name);
    m["value"] = jsonOrNull(value);
    m["sku"] = jsonOrNull(sku);
    m["upc"] = jsonOrNull(upc);
    m["tax"] = jsonOrNull(productTaxId);
    m[kUnitPrecisionKey] = jsonOrNull(uomPrecision);
    m["QtyAvailable"] = jsonOrNull(qtyAvailable);
    m["fromCache"] = fromCache;
    m["quantity"] = std::isfinite(quantity) ? quantityJson(quantity) : Json();
    m["price"] = price;
    m["PriceList"] = listPrice;
    m["Discount"] = discount;
    m["C_Tax_ID"] = jsonOrNull(taxId);
    m["Description"] = ustr(description);
    m["catalogPriceAtAdd"] = jsonOrNull(catalogPriceAtAdd);
    m["manualPriceOverride"] = manualPriceOverride;
    if (priceCheck != PriceCheck::NotAsked)
        m["priceSyncState"] = kPriceCheckWords[int(priceCheck)];
    m["serverPrice"] = jsonOrNull(serverPrice);
    m["serverPriceList"] = jsonOrNull(serverPriceList);
    m["serverPriceMissing"] = serverPriceMissing;
    // The three keys are written together or not at all, because fromJson takes a line for a
    // return line only when it finds them all. A sale without tax still writes its tax key, as
    // null.
    if (sold) {
        m[SoldLine::kQuantityKey] = quantityJson(sold->quantity);
        m[SoldLine::kPriceKey] = sold->price;
        m[SoldLine::kTaxKey] = jsonOrNull(sold->taxId);
    }
    return m;
}

// Every member falls back by itself, so one unreadable value does not lose the line. Texts become
// empty, prices and the discount 0, optional members none. The screen's handle, key, is not read
// and stays 0.
OrderEntryLine OrderEntryLine::fromJson(const Json &value)
{
    OrderEntryLine line;
    // The empty line is a default one: no product, quantity 1, price 0.
    if (!value.is_object())
        return line;
    line.productId = jsonRefId(value, "id");
    line.name = jsonAsText(value, "name").value_or(QString());
    line.value = jsonAsText(value, "value");
    line.sku = jsonAsText(value, "sku");
    line.upc = jsonAsText(value, "upc");
    line.productTaxId = jsonRefId(value, "tax");
    line.uomPrecision = jsonInt(value, kUnitPrecisionKey);
    line.qtyAvailable = jsonNumber(value, "QtyAvailable");
    line.fromCache = jsonBool(value, "fromCache").value_or(false);
    line.quantity = storedQuantity(value);
    line.price = jsonNumber(value, "price").value_or(0.0);
    line.listPrice = jsonNumber(value, "PriceList").value_or(0.0);
    line.discount = jsonNumber(value, "Discount").value_or(0.0);
    line.taxId = jsonRefId(value, "C_Tax_ID");
    line.description = jsonAsText(value, "Description").value_or(QString());
    line.catalogPriceAtAdd = jsonNumber(value, "catalogPriceAtAdd");
    line.manualPriceOverride = isTrue(value, "manualPriceOverride");
    line.priceCheck = priceCheckOfWord(jsonAsText(value, "priceSyncState").value_or(QString()));
    line.serverPrice = jsonNumber(value, "serverPrice");
    line.serverPriceList = jsonNumber(value, "serverPriceList");
    line.serverPriceMissing = isTrue(value, "serverPriceMissing");
    // A return line carries every limit of its sale's line, or it came from no sale.
    const std::optional<double> soldQuantity = jsonNumber(value, SoldLine::kQuantityKey);
    const std::optional<double> soldPrice = jsonNumber(value, SoldLine::kPriceKey);
    // The tax is tested by its key and not by its value, since none is a valid tax for a sold
    // line. If one of the three is missing, sold stays none and the line carries no limits.
    if (soldQuantity && soldPrice && has(value, SoldLine::kTaxKey))
        line.sold = SoldLine{*soldQuantity, *soldPrice, jsonRefId(value, SoldLine::kTaxKey)};
    return line;
}

OrderEntryLine OrderEntryLine::fromOpenMap(const Json &value)
{
    OrderEntryLine line = fromJson(value);
    // "PriceList" is looked up again because fromJson has already turned a missing one into 0,
    // which can't be told from a real 0. With a price of 12.5 and a "priceList" of 15 the list
    // price becomes 15; without "priceList" it becomes 12.5, the line's own price.
    if (!jsonNumber(value, "PriceList"))
        line.listPrice = jsonNumber(value, "priceList").value_or(line.price);
    return line;
}

// A ticket whose data has no "invoiceLines" list gives no lines rather than an error. Only the
// version kOpenMapLines is read by fromOpenMap; any other version is read as the current form.
std::vector<OrderEntryLine> heldTicketLines(const HeldTicket &ticket)
{
    std::vector<OrderEntryLine> out;
    const Json *lines = member(ticket.data, "invoiceLines");
    if (!lines || !lines->is_array())
        return out;
    for (const Json &l : *lines)
        if (l.is_object())
            out.push_back(ticket.version == HeldTicket::kOpenMapLines ? OrderEntryLine::fromOpenMap(l)
                                                                     : OrderEntryLine::fromJson(l));
    return out;
}

// Uses the same table as toJson, but gives "" for NotAsked where toJson leaves the key out.
QString OrderEntryLine::priceSyncState() const
{
    return QString::fromLatin1(kPriceCheckWords[int(priceCheck)]);
}

// The stored precision is kept as it was received, and the bounds are applied here on reading, so
// quantity rules should use this and not uomPrecision.
int OrderEntryLine::unitPrecision() const
{
    return unitPrecisionWithin(uomPrecision);
}

// --- DiscountLine ---

SaleLine saleLineOf(const OrderEntryLine &line)
{
    // Only the two prices are rounded: 9.999 goes out as 10.00, while the quantity keeps all its
    // decimals. The line's discount, price check and sold limits are not copied.
    SaleLine l;
    l.productId = line.productId;
    l.price = money::r2(line.price);
    l.listPrice = money::r2(line.listPrice);
    l.quantity = line.quantity;
    l.taxId = line.taxId;
    l.description = line.description;
    return l;
}

} // namespace velk
