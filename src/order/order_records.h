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
PriceCheck priceCheckOf(const Json &line);
void setPriceCheckIn(Json &line, PriceCheck check);

// The first readable number among the keys of a record, or none.
std::optional<double> firstNumberOf(const Json &record, std::initializer_list<const char *> keys);

// The list price of a line (or of the product record it is made of): "PriceList", else the
// record's "priceList", else the price, else 0. Lines made on the screen and copied from an
// order carry "PriceList"; a product record, and a line stored with only its record's keys,
// carry "priceList".
double listPriceOf(const Json &line);
// Writes the list price as "PriceList", and as "priceList" too where the line carries that
// spelling, so that both always say the same.
void setListPriceIn(Json &line, double price);

// One line of the order being entered: an open map (a copy of the product record plus the
// keys order entry sets), kept in held tickets exactly as it is. The list price and the price
// check are read and written through their members only.
struct OrderEntryLine {
    Json values = Json::object();
    // The screen's own handle on the line while it is in the order; never part of the map.
    quint64 key = 0;

    Json toJson() const { return values; }
    // Any object is a line; anything else gives an empty line.
    static OrderEntryLine fromJson(const Json &value);

    // "id" (a product id; a reference gives its "id").
    std::optional<qint64> productId() const { return jsonRefId(values, "id"); }
    // "price", 0 when absent or unreadable.
    double price() const { return jsonNumber(values, "price").value_or(0.0); }
    // "quantity", 1 when absent or unreadable.
    double quantity() const { return jsonNumber(values, "quantity").value_or(1.0); }
    double listPrice() const { return listPriceOf(values); }
    void setListPrice(double price) { setListPriceIn(values, price); }
    PriceCheck priceCheck() const { return priceCheckOf(values); }
    void setPriceCheck(PriceCheck check) { setPriceCheckIn(values, check); }
    // The price check's stored word ("pending", "valid", "changed", "error"; "" when none).
    QString priceSyncState() const { return jsonAsText(values, "priceSyncState").value_or(QString()); }
    // "fromCache", the product record's key the line keeps: the price came from the cache and
    // the server has not confirmed it yet.
    bool fromCache() const;
    void setFromCache(bool cached) { values["fromCache"] = cached; }
};

// The sale's product line for an order line: its price and list price rounded to cents.
SaleLine saleLineOf(const OrderEntryLine &line);

} // namespace velk
