/*
 * Helpers for stored JSON text: values are compared in the form dumpJson gives, so an unchanged
 * one costs a read but no write.
 */
#include "cache/cache_support.h"

#include "api/session.h"
#include "platform/json_limits.h"
#include "platform/json_view.h"

namespace velk {

QString clientNamespace()
{
    // A session without a client shares "client:0" with a client whose id is 0.
    return QStringLiteral("client:") + QString::number(Token::clientId.value_or(0));
}

std::optional<qint64> intFromText(const Json &v)
{
    const auto text = jsonAsText(v);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

bool sameStoredText(const std::optional<std::string> &storedText, const std::string &newText)
{
    return storedText && *storedText == newText;
}

Json readStoredText(std::string_view text)
{
    try {
        const JsonPage page(text);
        return page.root().toJson();
    } catch (const JsonUnreadable &) {
        return Json(Json::value_t::discarded);
    }
}

bool putIfChanged(Box &box, std::string_view key, const Json &value, std::optional<qint64> stamp)
{
    const std::string text = dumpJson(value);
    // An equal text also leaves the stored stamp as it was, whatever `stamp` holds; a key with
    // nothing stored is written.
    if (sameStoredText(box.getText(key), text))
        return false;
    box.putText(key, text, stamp);
    return true;
}

} // namespace velk
