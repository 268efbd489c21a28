/*
 * Builds the simulator's services over one shared database and routes requests to them. Window and
 * process requests each get a fresh WriteContext, whose three callbacks lead back into Documents
 * for actions and for the steps around a save. installServices has to run before writeContext,
 * which takes its Documents pointer from the member filled there.
 */
#include "sim_services.h"

#include "sim_documents.h"
#include "sim_processes.h"
#include "sim_windows.h"
#include "sim_yappy.h"
#include "simulator.h"

namespace velksim {

void Simulator::installServices()
{
    m_documents = std::make_unique<Documents>(*m_db);
    m_windows = std::make_unique<Windows>(*m_db, *m_documents);
    m_processes = std::make_unique<Processes>(*m_db, *m_documents);
    m_yappy = std::make_unique<YappyService>(*m_db);
    // The lambda keeps a plain pointer, so it must not outlive the object in m_documents.
    m_docAction = [docs = m_documents.get()](WriteContext &ctx, Table &table, Row &row, const std::string &action) {
        docs->docAction(ctx, table, row, action);
    };

    addRoute("POST", QStringLiteral("/api/v1/windows/{slug}"), [this](const RouteRequest &r) {
        WriteContext ctx = writeContext(*r.session);
        return m_windows->post(r, ctx);
    });
    addRoute("POST", QStringLiteral("/api/v1/processes/{slug}"), [this](const RouteRequest &r) {
        WriteContext ctx = writeContext(*r.session);
        return m_processes->run(r, ctx);
    });
    addRoute("POST", QStringLiteral("/api/v1/batch"), [this](const RouteRequest &r) { return runBatch(*this, r); });
    addRoute("GET", QStringLiteral("/api/v1/charts/{id}/data"), [this](const RouteRequest &r) { return chartData(*m_db, r); });
    m_yappy->install(*this);
}

WriteContext Simulator::writeContext(const Session &session)
{
    DocActionHandler action;
    if (m_docAction) {
        action = [this](WriteContext &ctx, Table &table, Row &row, const std::string &code) {
            // Each queued failure is used up by one action, oldest first: after
            // failNextDocAction("x", 2) two actions throw with detail "x" and the third reaches
            // m_docAction. The text is copied first because pop_front destroys it.
            if (!m_docActionFailures.empty()) {
                const std::string detail = m_docActionFailures.front();
                m_docActionFailures.pop_front();
                throw ApiError(500, std::string("Can't perform document action"), detail);
            }
            m_docAction(ctx, table, row, code);
        };
    }
    Documents *docs = m_documents.get();
    return WriteContext{*m_db, session, std::move(action),
                        [docs](WriteContext &ctx, Table &table, Row &row, bool isNew) { docs->beforeSave(ctx, table, row, isNew); },
                        [docs](WriteContext &ctx, Table &table, Row &row) { docs->afterSave(ctx, table, row); }};
}

void Simulator::failNextDocAction(const std::string &detail, int count)
{
    // Later calls add to the queue; a count of zero or less adds nothing.
    for (int i = 0; i < count; ++i)
        m_docActionFailures.push_back(detail);
}

} // namespace velksim
