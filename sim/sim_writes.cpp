/*
 * Turns a JSON request body into stored rows and gives back the saved record as JSON. A write
 * first splits the body into column values, uid, child lists and document action, so a bad key or
 * value is refused before the row itself changes. The row is then saved between the optional hooks
 * of the WriteContext, its child lists go through the same create and update functions, and the
 * document action runs last. Refusals are thrown as ApiError at any stage, even after rows have
 * been written, so the caller's transaction has to undo a write that fails halfway.
 */
#include "sim_writes.h"

#include <cmath>

namespace velksim {

namespace {

// readBody passes over these keys without an error, so an "id" in a body never becomes a column
// value and never moves a row to another id.
bool ignoredKey(const std::string &k)
{
    return k == "id" || k == "uid" || k == "model-name" || k == "doc-action";
}

ApiError unknownColumn(const std::string &key)
{
    return ApiError::badRequest("Column " + key + " does not exist");
}

// Gives 12 for both 12 and 12.0, and none for 12.5 or the text "12". Callers treat none as an
// invalid value.
std::optional<qint64> wholeNumber(const Json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Infinity equals its own truncation, so without the finite test it would reach the
        // integer cast.
        if (std::isfinite(d) && d == std::trunc(d))
            return qint64(d);
    }
    return std::nullopt;
}

// Scans the rows in table order and builds the identifier of each visible one, so the first match
// wins when two rows share an identifier. The table keeps ownership of the row; null means no
// visible row matches.
const Row *findByIdentifier(const Database &db, const Table &table, const std::string &identifier, const Scope &scope)
{
    for (const auto &r : table.rows())
        if (scope.visible(table.def(), *r) && db.identifier(table, *r) == identifier)
            return r.get();
    return nullptr;
}

// A reference value in one of the forms the server reads; none for 0 when the target has no row 0.
std::optional<qint64> referenceValue(WriteContext &ctx, const ColumnDef &col, const Json &v)
{
    // Without a target table only a number or an object with "id" can be read, and that id is
    // taken without an existence check.
    Table *target = ctx.db.table(col.refTable);
    std::optional<qint64> id;
    if (v.is_null())
        throw ApiError::saveError("A null value is not valid for " + col.name);
    if (v.is_number()) {
        id = wholeNumber(v);
    } else if (v.is_object()) {
        // The forms have an order: "id" decides alone, then "identifier", then "uid". An object
        // with an unusable "id" is refused even if its "uid" would have matched.
        if (v.contains("id")) {
            id = wholeNumber(v["id"]);
        } else if (v.contains("identifier") && v["identifier"].is_string() && target) {
            const Row *r = findByIdentifier(ctx.db, *target, v["identifier"].get<std::string>(), ctx.scope());
            if (!r)
                throw ApiError::saveError("No " + col.refTable + " found with identifier " + v["identifier"].get<std::string>());
            id = r->id;
        } else if (v.contains("uid") && v["uid"].is_string() && target) {
            const Row *r = target->findByUid(v["uid"].get<std::string>());
            if (!r)
                throw ApiError::saveError("No " + col.refTable + " found with uid " + v["uid"].get<std::string>());
            id = r->id;
        }
    }
    // Bare texts, booleans, fractions such as 1.5 and objects with no readable key end up here.
    if (!id)
        throw ApiError::saveError("Invalid value for " + col.name + ": " + v.dump());
    if (target) {
        ctx.db.refresh(*target);
        // Zero counts as "no reference" only when the target has no row 0; where row 0 exists, 0
        // is stored as a real id. Other ids must exist in the target.
        if (*id == 0 && !target->find(0))
            return std::nullopt;
        if (!target->find(*id))
            throw ApiError::saveError("Invalid " + col.name + ": no " + col.refTable + " " + std::to_string(*id));
    }
    return id;
}

// Starting values of a new row. The clock is read once, so Created and Updated are equal on a
// fresh record.
Json sessionDefaults(const WriteContext &ctx)
{
    const qint64 now = ctx.db.nowMs();
    return Json{{"AD_Client_ID", ctx.session.clientId}, {"AD_Org_ID", ctx.session.orgId},
                {"Created", now}, {"CreatedBy", ctx.session.userId},
                {"Updated", now}, {"UpdatedBy", ctx.session.userId}};
}

// Keeps only the defaults that the table has.
Json withinTable(const TableDef &def, const Json &values)
{
    Json out = Json::object();
    for (const auto &[k, v] : values.items())
        if (def.find(k) >= 0)
            out[k] = v;
    return out;
}

// {"file_name","data"} saves the bytes in AD_Image: the given "id" is updated, else a new image.
std::optional<qint64> imageValue(WriteContext &ctx, const ColumnDef &col, const Json &v)
{
    // A null empties an image column, whereas referenceValue refuses a null.
    if (v.is_null())
        return std::nullopt;
    Table *images = ctx.db.table("AD_Image");
    if (v.is_object() && v.contains("data")) {
        if (!images)
            throw ApiError::saveError("Images cannot be saved");
        Json values = Json::object();
        if (v.contains("file_name") && v["file_name"].is_string())
            values["Name"] = v["file_name"];
        if (!v["data"].is_string())
            throw ApiError::saveError("Invalid image data for " + col.name);
        values["BinaryData"] = v["data"];
        // The mere presence of "id" asks for an update, so a null or unknown id is refused and
        // does not create a new image.
        if (v.contains("id")) {
            const auto id = wholeNumber(v["id"]);
            Row *r = id ? images->find(*id) : nullptr;
            if (!r)
                throw ApiError::saveError("Invalid image id for " + col.name);
            std::vector<std::pair<int, Json>> changes;
            for (const auto &[k, val] : values.items())
                changes.emplace_back(images->def().find(k), val);
            // The image row changes in place, so other records that refer to the same id get the
            // new bytes too.
            images->setCells(*r, changes);
            return r->id;
        }
        // A new image starts from the session defaults that AD_Image has; the name and bytes are
        // then laid over them.
        Json all = withinTable(images->def(), sessionDefaults(ctx));
        for (const auto &[k, val] : values.items())
            all[k] = val;
        return images->insertRow(images->makeRow(all)).id;
    }
    // Without "data" the value is an ordinary reference, so {"id":5} links an image that is
    // already stored.
    return referenceValue(ctx, col, v);
}

} // namespace

