/*
 * Turns product rows into one record type and writes that type back as JSON. The server's two
 * kinds of row share one reading of their common fields, after which each adds its own id, stock
 * and, for the search view, the per-warehouse part. Both written forms walk a single list of
 * members and differ in the overload set that takes each value, so a member of a new type needs an
 * overload in both sets. Stored rows are read back key by key, apart from that list, so a new key
 * must be added there too.
 */
#include "cache/product_record.h"

#include "cache/cache_support.h"
#include "platform/json_optional.h"

namespace velk {

namespace {

// A missing key gives a reference to one shared null that lives as long as the program, so callers
// need no check of their own.
const Json &fieldOf(const Json &row, std::string_view key)
{
    static const Json null;
    const Json *m = member(row, key);
    return m ? *m : null;
}

Json taxForCategory(const Json &taxes, qint64 taxCategoryID)
{
    const Json *tax = member(taxes, std::to_string(taxCategoryID));
    return tax ? *tax : Json();
}

std::optional<QString> textOf(const JsonView &row, std::string_view key)
{
    const JsonView value = row.member(key);
    if (const auto text = value.text())
        return QString::fromUtf8(text->data(), qsizetype(text->size()));
    return jsonAsText(value.toJson());
}

// The validation time as a record holds it: the rows of a page share one text, made once.
QString validationTime(const std::string &now)
{
    thread_local std::string lastNow;
    thread_local QString lastText;
    // The null test covers a thread's first call, when lastNow is still empty. Copies of lastText
    // share its characters, as QString copies do, and being kept per thread the pair needs no
    // lock.
    if (lastText.isNull() || now != lastNow) {
        lastNow = now;
        lastText = qstr(now);
    }
    return lastText;
}

// What a row of either kind gives alike: names and codes, the category, the prices (from
// `prices`: the row itself for the view, its price entry for the model), the tax, the type and
// the unit's decimals.
ProductRecord commonPart(const JsonView &row, const JsonView &prices, qint64 taxCategory,
                         const ProductRecord::RowContext &context)
{
    // The id, the stock fields and the view part are left at their defaults for the caller to fill
    // in.
    ProductRecord r;
    r.name = textOf(row, "Name").value_or(QString());
    r.value = textOf(row, "Value");
    r.sku = textOf(row, "SKU");
    r.upc = textOf(row, "UPC");
    r.category = productRowReference(row.member("M_Product_Category_ID"));
    // The two prices treat absence differently: no PriceStd leaves the price empty, no PriceList
    // gives 0.
    r.price = productSellingPrice(prices.member("PriceStd"));
    r.priceList = productRowNumber(prices.member("PriceList"));
    r.taxCategoryId = taxCategory;
    r.tax = taxForCategory(context.taxes, taxCategory);
    r.productType = productRowReferenceValue(row.member("ProductType"));
    r.uomPrecision = productUnitPrecision(row.member("C_UOM_ID"));
    r.priceValidatedAt = validationTime(context.now);
    r.priceListVersionID = context.priceListVersionID;
    r.fromCache = false;
    return r;
}

// A member's value as the JSON form holds it.
Json jsonValue(const std::optional<qint64> &v) { return jsonOrNull(v); }
Json jsonValue(const std::optional<double> &v) { return jsonOrNull(v); }
Json jsonValue(const std::optional<QString> &v) { return jsonOrNull(v); }
Json jsonValue(const QString &v) { return ustr(v); }
Json jsonValue(const Json &v) { return v; }
Json jsonValue(double v) { return v; }
Json jsonValue(qint64 v) { return v; }
Json jsonValue(bool v) { return v; }

// The same value's text, as dumpJson writes jsonValue's.
void appendValue(std::string &out, const std::optional<qint64> &v)
{
    v ? appendJsonInt(out, *v) : void(out += "null");
}
void appendValue(std::string &out, const std::optional<double> &v)
{
    v ? appendJsonFloat(out, *v) : void(out += "null");
}
void appendValue(std::string &out, const QString &v)
{
    // Most texts are plain ASCII: narrowed into a buffer kept for them, without a conversion of
    // their own.
    thread_local std::string ascii;
    ascii.resize(std::size_t(v.size()));
    const ushort *units = v.utf16();
    for (qsizetype i = 0; i < v.size(); ++i) {
        // The first unit outside ASCII ends the narrowing and the whole text is converted instead;
        // nothing has reached `out` yet, so no half text is left there.
        if (units[i] >= 0x80) {
            const QByteArray utf8 = v.toUtf8();
            appendJsonString(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
            return;
        }
        ascii[std::size_t(i)] = char(units[i]);
    }
    appendJsonString(out, ascii);
}
void appendValue(std::string &out, const std::optional<QString> &v)
{
    v ? appendValue(out, *v) : void(out += "null");
}
void appendValue(std::string &out, const Json &v) { appendJsonText(out, v); }
void appendValue(std::string &out, double v) { appendJsonFloat(out, v); }
void appendValue(std::string &out, qint64 v) { appendJsonInt(out, v); }
void appendValue(std::string &out, bool v) { out += v ? "true" : "false"; }

} // namespace

// Optional members without a value are still put, and written as null; only the two view keys
// depend on `view`. The two check times must stay next to each other and be followed by another
// member, since ProductChecks::onlyCheckedAgain looks for exactly that run of text.
template<typename Put>
void ProductRecord::members(Put &&put) const
{
    put("id", id);
    if (view)
        put("productPriceID", view->productPriceId);
    put("name", name);
    put("value", value);
    put("sku", sku);
    put("upc", upc);
    put("category", category);
    put("price", price);
    put("priceList", priceList);
    put("C_TaxCategory_ID", taxCategoryId);
    put("tax", tax);
    put("ProductType", productType);
    put("uomPrecision", uomPrecision);
    put("QtyAvailable", qtyAvailable);
    if (view)
        put("stockByWarehouse", view->stockByWarehouse);
    put("stockLoading", stockLoading);
    put("priceValidatedAt", priceValidatedAt);
    put("stockValidatedAt", stockValidatedAt);
    put("priceListVersionID", priceListVersionID);
    put("fromCache", fromCache);
}

Json ProductRecord::toJson() const
{
    Json r = Json::object();
    members([&r](const char *key, const auto &value) { r[key] = jsonValue(value); });
    return r;
}

std::string ProductRecord::toJsonText() const
{
    std::string text;
    text.reserve(640);
    text += '{';
    members([&text](const char *key, const auto &value) {
        // Only the opening brace is there before the first member, so that one gets no comma.
        if (text.size() > 1)
            text += ',';
        appendJsonString(text, key);
        text += ':';
        appendValue(text, value);
    });
    text += '}';
    return text;
}

bool ProductRecord::sameButCheckTimes(const ProductRecord &other) const
{
    // Copying the times over first lets the whole-record comparison do the rest, so a field added
    // later is compared as well, and fromCache counts as a difference.
    ProductRecord times = other;
    times.priceValidatedAt = priceValidatedAt;
    times.stockValidatedAt = stockValidatedAt;
    return *this == times;
}

ProductRecord ProductRecord::fromJson(const Json &value)
{
    ProductRecord r;
    r.id = jsonRefId(value, "id");
    r.name = jsonAsText(value, "name").value_or(QString());
    r.value = jsonAsText(value, "value");
    r.sku = jsonAsText(value, "sku");
    r.upc = jsonAsText(value, "upc");
    r.category = jsonRefId(value, "category");
    r.price = productSellingPrice(member(value, "price"));
    r.priceList = jsonNumber(value, "priceList").value_or(0.0);
    r.taxCategoryId = jsonRefId(value, "C_TaxCategory_ID");
    r.tax = fieldOf(value, "tax");
    r.productType = fieldOf(value, "ProductType");
    r.uomPrecision = jsonInt(value, "uomPrecision");
    r.qtyAvailable = jsonNumber(value, "QtyAvailable");
    r.stockLoading = jsonBool(value, "stockLoading").value_or(false);
    r.priceValidatedAt = jsonString(value, "priceValidatedAt").value_or(QString());
    r.stockValidatedAt = jsonString(value, "stockValidatedAt");
    r.priceListVersionID = jsonRefId(value, "priceListVersionID").value_or(0);
    r.fromCache = jsonBool(value, "fromCache").value_or(false);
    // Either key is enough to mark a search view row; a stock that is missing or no object leaves
    // the empty object.
    if (member(value, "productPriceID") || member(value, "stockByWarehouse")) {
        ViewPart part;
        part.productPriceId = jsonRefId(value, "productPriceID");
        if (const Json *stock = member(value, "stockByWarehouse"); stock && stock->is_object())
            part.stockByWarehouse = *stock;
        r.view = std::move(part);
    }
    return r;
}

std::optional<ProductRecord> ProductRecord::fromViewRow(const JsonView &row, const RowContext &context)
{
    const auto id = productRowReference(row.member("M_Product_ID"));
    const auto taxCategory = productRowReference(row.member("C_TaxCategory_ID"));
    if (!id || !taxCategory)
        return std::nullopt;
    // A row that names no version is accepted; only one naming a different version is dropped
    // here.
    if (const auto rowVersion = productRowReference(row.member("M_PriceList_Version_ID"));
        rowVersion && *rowVersion != context.priceListVersionID)
        return std::nullopt;
    Json stock = productStockByWarehouse(row.has("qtyavailablebywarehouse") ? row.member("qtyavailablebywarehouse")
                                                                            : row.member("QtyAvailableByWarehouse"));
    // JSON object keys are texts, so the warehouse id's text is the only possible key.
    const Json *ownStock = member(stock, std::to_string(context.warehouseID));

    ProductRecord r = commonPart(row, row, *taxCategory, context);
    r.id = id;
    // Read before `stock` is moved into the view part, since ownStock points into it. A warehouse
    // the stock does not name counts as 0.
    r.qtyAvailable = productRowNumber(ownStock ? JsonView(*ownStock) : JsonView());
    r.stockLoading = false;
    // One row gives both price and stock, so both carry one time, which
    // ProductChecks::bringUpToDate requires before it renews them.
    r.stockValidatedAt = r.priceValidatedAt;
    r.view = ViewPart{productRowReference(row.member("M_ProductPrice_ID")), std::move(stock)};
    return r;
}

std::optional<ProductRecord> ProductRecord::fromModelRow(const Json &row, bool withStock, const RowContext &context)
{
    const Json *price = nullptr;
    if (const Json *prices = member(row, "M_ProductPrice"); prices && prices->is_array()) {
        // The first entry that is an object supplies the prices; later ones are ignored.
        for (const auto &entry : *prices) {
            if (entry.is_object()) {
                price = &entry;
                break;
            }
        }
    }
    const auto taxCategory = productRowReference(fieldOf(row, "C_TaxCategory_ID"));
    if (!price || !taxCategory)
        return std::nullopt;
    const bool stockFetched = withStock && context.pointOfSale;
    // With 10 on hand and 3 reserved in one locator, and 5 on hand in another of the same
    // warehouse, the sum is 12; other warehouses are skipped. No matching storage gives 0, while
    // stock that was not fetched stays empty.
    std::optional<double> quantity;
    if (stockFetched) {
        double sum = 0;
        if (const Json *storages = member(row, "M_Storage"); storages && storages->is_array()) {
            for (const auto &storage : *storages) {
                const Json *locator = member(storage, "M_Locator_ID");
                if (!locator || !locator->is_object())
                    continue;
                const Json *warehouse = member(*locator, "M_Warehouse_ID");
                if (!warehouse || productRowReference(*warehouse) != context.warehouseID)
                    continue;
                const JsonView stored(storage);
                sum += productRowNumber(stored.member("QtyOnHand")) - productRowNumber(stored.member("QtyReserved"));
            }
        }
        quantity = sum;
    }
    const Json *id = member(row, "id");

    ProductRecord r = commonPart(JsonView(row), JsonView(*price), *taxCategory, context);
    // An id written as text is not converted: the record is kept without one.
    r.id = id && id->is_number() ? jsonRefId(*id) : std::nullopt;
    r.qtyAvailable = quantity;
    // At a point of sale a row read without stock is marked as still loading; elsewhere no stock
    // is awaited.
    r.stockLoading = context.pointOfSale ? !stockFetched : false;
    if (stockFetched)
        r.stockValidatedAt = r.priceValidatedAt;
    return r;
}

// --- the server's values ---

std::optional<qint64> productRowReference(const JsonView &v)
{
    if (v.isObject()) {
        const JsonView id = v.member("id");
        // {"id": 7} gives 7, but {"id": "7"} gives none: inside an object only a number counts.
        return id.isNumber() ? jsonRefId(id.toJson()) : std::nullopt;
    }
    return jsonRefId(v.toJson());
}

Json productRowReferenceValue(const JsonView &v)
{
    return v.isObject() ? v.member("id").toJson() : v.toJson();
}

double productRowNumber(const JsonView &v)
{
    return jsonNumber(v.toJson()).value_or(0.0);
}

std::optional<double> productSellingPrice(const JsonView &v)
{
    const std::optional<double> price = jsonNumber(v.toJson());
    // A price of 0 is valid and kept; -1 gives none.
    if (!price || *price < 0)
        return std::nullopt;
    return price;
}

Json productStockByWarehouse(const JsonView &v)
{
    // The result is an object whatever came in, so callers can look up a warehouse without
    // checking its type.
    if (v.isObject())
        return v.toJson();
    if (const auto text = v.text()) {
        // a text of white space alone, or of anything but an object, holds no stock
        Json decoded = readStoredText(*text);
        if (decoded.is_object())
            return decoded;
    }
    return Json::object();
}

std::optional<qint64> productUnitPrecision(const JsonView &unit)
{
    // A unit given as a bare id carries no decimals to read.
    return unit.isObject() ? jsonInt(unit.member("StdPrecision").toJson()) : std::nullopt;
}

} // namespace velk
