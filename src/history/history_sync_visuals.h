#pragma once
// The history's sync visuals: the pull-to-refresh content and its hint, the sync card's clock
// and the thinking orb, with the formulas they draw by as plain functions.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QVariantAnimation>
#include <qqmlintegration.h>

#include <memory>

class QPainter;

namespace velk {

// --- formulas ---

// How much of the pull content shows: the pulled extent over 0.72 of the indicator's resting
// extent (at least 1), within 0..1.
double pullContentVisibility(double pulledExtent, double indicatorExtent);
// The content's scale at that visibility.
double pullContentScale(double visibility);
// The hint's accessible value: the progress as a whole percentage, "46%".
QString pullProgressText(double progress);
// The still phase of the orb when animations are off.
inline constexpr double kStillOrbPhase = 0.35;
// One cycle of the card's clock, in milliseconds.
inline constexpr int kSyncCycleMs = 1650;
// The card text's scale at phase t.
double syncTextScale(double t);
// The card text's highlight band at phase t: the gradient's start and end, in the text box's
// alignment units (-1 its left edge, +1 its right edge).
struct SweepRange {
    double start;
    double end;
};
SweepRange syncSweepRange(double t);

// The orb's parts for phase t in an area of the given size.
struct OrbGeometry {
    QPointF centre;
    double radius;            // of the body
    QPointF blobCentres[3];
    double blobRadii[3];
    QPointF highlightCentre;
    double highlightRadius;
};
OrbGeometry orbGeometry(double t, QSizeF size);

// A separable Gaussian blur of an alpha mask (Format_Alpha8) in place; the image's edges
// bound it.
void blurAlphaMask(QImage &mask, double sigma);

// Paints the orb: glow, body, three blobs and highlight.
class ThinkingOrbPainter {
public:
    ThinkingOrbPainter(double t, bool dark) : m_t(t), m_dark(dark) {}
    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const ThinkingOrbPainter &previous) const
    {
        return previous.m_t != m_t || previous.m_dark != m_dark;
    }
    double t() const { return m_t; }
    bool dark() const { return m_dark; }

private:
    double m_t;
    bool m_dark;
};

// --- items ---

// The orb as an item, repainted only when its phase or the theme's brightness changes.
class ThinkingOrb : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(int paints READ paints NOTIFY painted)
public:
    explicit ThinkingOrb(QQuickItem *parent = nullptr);
    double t() const { return m_painter.t(); }
    bool dark() const { return m_painter.dark(); }
    void setT(double t);
    void setDark(bool dark);
    int paints() const { return m_paints; }
    void paint(QPainter *painter) override;

signals:
    void tChanged();
    void darkChanged();
    void painted();

private:
    void replace(const ThinkingOrbPainter &next);
    ThinkingOrbPainter m_painter{0, false};
    int m_paints = 0;
};

// The card's text filled with a highlight band that sweeps across it once per cycle.
class SyncSweepText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight WRITE setHighlight NOTIFY changed)
    Q_PROPERTY(double t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(bool sweeping READ sweeping WRITE setSweeping NOTIFY changed)
public:
    explicit SyncSweepText(QQuickItem *parent = nullptr);
    QString text() const { return m_text; }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    QColor highlight() const { return m_highlight; }
    double t() const { return m_t; }
    bool sweeping() const { return m_sweeping; }
    void setText(const QString &v);
    void setFont(const QFont &v);
    void setColor(const QColor &v);
    void setHighlight(const QColor &v);
    void setT(double v);
    void setSweeping(bool v);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    void relayout();
    QString m_text;
    QFont m_font;
    QColor m_color;
    QColor m_highlight;
    double m_t = 0;
    bool m_sweeping = true;
};

// The sync card's state: its clock, and whether animations are off.
class HistorySyncCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double t READ t NOTIFY tick)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool running READ running NOTIFY reduceMotionChanged)
public:
    explicit HistorySyncCardState(QObject *parent = nullptr);
    ~HistorySyncCardState() override;

    // Applies the system's reduced-motion answer: on, the clock stops at the still phase;
    // off, the clock runs its cycle over and over.
    Q_INVOKABLE void environmentChanged();

    double t() const { return m_t; }
    bool reduceMotion() const { return _reduceMotion; }
    bool running() const { return _controller && _controller->state() == QAbstractAnimation::Running; }
    // The animation that drives the clock (its length and repeats); none before the first answer.
    const QVariantAnimation *clock() const { return _controller.get(); }

private:
    std::unique_ptr<QVariantAnimation> _controller;
    bool _reduceMotion = false;

signals:
    void tick();
    void reduceMotionChanged();

private:
    double m_t = 0;
};

// The formulas for the pages' bindings.
class HistorySyncFormulas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit HistorySyncFormulas(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE double visibility(double pulledExtent, double indicatorExtent) const
    {
        return pullContentVisibility(pulledExtent, indicatorExtent);
    }
    Q_INVOKABLE double contentScale(double visibility) const { return pullContentScale(visibility); }
    Q_INVOKABLE QString progressText(double progress) const { return pullProgressText(progress); }
    Q_INVOKABLE double textScale(double t) const { return syncTextScale(t); }
};

} // namespace velk
