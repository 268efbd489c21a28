/*
 * Picks the text and colour of a document type's chip. A return is red whatever its name;
 * otherwise the name is searched for known words, and one with none of them gets a hue hashed from
 * its characters, so it keeps its colour from run to run. The dark variant blends the result with
 * white.
 */
#include "app/doc_type_chip.h"

#include "app/qml_values.h"

#include <cmath>

namespace velk {

namespace {

// Material Design palette, shade 500.
const QColor kRed500(0xF4, 0x43, 0x36);
const QColor kBlue500(0x21, 0x96, 0xF3);
const QColor kTeal500(0x00, 0x96, 0x88);
const QColor kPurple500(0x9C, 0x27, 0xB0);
const QColor kOrange500(0xFF, 0x98, 0x00);

int channel(double v)
{
    return int(std::round(v * 255.0)); // std::round: half away from zero
}

std::optional<QString> optionalName(const QVariant &value)
{
    if (isNoneVariant(value))
        return std::nullopt;
    return plainVariant(value).toString();
}

} // namespace

QString docTypeChipName(const std::optional<QString> &name)
{
    return name ? *name : QStringLiteral("Documento");
}

QColor hslColor(double hue, double saturation, double lightness)
{
    // Hue 240, saturation 0.7 and lightness 0.45 give chroma 0.63, secondary 0 and match 0.135, so
    // the colour is (34, 34, 195).
    const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
    const double secondary = chroma * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
    const double match = lightness - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    if (hue < 60) {
        r = chroma, g = secondary;
    } else if (hue < 120) {
        r = secondary, g = chroma;
    } else if (hue < 180) {
        g = chroma, b = secondary;
    } else if (hue < 240) {
        g = secondary, b = chroma;
    } else if (hue < 300) {
        r = secondary, b = chroma;
    } else {
        r = chroma, b = secondary;
    }
    return QColor(channel(r + match), channel(g + match), channel(b + match));
}

QColor docTypeChipBaseColor(const std::optional<QString> &name, bool isReturn)
{
    if (isReturn)
        return kRed500;
    const QString text = docTypeChipName(name);
    const QString lower = text.toLower();
    // Must come before the "pos" test, since "proposal" contains "pos". "cotizaci" stops short of
    // the accent, so "cotización" and "cotizacion" both match.
    if (lower.contains(u"proposal") || lower.contains(u"cotizaci"))
        return kBlue500;
    if (lower.contains(u"prepay"))
        return kTeal500;
    if (lower.contains(u"standard"))
        return kPurple500;
    if (lower.contains(u"pos"))
        return kOrange500;
    quint64 hash = 0; // unsigned arithmetic wraps exactly as signed 64-bit two's complement
    // Hashes the text as written, not the lower-case copy: "AB" gives 65 * 31 + 66 = 2081, hue
    // 281.
    for (const QChar c : text)
        hash = hash * 31u + c.unicode();
    const qint64 signedHash = qint64(hash);
    // % keeps the sign in C++: -725 % 360 is -5, which the added 360 turns into 355.
    const qint64 hue = ((signedHash % 360) + 360) % 360;
    return hslColor(double(hue), 0.7, 0.45);
}

QColor docTypeChipColor(const std::optional<QString> &name, bool isReturn, bool dark)
{
    const QColor base = docTypeChipBaseColor(name, isReturn);
    if (!dark)
        return base;
    // White with alpha round(0.4 * 255) over an opaque colour, channels truncated.
    const int alpha = 102;
    const int inverse = 255 - alpha;
    // A channel of 33 becomes (26010 + 153 * 33) / 255 = 121, and 255 stays 255.
    auto blend = [&](int c) { return (alpha * 255 + inverse * c) / 255; };
    return QColor(blend(base.red()), blend(base.green()), blend(base.blue()));
}

QString DocTypeChipStyle::name(const QVariant &name) const
{
    return docTypeChipName(optionalName(name));
}

QColor DocTypeChipStyle::color(const QVariant &name, bool isReturn, bool dark) const
{
    return docTypeChipColor(optionalName(name), isReturn, dark);
}

} // namespace velk
