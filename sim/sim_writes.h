#pragma once
// Model writes: a request body's keys and values turned into stored rows, as the server reads them.
#include "sim_query.h"

#include <functional>

namespace velksim {

struct WriteContext;

// Runs a document action ("doc-action") on a saved row; throws ApiError to fail the whole write.
using DocActionHandler = std::function<void(WriteContext &, Table &, Row &, const std::string &action)>;
// Business rules around a save (amounts, defaults, header totals); throw ApiError to refuse it.
// beforeSave sees a new row before it is inserted (isNew) or a changed row after its new values.
using BeforeSave = std::function<void(WriteContext &, Table &, Row &, bool isNew)>;
using AfterSave = std::function<void(WriteContext &, Table &, Row &)>;

struct WriteContext {
    Database &db;
    const Session &session;
    DocActionHandler docAction;
    BeforeSave beforeSave = {};
    AfterSave afterSave = {};
    Scope scope() const { return Scope{session.clientId}; }
};

// POST: creates the row, its child rows (array-valued keys) and runs the document action.
// Gives the saved record with its children under their keys. Throws ApiError. The caller
// holds the transaction.
Json createRecord(WriteContext &ctx, Table &table, const Json &body);
// PUT: changes the row; a processed row refuses changes. Gives the saved record.
Json updateRecord(WriteContext &ctx, Table &table, Row &row, const Json &body);

// A body value in stored form for a column (references resolved, list codes checked);
// throws ApiError as the server refuses a value.
Json storedFromBody(WriteContext &ctx, const ColumnDef &column, const Json &value);
// An empty DocumentNo takes the next number of the row's document type, an empty Value the id.
void fillNumbers(WriteContext &ctx, const TableDef &def, Row &row);
// The next number of a document type's sequence (prefix and suffix included), moving it on.
std::optional<std::string> nextDocumentNo(WriteContext &ctx, qint64 docTypeId);
// Throws "Save error" naming the first mandatory column left empty.
void requireMandatory(const TableDef &def, const Row &row);
// A body's value for the UU column becomes the new record's uid; it must be a text.
void takeUid(Row &row, const std::string &key, const Json &value);
// The UU column carries a unique index: a new record whose uid another record of the table
// already has is refused as a save error.
void requireUniqueUid(const Table &table, const Row &row);

// The document action that stands in until a real one is installed: "CO" completes
// (DocStatus CO, DocAction CL, Processed), "PR" prepares, "VO" voids, "CL" closes.
void defaultDocAction(WriteContext &ctx, Table &table, Row &row, const std::string &action);

} // namespace velksim
