#pragma once
// Reading every page of one model query: the server answers at most 100 rows a request, so a
// query whose matches must all be known (ids to filter by, a text search narrowed on the
// client, a uniqueness check) is read page after page.
#include "api/server_page.h"
#include "api/text_search.h"
#include "platform/http.h"
#include "platform/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk {

// What the pages gave: every map record in the server's order and the reply's "row-count" (of
// the first page), or the first status other than 200 with its body.
struct PagedReply {
    int status = 200;
    QByteArray body;
    std::vector<Json> records;
    qint64 rowCount = 0;
};

// The reply's "row-count" in its text form read as an integer; `fallback` when absent or unreadable.
qint64 modelRowCount(const Json &reply, qint64 fallback);

// Reads the query (`options` after "$top" and "$skip") page by page from skip 0 until the
// row count is reached or a page comes back empty. `pageSize` none sends no "$top" (the
// server's own page size). `limit`: stop once that many records were read. Stops at the first
// status other than 200. A body that is no JSON, or a "records" member that is no list, throws.
QCoro::Task<PagedReply> readAllPages(QString url, http::Query options, std::optional<int> pageSize = kServerPageRows,
                                     std::optional<qint64> limit = std::nullopt,
                                     const char *contentType = http::kJsonUtf8);

// A read the server refused (a status other than 200).
class ModelReadRefused : public std::runtime_error {
public:
    ModelReadRefused(int status, QByteArray body)
        : std::runtime_error("status " + std::to_string(status)), status(status), body(std::move(body))
    {
    }
    int status;
    QByteArray body;
};

// Whether a record of the model has the text in the column (compared trimmed, as
// `serverTextEquality` asks it); `andClause` (" and ...") narrows the records asked for. Throws
// ModelReadRefused on a refused read and passes transport and body failures on: a check that
// could not be made never answers "not in use". Sent as "application/json".
QCoro::Task<bool> textValueInUse(QString url, ServerTextEquality check, QString andClause = {});
// The first record that has the text in the column, as textValueInUse finds it, with the columns
// `select` names (the column compared included), to name its holder; none when no record has it.
// Throws as textValueInUse.
QCoro::Task<std::optional<Json>> recordHoldingText(QString url, ServerTextEquality check, QString andClause, QString select);

} // namespace velk
