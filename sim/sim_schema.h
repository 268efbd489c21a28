#pragma once
// The data dictionary of the simulated server: tables, their columns and the reference lists.
#include "sim_types.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velksim {

enum class ColumnType {
    Integer,   // a plain whole number (unquoted in filters)
    Number,    // amounts and quantities; a stored 95.0 stays a float, 10 an integer
    String,
    YesNo,
    Date,      // stored as "yyyy-MM-dd"
    DateTime,  // stored as milliseconds since the epoch; written in the server's zone
    Reference, // an id of `refTable`
    List,      // a code of the reference list `list`
    Image,     // an id of AD_Image; written with the image's bytes
};

struct ColumnDef {
    std::string name;
    std::string lower;
    ColumnType type = ColumnType::String;
    std::string refTable;   // Reference
    std::string list;       // List
    std::string label;      // "propertyLabel"
    Json defaultValue;      // applied on create when the body leaves the column out
    bool secure = false;    // never written out and never usable in a filter
    bool mandatory = false; // a create without it fails to save
    bool isId() const { return type == ColumnType::Reference || type == ColumnType::Image || type == ColumnType::Integer; }
    bool isText() const { return type == ColumnType::String || type == ColumnType::List; }
};

// Column positions that are not columns of the definition.
inline constexpr int kKeyColumn = -1; // the record's own id ("id" or the key column's name)
inline constexpr int kUidColumn = -2; // the record's UUID ("uid")
inline constexpr int kNoColumn = -3;

struct TableDef {
    std::string name;
    std::string lower;
    std::string keyColumn;
    std::vector<ColumnDef> columns;
    std::vector<int> identifier;          // columns joined into a reference's "identifier"
    std::string identifierSeparator = "_";
    bool hasUuid = true;
    bool view = false;                    // rows are derived from other tables; no writes
    int isActiveCol = -1;
    int clientCol = -1;
    int orgCol = -1;
    int processedCol = -1;
    int createdCol = -1, createdByCol = -1, updatedCol = -1, updatedByCol = -1;

    // Case-insensitive lookup (as the server reads query options): a column position,
    // kKeyColumn for "id" or the key column, kUidColumn for "uid" or the UU column
    // ("C_Order_UU"), else kNoColumn.
    int find(std::string_view name) const;
    // Exact name, or the name with its first letter in lower case (as the server reads bodies).
    int findForWrite(std::string_view key) const;
    // Whether a body's key names the table's UU column ("C_Order_UU"), the record's "uid": the
    // exact name or the name with its first letter in lower case.
    bool isUuColumnForWrite(std::string_view key) const;
    const ColumnDef &column(int i) const { return columns[size_t(i)]; }

    std::unordered_map<std::string, int> byLower;
};

struct ListValue {
    std::string code;
    std::string name;
};

class Schema {
public:
    // Reads the dictionary (see sim/seed/schema.json); throws std::runtime_error on a bad entry.
    void load(const Json &dictionary);

    const TableDef *table(std::string_view name) const; // case-insensitive
    const std::vector<ListValue> *list(std::string_view name) const;
    const std::string *listName(std::string_view list, std::string_view code) const;
    std::vector<const TableDef *> tables() const;

private:
    void addTable(const std::string &name, const Json &def);
    std::map<std::string, std::unique_ptr<TableDef>> m_tables; // by lower-case name
    std::map<std::string, std::vector<ListValue>> m_lists;
    std::map<std::string, std::string> m_labels;
};

std::string lowerAscii(std::string_view s);

} // namespace velksim