// Works in two steps because references and images have their own rules for null and must be
// handled before the general null rule below. Values that do not fit the column type throw, so
// what comes back can go into the cell as it is.
Json storedFromBody(WriteContext &ctx, const ColumnDef &col, const Json &v)
{
    switch (col.type) {
    case ColumnType::Reference: {
        const auto id = referenceValue(ctx, col, v);
        return id ? Json(*id) : Json();
    }
    case ColumnType::Image: {
        const auto id = imageValue(ctx, col, v);
        return id ? Json(*id) : Json();
    }
    default:
        break;
    }
    // For the remaining types null means an empty cell. Whether the column may stay empty is
    // decided later by requireMandatory, after the hooks had a chance to fill it.
    if (v.is_null())
        return v;
    switch (col.type) {
    case ColumnType::Integer:
        if (const auto n = wholeNumber(v))
            return *n;
        throw ApiError::badRequest("Invalid value for " + col.name + ": " + v.dump());
    case ColumnType::Number:
        if (v.is_number())
            return v;
        if (v.is_string()) {
            bool ok = false;
            const double d = QString::fromStdString(v.get<std::string>()).toDouble(&ok);
            if (ok)
                return d;
        }
        throw ApiError::badRequest("Invalid value for " + col.name + ": " + v.dump());
    case ColumnType::YesNo:
        if (v.is_boolean())
            return v;
        // Only these exact spellings count: "y" or the number 1 is refused.
        if (v == "Y" || v == "true")
            return true;
        if (v == "N" || v == "false")
            return false;
        throw ApiError::badRequest("Invalid value for " + col.name + ": " + v.dump());
    case ColumnType::String:
        if (v.is_string())
            return v;
        // A number or boolean sent for a text column is stored as its JSON text: 12 becomes "12"
        // and true becomes "true".
        if (v.is_number() || v.is_boolean())
            return v.dump();
        throw ApiError::badRequest("Invalid value for " + col.name + ": " + v.dump());
    case ColumnType::List: {
        // Takes both "CO" and {"id":"CO"}; only the code is stored, and it must be one that the
        // column's list knows.
        const Json code = v.is_object() && v.contains("id") ? v["id"] : v;
        if (!code.is_string() || !ctx.db.schema().listName(col.list, code.get<std::string>()))
            throw ApiError::saveError("Invalid value for " + col.name + ": " + v.dump());
        return code;
    }
    case ColumnType::Date:
        // A text that does not parse and a value that is no text both fall through to the same
        // refusal, so a plain number is not accepted as a date.
        if (v.is_string())
            if (const auto d = Database::parseDate(v.get<std::string>()))
                return *d;
        throw ApiError::badRequest("Invalid date for " + col.name + ": " + v.dump());
    case ColumnType::DateTime:
        if (v.is_string())
            if (const auto ms = Database::parseDateTime(v.get<std::string>()))
                return *ms;
        throw ApiError::badRequest("Invalid date for " + col.name + ": " + v.dump());
    default:
        return v;
    }
}

