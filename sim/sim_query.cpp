/*
 * Reads table rows for a request and writes them as JSON. parseQueryOptions turns the option texts
 * into column positions, a filter, sort keys and nested options, calling itself for the text in an
 * expansion's parentheses. runQuery takes that plan, scans the table, keeps the ordered matches in
 * the table's cache and cuts one page out of them. recordJson then writes a row, with columnJson
 * for plain cells and itself for expanded records, and envelopeJson wraps the page with its
 * counts. Rows travel as pointers into the table's own storage, so a result must be used before
 * the table changes.
 */
#include "sim_query.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <numeric>
#include <unordered_map>

namespace velksim {

namespace {

std::string trim(std::string_view s)
{
    // Only spaces and tabs are cut. For a blank text the first loop runs b up to e, and the result
    // is empty.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

// The whole trimmed text has to be a number that fits an int: " 25 " gives 25, while "25x", an
// empty text and an overflowing number give none, which the callers treat as an option that was
// not sent.
std::optional<int> parseInt(const std::string &s)
{
    bool ok = false;
    const int n = QString::fromStdString(trim(s)).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// "Name(inner)" into the name and the inner text.
std::pair<std::string, std::string> splitExpandItem(const std::string &item)
{
    const size_t open = item.find('(');
    // A bare name gets an empty inner text, so "Name" and "Name()" expand alike.
    if (open == std::string::npos)
        return {trim(item), {}};
    // The first "(" is paired with the last character, so parentheses of deeper expansions stay in
    // the inner text for the next level to split.
    if (item.back() != ')')
        throw ApiError::badRequest("Invalid expand: " + item);
    // The 2 takes off both parentheses: for "A(bc)", open is 1 and the size 5, so two characters
    // from position 2 are kept.
    return {trim(item.substr(0, open)), item.substr(open + 1, item.size() - open - 2)};
}

OptionList innerOptions(const std::string &inner)
{
    OptionList out;
    for (const std::string &part : splitTopLevel(inner, ';')) {
        if (part.empty())
            continue;
        // The first "=" ends the name, so a value may hold further ones.
        const size_t eq = part.find('=');
        if (eq == std::string::npos)
            throw ApiError::badRequest("Invalid expand option: " + part);
        out.emplace_back(trim(part.substr(0, eq)), part.substr(eq + 1));
    }
    return out;
}

// One bad item drops the whole order instead of raising an error: the empty list means storage
// order to the callers. Even "Name," counts as bad, because its second piece is empty.
std::vector<OrderKey> parseOrderBy(const TableDef &table, const std::string &text)
{
    std::vector<OrderKey> keys;
    for (const std::string &item : splitTopLevel(text, ',')) {
        const QStringList words = QString::fromStdString(item).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.size() > 2)
            return {};
        OrderKey k;
        k.column = table.find(words[0].toStdString());
        // Secure columns are refused as sort keys, since the order would tell something about
        // values that recordJson leaves out. The key and the uid have no entry in the column list,
        // hence the test for a position of at least 0 before it is read.
        if (k.column == kNoColumn || (k.column >= 0 && table.column(k.column).secure))
            return {};
        if (words.size() == 2) {
            const QString dir = words[1].toLower();
            if (dir == QLatin1String("desc"))
                k.descending = true;
            else if (dir != QLatin1String("asc"))
                return {};
        }
        keys.push_back(k);
    }
    return keys;
}

// One row's value under one sort key.
struct SortValue {
    // Starts as null; sortValue clears it once the row proves to have a value.
    bool null = true;
    double number = 0;
    std::string folded;
    // Points at the text inside the row, in its original case, to break ties between equal folded
    // texts. It stays null for numbers.
    const std::string *text = nullptr;
};

enum class SortKind { Number, Text };

// The kind follows the stored cell and not what is shown: a list sorts by its code and a reference
// by its id, not by their names.
SortKind sortKind(const TableDef &def, int column)
{
    if (column == kKeyColumn)
        return SortKind::Number;
    if (column == kUidColumn)
        return SortKind::Text;
    switch (def.column(column).type) {
    case ColumnType::String:
    case ColumnType::List:
    case ColumnType::Date:
        return SortKind::Text;
    default:
        return SortKind::Number;
    }
}

// Plain ASCII is lowered byte by byte, which spares the conversion to QString and back. One byte
// of 0x80 or more sends the whole text through QString, because letters outside ASCII take several
// bytes in UTF-8.
std::string fold(const std::string &s)
{
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii)
        return QString::fromUtf8(s.data(), qsizetype(s.size())).toLower().toStdString();
    std::string out = s;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Called once for each row and key before the sort, so that comparisons need no folding or JSON
// access.
SortValue sortValue(const Row &row, int column, SortKind kind)
{
    SortValue v;
    if (column == kKeyColumn) {
        v.null = false;
        v.number = double(row.id);
        return v;
    }
    if (column == kUidColumn) {
        // An empty uid sorts as a missing value.
        v.null = row.uid.empty();
        v.text = &row.uid;
        v.folded = fold(row.uid);
        return v;
    }
    const Json &c = row.cells[size_t(column)];
    if (c.is_null())
        return v;
    v.null = false;
    if (kind == SortKind::Text) {
        // get_ptr gives null when the cell holds something other than a string; such a cell then
        // sorts as an empty text, not as a missing value.
        v.text = c.get_ptr<const std::string *>();
        if (v.text)
            v.folded = fold(*v.text);
    } else if (c.is_boolean()) {
        // Puts false before true when ascending.
        v.number = c.get<bool>() ? 1 : 0;
    } else if (c.is_number()) {
        v.number = c.get<double>();
    }
    return v;
}

// Sorts rows as the database does: text without regard to case first, empty values last
// when ascending and first when descending, the id last.
void sortRows(const TableDef &def, const std::vector<OrderKey> &keys, std::vector<const Row *> &rows)
{
    const size_t n = rows.size();
    std::vector<std::vector<SortValue>> values(keys.size());
    std::vector<SortKind> kinds;
    for (size_t k = 0; k < keys.size(); ++k) {
        kinds.push_back(sortKind(def, keys[k].column));
        values[k].reserve(n);
        for (const Row *r : rows)
            values[k].push_back(sortValue(*r, keys[k].column, kinds[k]));
    }
    // Positions are sorted instead of the rows, because values[k] runs parallel to the unsorted
    // rows and must keep matching them by index.
    std::vector<size_t> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const SortValue &x = values[k][a];
            const SortValue &y = values[k][b];
            const bool desc = keys[k].descending;
            if (x.null != y.null)
                return desc ? x.null : y.null;
            // Both are empty here, so the next key decides.
            if (x.null)
                continue;
            int c = 0;
            if (kinds[k] == SortKind::Number) {
                c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            } else {
                c = x.folded.compare(y.folded);
                // Texts that differ only in case still need a fixed order: "abc" and "ABC" fold to
                // the same text, and the byte comparison then puts "ABC" first when ascending.
                if (c == 0 && x.text && y.text)
                    c = x.text->compare(*y.text);
            }
            if (c != 0)
                return desc ? c > 0 : c < 0;
        }
        // std::sort is not stable, so the id settles full ties and keeps pages from overlapping.
        // It ascends even when the keys descend.
        return rows[a]->id < rows[b]->id;
    });
    std::vector<const Row *> sorted;
    sorted.reserve(n);
    for (size_t i : idx)
        sorted.push_back(rows[i]);
    rows.swap(sorted);
}

