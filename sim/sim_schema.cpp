/*
 * Builds table definitions from a JSON dictionary and answers lookups by name. load takes the
 * labels first, because addTable passes them to parseColumn, and checks list references once
 * everything is in. Columns sit in one vector per table, and byLower, the standard positions and
 * the identifier are indexes into it, so its order must not change afterwards. A table's own key
 * column is not in that vector and has a special position instead. A faulty dictionary ends in an
 * exception.
 */
#include "sim_schema.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velksim {

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Ignores case. The key and the uid are tested before the columns, so "id" and "uid" mean those
// two even if a column has such a name.
int TableDef::find(std::string_view name) const
{
    const std::string l = lowerAscii(name);
    if (l == "id" || l == lowerAscii(keyColumn))
        return kKeyColumn;
    if (l == "uid" || (hasUuid && l == lower + "_uu"))
        return kUidColumn;
    const auto it = byLower.find(l);
    return it == byLower.end() ? kNoColumn : it->second;
}

// Stricter than find: a key must be the exact name or the name with its first letter lowered.
// "DocumentNo" and "documentNo" match, "documentno" does not.
int TableDef::findForWrite(std::string_view key) const
{
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string &n = columns[i].name;
        if (n == key)
            return int(i);
        const bool lowerFirst = n.size() == key.size() && n[0] >= 'A' && n[0] <= 'Z' && key[0] == char(n[0] - 'A' + 'a')
            && key.substr(1) == std::string_view(n).substr(1);
        if (lowerFirst)
            return int(i);
    }
    return kNoColumn;
}

bool TableDef::isUuColumnForWrite(std::string_view key) const
{
    // The 3 is the length of "_UU". Comparing the sizes first also keeps the substr calls within
    // the key.
    if (!hasUuid || key.size() != name.size() + 3 || key.substr(name.size()) != "_UU")
        return false;
    const std::string_view head = key.substr(0, name.size());
    return head == name || (head[0] == char(std::tolower(name[0])) && head.substr(1) == std::string_view(name).substr(1));
}

// An entry is either just the type, as in "Table:C_Order", or an object that adds a default, label
// and flags. An object without a type becomes a String column, whereas an unknown type throws.
static ColumnDef parseColumn(const std::string &name, const Json &entry, const std::map<std::string, std::string> &labels)
{
    ColumnDef c;
    c.name = name;
    c.lower = lowerAscii(name);
    std::string type;
    if (entry.is_string()) {
        type = entry.get<std::string>();
    } else if (entry.is_object()) {
        type = entry.value("type", std::string("String"));
        if (entry.contains("default"))
            c.defaultValue = entry["default"];
        c.secure = entry.value("secure", false);
        c.mandatory = entry.value("mandatory", false);
        if (entry.contains("label"))
            c.label = entry["label"].get<std::string>();
    } else {
        throw std::runtime_error("bad column entry for " + name);
    }
    if (type.rfind("Table:", 0) == 0) {
        c.type = ColumnType::Reference;
        c.refTable = type.substr(6);
    } else if (type.rfind("List:", 0) == 0) {
        c.type = ColumnType::List;
        c.list = type.substr(5);
    } else if (type == "String") {
        c.type = ColumnType::String;
    } else if (type == "Integer") {
        c.type = ColumnType::Integer;
    } else if (type == "Number") {
        c.type = ColumnType::Number;
    } else if (type == "YesNo") {
        c.type = ColumnType::YesNo;
    } else if (type == "Date") {
        c.type = ColumnType::Date;
    } else if (type == "DateTime") {
        c.type = ColumnType::DateTime;
    } else if (type == "Image") {
        c.type = ColumnType::Image;
        // An image column names no table in its type; setting it here lets $expand resolve it like
        // a reference.
        c.refTable = "AD_Image";
    } else {
        throw std::runtime_error("unknown column type " + type + " for " + name);
    }
    // The entry's own label wins, then the dictionary's label for that name, then one made from
    // the name: "C_BPartner_ID" becomes "C BPartner".
    if (c.label.empty()) {
        const auto it = labels.find(name);
        if (it != labels.end()) {
            c.label = it->second;
        } else {
            std::string l = name;
            if (l.size() > 3 && l.compare(l.size() - 3, 3, "_ID") == 0)
                l.resize(l.size() - 3);
            std::replace(l.begin(), l.end(), '_', ' ');
            c.label = l;
        }
    }
    return c;
}