namespace {

// Points into the request body and at the table without owning either, so the body must outlive
// the list.
struct ChildList {
    std::string key;
    Table *table;
    const Json *elements;
};

// An array-valued key names a child table that holds the parent's key column.
ChildList childList(WriteContext &ctx, const TableDef &parent, const std::string &key, const Json &value)
{
    Table *child = ctx.db.table(key);
    // A key that names no table, a view, or a table without the parent's key column is reported
    // like any unknown column. Later code can therefore rely on the link column being there.
    if (!child || child->def().find(parent.keyColumn) < 0 || child->def().view)
        throw unknownColumn(key);
    return {key, child, &value};
}

// Saves the elements in body order: one with an "id" updates that child, one without creates a new
// child. Arrays inside an element are saved the same way one level down, and the first refusal
// ends the whole write.
Json saveChildren(WriteContext &ctx, const TableDef &parent, Row &parentRow, const ChildList &list)
{
    Json saved = Json::array();
    const std::string &link = parent.keyColumn;
    for (const Json &element : *list.elements) {
        if (!element.is_object())
            throw ApiError::badRequest("Invalid element of " + list.key);
        // A copy, because the link to the parent is written into it below while the request body
        // stays unchanged.
        Json body = element;
        if (element.contains("id")) {
            const auto id = wholeNumber(element["id"]);
            Row *existing = id ? list.table->find(*id) : nullptr;
            const int linkCol = list.table->def().find(link);
            // The link must point at this parent; otherwise a body could change a row of another
            // record just by naming its id.
            if (!existing || existing->cell(linkCol) != Json(parentRow.id))
                throw ApiError::saveError("No " + list.table->name() + " " + element["id"].dump() + " of this record");
            saved.push_back(updateRecord(ctx, *list.table, *existing, body));
            continue;
        }
        // Replaces a link the element may have sent, so a new child lands under this parent. The
        // parent must already be in its table, because a reference value is checked against
        // existing rows.
        body[link] = parentRow.id;
        saved.push_back(createRecord(ctx, *list.table, body));
    }
    return saved;
}

} // namespace

// The next number of the document type's sequence (prefix and suffix included), moving it on.
std::optional<std::string> nextDocumentNo(WriteContext &ctx, qint64 docTypeId)
{
    Table *types = ctx.db.table("C_DocType");
    Table *sequences = ctx.db.table("AD_Sequence");
    const Row *type = types ? types->find(docTypeId) : nullptr;
    // None tells fillNumbers to fall back to the row's id; the same goes for a type without a
    // sequence below.
    if (!type || !sequences)
        return std::nullopt;
    const Json &seqId = type->cell(types->def().find("DocNoSequence_ID"));
    Row *seq = seqId.is_number_integer() ? sequences->find(seqId.get<qint64>()) : nullptr;
    if (!seq)
        return std::nullopt;
    const TableDef &sd = sequences->def();
    const int next = sd.find("CurrentNext"), increment = sd.find("IncrementNo"), prefix = sd.find("Prefix"),
              suffix = sd.find("Suffix");
    // An empty counter or increment counts as 1.
    const qint64 current = seq->cell(next).is_number_integer() ? seq->cell(next).get<qint64>() : 1;
    const qint64 step = seq->cell(increment).is_number_integer() ? seq->cell(increment).get<qint64>() : 1;
    // With CurrentNext 1000, IncrementNo 10 and Prefix "A-" the number is "A-1000" and CurrentNext
    // becomes 1010.
    std::string number = std::to_string(current);
    if (seq->cell(prefix).is_string())
        number = seq->cell(prefix).get<std::string>() + number;
    if (seq->cell(suffix).is_string())
        number += seq->cell(suffix).get<std::string>();
    sequences->setCells(*seq, {{next, current + step}});
    return number;
}


