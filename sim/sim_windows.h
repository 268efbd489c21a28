#pragma once
// The window service, POST /api/v1/windows/{slug}: a record saved through a window's tabs as
// the user interface saves it (field defaults and callouts first), with its child tabs and
// document action in one transaction.
#include "sim_documents.h"

#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace velksim {

struct RouteRequest;

struct TabDef {
    std::string slug;                // a child tab's key in the body ("order-line")
    std::string table;
    std::vector<std::string> fields; // the tab's fields; other keys are skipped
    std::vector<std::string> hidden; // fields that are not displayed (never in the reply)
    std::vector<TabDef> children;
};

class Windows {
public:
    Windows(Database &db, Documents &documents);

    Reply post(const RouteRequest &request, WriteContext &ctx);

    // The keys of the last window request that were skipped because they are no field (nor
    // child tab) of their tab: "Key" for the header, "order-line[1].Key" for a child row.
    const QStringList &lastIgnoredKeys() const { return m_ignored; }

private:
    // A saved row and the rows saved under it, by child tab.
    struct Saved {
        const TabDef *tab = nullptr;
        qint64 id = 0;
        std::vector<std::pair<const TabDef *, std::vector<Saved>>> children;
    };
    Saved save(WriteContext &ctx, const TabDef &tab, const Json &body, const Table *parentTable, const Row *parent,
               const std::string &prefix, std::optional<std::string> *action);
    Json defaults(WriteContext &ctx, const TabDef &tab, const Table *parentTable, const Row *parent);
    void callout(WriteContext &ctx, Table &table, Row &row, const std::string &column, const Row *parent);
    Json replyOf(const Saved &saved);

    Database &m_db;
    Documents &m_documents;
    std::map<std::string, TabDef> m_windows;
    QStringList m_ignored;
};

} // namespace velksim
