#pragma once
// The records order entry works with: the lookups' records (taxes, categories, document
// actions, tender types, sales representatives), the order's lines and its discount lines.
// Each has the JSON form that held tickets, the request and the screens read, keys in order.
#include "platform/json.h"
#include "order/tender_kind.h"
#include "sale/sale_request.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

namespace velk {

// A tax as the server sent it: {"id", "name", "rate", "istaxexempt", "issalestax", "isdefault"},
// every value kept as received (a rate may arrive as a number or as a text).
struct TaxRecord {
    Json id;
    Json name;
    Json rate;
    Json istaxexempt;
    Json issalestax;
    Json isdefault;

    Json toJson() const;
    // Reads the keys above from a stored record; absent keys stay null.
    static TaxRecord fromJson(const Json &value);
    // From a C_Tax row of the server.
    static TaxRecord fromServer(const Json &row);

    std::optional<qint64> taxId() const { return jsonRefId(id); }
    // "isdefault" is the boolean true.
    bool isDefault() const { return isdefault.is_boolean() && isdefault.get<bool>(); }
    // The rate as a number: a number as it is, a text read as a decimal number; none otherwise.
    std::optional<double> rateNumber() const { return jsonNumber(rate); }
    // "name" as text, "" when it has none.
    QString nameText() const { return jsonAsText(name).value_or(QString()); }
};

// A product category {"id", "name"}.
struct CategoryRecord {
    Json id;
    Json name;

    Json toJson() const;
    static CategoryRecord fromJson(const Json &value);
    static CategoryRecord fromServer(const Json &row);
};

// A document action the role may apply: its code for the server and its Spanish label.
struct DocumentActionEntry {
    QString code;
    QString name;

    Json toJson() const;
    static std::optional<DocumentActionEntry> fromJson(const Json &value);
    bool operator==(const DocumentActionEntry &) const = default;
};

// The fixed table of the 21 document actions, by the server's identifier of the action
// ("Complete", "<None>", ...), named in the UI language; the match is exact and case-sensitive.
std::vector<std::pair<QString, DocumentActionEntry>> documentActionTable();
std::optional<DocumentActionEntry> documentActionForIdentifier(const QString &identifier);

// A tender type as the client uses it.
struct PaymentMethodRecord {
    qint64 id = 0;
    QString name;
    QString tenderType;                  // the reference's identifier, "Desconocido" without one
    std::optional<QString> tenderTypeID; // the code: "X" cash, "R" retiree, "G" global discount ...
    // Decided where the record comes in (fromServer, fromJson) by tenderKindOf.
    TenderKind kind = TenderKind::Other;

    const TenderTraits &traits() const { return tenderTraits(kind); }

    // The stored form keeps the kind as the flags "isCash", "isRetireDiscount",
    // "isGlobalDiscount" and "isDiscount".
    Json toJson() const;
    // A stored record's kind comes from its code and name; one stored without a code, from its
    // flags.
    static std::optional<PaymentMethodRecord> fromJson(const Json &value);
    // From a C_POSTenderType row; none without a readable id.
    static std::optional<PaymentMethodRecord> fromServer(const Json &row);
};

// A sales representative: the AD_User id of the partner's first user and the partner's name.
struct SalesRepRecord {
    qint64 id = 0;
    QString name;

    Json toJson() const;
    static std::optional<SalesRepRecord> fromJson(const Json &value);
};

// What the server's check of a line's price found, kept in the line as "priceSyncState": not
// asked (no word), under way ("pending"), the price holds ("valid"), the server's price differs
// ("changed"), or the check failed ("error").
enum class PriceCheck { NotAsked, Pending, Valid, Changed, Failed };

// What a return line keeps of the sale's line it came from: a return gives back no more than
// that line sold, at no more than its price, under the tax it was charged (none: no tax).
struct SoldLine {
    // The keys of the JSON form of a line (OrderEntryLine::toJson) that keep it.
    static constexpr const char *kQuantityKey = "soldQuantity";
    static constexpr const char *kPriceKey = "soldPrice";
    static constexpr const char *kTaxKey = "soldTaxId";

    double quantity = 0;
    double price = 0;
    std::optional<qint64> taxId;
};

// One line of the order being entered: the product it sells (as its record was when the line
// was made), what the line sells it at, what the server's price check found, and, on a return
// of a sale, the sale's line it came from. Made of a product record (OrderLines) or of a booked
// line (the copy of an order); a held ticket keeps its JSON form.
struct OrderEntryLine {
    // --- the product ---
    std::optional<qint64> productId;
    QString name;
    // The product's codes: its search key, SKU and UPC.
    std::optional<QString> value;
    std::optional<QString> sku;
    std::optional<QString> upc;
    // The tax of the product's own category; none when it has none.
    std::optional<qint64> productTaxId;
    // The decimals of the product's unit; none: whole units.
    std::optional<qint64> uomPrecision;
    // The stock the product had when the line was made or its price was confirmed.
    std::optional<double> qtyAvailable;
    // The price came from the cache and the server has not confirmed it yet.
    bool fromCache = false;

    // --- what the line sells ---
    // Not a number for a stored quantity that does not read: the line rules refuse it.
    double quantity = 1;
    double price = 0;
    double listPrice = 0;
    // What the price takes off the list price, in percent, as the sale's documents carry it.
    double discount = 0;
    std::optional<qint64> taxId;
    QString description;
    // The product's price when the line was added; none for a line copied from an order.
    std::optional<double> catalogPriceAtAdd;
    // The price was typed by the cashier: a confirmed server price leaves it as it is.
    bool manualPriceOverride = false;

    // --- the server's price check ---
    PriceCheck priceCheck = PriceCheck::NotAsked;
    std::optional<double> serverPrice;
    std::optional<double> serverPriceList;
    // The server lists the product without a price.
    bool serverPriceMissing = false;

    // --- a return of a sale ---
    std::optional<SoldLine> sold;

    // The screen's own handle on the line while it is in the order; never part of its JSON form.
    quint64 key = 0;

    // The JSON form held tickets keep: "id", "name", "value", "sku", "upc", "tax", "uomPrecision",
    // "QtyAvailable", "fromCache", "quantity", "price", "PriceList", "Discount", "C_Tax_ID",
    // "Description", "catalogPriceAtAdd", "manualPriceOverride", "priceSyncState", "serverPrice",
    // "serverPriceList", "serverPriceMissing", then "soldQuantity", "soldPrice", "soldTaxId" for a
    // return line. Optional members that are none are written as null, the price check's and
    // the sold line's keys only when there is one.
    Json toJson() const;
    // Reads the JSON form; anything that is not an object gives an empty line.
    static OrderEntryLine fromJson(const Json &value);
    // Reads a line as tickets parked before their lines had a form were written: a copy of the
    // product record with order entry's keys mixed in, its list price under "PriceList", else the
    // record's "priceList", else its price.
    static OrderEntryLine fromOpenMap(const Json &value);

    // The price check's stored word ("pending", "valid", "changed", "error"; "" when none).
    QString priceSyncState() const;
    // The decimals the line's quantity takes, 0 to kMaxUnitPrecision.
    int unitPrecision() const;
};

struct HeldTicket;

// The lines a held ticket keeps, each read in the form the ticket's version wrote it; an entry
// that is not an object is no line.
std::vector<OrderEntryLine> heldTicketLines(const HeldTicket &ticket);

// The sale's product line for an order line: its price and list price rounded to cents.
SaleLine saleLineOf(const OrderEntryLine &line);

} // namespace velk
