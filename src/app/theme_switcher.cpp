/*
 * Flips the theme and hides the jump behind a picture of the old window, uncovered by a moving
 * circle. A toggle grabs that picture, stores and applies the new theme, then starts a short delay
 * followed by an animation that drives the fraction. Both the normal end and the loss of the
 * overlay finish through the same reset.
 */
#include "app/theme_switcher.h"

#include "app/app_themes.h"
#include "app/circular_reveal_overlay.h"
#include "platform/preferences.h"

#include <QEasingCurve>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velk {

qreal revealMaxRadius(const QSizeF &area, const QPointF &centre)
{
    // For an area of 400 by 300 and a centre at the origin, the farthest corner is (400, 300) and
    // the radius is 500.
    const QPointF corners[] = {{0, 0}, {area.width(), 0}, {0, area.height()}, {area.width(), area.height()}};
    qreal best = 0;
    for (const QPointF &c : corners)
        best = std::max(best, std::hypot(c.x() - centre.x(), c.y() - centre.y()));
    return best;
}

QPainterPath revealCircle(const QSizeF &area, const QPointF &centre, qreal fraction)
{
    const qreal r = revealMaxRadius(area, centre) * fraction;
    QPainterPath path;
    path.addEllipse(centre, r, r);
    return path;
}

ThemeSwitcherController &ThemeSwitcherController::instance()
{
    static auto *c = new ThemeSwitcherController();
    return *c;
}

ThemeSwitcherController::ThemeSwitcherController()
{
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // ease-in-out: cubic-bezier(0.42, 0, 0.58, 1)
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fraction = v.toReal();
        emit frameChanged();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &ThemeSwitcherController::finishReveal);

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    connect(m_delay, &QTimer::timeout, this, [this] {
        // The duration is read at each start, so a change applies from the next reveal; zero or
        // less becomes 1 ms.
        m_animation->setDuration(std::max(1, durationMs));
        m_animation->start();
    });
}

void ThemeSwitcherController::toggleTheme(QPointF centre)
{
    // The old frame is taken before the flip: once the theme changed, a grab would already
    // render the new one.
    QImage oldFrame;
    // During a running reveal, or without an overlay, the frame stays null and the theme changes
    // without a new reveal.
    if (!m_animating && m_overlay)
        oldFrame = m_overlay->grabFrame();

    const bool wasDark = appThemeNotifier().isDark();
    Preferences::instance().setBool(QStringLiteral("isDarkMode"), !wasDark);
    appThemeNotifier().setTheme(wasDark ? AppThemes::lightTheme() : AppThemes::darkTheme());
    trigger(!wasDark, centre, oldFrame);
}

void ThemeSwitcherController::trigger(bool towardsDark, QPointF centre, const QImage &oldFrame)
{
    if (m_animating || !m_overlay || oldFrame.isNull())
        return;
    m_picture = oldFrame;
    m_centre = centre;
    m_towardsDark = towardsDark;
    // Reset and announced before the delay, so the overlay can draw the starting circle while the
    // animation has not begun: fraction 0 gives a circle of 0 towards light and of 1 towards dark.
    m_fraction = 0;
    m_animating = true;
    emit animatingChanged();
    emit frameChanged();
    m_delay->start(std::max(0, startDelayMs));
}

void ThemeSwitcherController::finishReveal()
{
    // Drops the picture to free its memory, and resets all state before the signals so that
    // listeners read the finished values.
    m_picture = QImage();
    m_fraction = 0;
    m_animating = false;
    emit animatingChanged();
    emit frameChanged();
}

void ThemeSwitcherController::registerOverlay(CircularRevealOverlay *overlay)
{
    m_overlay = overlay;
}

void ThemeSwitcherController::unregisterOverlay(CircularRevealOverlay *overlay)
{
    // An overlay that was already replaced must not clear its successor's registration.
    if (m_overlay == overlay) {
        m_overlay = nullptr;
        if (m_animating) {
            // The reveal may still be in its delay, where a later timeout would start the
            // animation anew. Stopping an animation midway does not emit finished, so the reset is
            // called by hand.
            m_delay->stop();
            m_animation->stop();
            finishReveal();
        }
    }
}

} // namespace velk
