#pragma once
// Model writes: a request body's keys and values turned into stored rows, as the server reads them.
#include "sim_query.h"

#include <functional>

namespace velksim {

struct WriteContext;

// Runs a document action ("doc-action") on a saved row; throws ApiError to fail the whole write.
using DocActionHandler = std::function<void(WriteContext &, Table &, Row &, const std::string &action)>;

struct WriteContext {
    Database &db;
    const Session &session;
    DocActionHandler docAction;
    Scope scope() const { return Scope{session.clientId}; }
};

// POST: creates the row, its child rows (array-valued keys) and runs the document action.
// Gives the saved record with its children under their keys. Throws ApiError. The caller
// holds the transaction.
Json createRecord(WriteContext &ctx, Table &table, const Json &body);
// PUT: changes the row; a processed row refuses changes. Gives the saved record.
Json updateRecord(WriteContext &ctx, Table &table, Row &row, const Json &body);

// The document action that stands in until a real one is installed: "CO" completes
// (DocStatus CO, DocAction CL, Processed), "PR" prepares, "VO" voids, "CL" closes.
void defaultDocAction(WriteContext &ctx, Table &table, Row &row, const std::string &action);

} // namespace velksim
