#include "app/tooltip_placement.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <limits>

namespace velk {

namespace {

double coveredArea(const QRectF &a, const QRectF &b)
{
    const QRectF both = a.intersected(b);
    return both.isValid() ? both.width() * both.height() : 0;
}

// The item's own box in window coordinates.
QRectF sceneBox(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// How much covering the item matters: 4 for a control the user may reach for, 1 for a text, 0
// for anything else.
double obstacleWeight(const QQuickItem *item)
{
    for (const char *control : {"QQuickAbstractButton", "QQuickTextInput", "QQuickTextEdit", "QQuickComboBox",
                                "QQuickTabBar", "QQuickSlider", "QQuickSpinBox"})
        if (item->inherits(control))
            return 4;
    if (item->inherits("QQuickMouseArea"))
        return item->isEnabled() && item->property("acceptedButtons").toInt() != Qt::NoButton ? 4 : 0;
    if (item->inherits("QQuickText"))
        return item->property("text").toString().trimmed().isEmpty() ? 0 : 1;
    return 0;
}

void collect(QQuickItem *item, QRectF shown, const QRectF &target, const QSet<QQuickItem *> &skip,
             QList<TipObstacle> &out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (skip.contains(item)) // the control itself and everything inside it
        return;
    const QRectF box = sceneBox(item);
    if (item->clip())
        shown = shown.intersected(box);
    if (shown.isEmpty())
        return;
    const double weight = obstacleWeight(item);
    if (weight > 0) {
        const QRectF seen = box.intersected(shown);
        // a card, a backdrop or a row holding the control is not beside it
        if (!seen.isEmpty() && !box.contains(target))
            out.append({seen, weight});
    }
    for (QQuickItem *child : item->childItems())
        collect(child, shown, target, skip, out);
}

} // namespace

QPointF chooseTipSpot(const QRectF &target, const QSizeF &size, const QRectF &bounds,
                      const QList<TipObstacle> &obstacles, qreal gap)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal centreX = target.center().x() - w / 2;
    const qreal centreY = target.center().y() - h / 2;
    const qreal below = target.bottom() + gap;
    const qreal above = target.top() - gap - h;
    const QList<QPointF> candidates{
        {centreX, below}, {centreX, above},
        {target.right() - w, below}, {target.left(), below},
        {target.right() - w, above}, {target.left(), above},
        {target.right() + gap, centreY}, {target.left() - gap - w, centreY},
    };
    QPointF best = candidates.first();
    double bestScore = std::numeric_limits<double>::max();
    for (QPointF spot : candidates) {
        // kept inside the window as the popup itself would
        spot.setX(std::clamp(spot.x(), bounds.left(), std::max(bounds.left(), bounds.right() - w)));
        spot.setY(std::clamp(spot.y(), bounds.top(), std::max(bounds.top(), bounds.bottom() - h)));
        const QRectF tip(spot, size);
        double score = 0;
        if (tip.intersects(target))
            score += 1e12;
        for (const TipObstacle &o : obstacles)
            score += o.weight * coveredArea(tip, o.rect);
        if (score < bestScore) {
            bestScore = score;
            best = spot;
        }
    }
    return best;
}

QList<TipObstacle> tipObstaclesAround(QQuickItem *target)
{
    QList<TipObstacle> out;
    QQuickWindow *window = target ? target->window() : nullptr;
    if (!window)
        return out;
    // The layer: the page host, the dialog host or the drawer the control belongs to, two steps
    // under the window's root.
    QList<QQuickItem *> chain;
    for (QQuickItem *up = target; up && up != window->contentItem(); up = up->parentItem())
        chain.append(up);
    if (chain.isEmpty())
        return out;
    QQuickItem *layer = chain.size() >= 2 ? chain.at(chain.size() - 2) : chain.last();
    QSet<QQuickItem *> skip{target};
    const QRectF targetBox = sceneBox(target);
    const QRectF windowBox(0, 0, window->width(), window->height());
    // ancestors are walked into (they hold the neighbours) but never counted
    for (QQuickItem *child : layer->childItems())
        collect(child, windowBox, targetBox, skip, out);
    return out;
}

QPointF TipPlacement::spot(QQuickItem *target, qreal width, qreal height, qreal margins) const
{
    if (!target || !target->window())
        return {};
    const QQuickWindow *window = target->window();
    const QRectF bounds = QRectF(0, 0, window->width(), window->height()).adjusted(margins, margins, -margins, -margins);
    const QRectF box = sceneBox(target);
    const QPointF spot = chooseTipSpot(box, QSizeF(width, height), bounds, tipObstaclesAround(target));
    return spot - box.topLeft();
}

} // namespace velk
