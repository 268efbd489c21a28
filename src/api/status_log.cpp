/*
 * Writes a refused server answer to the in-app log and tells the caller to stop; a 200 answer
 * passes without a log line.
 */
#include "api/status_log.h"

#include "api/log.h"

using namespace Qt::StringLiterals;

namespace velk {

bool refusedAndLogged(const http::Response &r, const QString &wording, const QString &tag, StatusDetail detail)
{
    if (r.status == 200)
        return false;
    QString text;
    switch (detail) {
    case StatusDetail::Status:
        text = QString::number(r.status);
        break;
    case StatusDetail::StatusAndBody:
        text = QString::number(r.status) + u", "_s + r.text();
        break;
    case StatusDetail::Body:
        text = r.text();
        break;
    }
    // No separator is added here, so the wording brings its own: "Load: " with status 404 logs
    // "Load: 404".
    CurrentLogMessage::add(wording + text, tag, u"ERROR"_s);
    return true;
}

} // namespace velk
