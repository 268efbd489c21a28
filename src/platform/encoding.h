#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace velk {
// Percent-encoding of UTF-8 bytes, keeping letters, digits and - _ . ! ~ * ' ( ).
QString encodeUriComponent(const QString &text);
QString decodeUriComponent(const QString &text);
// Standard alphabet with padding.
QString base64Encode(const QByteArray &bytes);
// none when the text is not valid Base64.
std::optional<QByteArray> base64Decode(const QString &text);
// URL-safe alphabet, with padding.
QString base64UrlEncode(const QByteArray &bytes);
std::optional<QByteArray> base64UrlDecode(const QString &text);
}