// The test shared by list reads and child expansions: scope first, then the active state, then the
// filter. A filter that mentions IsActive takes over that condition entirely, which is how
// inactive rows can be read. Without such a filter, a row whose IsActive is null is left out,
// while a table lacking the column skips the check.
bool passes(const TableDef &def, const Row &row, const QueryOptions &options, const Scope &scope)
{
    if (!scope.visible(def, row))
        return false;
    const bool implicitActive = !(options.filter && options.filter->mentionsIsActive());
    if (implicitActive && def.isActiveCol >= 0) {
        const Json &a = row.cells[size_t(def.isActiveCol)];
        if (!(a.is_boolean() && a.get<bool>()))
            return false;
    }
    return !options.filter || options.filter->matches(row);
}

} // namespace

// A comma inside "f(b,c)" or 'd,e' does not split, so "a,f(b,c),'d,e'" gives three pieces. A
// doubled quote inside a literal flips the state twice and leaves it as it was.
std::vector<std::string> splitTopLevel(std::string_view text, char sep)
{
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            --depth;
        } else if (!quoted && depth == 0 && c == sep) {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim(text.substr(start)));
    // A blank text gives no pieces at all, but empty pieces between or after separators are kept:
    // "a," gives "a" and "". Callers decide whether to skip or refuse those.
    if (out.size() == 1 && out[0].empty())
        out.clear();
    return out;
}

