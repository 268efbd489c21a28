#include "cache/product_record.h"

#include "platform/json_optional.h"

namespace velk {

namespace {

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

// What a row of either kind gives alike: names and codes, the category, the prices (from
// `prices`: the row itself for the view, its price entry for the model), the tax, the type and
// the unit's decimals.
ProductRecord commonPart(const Json &row, const Json &prices, qint64 taxCategory, const ProductRecord::RowContext &context)
{
    ProductRecord r;
    r.name = jsonAsText(row, "Name").value_or(QString());
    r.value = jsonAsText(row, "Value");
    r.sku = jsonAsText(row, "SKU");
    r.upc = jsonAsText(row, "UPC");
    r.category = productRowReference(fieldOf(row, "M_Product_Category_ID"));
    r.price = productSellingPrice(member(prices, "PriceStd"));
    r.priceList = productRowNumber(member(prices, "PriceList"));
    r.taxCategoryId = taxCategory;
    r.tax = taxForCategory(context.taxes, taxCategory);
    r.productType = productRowReferenceValue(fieldOf(row, "ProductType"));
    r.uomPrecision = productUnitPrecision(fieldOf(row, "C_UOM_ID"));
    r.priceValidatedAt = qstr(context.now);
    r.priceListVersionID = context.priceListVersionID;
    r.fromCache = false;
    return r;
}

} // namespace

Json ProductRecord::toJson() const
{
    Json r = Json::object();
    r["id"] = jsonOrNull(id);
    if (view)
        r["productPriceID"] = jsonOrNull(view->productPriceId);
    r["name"] = ustr(name);
    r["value"] = jsonOrNull(value);
    r["sku"] = jsonOrNull(sku);
    r["upc"] = jsonOrNull(upc);
    r["category"] = jsonOrNull(category);
    r["price"] = jsonOrNull(price);
    r["priceList"] = priceList;
    r["C_TaxCategory_ID"] = jsonOrNull(taxCategoryId);
    r["tax"] = tax;
    r["ProductType"] = productType;
    r["uomPrecision"] = jsonOrNull(uomPrecision);
    r["QtyAvailable"] = jsonOrNull(qtyAvailable);
    if (view)
        r["stockByWarehouse"] = view->stockByWarehouse;
    r["stockLoading"] = stockLoading;
    r["priceValidatedAt"] = ustr(priceValidatedAt);
    r["stockValidatedAt"] = jsonOrNull(stockValidatedAt);
    r["priceListVersionID"] = priceListVersionID;
    r["fromCache"] = fromCache;
    return r;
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
    if (member(value, "productPriceID") || member(value, "stockByWarehouse")) {
        ViewPart part;
        part.productPriceId = jsonRefId(value, "productPriceID");
        if (const Json *stock = member(value, "stockByWarehouse"); stock && stock->is_object())
            part.stockByWarehouse = *stock;
        r.view = std::move(part);
    }
    return r;
}

std::optional<ProductRecord> ProductRecord::fromViewRow(const Json &row, const RowContext &context)
{
    const auto id = productRowReference(fieldOf(row, "M_Product_ID"));
    const auto taxCategory = productRowReference(fieldOf(row, "C_TaxCategory_ID"));
    if (!id || !taxCategory)
        return std::nullopt;
    if (const auto rowVersion = productRowReference(fieldOf(row, "M_PriceList_Version_ID"));
        rowVersion && *rowVersion != context.priceListVersionID)
        return std::nullopt;
    const Json *stockSource = has(row, "qtyavailablebywarehouse") ? member(row, "qtyavailablebywarehouse")
                                                                  : member(row, "QtyAvailableByWarehouse");
    Json stock = productStockByWarehouse(stockSource);
    // JSON object keys are texts, so the warehouse id's text is the only possible key.
    const Json *ownStock = member(stock, std::to_string(context.warehouseID));

    ProductRecord r = commonPart(row, row, *taxCategory, context);
    r.id = id;
    r.qtyAvailable = productRowNumber(ownStock);
    r.stockLoading = false;
    r.stockValidatedAt = r.priceValidatedAt;
    r.view = ViewPart{productRowReference(fieldOf(row, "M_ProductPrice_ID")), std::move(stock)};
    return r;
}

std::optional<ProductRecord> ProductRecord::fromModelRow(const Json &row, bool withStock, const RowContext &context)
{
    const Json *price = nullptr;
    if (const Json *prices = member(row, "M_ProductPrice"); prices && prices->is_array()) {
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
                sum += productRowNumber(member(storage, "QtyOnHand")) - productRowNumber(member(storage, "QtyReserved"));
            }
        }
        quantity = sum;
    }
    const Json *id = member(row, "id");

    ProductRecord r = commonPart(row, *price, *taxCategory, context);
    r.id = id && id->is_number() ? jsonRefId(*id) : std::nullopt;
    r.qtyAvailable = quantity;
    r.stockLoading = context.pointOfSale ? !stockFetched : false;
    if (stockFetched)
        r.stockValidatedAt = r.priceValidatedAt;
    return r;
}

// --- the server's values ---

std::optional<qint64> productRowReference(const Json &v)
{
    if (v.is_object()) {
        const Json *id = member(v, "id");
        return id && id->is_number() ? jsonRefId(*id) : std::nullopt;
    }
    return jsonRefId(v);
}

Json productRowReferenceValue(const Json &v)
{
    if (v.is_object())
        return v.contains("id") ? v["id"] : Json();
    return v;
}

double productRowNumber(const Json *v)
{
    return v ? jsonNumber(*v).value_or(0.0) : 0.0;
}

std::optional<double> productSellingPrice(const Json *v)
{
    const std::optional<double> price = v ? jsonNumber(*v) : std::nullopt;
    if (!price || *price < 0)
        return std::nullopt;
    return price;
}

Json productStockByWarehouse(const Json *v)
{
    if (v && v->is_object())
        return *v;
    if (v && v->is_string() && !QString::fromStdString(v->get<std::string>()).trimmed().isEmpty()) {
        const Json decoded = parseJsonOrDiscarded(v->get_ref<const std::string &>());
        if (decoded.is_object())
            return decoded;
    }
    return Json::object();
}

std::optional<qint64> productUnitPrecision(const Json &unit)
{
    return unit.is_object() ? jsonInt(unit, "StdPrecision") : std::nullopt;
}

} // namespace velk
