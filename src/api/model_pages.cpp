/*
 * Reads model records page by page with the session's token and, on top of that, tells whether a
 * text is in use and which record holds it. readAllPages reports a refused page through status and
 * body; the two text searches turn that into ModelReadRefused.
 */
#include "api/model_pages.h"

#include "api/session.h"
#include "platform/json_members.h"

using namespace Qt::StringLiterals;

namespace velk {

// Goes through text, so a count sent as "42" is read as well; a missing count or one that is no
// whole number gives the fallback.
qint64 modelRowCount(const Json &reply, qint64 fallback)
{
    const Json *count = member(reply, "row-count");
    if (!count)
        return fallback;
    bool ok = false;
    const qint64 n = jsonAsText(*count).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? n : fallback;
}

QCoro::Task<PagedReply> readAllPages(QString url, http::Query options, std::optional<int> pageSize,
                                     std::optional<qint64> limit, const char *contentType)
{
    const http::Headers headers = http::withAuth(Token::auth, contentType);
    PagedReply out;
    qint64 skip = 0;
    bool first = true;
    for (;;) {
        http::Query query;
        if (pageSize)
            query.emplace_back(u"$top"_s, QString::number(*pageSize));
        query.emplace_back(u"$skip"_s, QString::number(skip));
        query.insert(query.end(), options.begin(), options.end());
        const http::Response r = co_await http::get(url, headers, query);
        if (r.status != 200) {
            // Records of earlier pages stay in the result beside the error status, so callers
            // check the status before using them.
            out.status = r.status;
            out.body = r.body;
            co_return out;
        }
        const Json body = r.json();
        const Json *records = listMember(body, "records", "Respuesta del servidor ilegible");
        qint64 count = 0;
        if (records) {
            // Counts elements that are no objects too, although they are left out below, because
            // $skip counts the server's rows.
            count = qint64(records->size());
            for (const auto &record : *records) {
                if (record.is_object())
                    out.records.push_back(record);
            }
        }
        // Without a usable row-count the total equals the rows passed so far, so reading ends with
        // this page.
        const qint64 total = modelRowCount(body, skip + count);
        if (first)
            out.rowCount = total;
        first = false;
        if (count == 0)
            co_return out;
        skip += count;
        // The limit stops further requests but trims nothing: with a limit of 1 and a first page
        // of 100 records, all 100 are returned.
        if (skip >= total || (limit && qint64(out.records.size()) >= *limit))
            co_return out;
    }
}

QCoro::Task<bool> textValueInUse(QString url, ServerTextEquality check, QString andClause)
{
    http::Query options;
    // The column is needed only for comparing here; otherwise the mere presence of a row is the
    // answer.
    if (check.narrowOnClient)
        options.emplace_back(u"$select"_s, check.column);
    options.emplace_back(u"$filter"_s, check.filter + andClause);
    // An equality the server can test needs one row; a wider search is read whole and compared.
    const PagedReply reply = co_await readAllPages(
        url, options, kServerPageRows, check.narrowOnClient ? std::nullopt : std::optional<qint64>(1), http::kJson);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    if (!check.narrowOnClient)
        co_return reply.rowCount > 0 || !reply.records.empty();
    for (const Json &record : reply.records)
        if (check.matches(jsonAsText(record, check.column.toStdString()).value_or(QString())))
            co_return true;
    co_return false;
}

QCoro::Task<std::optional<Json>> recordHoldingText(QString url, ServerTextEquality check, QString andClause, QString select)
{
    // `select` has to include check.column, since the loop below compares it; a record without it
    // is compared as empty text.
    const http::Query options{{u"$select"_s, select}, {u"$filter"_s, check.filter + andClause}};
    // An equality the server can test needs one row; a wider search is read whole and compared.
    const PagedReply reply = co_await readAllPages(
        url, options, kServerPageRows, check.narrowOnClient ? std::nullopt : std::optional<qint64>(1), http::kJson);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    for (const Json &record : reply.records)
        if (check.matches(jsonAsText(record, check.column.toStdString()).value_or(QString())))
            co_return record;
    co_return std::nullopt;
}

} // namespace velk
