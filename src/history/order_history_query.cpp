#include "history/order_history_query.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "auth/auth_requests.h"
#include "order/order_fetch.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// "records" when it is a list (else none), keeping only its objects.
std::vector<Json> recordObjects(const Json &reply)
{
    std::vector<Json> out;
    const Json *records = member(reply, "records");
    if (!records || !records->is_array())
        return out;
    for (const Json &r : *records)
        if (r.is_object())
            out.push_back(r);
    return out;
}

} // namespace

QStringList historyOrderClauses(const HistorySearchCriteria &criteria, std::optional<qint64> userId)
{
    QStringList clauses{u"IsSOTrx eq true"_s};
    if (criteria.onlyMyMovements)
        clauses << u"SalesRep_ID eq "_s + (userId ? QString::number(*userId) : u"null"_s);
    if (criteria.organizationId)
        clauses << u"AD_Org_ID eq "_s + QString::number(*criteria.organizationId);
    if (criteria.docStatus)
        clauses << u"DocStatus eq '"_s + escapeODataText(*criteria.docStatus) + u'\'';
    if (!criteria.documentText.trimmed().isEmpty())
        clauses << u"contains(tolower(DocumentNo), '"_s + escapeODataText(criteria.documentText.toLower()) + u"')"_s;
    return clauses;
}

QString historyCustomerClause(const std::vector<qint64> &customerIds)
{
    QStringList ids;
    for (qint64 id : customerIds)
        ids << QString::number(id);
    return u"C_BPartner_ID in ("_s + ids.join(u',') + u')';
}

http::Query historyOrdersQuery(const QStringList &clauses, int skip)
{
    return {
        {u"$top"_s, QString::number(kHistoryPageSize)},
        {u"$skip"_s, QString::number(skip)},
        {u"$filter"_s, clauses.join(u" and "_s)},
        {u"$orderby"_s, u"Created desc"_s},
        {u"$expand"_s, kOrderFetchExpand},
    };
}

QString historyCustomerFilter(const QString &customerText)
{
    const QString t = escapeODataText(customerText.toLower());
    return u"IsCustomer eq true and (contains(tolower(Name), '"_s + t + u"') or contains(tolower(TaxID), '"_s + t
        + u"'))"_s;
}

qint64 historyRowCount(const Json &reply, qint64 fallback)
{
    const Json *count = member(reply, "row-count");
    if (!count)
        return fallback;
    bool ok = false;
    const qint64 n = jsonAsText(*count).value_or(QString()).toLongLong(&ok);
    return ok ? n : fallback;
}

QCoro::Task<std::vector<qint64>> _fetchHistoryCustomerIds(QString customerText)
{
    const QString filter = historyCustomerFilter(customerText);
    std::vector<qint64> ids;
    qint64 offset = 0;
    for (;;) {
        const http::Query query{
            {u"$skip"_s, QString::number(offset)},
            {u"$select"_s, u"C_BPartner_ID"_s},
            {u"$filter"_s, filter},
        };
        const http::Response r =
            co_await http::get(EndPoints::cBPartner(), http::withAuth(Token::auth, http::kJsonUtf8), query);
        if (r.status != 200)
            throw HistoryRequestError(u"No se pudieron buscar los terceros ("_s + QString::number(r.status) + u")."_s);
        const Json reply = r.json();
        const Json *records = member(reply, "records");
        const qint64 received = records && records->is_array() ? qint64(records->size()) : 0;
        if (received > 0) {
            for (const Json &record : *records) {
                if (!record.is_object())
                    continue;
                const Json *id = member(record, "id");
                if (!id || id->is_null())
                    id = member(record, "C_BPartner_ID");
                bool ok = false;
                const qint64 value = id ? jsonAsText(*id).value_or(QString()).toLongLong(&ok) : 0;
                if (ok && std::find(ids.begin(), ids.end(), value) == ids.end())
                    ids.push_back(value);
            }
        }
        const qint64 total = historyRowCount(reply, received);
        if (received == 0)
            break;
        offset += received;
        if (offset >= total)
            break;
    }
    co_return ids;
}

QCoro::Task<PagedResult<Json>> fetchOrdersPage(HistorySearchCriteria criteria, int skip)
{
    co_await usuarioAuth();
    QStringList clauses = historyOrderClauses(criteria, UserData::id);
    if (!criteria.customerText.trimmed().isEmpty()) {
        const std::vector<qint64> ids = co_await _fetchHistoryCustomerIds(criteria.customerText);
        if (ids.empty())
            co_return PagedResult<Json>{};
        clauses << historyCustomerClause(ids);
    }
    const http::Response r = co_await http::get(EndPoints::cOrder(), http::withAuth(Token::auth, http::kJsonUtf8),
                                                historyOrdersQuery(clauses, skip));
    if (r.status != 200)
        throw HistoryRequestError(u"No se pudieron cargar las órdenes ("_s + QString::number(r.status) + u")."_s);
    const Json reply = r.json();
    const std::vector<Json> rows = recordObjects(reply);
    PagedResult<Json> page;
    page.rowCount = historyRowCount(reply, qint64(rows.size()));
    page.items.reserve(rows.size());
    for (const Json &row : rows)
        page.items.push_back(toOrderRecord(row));
    co_return page;
}

} // namespace velk
