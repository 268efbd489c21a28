/*
 * Reads the rows behind the two dashboard charts and totals them for one period. Both public
 * functions hand fetchChart a ChartCall with the cache, address, period function and log names of
 * their chart. fetchChart downloads only while that cache is unset and then totals the cached rows
 * for the offset asked for, so moving to another period needs no new request. Failures are logged
 * and come back as empty totals.
 */
#include "dashboard/dashboard_requests.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "closing/close_cash_requests.h"
#include "dashboard/chart_caches.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// What tells the two charts apart.
struct ChartCall {
    // Refers to a cache variable that lasts for the whole run, so it stays valid while the
    // coroutine is suspended.
    std::optional<Json> &cache;
    std::optional<QString> (*url)();
    MetricPeriod (*period)(QDate today, int offset);
    QString chartName;                 // as the debug lines name it
    QString operation;                 // the operation's name in the log lines
    bool toInAppLog = false;           // whether failures also reach the in-app log
};

const QString kErrorLevel = u"ERROR"_s;

// The rows under "data": a list as it is, none or null as an empty list; anything else throws.
Json chartRows(const http::Response &r)
{
    const Json body = r.json();
    if (!body.is_object())
        throw UnreadableReply(u"La respuesta del servidor no es un objeto con datos del gráfico."_s);
    const Json *data = member(body, "data");
    if (!data || data->is_null())
        return Json::array();
    if (!data->is_array())
        throw UnreadableReply(u"Los datos del gráfico no son una lista."_s);
    return *data;
}

QCoro::Task<MetricTotals> fetchChart(ChartCall call, int offset)
{
    try {
        if (!call.cache) {
            co_await usuarioAuth();
            const std::optional<QString> url = call.url();
            // Without an address, as after a failed status, the cache stays unset and the next
            // call tries again.
            if (!url)
                co_return MetricTotals{};
            const http::Response r = co_await http::get(*url, http::withAuth(Token::auth, http::kJsonUtf8));
            if (r.status != 200) {
                const QString status = QString::number(r.status);
                if (call.toInAppLog)
                    CurrentLogMessage::add(u"Error "_s + call.operation + u": "_s + status + u", "_s + r.text(),
                                           call.operation, kErrorLevel);
                qCDebug(lcClosing).noquote() << u"Error al obtener datos del gráfico "_s + call.chartName + u" (status "_s + status
                        + u"): "_s + r.text();
                co_return MetricTotals{};
            }
            // chartRows throws on an unreadable reply before anything is stored. An empty list is
            // stored and counts as cached, so it is not requested again.
            call.cache = chartRows(r);
        }
        // The shop's date is read on each call, so rows cached yesterday are totalled against
        // today's date.
        co_return totalMetricRows(*call.cache, call.period(shopToday(), offset));
    } catch (const std::exception &e) {
        const QString error = requestFailureLogText(e);
        if (call.toInAppLog)
            CurrentLogMessage::add(u"Excepción en "_s + call.operation + u": "_s + error, call.operation, kErrorLevel);
        qCDebug(lcClosing).noquote() << u"Error en "_s + call.operation + u": "_s + error;
        co_return MetricTotals{};
    }
}

} // namespace

QCoro::Task<MetricTotals> fetchSalesYTDBySalesRepCurrentMonth(int offset)
{
    return fetchChart(ChartCall{salesYTDBySalesRepCache, &Charts::salesYTDBySalesRep, &monthPeriod,
                                u"Sales YTD By SalesRep"_s, u"fetchSalesYTDBySalesRepCurrentMonth"_s, false},
                      offset);
}

QCoro::Task<MetricTotals> fetchSalesPerDayByProductCategory(int offset)
{
    // Takes the same path as the other chart, but with dayPeriod, and its failures also reach the
    // in-app log.
    return fetchChart(ChartCall{salesPerDayByProductCategoryCache, &Charts::salesPerDayByProductCategory, &dayPeriod,
                                u"Sales Per Day By Product Category"_s, u"fetchSalesPerDayByProductCategory"_s, true},
                      offset);
}

} // namespace velk
