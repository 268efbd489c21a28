#pragma once
// A product of the catalogue as the cache keeps it and hands it on, read once where it comes in:
// from a row of the server (the product search view's, or the product model's where the server
// has no view) or from a stored row.
#include "platform/json.h"
#include "platform/json_view.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <string>

namespace velk {

// The JSON form, keys in this order: "id", "productPriceID" (search view rows only), "name",
// "value", "sku", "upc", "category", "price", "priceList", "C_TaxCategory_ID", "tax",
// "ProductType", "uomPrecision", "QtyAvailable", "stockByWarehouse" (search view rows only),
// "stockLoading", "priceValidatedAt", "stockValidatedAt", "priceListVersionID", "fromCache".
// A stored row also holds the store's own keys (its timestamp, "schema"), which the store
// writes and reads itself; an old stored row may lack the stock keys.
struct ProductRecord {
    // none for a model row whose id is not a number
    std::optional<qint64> id;
    QString name;
    std::optional<QString> value; // the search key
    std::optional<QString> sku;
    std::optional<QString> upc;
    std::optional<qint64> category;
    // The price it sells at; none: it has no price and is never sold.
    std::optional<double> price;
    double priceList = 0;
    std::optional<qint64> taxCategoryId;
    // The tax of its category as the session holds it; null when the session has none.
    Json tax;
    // The product type's code as the server gives it ("I", "S"); null when it has none.
    Json productType;
    std::optional<qint64> uomPrecision;
    // The stock in the terminal's warehouse; none while it is not known.
    std::optional<double> qtyAvailable;
    bool stockLoading = false;
    QString priceValidatedAt;
    std::optional<QString> stockValidatedAt;
    qint64 priceListVersionID = 0;
    bool fromCache = false;
    // What only the search view gives: the product's price record and the stock of every
    // warehouse (warehouse id as text -> quantity).
    struct ViewPart {
        std::optional<qint64> productPriceId;
        Json stockByWarehouse = Json::object();

        bool operator==(const ViewPart &) const = default;
    };
    std::optional<ViewPart> view;

    bool operator==(const ProductRecord &) const = default;
    // Whether the two are the same product as read, the times its price and stock were last
    // checked aside: a record read again as it was changes nothing on a screen.
    bool sameButCheckTimes(const ProductRecord &other) const;

    Json toJson() const;
    // toJson's compact text (as dumpJson writes it), written without building it.
    std::string toJsonText() const;
    // Reads the keys above; a key that is missing or of another type reads as empty, and a
    // "price" that is no selling price (productSellingPrice) reads as none.
    static ProductRecord fromJson(const Json &value);

    // The session values a server row is read with.
    struct RowContext {
        qint64 priceListVersionID = 0;
        qint64 warehouseID = 0;
        Json taxes;               // POS.principalTaxs: tax category id as text -> tax
        bool pointOfSale = false; // POS.isPOS
        std::string now;          // the validation time
    };
    // A row of the product search view; none when it is left out (no product id, no tax
    // category, or another price list version).
    static std::optional<ProductRecord> fromViewRow(const JsonView &row, const RowContext &context);
    static std::optional<ProductRecord> fromViewRow(const Json &row, const RowContext &context)
    {
        return fromViewRow(JsonView(row), context);
    }
    // A row of the product model with its price entries (and, `withStock` at a point of sale,
    // its storage rows); none without a price entry or a tax category.
    static std::optional<ProductRecord> fromModelRow(const Json &row, bool withStock, const RowContext &context);

private:
    // The JSON form's members in their order, each handed to `put(key, value)`: toJson and
    // toJsonText are written from this one list.
    template<typename Put>
    void members(Put &&put) const;
};

// --- the server's values as a product row holds them ---
// A reference's id: a number, or the "id" of an object holding a number.
std::optional<qint64> productRowReference(const JsonView &v);
inline std::optional<qint64> productRowReference(const Json &v) { return productRowReference(JsonView(v)); }
// A list reference's value: the "id" of an object, else the value itself.
Json productRowReferenceValue(const JsonView &v);
// A number or numeric text; 0 otherwise (and for nothing).
double productRowNumber(const JsonView &v);
// The price a product sells at: a number (or numeric text) of 0 or more. Missing, null,
// unreadable or negative gives none: such a product has no price and is never sold at 0.
std::optional<double> productSellingPrice(const JsonView &v);
inline std::optional<double> productSellingPrice(const Json *v) { return productSellingPrice(v ? JsonView(*v) : JsonView()); }
// The stock by warehouse: an object, or a text holding one; otherwise empty.
Json productStockByWarehouse(const JsonView &v);
// The decimals of a unit read expanded ("C_UOM_ID($select=StdPrecision)"); none when the
// unit is not there as a record.
std::optional<qint64> productUnitPrecision(const JsonView &unit);
inline std::optional<qint64> productUnitPrecision(const Json &unit) { return productUnitPrecision(JsonView(unit)); }

} // namespace velk

// A product handed from one screen's state to the next (a page's argument) as it is.
Q_DECLARE_METATYPE(velk::ProductRecord)