// The texts are gathered first and read afterwards, so the order of the options does not matter
// and the last of a repeated name wins. Unknown names are passed over at the top level but refused
// inside an expansion.
QueryOptions parseQueryOptions(const Database &db, const TableDef &table, const OptionList &options, bool nested,
                               bool reference)
{
    std::optional<std::string> filter, select, expand, orderby, top, skip;
    for (const auto &[name, value] : options) {
        // Option names are matched as written, as the server's resource parameters are.
        const std::string &n = name;
        if (n == "$filter")
            filter = value;
        else if (n == "$select")
            select = value;
        else if (n == "$expand")
            expand = value;
        else if (n == "$orderby")
            orderby = value;
        else if (n == "$top")
            top = value;
        else if (n == "$skip")
            skip = value;
        else if (nested)
            throw ApiError::badRequest("Invalid expand option: " + name);
    }
    // A reference leads to a single record, so filtering, ordering and paging have no meaning
    // there; refusing $expand also ends the nesting at a reference.
    if (reference && (filter || expand || orderby || top || skip))
        throw ApiError::badRequest("Only $select is allowed when expanding the reference " + table.name);

    QueryOptions q;
    // Children come without a limit unless $top is given, while a top-level page holds 100.
    q.top = nested ? INT_MAX : 100;
    // A blank filter counts as none. The text is kept because runQuery uses it in its cache key,
    // so it must always belong to the parsed filter.
    if (filter && !trim(*filter).empty()) {
        q.filter = Filter::parse(table, *filter);
        q.filterText = *filter;
    }
    if (select) {
        // Set even if the list turns out empty; recordJson then writes no columns beyond the
        // expanded ones, next to the id, uid and model name.
        q.hasSelect = true;
        for (const std::string &name : splitTopLevel(*select, ',')) {
            if (name.empty())
                continue;
            const int c = table.find(name);
            if (c == kNoColumn)
                throw ApiError::badRequest("Invalid column for select: " + name);
            // The key and the uid are accepted here too, though their positions match no column in
            // recordJson, which writes both regardless of the selection.
            q.select.push_back(c);
        }
    }
    if (orderby)
        q.orderBy = parseOrderBy(table, *orderby);
    if (top) {
        // Missing, 0, unreadable or above 100 gives the whole page of 100, silently.
        const auto n = parseInt(*top);
        q.hasTop = true;
        if (n && *n > 0 && (nested || *n <= 100))
            q.top = *n;
    }
    if (skip) {
        const auto n = parseInt(*skip);
        // Zero, negative and unreadable values leave the skip at 0, so runQuery can convert it to
        // an unsigned index.
        if (n && *n > 0)
            q.skip = *n;
    }
    if (expand) {
        for (const std::string &item : splitTopLevel(*expand, ',')) {
            if (item.empty())
                continue;
            auto [name, inner] = splitExpandItem(item);
            Expansion e;
            e.name = name;
            // A column of this table is tried first, and only a name that is no reference or image
            // column is looked up as a child table.
            const int c = table.find(name);
            if (c >= 0 && (table.column(c).type == ColumnType::Reference || table.column(c).type == ColumnType::Image)) {
                const TableDef *target = db.schema().table(table.column(c).refTable);
                if (!target)
                    throw ApiError::badRequest("Invalid expand: " + name);
                e.reference = true;
                e.column = c;
                e.options = std::make_shared<QueryOptions>(parseQueryOptions(db, *target, innerOptions(inner), true, true));
            } else {
                const TableDef *child = db.schema().table(name);
                // A child table is linked by a column named like this table's key: expanding
                // C_OrderLine on C_Order needs a C_Order_ID column in C_OrderLine.
                const int link = child ? child->find(table.keyColumn) : kNoColumn;
                if (!child || link < 0)
                    throw ApiError::badRequest("Invalid expand: " + name);
                e.child = child;
                e.linkColumn = link;
                e.options = std::make_shared<QueryOptions>(parseQueryOptions(db, *child, innerOptions(inner), true, false));
            }
            q.expand.push_back(std::move(e));
        }
    }
    return q;
}

// A session without a client sees everything, and so do rows that cannot be tied to a client:
// those of a table without the client column or with no integer in it. Client 0 is the system
// client.
bool Scope::visible(const TableDef &def, const Row &row) const
{
    if (!clientId || def.clientCol < 0)
        return true;
    const Json &c = row.cells[size_t(def.clientCol)];
    if (!c.is_number_integer())
        return true;
    const qint64 id = c.get<qint64>();
    return id == 0 || id == *clientId;
}

