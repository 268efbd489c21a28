#include "cache/customer_record.h"

#include "platform/json_members.h"
#include "platform/json_optional.h"

#include <initializer_list>

namespace velk {

namespace {

// The first of the values that is not null.
Json firstSet(std::initializer_list<Json> values)
{
    for (const auto &v : values) {
        if (!v.is_null())
            return v;
    }
    return nullptr;
}

Json objectEntries(const Json &row, std::string_view key)
{
    Json out = Json::array();
    if (const Json *list = member(row, key); list && list->is_array()) {
        for (const auto &e : *list) {
            if (e.is_object())
                out.push_back(e);
        }
    }
    return out;
}

// The record's id: its "id", else its "C_BPartner_ID", as an integer.
std::optional<qint64> recordId(const Json &record)
{
    return has(record, "id") ? jsonRefId(record["id"]) : jsonRefId(record, "C_BPartner_ID");
}

template<typename Record>
Json written(Record &&c)
{
    Json r = std::forward<Record>(c).row;
    r["schema"] = 1;
    r["id"] = jsonOrNull(c.id);
    r["name"] = std::forward<Record>(c).name;
    r["TaxID"] = std::forward<Record>(c).taxId;
    r["dv"] = std::forward<Record>(c).dv;
    r["M_PriceList_ID"] = jsonOrNull(c.priceListId);
    r["TipoClienteFE"] = std::forward<Record>(c).customerType;
    r["LCO_TaxIdType_ID"] = jsonOrNull(c.taxIdTypeId);
    r["LCO_TaxIdTypeName"] = std::forward<Record>(c).taxIdTypeName;
    r["C_BP_Group_ID"] = jsonOrNull(c.groupId);
    r["AD_User"] = std::forward<Record>(c).users;
    r["AD_User_ID"] = jsonOrNull(c.userId);
    r["email"] = std::forward<Record>(c).email;
    r["C_BPartner_Location"] = std::forward<Record>(c).locations;
    r["C_BPartner_Location_ID"] = jsonOrNull(c.locationId);
    r["locationName"] = std::forward<Record>(c).locationName;
    r["location"] = std::forward<Record>(c).location;
    r["hasLocation"] = c.hasLocation;
    return r;
}

} // namespace

Json CustomerRecord::toJson() const &
{
    return written(*this);
}

Json CustomerRecord::toJson() &&
{
    return written(std::move(*this));
}

CustomerRecord CustomerRecord::fromJson(const Json &value)
{
    CustomerRecord c;
    c.row = value.is_object() ? value : Json::object();
    const Json &r = c.row;
    c.id = jsonRefId(r, "id");
    c.name = valueOf(&r, "name");
    c.taxId = valueOf(&r, "TaxID");
    c.dv = valueOf(&r, "dv");
    c.priceListId = jsonRefId(r, "M_PriceList_ID");
    c.customerType = valueOf(&r, "TipoClienteFE");
    c.taxIdTypeId = jsonRefId(r, "LCO_TaxIdType_ID");
    c.taxIdTypeName = valueOf(&r, "LCO_TaxIdTypeName");
    c.groupId = jsonRefId(r, "C_BP_Group_ID");
    c.users = objectEntries(r, "AD_User");
    c.userId = jsonRefId(r, "AD_User_ID");
    c.email = valueOf(&r, "email");
    c.locations = objectEntries(r, "C_BPartner_Location");
    c.locationId = jsonRefId(r, "C_BPartner_Location_ID");
    c.locationName = valueOf(&r, "locationName");
    c.location = valueOf(&r, "location");
    c.hasLocation = jsonBool(r, "hasLocation").value_or(false);
    return c;
}

CustomerRecord CustomerRecord::fromServerRow(Json rowIn)
{
    CustomerRecord c;
    c.row = rowIn.is_object() ? std::move(rowIn) : Json::object();
    const Json &row = c.row;
    c.id = recordId(row);
    c.name = has(row, "Name") ? row["Name"] : Json("");
    c.taxId = valueOf(&row, "TaxID");
    c.dv = valueOf(&row, "dv");
    c.priceListId = jsonRefId(row, "M_PriceList_ID");
    const Json clientType = valueOf(&row, "TipoClienteFE");
    c.customerType = clientType.is_object() ? valueOf(&clientType, "id") : clientType;
    const Json taxIdType = valueOf(&row, "LCO_TaxIdType_ID");
    c.taxIdTypeId = jsonRefId(taxIdType);
    if (taxIdType.is_object()) {
        const auto name = jsonAsText(firstSet(
            {valueOf(&taxIdType, "identifier"), valueOf(&taxIdType, "Name"), valueOf(&taxIdType, "name")}));
        c.taxIdTypeName = name ? Json(ustr(*name)) : Json();
    }
    c.groupId = jsonRefId(row, "C_BP_Group_ID");

    c.users = objectEntries(row, "AD_User");
    const Json *contact = c.users.empty() ? nullptr : &c.users.front();
    c.userId = contact ? jsonRefId(*contact, "id") : std::nullopt;
    c.email = valueOf(contact, "EMail");

    c.locations = objectEntries(row, "C_BPartner_Location");
    const Json *location = c.locations.empty() ? nullptr : &c.locations.front();
    const Json address = valueOf(location, "C_Location_ID");
    const Json *addressObject = address.is_object() ? &address : nullptr;
    c.locationId = location ? jsonRefId(*location, "id") : std::nullopt;
    c.locationName = firstSet(
        {valueOf(location, "Name"), valueOf(addressObject, "identifier"), valueOf(addressObject, "Address1")});
    c.location = firstSet(
        {valueOf(addressObject, "Address1"), valueOf(addressObject, "identifier"), valueOf(location, "Name")});
    for (const auto &l : c.locations)
        c.hasLocation = c.hasLocation || jsonRefId(l, "id").has_value();
    return c;
}

} // namespace velk
