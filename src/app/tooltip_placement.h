#pragma once
// Where a hover tip stands: right next to its control, on the side where it covers the least of
// the other controls and texts around it.
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <qqmlintegration.h>

class QQuickItem;

namespace velk {

// Something on screen a tip had better leave uncovered, and how much that matters per unit of
// covered area (a control the user may reach for weighs more than a text).
struct TipObstacle {
    QRectF rect;
    double weight = 1;
};

// The top left corner (same coordinates as `target`) of a tip of `size` next to `target`, kept
// inside `bounds` the way a popup keeps inside its window. The tip never covers its own control
// when another side is free; among the sides below, above (centred, then flush with either edge
// of the control), right and left it takes the one covering the least weighted area of
// `obstacles`, the first in that order on a tie.
QPointF chooseTipSpot(const QRectF &target, const QSizeF &size, const QRectF &bounds,
                      const QList<TipObstacle> &obstacles, qreal gap = 4);

// The controls (weight 4) and texts (weight 1) shown around `target` in its window: those of the
// same layer (the page, dialog or drawer it belongs to), cut to what their clipping views show,
// leaving out `target` itself, what lies inside it and what contains it (cards, backdrops).
QList<TipObstacle> tipObstaclesAround(QQuickItem *target);

// For QML (singleton `TipPlacement`): the spot of a tip of width x height shown for `target`,
// relative to `target`, within its window less `margins`.
class TipPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit TipPlacement(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QPointF spot(QQuickItem *target, qreal width, qreal height, qreal margins) const;
};

} // namespace velk
