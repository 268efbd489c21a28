/*
 * Draws a stored picture over the live window while the theme controller animates. The controller
 * holds the picture, the centre and the circle's fraction; this item follows its signals, showing
 * itself for the run and repainting on each frame. It registers when QML has completed it and
 * unregisters on destruction.
 */
#include "app/circular_reveal_overlay.h"

#include "app/theme_switcher.h"

#include <QPainter>
#include <QQuickWindow>

namespace velk {

CircularRevealOverlay::CircularRevealOverlay(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setVisible(false);
    setAcceptedMouseButtons(Qt::NoButton);
    auto &c = ThemeSwitcherController::instance();
    connect(&c, &ThemeSwitcherController::animatingChanged, this, [this] {
        setVisible(ThemeSwitcherController::instance().animating());
    });
    connect(&c, &ThemeSwitcherController::frameChanged, this, [this] { update(); });
}

CircularRevealOverlay::~CircularRevealOverlay()
{
    ThemeSwitcherController::instance().unregisterOverlay(this);
}

void CircularRevealOverlay::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // The latest overlay wins, as a rebuilt window replaces the earlier one.
    ThemeSwitcherController::instance().registerOverlay(this);
}

QImage CircularRevealOverlay::grabFrame()
{
    if (!window() || !window()->isExposed())
        return {};
    return window()->grabWindow();
}

void CircularRevealOverlay::paint(QPainter *painter)
{
    const auto &c = ThemeSwitcherController::instance();
    if (!c.animating() || c.picture().isNull())
        return;
    const QSizeF area = size();
    // The controller's centre is in scene coordinates, while the painter works in the item's own.
    const QPointF centre = mapFromScene(c.centre());
    QPainterPath clip = revealCircle(area, centre, c.circleFraction());
    if (!c.towardsDark()) {
        // The new (light) theme grows out of the button: the old frame stays outside.
        clip.addRect(QRectF(QPointF(0, 0), area));
        // The circle now lies under two shapes, and odd-even filling leaves out what is covered
        // twice, so only the area around it is drawn.
        clip.setFillRule(Qt::OddEvenFill);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(QRectF(QPointF(0, 0), area), c.picture());
}

} // namespace velk
