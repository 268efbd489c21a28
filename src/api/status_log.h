#pragma once
// The common shape of a server operation's refusal: a status other than 200 is written to the
// in-app log at "ERROR" under the operation's tag, with the operation's own wording, and the
// operation gives up.
#include "platform/http.h"

#include <QString>

namespace velk {

// What follows the wording in the log line.
enum class StatusDetail {
    Status,        // "404"
    StatusAndBody, // "404, <body>"
    Body,          // "<body>"
};

// True when the answer's status is not 200; the log then holds `wording` followed by the detail.
bool refusedAndLogged(const http::Response &r, const QString &wording, const QString &tag,
                      StatusDetail detail = StatusDetail::Status);

} // namespace velk
