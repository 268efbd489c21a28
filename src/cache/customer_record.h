#pragma once
// A customer as the customer cache keeps it and hands it on: the server's row with its members
// read once where it comes in (a row of the server, a stored record).
#include "platform/json.h"
#include "platform/json_view.h"

#include <QString>

#include <optional>
#include <string>

namespace velk {

// The JSON form is the server's row with these members written over it, in this order:
// "schema" (1), "id", "name", "TaxID", "dv", "M_PriceList_ID", "TipoClienteFE" (the code),
// "LCO_TaxIdType_ID", "LCO_TaxIdTypeName", "C_BP_Group_ID", "AD_User" (the contacts),
// "AD_User_ID" and "email" (the first contact's), "C_BPartner_Location" (the addresses),
// "C_BPartner_Location_ID", "locationName" and "location" (the first address's), "hasLocation".
// The values the server sends as text or number are kept as they came.
struct CustomerRecord {
    std::optional<qint64> id;
    Json name = "";
    Json taxId;
    Json dv;
    std::optional<qint64> priceListId;
    Json customerType;
    std::optional<qint64> taxIdTypeId;
    Json taxIdTypeName;
    std::optional<qint64> groupId;
    Json users = Json::array();
    std::optional<qint64> userId;
    Json email;
    Json locations = Json::array();
    std::optional<qint64> locationId;
    Json locationName;
    Json location;
    bool hasLocation = false;
    // The row as it came, the members above written over it by toJson.
    Json row = Json::object();

    Json toJson() const &;
    Json toJson() &&;
    // A stored record: its members as they are.
    static CustomerRecord fromJson(const Json &value);
    static CustomerRecord fromJson(Json &&value);
    // A row of the server's customer model, its contacts and addresses expanded.
    static CustomerRecord fromServerRow(Json row);
    // The same row's JSON form as dumpJson writes it, with its "id" and the id it is stored
    // under (its "id", else its "C_BPartner_ID"), written from the row as it is read: no tree of
    // it is made. With it the values written as its "name" and "TaxID", for whoever reads them
    // (the text need not be read back for them).
    struct Text {
        std::optional<qint64> id;
        std::optional<qint64> storedId;
        std::string text;
        Json name;
        Json taxId;
    };
    static Text serverRowText(const JsonView &row);

    QString nameText() const { return jsonAsText(name).value_or(QString()); }
    std::optional<QString> taxIdText() const { return jsonAsText(taxId); }
    std::optional<QString> dvText() const { return jsonAsText(dv); }

    bool operator==(const CustomerRecord &other) const = default;

private:
    // Where a list member written over the row comes from.
    enum class Listed { Users, Locations };
    // Every member written over the row, in its order: put(key, value), a list as its Listed.
    template<typename Put>
    void eachWritten(Put &&put) const;
    template<typename Record>
    static Json written(Record &&c);
    // The members read from a row (of the server, or one read through a tree), the lists and the row left out.
    static CustomerRecord readServerRow(const JsonView &row);
};

} // namespace velk
