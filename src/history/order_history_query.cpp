#include "history/order_history_query.h"

#include "api/endpoints.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "api/text_search.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "history/history_rules.h"
#include "order/order_fetch.h"

#include <algorithm>
#include <iterator>
#include <map>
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

http::Query historyOrdersQuery(const QStringList &clauses, int skip, int top)
{
    return {
        {u"$top"_s, QString::number(top)},
        {u"$skip"_s, QString::number(skip)},
        {u"$filter"_s, clauses.join(u" and "_s)},
        {u"$orderby"_s, u"Created desc"_s},
        {u"$expand"_s, kOrderFetchExpand},
    };
}

QString historyCustomerFilter(const QString &customerText)
{
    const ServerTextSearch search = serverTextSearch(customerText);
    return u"IsCustomer eq true and ("_s + search.containsAny(u"Name"_s) + u" or contains(tolower(TaxID), '"_s
        + search.serverText + u"'))"_s;
}

qint64 historyRowCount(const Json &reply, qint64 fallback)
{
    return modelRowCount(reply, fallback);
}

QCoro::Task<std::vector<qint64>> _fetchHistoryCustomerIds(QString customerText)
{
    const ServerTextSearch search = serverTextSearch(customerText);
    const QString filter = historyCustomerFilter(customerText);
    // A text with a quote is asked by a part of it: the names and tax ids tell which of the
    // customers found hold the whole text.
    const QString select = search.narrowOnClient ? u"C_BPartner_ID,Name,TaxID"_s : u"C_BPartner_ID"_s;
    std::vector<qint64> ids;
    qint64 offset = 0;
    for (;;) {
        const http::Query query{
            {u"$skip"_s, QString::number(offset)},
            {u"$select"_s, select},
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
                if (search.narrowOnClient
                    && !search.matches({jsonAsText(record, "Name").value_or(QString()),
                                        jsonAsText(record, "TaxID").value_or(QString())}))
                    continue;
                const Json *id = member(record, "id");
                if (!id || id->is_null())
                    id = member(record, "C_BPartner_ID");
                const std::optional<qint64> value = id ? jsonRefId(*id) : std::nullopt;
                if (value && std::find(ids.begin(), ids.end(), *value) == ids.end())
                    ids.push_back(*value);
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

namespace {

QString ordersRefused(int status)
{
    return u"No se pudieron cargar las órdenes ("_s + QString::number(status) + u")."_s;
}

// The length of the orders request as it goes on the wire (the URL with its encoded query).
qint64 ordersRequestBytes(const QStringList &clauses, int skip, int top)
{
    return qint64(http::buildUrl(EndPoints::cOrder(), historyOrdersQuery(clauses, skip, top)).toEncoded().size());
}

// One page of one share of the customers: the orders' ids and creation times, newest first.
QCoro::Task<PagedResult<Json>> orderStamps(QStringList clauses, int skip, int top)
{
    http::Query query = historyOrdersQuery(clauses, skip, top);
    query.back() = {u"$select"_s, u"Created"_s}; // in place of the expansions: only what orders them
    const http::Response r =
        co_await http::get(EndPoints::cOrder(), http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200)
        throw HistoryRequestError(ordersRefused(r.status));
    const Json reply = r.json();
    PagedResult<Json> out;
    out.items = recordObjects(reply);
    out.rowCount = historyRowCount(reply, qint64(out.items.size()));
    co_return out;
}

// What was read of one share of the customers: its orders' stamps and its row count.
struct ShareStamps {
    std::vector<Json> stamps;
    qint64 rowCount = 0;
};

// The matching orders from `skip` on, when the customers' ids need several requests: each
// share is read newest first as far as this page reaches (ids and times only), the shares are
// merged by time, and the page's orders are then read whole by their ids. The shares hold
// different customers, so the row counts add up to the exact total.
QCoro::Task<PagedResult<BookedOrder>> ordersOfShares(QStringList clauses, std::vector<std::vector<qint64>> shares,
                                                     int skip)
{
    const qint64 needed = qint64(skip) + kHistoryPageSize;
    std::vector<ShareStamps> read(shares.size());
    for (size_t i = 0; i < shares.size(); ++i) {
        QStringList shareClauses = clauses;
        shareClauses << historyCustomerClause(shares[i]);
        for (;;) {
            const qint64 have = qint64(read[i].stamps.size());
            const int top = int(std::min<qint64>(kHistoryServerPage, needed - have));
            PagedResult<Json> page = co_await orderStamps(shareClauses, int(have), top);
            read[i].rowCount = page.rowCount;
            std::move(page.items.begin(), page.items.end(), std::back_inserter(read[i].stamps));
            if (page.items.empty() || qint64(read[i].stamps.size()) >= std::min(needed, page.rowCount))
                break;
        }
    }
    // Newest first across the shares; at equal times the earlier share first, each share in
    // the server's own order.
    std::vector<size_t> next(shares.size(), 0);
    std::vector<qint64> pageIds;
    PagedResult<BookedOrder> out;
    for (const ShareStamps &share : read)
        out.rowCount += share.rowCount;
    for (qint64 position = 0; position < needed; ++position) {
        std::optional<size_t> pick;
        QDateTime pickDate;
        for (size_t i = 0; i < read.size(); ++i) {
            if (next[i] >= read[i].stamps.size())
                continue;
            const QDateTime date = historyDateOfCreated(jsonAsText(read[i].stamps[next[i]], "Created").value_or(QString()));
            if (!pick || date > pickDate) {
                pick = i;
                pickDate = date;
            }
        }
        if (!pick)
            break;
        const Json &stamp = read[*pick].stamps[next[*pick]++];
        if (position >= skip)
            if (const auto id = jsonRefId(stamp, "id"))
                pageIds.push_back(*id);
    }
    if (pageIds.empty())
        co_return out;
    QStringList idTexts;
    for (qint64 id : pageIds)
        idTexts << QString::number(id);
    // Built apart from the co_await: GCC 12 mishandles braced temporaries inside one.
    QStringList byIdClauses;
    byIdClauses << u"IsSOTrx eq true"_s << u"C_Order_ID in ("_s + idTexts.join(u',') + u')';
    const http::Query byIdQuery = historyOrdersQuery(byIdClauses, 0, kHistoryPageSize);
    const http::Response r =
        co_await http::get(EndPoints::cOrder(), http::withAuth(Token::auth, http::kJsonUtf8), byIdQuery);
    if (r.status != 200)
        throw HistoryRequestError(ordersRefused(r.status));
    std::map<qint64, Json> byId;
    for (Json &row : recordObjects(r.json()))
        if (const auto id = jsonRefId(row, "id"))
            byId.emplace(*id, std::move(row));
    for (qint64 id : pageIds)
        if (const auto found = byId.find(id); found != byId.end())
            out.items.emplace_back(toOrderRecord(found->second));
    co_return out;
}

} // namespace

std::vector<std::vector<qint64>> historyCustomerShares(const QStringList &clauses, const std::vector<qint64> &ids,
                                                       int skip, qint64 maxBytes)
{
    // The request without ids, then each id with the comma before it ("%2C" on the wire).
    QStringList bare = clauses;
    bare << historyCustomerClause({});
    const qint64 base = ordersRequestBytes(bare, skip, kHistoryServerPage);
    if (base >= maxBytes)
        return {};
    std::vector<std::vector<qint64>> shares(1);
    qint64 used = base;
    for (qint64 id : ids) {
        const qint64 digits = QString::number(id).size();
        if (!shares.back().empty() && used + 3 + digits > maxBytes) {
            shares.emplace_back();
            used = base;
        }
        used += digits + (shares.back().empty() ? 0 : 3);
        shares.back().push_back(id);
    }
    return shares;
}

QCoro::Task<PagedResult<BookedOrder>> fetchOrdersPage(HistorySearchCriteria criteria, int skip)
{
    co_await usuarioAuth();
    QStringList clauses = historyOrderClauses(criteria, UserData::id);
    if (ordersRequestBytes(clauses, skip, kHistoryServerPage) >= kHistoryMaxRequestBytes)
        throw HistoryRequestError(uiText(u"historySearchTooLong"_s));
    if (!criteria.customerText.trimmed().isEmpty()) {
        const std::vector<qint64> ids = co_await _fetchHistoryCustomerIds(criteria.customerText);
        if (ids.empty())
            co_return PagedResult<BookedOrder>{};
        std::vector<std::vector<qint64>> shares = historyCustomerShares(clauses, ids, skip, kHistoryMaxRequestBytes);
        if (shares.empty())
            throw HistoryRequestError(uiText(u"historySearchTooLong"_s));
        // So many customers match that their ids do not fit one request: the search is split.
        if (shares.size() > 1)
            co_return co_await ordersOfShares(clauses, std::move(shares), skip);
        clauses << historyCustomerClause(ids);
    }
    const http::Response r = co_await http::get(EndPoints::cOrder(), http::withAuth(Token::auth, http::kJsonUtf8),
                                                historyOrdersQuery(clauses, skip));
    if (r.status != 200)
        throw HistoryRequestError(ordersRefused(r.status));
    const Json reply = r.json();
    const std::vector<Json> rows = recordObjects(reply);
    PagedResult<BookedOrder> page;
    page.rowCount = historyRowCount(reply, qint64(rows.size()));
    page.items.reserve(rows.size());
    for (const Json &row : rows)
        page.items.emplace_back(toOrderRecord(row));
    co_return page;
}

} // namespace velk
