#include "order/order_records.h"

#include "app/localization.h"
#include "cache/product_record.h"
#include "order/money.h"
#include "platform/json_members.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace velk {

// --- TaxRecord ---

Json TaxRecord::toJson() const
{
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

std::optional<DocumentActionEntry> DocumentActionEntry::fromJson(const Json &value)
{
    const auto code = jsonString(value, "code");
    if (!code)
        return std::nullopt;
    return DocumentActionEntry{*code, jsonString(value, "name").value_or(QString())};
}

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
    m["tenderTypeID"] = tenderTypeID ? Json(ustr(*tenderTypeID)) : Json();
    m["isCash"] = kind == TenderKind::Cash;
    m["isRetireDiscount"] = kind == TenderKind::RetireeDiscount;
    m["isGlobalDiscount"] = kind == TenderKind::GlobalDiscount;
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

std::optional<SalesRepRecord> SalesRepRecord::fromJson(const Json &value)
{
    const auto id = jsonRefId(value, "id");
    const auto name = jsonAsText(value, "name");
    if (!id || !name)
        return std::nullopt;
    return SalesRepRecord{*id, *name};
}

// --- OrderEntryLine ---

OrderEntryLine OrderEntryLine::fromJson(const Json &value)
{
    OrderEntryLine line;
    if (value.is_object())
        line.values = value;
    return line;
}

bool OrderEntryLine::fromCache() const
{
    // read as the product record reads it (ProductRecord::fromJson)
    return jsonBool(values, "fromCache").value_or(false);
}

namespace {

// The stored words of the price checks, in the order of PriceCheck.
constexpr const char *kPriceCheckWords[] = {"", "pending", "valid", "changed", "error"};

} // namespace

std::optional<double> firstNumberOf(const Json &record, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (auto n = jsonNumber(record, k))
            return n;
    return std::nullopt;
}

PriceCheck priceCheckOf(const Json &line)
{
    const QString word = jsonAsText(line, "priceSyncState").value_or(QString());
    for (int i = 1; i < int(std::size(kPriceCheckWords)); ++i)
        if (word == QLatin1String(kPriceCheckWords[i]))
            return PriceCheck(i);
    return PriceCheck::NotAsked;
}

void setPriceCheckIn(Json &line, PriceCheck check)
{
    if (check == PriceCheck::NotAsked)
        line.erase("priceSyncState");
    else
        line["priceSyncState"] = kPriceCheckWords[int(check)];
}

double listPriceOf(const Json &line)
{
    for (const char *key : {"PriceList", "priceList", "price"})
        if (auto n = jsonNumber(line, key))
            return *n;
    return 0.0;
}

void setListPriceIn(Json &line, double price)
{
    line["PriceList"] = price;
    if (has(line, "priceList"))
        line["priceList"] = price;
}

// --- DiscountLine ---

SaleLine saleLineOf(const OrderEntryLine &line)
{
    const Json &v = line.values;
    SaleLine l;
    l.productId = jsonRefId(v, "id");
    l.price = money::r2(jsonNumber(v, "price").value_or(0.0));
    l.listPrice = money::r2(line.listPrice());
    l.quantity = jsonNumber(v, "quantity");
    l.taxId = jsonRefId(v, "C_Tax_ID");
    l.description = jsonAsText(v, "Description").value_or(QString());
    return l;
}

} // namespace velk
