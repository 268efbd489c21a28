/*
 * Converts a customer between the server's row, the record's fields and the stored JSON form. The
 * row's own members are kept, and the record's members are written over them, so whatever the
 * record does not know survives. eachWritten() is the one list of those members; toJson() goes
 * through it on a JSON value, while serverRowText() writes text straight from a view of the row.
 * readServerRow() serves both ways in from the server and leaves the row and the two lists unset,
 * which fromServerRow() then fills.
 */
#include "cache/customer_record.h"

#include "platform/json_members.h"
#include "platform/json_optional.h"

#include <array>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

namespace velk {

namespace {

// The first of the values that is not null.
Json firstSet(std::initializer_list<Json> values)
{
    // Only null is passed over: an empty string counts as set and wins over later values.
    for (const auto &v : values) {
        if (!v.is_null())
            return v;
    }
    return nullptr;
}

Json objectEntries(const Json &row, std::string_view key)
{
    // Gives an array in every case, empty when the member is absent or no list.
    Json out = Json::array();
    if (const Json *list = member(row, key); list && list->is_array()) {
        for (const auto &e : *list) {
            if (e.is_object())
                out.push_back(e);
        }
    }
    return out;
}

// The member as sent; null when absent or when there is nothing to read it from.
Json at(const JsonView &value, std::string_view key)
{
    return value.member(key).toJson();
}

// The first element of the list member that is an object; nothing when there is none.
JsonView firstObject(const JsonView &row, std::string_view key)
{
    JsonView first;
    bool found = false;
    row.member(key).forEachElement([&](const JsonView &e) {
        if (!found && e.isObject()) {
            first = e;
            found = true;
        }
    });
    return first;
}

} // namespace

template<typename Put>
void CustomerRecord::eachWritten(Put &&put) const
{
    // Both written forms take their members from here, so a member added here reaches both. The
    // two lists are passed as markers because each caller has them elsewhere: toJson() in the
    // record, serverRowText() in the row.
    put("schema", Json(1));
    put("id", jsonOrNull(id));
    put("name", name);
    put("TaxID", taxId);
    put("dv", dv);
    put("M_PriceList_ID", jsonOrNull(priceListId));
    put("TipoClienteFE", customerType);
    put("LCO_TaxIdType_ID", jsonOrNull(taxIdTypeId));
    put("LCO_TaxIdTypeName", taxIdTypeName);
    put("C_BP_Group_ID", jsonOrNull(groupId));
    put("AD_User", Listed::Users);
    put("AD_User_ID", jsonOrNull(userId));
    put("email", email);
    put("C_BPartner_Location", Listed::Locations);
    put("C_BPartner_Location_ID", jsonOrNull(locationId));
    put("locationName", locationName);
    put("location", location);
    put("hasLocation", Json(hasLocation));
}

template<typename Record>
Json CustomerRecord::written(Record &&c)
{
    constexpr bool kMoved = !std::is_lvalue_reference_v<Record>;
    Json r;
    // The row is the base and members of the same name are overwritten below. Moving it first is
    // fine because eachWritten() does not read it.
    if constexpr (kMoved)
        r = std::move(c.row);
    else
        r = c.row;
    c.eachWritten([&](const char *key, const auto &value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Listed>) {
            const Json &list = value == Listed::Users ? c.users : c.locations;
            // eachWritten() is const and so hands out const access, but in this branch the record
            // is an rvalue that may be emptied; the cast lets its lists be moved instead of
            // copied.
            if constexpr (kMoved)
                r[key] = std::move(const_cast<Json &>(list));
            else
                r[key] = list;
        } else {
            r[key] = value;
        }
    });
    return r;
}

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
    return fromJson(Json(value));
}

