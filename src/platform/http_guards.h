#pragma once
// What the request layer refuses from a server: a reply body past a size, a silence past a
// time, a redirect. Reads and the token requests end when the server stalls; a write ends when
// its answer has not come by its deadline, and its outcome is then unknown: the caller asks the
// server what it holds before anything else.
#include "platform/http.h"

namespace velk::http {

// A reply body past this size is abandoned: no real page comes near it.
inline qint64 maxReplyBytes = 64LL * 1024 * 1024;
// A read waiting this long without a byte either way ends as timed out.
inline int idleTimeoutMs = 60000;
// A write (anything but a read) not answered within this time ends as timed out, unless its
// request sets a deadline of its own. Stirring bytes do not extend it: a server that committed
// and stalls would otherwise hold the screen for as long as it likes.
inline int writeDeadlineMs = 60000;

// A POST that only reads (the token requests): it ends when the server stalls, like a GET.
QCoro::Task<Response> postRead(QString url, Headers headers, QByteArray body);

// The body decoded by the charset of Content-Type, then parsed; a UTF-8 body is parsed in place.
Json jsonByCharset(const Response &response);

} // namespace velk::http
