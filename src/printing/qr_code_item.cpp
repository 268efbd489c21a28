/*
 * Encodes a text into a module matrix when the text changes and paints that matrix as filled
 * squares. The setters ignore an unchanged value; otherwise they store it, emit its signal and
 * schedule a repaint, and paint only reads what they stored.
 */
#include "printing/qr_code_item.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velk {

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The matrix is replaced before textChanged goes out, because valid is read from it and shares
    // that signal.
    m_matrix = text.isEmpty() ? std::nullopt : pdf::encodeQr(text);
    emit textChanged();
    update();
}

void QrCodeItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void QrCodeItem::setBackground(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    emit backgroundChanged();
    update();
}

void QrCodeItem::setQuietZone(int modules)
{
    // Clamped before the comparison, so setting -3 on an item at 0 emits nothing.
    modules = std::max(0, modules);
    if (modules == m_quietZone)
        return;
    m_quietZone = modules;
    emit quietZoneChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    // Filled before the matrix is checked, so a text without a matrix still shows a plain square.
    painter->fillRect(square, m_background);
    if (!m_matrix || m_matrix->columns <= 0 || m_matrix->rows <= 0)
        return;
    // The quiet zone counts on both sides. For an item of 103 by 83, 21 columns and a quiet zone
    // of 2, side is 83, modules 25 and unit 3; the code is 63 wide and x0 is 10 + 10 = 20.
    const int modules = std::max(m_matrix->columns, m_matrix->rows) + 2 * m_quietZone;
    // Whole pixels per module keep the modules sharp for a scanner; the code is centred.
    const qreal unit = std::max<qreal>(1, std::floor(side / modules));
    const qreal x0 = square.x() + (side - unit * m_matrix->columns) / 2;
    const qreal y0 = square.y() + (side - unit * m_matrix->rows) / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    for (int r = 0; r < m_matrix->rows; ++r)
        for (int c = 0; c < m_matrix->columns; ++c)
            if (m_matrix->at(r, c))
                painter->drawRect(QRectF(x0 + c * unit, y0 + r * unit, unit, unit));
}

} // namespace velk