CustomerRecord CustomerRecord::fromJson(Json &&value)
{
    CustomerRecord c;
    c.row = value.is_object() ? std::move(value) : Json::object();
    // Read from the record's row from here on, as `value` may have been moved from. The names are
    // those eachWritten() writes, such as "name" and "email", not the server's "Name" and "EMail".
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

CustomerRecord CustomerRecord::readServerRow(const JsonView &row)
{
    CustomerRecord c;
    // The presence of "id" decides, not whether it can be read: an unreadable "id" leaves the
    // record without one even if "C_BPartner_ID" is good.
    c.id = row.has("id") ? jsonRefId(at(row, "id")) : jsonRefId(at(row, "C_BPartner_ID"));
    // Only an absent "Name" becomes an empty string; one sent as null stays null.
    c.name = row.has("Name") ? at(row, "Name") : Json("");
    c.taxId = at(row, "TaxID");
    c.dv = at(row, "dv");
    c.priceListId = jsonRefId(at(row, "M_PriceList_ID"));
    const JsonView clientType = row.member("TipoClienteFE");
    // The member may come as an object, whose "id" is then taken, or as the plain value.
    c.customerType = clientType.isObject() ? at(clientType, "id") : clientType.toJson();
    const JsonView taxIdType = row.member("LCO_TaxIdType_ID");
    c.taxIdTypeId = jsonRefId(taxIdType.toJson());
    if (taxIdType.isObject()) {
        const auto name = jsonAsText(firstSet({at(taxIdType, "identifier"), at(taxIdType, "Name"), at(taxIdType, "name")}));
        c.taxIdTypeName = name ? Json(ustr(*name)) : Json();
    }
    c.groupId = jsonRefId(at(row, "C_BP_Group_ID"));

    const JsonView contact = firstObject(row, "AD_User");
    c.userId = jsonRefId(at(contact, "id"));
    c.email = at(contact, "EMail");

    const JsonView location = firstObject(row, "C_BPartner_Location");
    const JsonView address = location.member("C_Location_ID");
    const JsonView addressObject = address.isObject() ? address : JsonView();
    c.locationId = jsonRefId(at(location, "id"));
    // The two texts prefer opposite ends of the same sources. With location "Name" "Sede" and
    // "Address1" "Calle 1", locationName is "Sede" and location "Calle 1"; if only one of them is
    // set, both take it.
    c.locationName = firstSet({at(location, "Name"), at(addressObject, "identifier"), at(addressObject, "Address1")});
    c.location = firstSet({at(addressObject, "Address1"), at(addressObject, "identifier"), at(location, "Name")});
    // Looks at every location, while locationId comes from the first object alone. If the first
    // has no readable "id" and the second has 7, locationId is empty and hasLocation true.
    row.member("C_BPartner_Location").forEachElement([&](const JsonView &l) {
        c.hasLocation = c.hasLocation || (l.isObject() && jsonRefId(at(l, "id")).has_value());
    });
    return c;
}

CustomerRecord CustomerRecord::fromServerRow(Json rowIn)
{
    if (!rowIn.is_object())
        rowIn = Json::object();
    // The view reads `rowIn` itself, so the row is moved into the record last, after the fields
    // and both lists have been taken from it.
    CustomerRecord c = readServerRow(JsonView(rowIn));
    c.users = objectEntries(rowIn, "AD_User");
    c.locations = objectEntries(rowIn, "C_BPartner_Location");
    c.row = std::move(rowIn);
    return c;
}

CustomerRecord::Text CustomerRecord::serverRowText(const JsonView &row)
{
    // This record serves only for its single values; the lists and the remaining members are
    // copied from the view as text, without building a JSON tree of the whole row.
    CustomerRecord c = readServerRow(row);
    // the members written over the row, each put where the row has it, else after the row's own
    struct Over {
        const char *key;
        std::variant<Json, Listed> value;
        bool written = false;
    };
    std::vector<Over> over;
    // 18 is the number of members eachWritten() puts.
    over.reserve(18);
    c.eachWritten([&](const char *key, const auto &value) { over.push_back({key, value}); });
    std::string out;
    out.reserve(1024);
    out += '{';
    bool first = true;
    const auto writeMember = [&](std::string_view key, const auto &writeValue) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        writeValue();
    };
    const auto writeOver = [&](Over &o) {
        o.written = true;
        writeMember(o.key, [&] {
            if (const Json *value = std::get_if<Json>(&o.value)) {
                appendJsonText(out, *value);
                return;
            }
            // the list's objects, anything else in it left out
            out += '[';
            bool firstElement = true;
            row.member(std::get<Listed>(o.value) == Listed::Users ? "AD_User" : "C_BPartner_Location")
                .forEachElement([&](const JsonView &e) {
                    if (!e.isObject())
                        return;
                    if (!firstElement)
                        out += ',';
                    firstElement = false;
                    e.appendText(out);
                });
            out += ']';
        });
    };
    // A row with "id", "Foo" and "TaxID" keeps that order: "id" and "TaxID" get the record's
    // values in place and "Foo" is copied as it is. The members not met, "schema" first, follow
    // below in the order of eachWritten().
    row.forEachMember([&](std::string_view key, const JsonView &value) {
        for (Over &o : over) {
            if (!o.written && key == o.key) {
                writeOver(o);
                return;
            }
        }
        writeMember(key, [&] { value.appendText(out); });
    });
    for (Over &o : over) {
        if (!o.written)
            writeOver(o);
    }
    out += '}';
    // the key a record without a readable "id" is stored under
    const std::optional<qint64> storedId = c.id ? c.id : jsonRefId(at(row, "C_BPartner_ID"));
    // Name and TaxID can be moved out here because the text is finished and `over` held its own
    // copies.
    return {c.id, storedId, std::move(out), std::move(c.name), std::move(c.taxId)};
}

} // namespace velk
