#pragma once
// The theme switch: the press of the theme button (store the choice, flip the theme) and the
// circular reveal that goes with it. The controller owns the reveal's state and timing; the
// CircularRevealOverlay item registered with it grabs the window's last frame and draws it
// clipped by the circle.
#include "app/circular_reveal_overlay.h"

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

class QVariantAnimation;
class QTimer;

namespace velk {

// The radius of the smallest circle around `centre` that covers the whole area: the largest
// distance from the centre to one of the four corners.
qreal revealMaxRadius(const QSizeF &area, const QPointF &centre);
// The circle around `centre` whose radius is `fraction` of revealMaxRadius.
QPainterPath revealCircle(const QSizeF &area, const QPointF &centre, qreal fraction);

class ThemeSwitcherController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
public:
    static ThemeSwitcherController &instance();

    // Length of a reveal and its wait before the circle starts to move.
    static inline int durationMs = 600;
    static inline int startDelayMs = 32;

    // The theme button's press. `centre` is the button's centre in window coordinates (the
    // origin when the button has no layout). Stores "isDarkMode", flips the theme and
    // reveals it; during a running reveal only the theme and the stored choice change.
    Q_INVOKABLE void toggleTheme(QPointF centre);

    // Starts a reveal over `oldFrame` (the window before the switch). Does nothing while a
    // reveal runs, and without an overlay or a frame.
    void trigger(bool towardsDark, QPointF centre, const QImage &oldFrame);

    bool animating() const { return m_animating; }
    bool towardsDark() const { return m_towardsDark; }
    QPointF centre() const { return m_centre; }
    const QImage &picture() const { return m_picture; }
    // The eased progress of the running reveal, 0 to 1.
    qreal fraction() const { return m_fraction; }
    // The fraction of the largest radius that the circle has now: it grows from the button
    // towards the light theme and shrinks into it towards the dark theme.
    qreal circleFraction() const { return m_towardsDark ? 1.0 - m_fraction : m_fraction; }

    void registerOverlay(CircularRevealOverlay *overlay);
    // Clears the registration only when it is `overlay`.
    void unregisterOverlay(CircularRevealOverlay *overlay);
    CircularRevealOverlay *overlay() const { return m_overlay; }

signals:
    void animatingChanged();
    void frameChanged();

private:
    ThemeSwitcherController();
    void finishReveal();

    QPointer<CircularRevealOverlay> m_overlay;
    QVariantAnimation *m_animation = nullptr;
    QTimer *m_delay = nullptr;
    QImage m_picture;
    QPointF m_centre;
    qreal m_fraction = 0;
    bool m_animating = false;
    bool m_towardsDark = false;
};

} // namespace velk
