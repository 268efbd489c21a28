#pragma once
// The terminal's four ticket header lines and four footer lines on the server.
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace velk {

struct PrinterLines {
    std::array<QString, 4> headers;
    std::array<QString, 4> footers;
};

// {"C_POS_ID": {"id"}, "Header1".."Header4", "Footer1".."Footer4"}, the lines as given.
Json posPrinterConfigBody(qint64 posId, const PrinterLines &lines);

// The terminal's first record as the server gives it, or null.
QCoro::Task<Json> fetchPOSPrinterConfig(qint64 posId);
// PUT on the record for an id above 0, else POST; on 200, 201 or 204 the session's ticket
// lines take the given ones.
QCoro::Task<bool> savePOSPrinterConfig(std::optional<qint64> recordId, qint64 posId, PrinterLines lines);

} // namespace velk
