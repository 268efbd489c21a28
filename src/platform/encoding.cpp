/*
 * Percent-encodes text and Base64-encodes bytes, and reverses both; the two Base64 readers share
 * one strict decoder and differ only in alphabet.
 */
#include "platform/encoding.h"

#include <QUrl>

namespace velk {

QString encodeUriComponent(const QString &text)
{
    // The listed characters stay as written; "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

QString decodeUriComponent(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

static std::optional<QByteArray> decode(const QString &text, QByteArray::Base64Options opts)
{
    // Without the abort flag stray characters would be skipped: "QQ==" gives "A", "Q*==" gives
    // none, and blank text gives empty bytes, not none.
    auto r = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), opts | QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

QString base64Encode(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }
std::optional<QByteArray> base64Decode(const QString &text) { return decode(text, QByteArray::Base64Encoding); }
QString base64UrlEncode(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)); }
std::optional<QByteArray> base64UrlDecode(const QString &text) { return decode(text, QByteArray::Base64UrlEncoding); }

} // namespace velk
