#pragma once
// A QR code drawn on screen (the Yappy payment code): the text's modules, scaled to the item's
// largest square, dark on a light background.
#include "printing/barcode_symbols.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <qqmlintegration.h>

#include <optional>

namespace velk {

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY backgroundChanged)
    // Light modules kept around the code, in modules (scanners want some).
    Q_PROPERTY(int quietZone READ quietZone WRITE setQuietZone NOTIFY quietZoneChanged)
    // The text could be encoded (false for an empty text or one that zint refuses).
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor background() const { return m_background; }
    void setBackground(const QColor &color);
    bool valid() const { return m_matrix.has_value(); }
    int quietZone() const { return m_quietZone; }
    void setQuietZone(int modules);

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void colorChanged();
    void backgroundChanged();
    void quietZoneChanged();

private:
    QString m_text;
    QColor m_color = Qt::black;
    QColor m_background = Qt::white;
    int m_quietZone = 0;
    std::optional<pdf::SymbolMatrix> m_matrix;
};

} // namespace velk