void Schema::addTable(const std::string &name, const Json &def)
{
    auto t = std::make_unique<TableDef>();
    t->name = name;
    t->lower = lowerAscii(name);
    t->keyColumn = def.value("key", name + "_ID");
    t->hasUuid = def.value("uuid", true);
    t->view = def.value("view", false);
    t->identifierSeparator = def.value("identifierSeparator", std::string("_"));

    Json columns = Json::object();
    if (def.value("standard", true)) {
        columns["AD_Client_ID"] = "Table:AD_Client";
        columns["AD_Org_ID"] = "Table:AD_Org";
        columns["IsActive"] = Json{{"type", "YesNo"}, {"default", true}};
        columns["Created"] = "DateTime";
        columns["CreatedBy"] = "Table:AD_User";
        columns["Updated"] = "DateTime";
        columns["UpdatedBy"] = "Table:AD_User";
    }
    // Comes after the standard columns, so a table's own entry of the same name replaces the
    // standard one.
    if (def.contains("columns"))
        for (const auto &[k, v] : def["columns"].items())
            columns[k] = v;
    for (const auto &[k, v] : columns.items()) {
        // AD_Client, AD_Org and AD_OrgInfo are keyed by the column every other table carries.
        if (k == t->keyColumn)
            continue;
        // The size before push_back is the index the new column gets, so the two lines must stay
        // in this order.
        t->byLower[lowerAscii(k)] = int(t->columns.size());
        t->columns.push_back(parseColumn(k, v, m_labels));
    }
    // Gives -1 for a column the table lacks; code that uses these positions has to test for that
    // before reading a cell.
    auto pos = [&](const char *n) {
        const auto it = t->byLower.find(lowerAscii(n));
        return it == t->byLower.end() ? -1 : it->second;
    };
    t->isActiveCol = pos("IsActive");
    t->clientCol = pos("AD_Client_ID");
    t->orgCol = pos("AD_Org_ID");
    t->processedCol = pos("Processed");
    t->createdCol = pos("Created");
    t->createdByCol = pos("CreatedBy");
    t->updatedCol = pos("Updated");
    t->updatedByCol = pos("UpdatedBy");

    if (def.contains("identifier")) {
        for (const auto &n : def["identifier"]) {
            // The key column was skipped above, so naming it as an identifier throws as well.
            const int p = pos(n.get<std::string>().c_str());
            if (p < 0)
                throw std::runtime_error("identifier column " + n.get<std::string>() + " missing in " + name);
            t->identifier.push_back(p);
        }
    } else {
        // Without an explicit identifier only the first of these that exists is used, so Name
        // hides Value and DocumentNo.
        for (const char *n : {"Name", "Value", "DocumentNo"}) {
            if (pos(n) >= 0) {
                t->identifier.push_back(pos(n));
                break;
            }
        }
    }
    // A second definition under the same name, whatever its case, replaces the first and destroys
    // it, along with the pointers handed out by table.
    m_tables[t->lower] = std::move(t);
}

void Schema::load(const Json &dictionary)
{
    if (dictionary.contains("labels"))
        for (const auto &[k, v] : dictionary["labels"].items())
            m_labels[k] = v.get<std::string>();
    if (dictionary.contains("lists")) {
        for (const auto &[list, values] : dictionary["lists"].items()) {
            auto &out = m_lists[list];
            for (const auto &[code, name] : values.items())
                out.push_back({code, name.get<std::string>()});
        }
    }
    if (dictionary.contains("tables"))
        for (const auto &[name, def] : dictionary["tables"].items())
            addTable(name, def);
    // Waits until the tables are in, so the error can name the table and the column that use the
    // missing list.
    for (const auto &[lower, t] : m_tables) {
        for (const auto &c : t->columns) {
            if (c.type == ColumnType::List && !m_lists.count(c.list))
                throw std::runtime_error("list " + c.list + " of " + t->name + "." + c.name + " is not defined");
        }
    }
}

const TableDef *Schema::table(std::string_view name) const
{
    const auto it = m_tables.find(lowerAscii(name));
    return it == m_tables.end() ? nullptr : it->second.get();
}

const std::vector<ListValue> *Schema::list(std::string_view name) const
{
    // List names are matched exactly, unlike table names.
    const auto it = m_lists.find(std::string(name));
    return it == m_lists.end() ? nullptr : &it->second;
}

// Gives null both for an unknown list and for an unknown code. The pointer leads into the schema's
// own storage.
const std::string *Schema::listName(std::string_view list, std::string_view code) const
{
    const auto *values = this->list(list);
    if (!values)
        return nullptr;
    for (const auto &v : *values)
        if (v.code == code)
            return &v.name;
    return nullptr;
}

std::vector<const TableDef *> Schema::tables() const
{
    // The schema keeps ownership; the result holds plain pointers.
    std::vector<const TableDef *> out;
    for (const auto &[k, t] : m_tables)
        out.push_back(t.get());
    return out;
}

} // namespace velksim