// An empty DocumentNo takes the next number of the document type; an empty Value a number of its own.
void fillNumbers(WriteContext &ctx, const TableDef &def, Row &row)
{
    const int docNo = def.find("DocumentNo");
    if (docNo >= 0 && row.cells[size_t(docNo)].is_null()) {
        // The target type goes first; C_DocType_ID is used when the table has no target column or
        // the row leaves it empty.
        int typeCol = def.find("C_DocTypeTarget_ID");
        if (typeCol < 0 || row.cells[size_t(typeCol)].is_null())
            typeCol = def.find("C_DocType_ID");
        std::optional<std::string> number;
        if (typeCol >= 0 && row.cells[size_t(typeCol)].is_number_integer())
            number = nextDocumentNo(ctx, row.cells[size_t(typeCol)].get<qint64>());
        // The row's id must be set before this point, since it is the fallback here and the source
        // of Value below.
        row.cells[size_t(docNo)] = number ? *number : std::to_string(row.id);
    }
    const int value = def.find("Value");
    if (value >= 0 && (row.cells[size_t(value)].is_null() || row.cells[size_t(value)] == Json("")))
        row.cells[size_t(value)] = std::to_string(row.id);
}

namespace {

void refuseView(const Table &table)
{
    if (table.def().view)
        throw ApiError::saveError(table.name() + " cannot be saved");
}

// A body split into column values (stored form), child lists and the document action.
struct BodyParts {
    std::vector<std::pair<int, Json>> columns;
    std::optional<std::pair<std::string, Json>> uid; // the UU column's key and value
    std::vector<ChildList> children;
    std::optional<std::string> action;
};

// Sorts the keys in a fixed order: action, skipped keys, arrays, uid, then columns. Column values
// are converted here, before the caller changes its row; only image bytes are already saved at
// this stage.
BodyParts readBody(WriteContext &ctx, const Table &table, const Json &body)
{
    refuseView(table);
    if (!body.is_object())
        throw ApiError::badRequest("The body must be a JSON object");
    const TableDef &def = table.def();
    BodyParts parts;
    for (const auto &[k, v] : body.items()) {
        if (k == "doc-action") {
            if (v.is_string())
                parts.action = v.get<std::string>();
            continue;
        }
        if (ignoredKey(k))
            continue;
        // Arrays are tested before columns, so an array is looked up as a child table even when
        // its key is also a column name.
        if (v.is_array()) {
            parts.children.push_back(childList(ctx, def, k, v));
            continue;
        }
        if (def.isUuColumnForWrite(k)) {
            parts.uid.emplace(k, v);
            continue;
        }
        const int c = def.findForWrite(k);
        if (c < 0) {
            // The key column is passed over when it cannot be written, so a record can be sent
            // back with its own key; other unwritable keys are refused.
            if (k == def.keyColumn)
                continue;
            throw unknownColumn(k);
        }
        parts.columns.emplace_back(c, storedFromBody(ctx, def.column(c), v));
    }
    return parts;
}

} // namespace

void takeUid(Row &row, const std::string &key, const Json &value)
{
    if (!value.is_string() || value.get<std::string>().empty())
        throw ApiError::saveError("Invalid value for " + key);
    row.uid = value.get<std::string>();
}

void requireUniqueUid(const Table &table, const Row &row)
{
    if (row.uid.empty())
        return;
    const Row *other = table.findByUid(row.uid);
    // The row itself may already be in the table, and finding it there is no duplicate.
    if (other && other != &row)
        throw ApiError::saveError("Duplicate key value violates unique constraint \"" + table.def().lower + "_uu_idx\"");
}

// Stops at the first empty column in table order. Only null counts as empty; an empty text passes.
void requireMandatory(const TableDef &def, const Row &row)
{
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].mandatory && row.cells[i].is_null())
            throw ApiError::saveError("Fill mandatory fields: " + def.columns[i].name);
}

