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
// The session's ticket lines take these (ticket printing reads them from then on).
void usePrinterLines(const PrinterLines &lines);

} // namespace velk
