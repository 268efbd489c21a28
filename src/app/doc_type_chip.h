#pragma once
// The colour and name of a document-type chip (the order history cards and the order detail
// header): red for returns, fixed colours for a few keywords of the name, otherwise a hue
// derived from the name, lightened in the dark theme.
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <qqmlintegration.h>

#include <optional>

namespace velk {

// The chip's text: the name, or "Documento" when there is none.
QString docTypeChipName(const std::optional<QString> &name);
// The colour in the light theme. The keywords are looked for in the lower-cased name; the
// derived hue hashes the name as given (case kept) in wrapping signed 64-bit arithmetic.
QColor docTypeChipBaseColor(const std::optional<QString> &name, bool isReturn);
// White at 40 % blended over the colour in the dark theme, the colour itself otherwise.
QColor docTypeChipColor(const std::optional<QString> &name, bool isReturn, bool dark);
// The opaque colour of an HSL triple (hue in degrees, saturation and lightness 0 to 1), with
// each channel rounded half away from zero.
QColor hslColor(double hue, double saturation, double lightness);

// For QML (singleton `DocTypeChipStyle`); a null or undefined name counts as none.
class DocTypeChipStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit DocTypeChipStyle(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString name(const QVariant &name) const;
    Q_INVOKABLE QColor color(const QVariant &name, bool isReturn, bool dark) const;
};

} // namespace velk