// Sorts the whole table without regard to a filter, so that queries with different filters share
// one sort. The key lists positions and directions: column 3 ascending, then 5 descending, gives
// "3a,5d,".
const std::vector<quint32> &orderedPositions(const Table &table, const std::vector<OrderKey> &keys)
{
    std::string signature;
    for (const OrderKey &k : keys)
        signature += std::to_string(k.column) + (k.descending ? "d," : "a,");
    if (const auto *cached = table.cachedPositions(signature))
        return *cached;
    std::vector<const Row *> rows;
    rows.reserve(table.rows().size());
    // sortRows works on pointers; this map leads each one back to its place in storage.
    std::unordered_map<const Row *, quint32> position;
    for (const auto &r : table.rows()) {
        position.emplace(r.get(), quint32(rows.size()));
        rows.push_back(r.get());
    }
    sortRows(table.def(), keys, rows);
    std::vector<quint32> positions;
    positions.reserve(rows.size());
    for (const Row *r : rows)
        positions.push_back(position[r]);
    table.storePositions(signature, std::move(positions));
    // The vector was moved into the table, so the reference has to come from its cache, and it
    // lasts only as long as that entry.
    return *table.cachedPositions(signature);
}

QueryResult runQuery(Database &db, Table &table, const QueryOptions &options, const Scope &scope)
{
    // Has to come before the cache lookup and the scan, so that both work on the refreshed table.
    db.refresh(table);
    const TableDef &def = table.def();
    // Paging through a large table asks the same query again and again: the matching rows are
    // kept, in order, until the table changes.
    std::string signature = "q|" + std::to_string(scope.clientId.value_or(-1)) + "|";
    for (const OrderKey &k : options.orderBy)
        signature += std::to_string(k.column) + (k.descending ? "d," : "a,");
    // Client, order and filter decide the matches, so they form the key, as in "q|11|3d,|Name eq
    // 'x'". $top, $skip, $select and $expand are left out because they do not change the list; a
    // new option that does must be added here. The filter goes last, being free text that may
    // itself contain "|".
    signature += "|" + options.filterText;
    const std::vector<const Row *> *matches = table.cachedOrder(signature);
    if (!matches) {
        // The condition is worked out in storage order, which reads memory in sequence.
        const auto &all = table.rows();
        std::vector<char> hit(all.size());
        for (size_t i = 0; i < all.size(); ++i)
            hit[i] = passes(def, *all[i], options, scope);
        std::vector<const Row *> rows;
        if (options.orderBy.empty()) {
            for (size_t i = 0; i < all.size(); ++i)
                if (hit[i])
                    rows.push_back(all[i].get());
        } else {
            // The positions cover the whole table in sorted order, and hit, indexed by storage
            // position, picks the matches without another sort.
            for (quint32 p : orderedPositions(table, options.orderBy))
                if (hit[p])
                    rows.push_back(all[p].get());
        }
        table.storeOrder(signature, std::move(rows));
        matches = table.cachedOrder(signature);
    }
    QueryResult result;
    result.rowCount = qint64(matches->size());
    // A skip past the end gives an empty page, while rowCount still tells the full number of
    // matches.
    for (size_t i = size_t(options.skip); i < matches->size() && int(result.rows.size()) < options.top; ++i)
        result.rows.push_back((*matches)[i]);
    return result;
}

// The cell must already have the stored type of its column, since get throws on another one.
// Dates, texts, numbers and flags go out unchanged through the default case.
Json columnJson(const Database &db, const ColumnDef &column, const Json &cell)
{
    if (cell.is_null())
        return cell;
    switch (column.type) {
    case ColumnType::Reference: {
        Json ref = Json::object();
        ref["propertyLabel"] = column.label;
        ref["id"] = cell;
        const Table *target = db.table(column.refTable);
        // A target that is not found only costs the identifier; the id and the model name are
        // still written.
        const Row *row = target ? target->find(cell.get<qint64>()) : nullptr;
        if (row) {
            const std::string ident = db.identifier(*target, *row);
            if (!ident.empty())
                ref["identifier"] = ident;
        }
        ref["model-name"] = lowerAscii(column.refTable);
        return ref;
    }
    case ColumnType::Image: {
        Json img = Json::object();
        img["propertyLabel"] = column.label;
        img["id"] = cell;
        const Table *images = db.table("AD_Image");
        const Row *row = images ? images->find(cell.get<qint64>()) : nullptr;
        if (row) {
            const int data = images->def().find("BinaryData");
            // The data member appears only for a non-empty text.
            if (data >= 0 && row->cell(data).is_string() && !row->cell(data).get<std::string>().empty())
                img["data"] = row->cell(data);
        }
        img["model-name"] = "ad_image";
        return img;
    }
    case ColumnType::List: {
        Json item = Json::object();
        item["propertyLabel"] = column.label;
        item["id"] = cell;
        // The stored code serves as id and the list gives its display name. A code the list lacks
        // goes out without an identifier.
        const std::string *name = db.schema().listName(column.list, cell.get<std::string>());
        if (name && !name->empty())
            item["identifier"] = *name;
        item["model-name"] = "ad_ref_list";
        return item;
    }
    case ColumnType::DateTime:
        return Database::formatDateTime(cell.get<qint64>());
    default:
        return cell;
    }
}

