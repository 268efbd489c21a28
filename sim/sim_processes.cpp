/*
 * Runs the server's named processes: a registry maps each slug to its declared parameters and a
 * handler. A run converts the body's keys to typed parameters, inserts an AD_PInstance row, calls
 * the handler inside a transaction, then records the outcome on that row and answers with it. A
 * body that cannot be read is refused with an ApiError before the row exists, while a failure
 * inside the handler becomes a normal answer with isError set. The standard processes are
 * registered on construction, and a forced outcome can stand in for any handler.
 */
#include "sim_processes.h"

#include "sim_closecash.h"

#include "sim_rows.h"
#include "simulator.h"

#include <variant>

namespace velksim {

namespace {

// Describes a parameter as if it were a table column, so that its value goes through the same
// conversion as a column value in a body. "Table:C_Order" becomes a reference to C_Order and
// "List:DocAction" a list named DocAction; a type not known here is read as a string.
ColumnDef paramColumn(const ProcessParam &p)
{
    ColumnDef c;
    c.name = p.name;
    c.lower = lowerAscii(p.name);
    c.label = p.name;
    if (p.type.rfind("Table:", 0) == 0) {
        c.type = ColumnType::Reference;
        c.refTable = p.type.substr(6);
    } else if (p.type.rfind("List:", 0) == 0) {
        c.type = ColumnType::List;
        c.list = p.type.substr(5);
    } else if (p.type == "Date") {
        c.type = ColumnType::Date;
    } else if (p.type == "YesNo") {
        c.type = ColumnType::YesNo;
    } else if (p.type == "Integer") {
        c.type = ColumnType::Integer;
    } else if (p.type == "Number") {
        c.type = ColumnType::Number;
    } else {
        c.type = ColumnType::String;
    }
    return c;
}

// A parameter key as the server reads it: the column name, or with its first letter in lower case.
bool sameKey(const std::string &name, const std::string &key)
{
    if (name == key)
        return true;
    // Only the first letter may differ: "docAction" matches "DocAction", but "docaction" does not.
    // A name that does not start with a capital A to Z must match exactly.
    return name.size() == key.size() && !name.empty() && name[0] >= 'A' && name[0] <= 'Z'
        && key[0] == char(name[0] - 'A' + 'a') && key.compare(1, std::string::npos, name, 1) == 0;
}

// A missing table is a mistake in the simulator's setup and not in the request, so it ends the
// program; callers can use the reference without a check.
Table &tableOf(Database &db, const char *name)
{
    Table *t = db.table(name);
    if (!t)
        qFatal("simulator has no table %s", name);
    return *t;
}

// For failures that a handler returns. Its transaction is still committed, whereas a thrown
// ApiError skips the commit.
ProcessResult failed(std::string summary)
{
    return ProcessResult{true, std::move(summary), {}};
}

bool completed(const Table &table, const Row &row)
{
    const std::string status = rows::text(table, row, "DocStatus");
    return status == "CO" || status == "CL";
}

// The record a process works on: its id parameter, else "record-id"; null when the session
// cannot see it.
Row *target(const ProcessCall &call, Table &table, const char *param)
{
    // The parameter wins over "record-id", and there is no second try: if its id matches no row,
    // the result is null even when "record-id" would match.
    const auto id = call.id(param) ? call.id(param) : call.recordId;
    Row *row = id ? table.find(*id) : nullptr;
    // A record outside the session's scope gives the same null as a missing one, so the caller
    // reports both as not found.
    return row && call.ctx.scope().visible(table.def(), *row) ? row : nullptr;
}

// A completed invoice to work on, or the process's failure.
std::variant<Row *, ProcessResult> completedInvoice(const ProcessCall &call, Table &invoices)
{
    Row *invoice = target(call, invoices, "C_Invoice_ID");
    if (!invoice)
        return failed("Invoice not found");
    if (!completed(invoices, *invoice))
        return failed("The invoice " + rows::text(invoices, *invoice, "DocumentNo") + " is not completed");
    // The row pointer in the variant is never null, so callers only need to test for the
    // ProcessResult.
    return invoice;
}

} // namespace

// Parameters are stored under their declared names, so handlers must ask with that spelling
// whichever one the client sent. A missing value or one of another kind gives nullopt.
std::optional<qint64> ProcessCall::id(const char *name) const
{
    return params.contains(name) && params[name].is_number_integer() ? std::optional<qint64>(params[name].get<qint64>())
                                                                    : std::nullopt;
}

// An absent parameter and an empty string look the same here, and the handlers treat both as not
// given.
std::string ProcessCall::text(const char *name) const
{
    return params.contains(name) && params[name].is_string() ? params[name].get<std::string>() : std::string();
}

bool ProcessCall::flag(const char *name, bool otherwise) const
{
    return params.contains(name) && params[name].is_boolean() ? params[name].get<bool>() : otherwise;
}

Processes::Processes(Database &db, Documents &documents)
    : m_db(db), m_documents(documents)
{
    // The handlers registered here capture `this`, so they are valid only while this object stays
    // alive at the same address.
    defineStandard();
}

void Processes::define(const std::string &slug, qint64 processId, std::vector<ProcessParam> params, ProcessHandler handler)
{
    // Defining a slug again replaces the whole entry, including an outcome forced for it earlier.
    m_processes[slug] = Process{processId, std::move(params), std::move(handler), std::nullopt};
}

// A result set here replaces the handler on every run until nullopt is set, which brings the
// handler back.
void Processes::setOutcome(const std::string &slug, std::optional<ProcessResult> result)
{
    const auto it = m_processes.find(slug);
    if (it == m_processes.end())
        qFatal("simulator has no process %s", slug.c_str());
    it->second.forced = std::move(result);
}

Reply Processes::run(const RouteRequest &request, WriteContext &ctx)
{
    const std::string slug = us(request.params.value(QStringLiteral("slug")));
    const auto it = m_processes.find(slug);
    if (it == m_processes.end())
        throw ApiError::notFound("Invalid process name", "No match found for process name: " + slug);
    Process &process = it->second;
    // A blank body counts as an empty object, so a process can be started without any parameters.
    Json body = request.http.body.trimmed().isEmpty() ? Json::object() : request.body();
    if (!body.is_object())
        throw ApiError::badRequest("The body must be a JSON object");

    ProcessCall call{ctx};
    for (const auto &[key, value] : body.items()) {
        if (key == "record-id") {
            call.recordId = idValue(value);
            continue;
        }
        if (key == "table-id") {
            call.tableId = idValue(value);
            continue;
        }
        if (key == "model-name") {
            call.modelName = value.is_string() ? value.get<std::string>() : std::string();
            continue;
        }
        // A key that matches no declared parameter is passed over without an error. If both
        // spellings of a name are sent, they share one entry and the one visited last wins.
        for (const ProcessParam &p : process.params) {
            if (!sameKey(p.name, key))
                continue;
            const ColumnDef column = paramColumn(p);
            // The server fails without a JSON body when a reference parameter is null.
            if (value.is_null() && column.type == ColumnType::Reference)
                throw ApiError(500, std::nullopt, "null reference parameter " + p.name, true);
            // Null counts as not given, so the handler's own default applies: a null DocAction
            // leads to "CO".
            if (value.is_null())
                continue;
            // A reference parameter is taken as the id it gives, whether or not the record exists.
            if (column.type == ColumnType::Reference) {
                // Takes both {"id": 104} and a bare 104.
                const Json &id = value.is_object() && value.contains("id") ? value["id"] : value;
                const auto n = idValue(id);
                if (!n)
                    throw ApiError::saveError("Invalid value for " + p.name + ": " + value.dump());
                call.params[p.name] = *n;
                continue;
            }
            call.params[p.name] = storedFromBody(ctx, column, value);
        }
    }

    // The instance row is inserted only after the whole body has been read, so a refused body
    // leaves no row. It is also inserted before the handler's transaction opens, so it does not
    // belong to the work that may go uncommitted.
    Table &instances = tableOf(m_db, "AD_PInstance");
    const qint64 now = m_db.nowMs();
    Json instance{{"AD_Client_ID", ctx.session.clientId}, {"AD_Org_ID", ctx.session.orgId}, {"AD_Process_ID", process.id},
                  {"AD_User_ID", ctx.session.userId}, {"IsProcessing", true}, {"Created", now},
                  {"CreatedBy", ctx.session.userId}, {"Updated", now}, {"UpdatedBy", ctx.session.userId}};
    if (call.recordId)
        instance["Record_ID"] = *call.recordId;
    Row &instanceRow = tableOf(m_db, "AD_PInstance").insertRow(instances.makeRow(instance));
    call.instanceId = instanceRow.id;

    ProcessResult result;
    // A forced outcome skips the handler and its transaction, but the instance row and the answer
    // are made in the same way.
    if (process.forced) {
        result = *process.forced;
    } else {
        Transaction tx(m_db);
        try {
            result = process.handler(call);
            tx.commit();
        } catch (const ApiError &e) {
            // The exception leaves the try block before the commit, and its detail becomes the
            // summary of a failed run, so the client gets status 200 with isError and not the
            // error's own status.
            result = failed(e.detail);
        }
    }
    rows::set(instances, instanceRow, {{"IsProcessing", false}, {"Result", result.isError ? 0 : 1}});
    if (result.isError && result.summary)
        rows::set(instances, instanceRow, {{"ErrorMsg", *result.summary}});

    Json out = Json::object();
    out["AD_PInstance_ID"] = call.instanceId;
    out["process"] = slug;
    // The summary key is sent even without a text, as null, while "logs" and the optional fields
    // of each entry are left out when they have no value.
    out["summary"] = result.summary ? Json(*result.summary) : Json();
    out["isError"] = result.isError;
    if (!result.logs.empty()) {
        Json logs = Json::array();
        for (const ProcessLog &l : result.logs) {
            Json entry = Json::object();
            entry["msg"] = l.msg;
            if (l.number)
                entry["number"] = *l.number;
            if (l.dateMs)
                entry["date"] = Database::formatDateTime(*l.dateMs);
            if (l.data)
                entry["data"] = *l.data;
            logs.push_back(std::move(entry));
        }
        out["logs"] = std::move(logs);
    }
    return Reply::json(200, out);
}

void Processes::defineStandard()
{
    define("orderexecutedocaction", 1000100, {{"DocAction", "List:DocAction"}, {"C_Order_ID", "Table:C_Order"}},
           [this](ProcessCall &call) {
               Table &orders = tableOf(m_db, "C_Order");
               Row *order = target(call, orders, "C_Order_ID");
               if (!order)
                   return failed("Order not found");
               const std::string action = call.text("DocAction").empty() ? "CO" : call.text("DocAction");
               // The hook may be unset; the order then keeps its status and the run still
               // succeeds.
               if (call.ctx.docAction)
                   call.ctx.docAction(call.ctx, orders, *order, action);
               // Read after the action, so the summary shows the status the order ended up in. A
               // status without a name in the list is shown as its code.
               const std::string status = rows::text(orders, *order, "DocStatus");
               const std::string *name = m_db.schema().listName("DocStatus", status);
               return ProcessResult{false, "Order " + rows::text(orders, *order, "DocumentNo") + ": " + (name ? *name : status), {}};
           });

    define("qvt-invoicecreatecreditmemo", 1000101,
           {{"C_Invoice_ID", "Table:C_Invoice"}, {"C_DocType_ID", "Table:C_DocType"}, {"DateInvoiced", "Date"},
            {"DateAcct", "Date"}, {"DocAction", "List:DocAction"}, {"IsCreateAllocation", "YesNo"}},
           [this](ProcessCall &call) {
               Table &invoices = tableOf(m_db, "C_Invoice");
               Table &types = tableOf(m_db, "C_DocType");
               const auto found = completedInvoice(call, invoices);
               if (std::holds_alternative<ProcessResult>(found))
                   return std::get<ProcessResult>(found);
               Row *invoice = std::get<Row *>(found);
               // The credit memo needs a source invoice whose type has base type ARI and a target
               // type with ARC. An invoice without a document type finds no row and is refused
               // here as well.
               const Row *sourceType = types.find(rows::idOr0(invoices, *invoice, "C_DocType_ID"));
               if (!sourceType || rows::text(types, *sourceType, "DocBaseType") != "ARI")
                   return failed("Only customer invoices can be credited");
               // Only a completed or closed invoice that points back to this one blocks a new
               // credit memo; one that is still a draft does not.
               for (const auto &other : invoices.rows())
                   if (rows::idOr0(invoices, *other, "RelatedInvoice_ID") == invoice->id && completed(invoices, *other))
                       return failed("The invoice " + rows::text(invoices, *invoice, "DocumentNo")
                                     + " has already been credited by " + rows::text(invoices, *other, "DocumentNo"));
               // There is no default type: leaving C_DocType_ID out fails just like giving a type
               // of the wrong kind.
               const Row *type = call.id("C_DocType_ID") ? types.find(*call.id("C_DocType_ID")) : nullptr;
               if (!type || rows::text(types, *type, "DocBaseType") != "ARC")
                   return failed("The document type is not a customer credit memo");
               const std::string today = rows::dateOf(m_db.nowMs());
               const std::string invoiced = call.text("DateInvoiced");
               // The two dates default separately. With DateInvoiced 2024-03-05 and no DateAcct,
               // the memo is dated at the start of 5 March but its accounting date is today.
               const qint64 invoicedMs = invoiced.empty() ? m_db.nowMs() : rows::startOfDate(invoiced);
               const std::string acct = call.text("DateAcct").empty() ? today : call.text("DateAcct");
               const std::string action = call.text("DocAction").empty() ? "CO" : call.text("DocAction");
               Row &memo = m_documents.createCreditMemo(call.ctx, *invoice, type->id, invoicedMs, acct, action,
                                                        call.flag("IsCreateAllocation", false));
               const std::string number = rows::text(invoices, memo, "DocumentNo");
               ProcessResult result{false, "Credit memo " + number + " created", {}};
               // The summary names only the document number; the log entry's number carries the
               // new memo's record id, so a client can open it.
               result.logs.push_back(ProcessLog{"Credit memo " + number, double(memo.id), m_db.nowMs(), std::nullopt});
               return result;
           });

    define("factelecsyncinvoice", 1000102, {{"C_Invoice_ID", "Table:C_Invoice"}}, [this](ProcessCall &call) {
        Table &invoices = tableOf(m_db, "C_Invoice");
        const auto found = completedInvoice(call, invoices);
        if (std::holds_alternative<ProcessResult>(found))
            return std::get<ProcessResult>(found);
        Row *invoice = std::get<Row *>(found);
        // Both failures below are returned and not thrown, so anything written to the database
        // during the send is still committed. No reply and a refusal are kept apart, and only the
        // code "200" counts as authorised.
        const auto reply = m_documents.sendToProvider(call.ctx, *invoice);
        if (!reply)
            return failed("The electronic-invoice provider did not answer");
        if (reply->code != "200")
            return failed("Rejected by the provider (" + reply->code + "): " + reply->message);
        return ProcessResult{false, "Electronic invoice authorised: " + rows::text(invoices, *invoice, "FE_FiscalInvoiceNumber"), {}};
    });

    defineCloseCashProcess(*this, m_db);
    // The signed-in user's own password: later sign-ins take the new one until a restart.
    define("setuserpasswordprocesspos", 1000103, {{"AD_User_UU", "String"}, {"Password", "String"}},
           [this](ProcessCall &call) {
               Table &users = tableOf(m_db, "AD_User");
               const Row *found = users.findByUid(call.text("AD_User_UU"));
               if (!found)
                   return failed("User not found");
               if (call.text("Password").empty())
                   return failed("The password is required");
               // `found` is a const row, so the row to change is fetched again by its id.
               rows::set(users, *users.find(found->id), {{"Password", call.text("Password")}});
               return ProcessResult{false, "Password changed", {}};
           });
}

} // namespace velksim
