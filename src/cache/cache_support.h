#pragma once
// Pieces the caches share: the client namespace of their keys, the write-when-changed rule,
// the integer readings of stored values and background work whose outcome nobody awaits.
#include "platform/box_store.h"
#include "platform/json.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace velk {

// A load that was overtaken by a change of session or a clearing; what() is the message alone.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The owner of a running operation was destroyed while it waited.
class StoreGone : public std::runtime_error {
public:
    StoreGone() : std::runtime_error("store destroyed while waiting") {}
};

template<typename T>
void ensureAlive(const QPointer<T> &self)
{
    if (!self)
        throw StoreGone();
}

// "client:" + the session's client id, 0 when none.
QString clientNamespace();

// A value's text form parsed as a decimal integer (12 -> 12, "12" -> 12, 12.0 -> none).
std::optional<qint64> intFromText(const Json &v);

// True when the text stored under a key is the JSON text of the new value. The caches store
// compact JSON text only, so the stored text is the stored value's JSON text; a text written
// in another layout by someone else is merely rewritten once.
bool sameStoredText(const std::optional<std::string> &storedText, const std::string &newText);

// A stored value's text read back: what parseJsonOrDiscarded gives (discarded when it is not
// JSON), read by the fast reader of server pages.
Json readStoredText(std::string_view text);

// Puts `value` under `key` unless the stored JSON text is the same; gives whether it wrote.
bool putIfChanged(Box &box, std::string_view key, const Json &value, std::optional<qint64> stamp = std::nullopt);

namespace detail {
template<typename T>
QCoro::Task<void> swallow(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace detail

// Lets an already started operation run on by itself; its result and failure are dropped.
template<typename T>
void runDetached(QCoro::Task<T> &&task)
{
    auto detached = detail::swallow<T>(std::move(task));
    Q_UNUSED(detached);
}

} // namespace velk