namespace {

// After the row itself: the children, the document action, and the record as saved.
Json finishWrite(WriteContext &ctx, Table &table, Row &row, const BodyParts &parts)
{
    // Children come before the action so that the action finds them saved, and the record's JSON
    // is built last to show what the action changed. The children's JSON is taken before the
    // action runs.
    std::vector<std::pair<std::string, Json>> savedChildren;
    for (const ChildList &list : parts.children)
        savedChildren.emplace_back(list.key, saveChildren(ctx, table.def(), row, list));
    if (parts.action && ctx.docAction)
        ctx.docAction(ctx, table, row, *parts.action);
    Json out = recordJson(ctx.db, table, row, nullptr, ctx.scope());
    for (auto &[key, list] : savedChildren)
        out[key] = std::move(list);
    return out;
}

} // namespace

// The order matters: the body's columns replace the session defaults, numbers are filled before
// beforeSave sees the row, and the mandatory check follows the hook so that the hook may still
// supply values. Nothing is inserted until the checks have passed.
Json createRecord(WriteContext &ctx, Table &table, const Json &body)
{
    const BodyParts parts = readBody(ctx, table, body);
    const TableDef &def = table.def();
    Json values = withinTable(def, sessionDefaults(ctx));
    for (const auto &[c, v] : parts.columns)
        values[def.column(c).name] = v;
    auto row = table.makeRow(values);
    if (parts.uid)
        takeUid(*row, parts.uid->first, parts.uid->second);
    fillNumbers(ctx, def, *row);
    if (ctx.beforeSave)
        ctx.beforeSave(ctx, table, *row, true);
    requireMandatory(def, *row);
    requireUniqueUid(table, *row);
    // The table owns the row from here on, so later steps must use the returned reference.
    Row &saved = table.insertRow(std::move(row));
    if (ctx.afterSave)
        ctx.afterSave(ctx, table, saved);
    return finishWrite(ctx, table, saved, parts);
}

Json updateRecord(WriteContext &ctx, Table &table, Row &row, const Json &body)
{
    const BodyParts parts = readBody(ctx, table, body);
    const TableDef &def = table.def();
    const bool processed = def.processedCol >= 0 && row.cell(def.processedCol) == Json(true);
    // A document action alone still gets through: {"doc-action":"VO"} works on a processed row,
    // but adding a column or a child list makes it fail.
    if (processed && (!parts.columns.empty() || !parts.children.empty()))
        throw ApiError::badRequest("The record is processed and cannot be changed");
    // A body with only children or an action leaves the row's own columns, Updated stamp and save
    // hooks alone.
    if (!parts.columns.empty()) {
        std::vector<std::pair<int, Json>> changes = parts.columns;
        if (def.updatedCol >= 0)
            changes.emplace_back(def.updatedCol, ctx.db.nowMs());
        if (def.updatedByCol >= 0)
            changes.emplace_back(def.updatedByCol, ctx.session.userId);
        // The new values are in the row before the hook and the mandatory check, so a refusal
        // after this line leaves it to the caller to undo them.
        table.setCells(row, changes);
        if (ctx.beforeSave)
            ctx.beforeSave(ctx, table, row, false);
        requireMandatory(def, row);
        if (ctx.afterSave)
            ctx.afterSave(ctx, table, row);
    }
    return finishWrite(ctx, table, row, parts);
}

void defaultDocAction(WriteContext &ctx, Table &table, Row &row, const std::string &action)
{
    (void)ctx;
    const TableDef &def = table.def();
    const int status = def.find("DocStatus");
    if (status < 0)
        throw ApiError(500, std::string("Can't perform document action"), table.name() + " is not a document");
    std::string newStatus;
    // "VO" and "CL" keep this next action and the processed flag; "CO" and "PR" set their own next
    // action.
    std::string next = "--";
    bool processed = true;
    if (action == "CO") {
        newStatus = "CO";
        next = "CL";
    } else if (action == "PR") {
        newStatus = "IP";
        next = "CO";
        // A prepared row stays unprocessed, so updateRecord still accepts changes to it.
        processed = false;
    } else if (action == "VO") {
        newStatus = "VO";
    } else if (action == "CL") {
        newStatus = "CL";
    } else {
        throw ApiError(500, std::string("Can't perform document action"), "Invalid document action: " + action);
    }
    // DocStatus is required, while DocAction and Processed are set only where the table has them.
    // The cells are set directly, so the save hooks do not run again.
    std::vector<std::pair<int, Json>> changes{{status, newStatus}};
    if (const int a = def.find("DocAction"); a >= 0)
        changes.emplace_back(a, next);
    if (def.processedCol >= 0)
        changes.emplace_back(def.processedCol, processed);
    table.setCells(row, changes);
}

} // namespace velksim