// Without options every non-null column that is neither secure nor omitted is written, and no
// expansions. With options the nested ones are handed down, so each level applies its own
// selection.
Json recordJson(Database &db, const Table &table, const Row &row, const QueryOptions *options, const Scope &scope,
                int omitColumn)
{
    const TableDef &def = table.def();
    Json out = Json::object();
    out["id"] = row.id;
    if (!row.uid.empty())
        out["uid"] = row.uid;
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const int c = int(i);
        const ColumnDef &col = def.columns[i];
        // Comes before the selection is looked at, so naming a secure column in $select does not
        // bring it out.
        if (c == omitColumn || col.secure)
            continue;
        const Json &cell = row.cells[i];
        if (cell.is_null())
            continue;
        const Expansion *expansion = nullptr;
        if (options)
            for (const Expansion &e : options->expand)
                if (e.reference && e.column == c)
                    expansion = &e;
        const bool selected = !options || !options->hasSelect
            || std::find(options->select.begin(), options->select.end(), c) != options->select.end();
        // An expanded reference is written even if $select does not name it.
        if (!selected && !expansion)
            continue;
        if (expansion) {
            Table *target = db.table(col.refTable);
            const Row *ref = target ? target->find(cell.get<qint64>()) : nullptr;
            // When the referenced row is not found, control falls through to the plain reference
            // form below.
            if (ref) {
                out[col.name] = recordJson(db, *target, *ref, expansion->options.get(), scope);
                continue;
            }
        }
        out[col.name] = columnJson(db, col, cell);
    }
    out["model-name"] = def.lower;
    if (!options)
        return out;
    for (const Expansion &e : options->expand) {
        if (e.reference)
            continue;
        Table *child = db.table(e.child->name);
        if (!child)
            continue;
        db.refresh(*child);
        const QueryOptions &co = *e.options;
        std::vector<const Row *> rows;
        // Children go through the same test as a list read, so the scope and the implicit active
        // condition hold for them too.
        for (const Row *r : child->withValue(e.linkColumn, row.id))
            if (passes(child->def(), *r, co, scope))
                rows.push_back(r);
        if (!co.orderBy.empty())
            sortRows(child->def(), co.orderBy, rows);
        Json items = Json::array();
        int skipped = 0;
        for (const Row *r : rows) {
            // With a skip of 2, the first two rows see 0 and 1 and are passed over; the third sees
            // 2 and is written.
            if (skipped++ < co.skip)
                continue;
            if (int(items.size()) >= co.top)
                break;
            // The link column is omitted because its value is the id of the record around it.
            items.push_back(recordJson(db, *child, *r, &co, scope, e.linkColumn));
        }
        // No children: the key is left out.
        if (!items.empty())
            out[e.name] = std::move(items);
    }
    return out;
}

Json envelopeJson(const QueryOptions &options, const QueryResult &result, Json records)
{
    const qint64 size = options.top;
    Json out = Json::object();
    // Rounds up: 250 rows at 100 a page give (250 + 99) / 100 = 3. An empty result still counts as
    // one page. The size is at least 1, since parseQueryOptions only takes a positive $top.
    const qint64 pages = result.rowCount <= size ? 1 : (result.rowCount + size - 1) / size;
    out["page-count"] = pages;
    out["records-size"] = size;
    out["skip-records"] = options.skip;
    out["row-count"] = result.rowCount;
    // Read before the move below, which gives up the array's contents.
    const size_t count = records.size();
    out["records"] = std::move(records);
    out["array-count"] = count;
    return out;
}

} // namespace velksim
