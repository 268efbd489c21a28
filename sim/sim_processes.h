#pragma once
// The process service, POST /api/v1/processes/{slug}: the processes the client runs, each with
// its parameters and what it does, answered in the server's process form.
#include "sim_documents.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velksim {

struct RouteRequest;

struct ProcessLog {
    std::string msg;
    std::optional<double> number;
    std::optional<qint64> dateMs;
    std::optional<std::string> data;
};

// What a process reports. A process that failed still answers 200, with isError.
struct ProcessResult {
    bool isError = false;
    std::optional<std::string> summary;
    std::vector<ProcessLog> logs;
};

// A parameter: its column name and type as in the schema ("Table:C_Order", "List:DocAction",
// "Date", "YesNo", "String", "Integer", "Number").
struct ProcessParam {
    std::string name;
    std::string type;
};

// One run: the parameters that were sent, in stored form by name.
struct ProcessCall {
    WriteContext &ctx;
    Json params = Json::object();
    std::optional<qint64> recordId = std::nullopt;
    std::optional<qint64> tableId = std::nullopt;
    std::string modelName = {};
    qint64 instanceId = 0;

    std::optional<qint64> id(const char *name) const;
    std::string text(const char *name) const;
    bool flag(const char *name, bool otherwise) const;
};

// Runs inside a transaction of its own: throwing ApiError rolls its changes back and reports
// isError with the detail as summary; returning keeps them, whatever the result says.
using ProcessHandler = std::function<ProcessResult(ProcessCall &)>;

class Processes {
public:
    Processes(Database &db, Documents &documents);

    // Adds a process, or replaces the one of that slug.
    void define(const std::string &slug, qint64 processId, std::vector<ProcessParam> params, ProcessHandler handler);
    // Every later run of `slug` answers `result` without doing anything; none lets it work again.
    void setOutcome(const std::string &slug, std::optional<ProcessResult> result);

    Reply run(const RouteRequest &request, WriteContext &ctx);

private:
    struct Process {
        qint64 id = 0;
        std::vector<ProcessParam> params;
        ProcessHandler handler;
        std::optional<ProcessResult> forced;
    };
    void defineStandard();

    Database &m_db;
    Documents &m_documents;
    std::map<std::string, Process> m_processes;
};

} // namespace velksim
