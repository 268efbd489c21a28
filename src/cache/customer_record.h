#pragma once
// A customer as the customer cache keeps it and hands it on: the server's row with its members
// read once where it comes in (a row of the server, a stored record).
#include "platform/json.h"

#include <QString>

#include <optional>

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
    // A stored record (or one a screen was handed): its members as they are.
    static CustomerRecord fromJson(const Json &value);
    // A row of the server's customer model, its contacts and addresses expanded.
    static CustomerRecord fromServerRow(Json row);

    QString nameText() const { return jsonAsText(name).value_or(QString()); }
    std::optional<QString> taxIdText() const { return jsonAsText(taxId); }
    std::optional<QString> dvText() const { return jsonAsText(dv); }
};

} // namespace velk
