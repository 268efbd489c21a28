/*
 * Works out and paints an animated orb and a text with a sweeping highlight, and runs the clock
 * that gives such visuals their phase t from 0 to 1. The clock's looping animation writes t and
 * emits tick, and the two items take a phase through setT and ask for a repaint when their picture
 * would change. For the orb, orbGeometry places the parts and ThinkingOrbPainter::paint blends
 * them pixel by pixel into one image. The glow and the highlight's blurred mask are kept in
 * function statics shared by all orbs, and are rebuilt when their dimensions change.
 */
#include "history/history_sync_visuals.h"

#include "platform/reduced_motion.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace velk {

// --- formulas ---

double pullContentVisibility(double pulledExtent, double indicatorExtent)
{
    // The lower bound of 1 keeps the division defined when the indicator has no extent yet. With
    // an indicator of 100, a pull of 36 gives 36 / 72 = 0.5, and from 72 on the result stays 1.
    return std::clamp(pulledExtent / std::max(0.72 * indicatorExtent, 1.0), 0.0, 1.0);
}

double pullContentScale(double visibility)
{
    // Runs from 0.9 while nothing shows to full size at visibility 1, so half visible gives 0.95.
    return 0.9 + 0.1 * visibility;
}

QString pullProgressText(double progress)
{
    // Rounds to the nearest whole number and does not clamp: 0.456 gives "46%", and 1.2 would give
    // "120%".
    return QString::number(std::lround(100.0 * progress)) + QLatin1Char('%');
}

double syncTextScale(double t)
{
    // The sine is 0 at both ends of the cycle, so the scale starts and ends at 1 and the loop
    // shows no jump; its peak is 1.018 at t = 0.5.
    return 1.0 + 0.018 * std::sin(std::numbers::pi * t);
}

SweepRange syncSweepRange(double t)
{
    // The band keeps a width of 1.4 units. At t = 0 it spans -2.4 to -1.0, just left of the text,
    // and at t = 1 it spans 1.4 to 2.8, past the right edge, so the clock's jump back to 0 is not
    // seen. Halfway it lies from -0.5 to 0.9.
    return {3.8 * t - 2.4, 3.8 * t - 1.0};
}

OrbGeometry orbGeometry(double t, QSizeF size)
{
    OrbGeometry g;
    const double s = std::min(size.width(), size.height());
    // The 8 units left around the body give the glow room to fade. An area of 50 × 50 gives a
    // radius of 17; a side of 16 or less gives none, which paint must check before dividing by it.
    const double r = s / 2 - 8;
    const QPointF c(size.width() / 2, size.height() / 2);
    const double a = 2 * std::numbers::pi * t;
    g.centre = c;
    g.radius = r;
    for (int i = 0; i < 3; ++i) {
        // The three blobs start a third of a turn apart and turn together with a.
        const double theta = 2 * std::numbers::pi * i / 3 + a;
        const double d = (0.22 + 0.04 * i) * r;
        // The factor 1.17 on the vertical angle alone bends each path away from a circle. A blob
        // may reach past the body's edge, because paint draws blobs only where the body covers the
        // pixel.
        g.blobCentres[i] = c + QPointF(std::cos(theta) * d, std::sin(1.17 * theta) * d);
        g.blobRadii[i] = (0.82 - 0.08 * i) * r;
    }
    // Each axis moves by at most 0.2 r, so the centre strays at most about 0.28 r; with its radius
    // of 0.34 r the unblurred highlight stays inside the body.
    g.highlightCentre = c + QPointF(std::sin(0.7 * a) * 0.2 * r, std::cos(0.9 * a) * 0.2 * r);
    g.highlightRadius = 0.34 * r;
    return g;
}

void blurAlphaMask(QImage &mask, double sigma)
{
    const int w = mask.width();
    const int h = mask.height();
    // With no pixels or no blur width the mask is left as it is; a sigma of 0 would also divide by
    // zero in the kernel.
    if (w == 0 || h == 0 || sigma <= 0)
        return;
    // Three sigmas hold nearly all of a Gaussian's weight. A sigma of 7 gives a radius of 21 and
    // 43 weights.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    // The weights must add up to 1, or the blur would brighten or dim areas of even alpha.
    for (float &k : kernel)
        k /= sum;

    // The rows are blurred first, then the columns of that result. Floats between the passes avoid
    // rounding twice, and the mask is written only after it has been read completely.
    std::vector<float> row(size_t(w * h));
    std::vector<float> col(size_t(w * h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            // Neighbours beyond the edge are left out without raising the remaining weights, so
            // they count as transparent and a shape touching the edge fades there.
            const int from = std::max(0, x - radius), to = std::min(w - 1, x + radius);
            for (int k = from; k <= to; ++k)
                acc += line[k] * kernel[size_t(k - x + radius)];
            row[size_t(y * w + x)] = acc;
        }
    }
    for (int y = 0; y < h; ++y) {
        const int from = std::max(0, y - radius), to = std::min(h - 1, y + radius);
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = from; k <= to; ++k)
                acc += row[size_t(k * w + x)] * kernel[size_t(k - y + radius)];
            col[size_t(y * w + x)] = acc;
        }
    }
    for (int y = 0; y < h; ++y) {
        uchar *line = mask.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(std::lround(col[size_t(y * w + x)]), 0L, 255L));
    }
}

namespace {

// fromRgb ignores the alpha bits of the value, so colours written as 0xRRGGBB work here and the
// opacity comes from the second argument alone.
QColor withAlpha(QRgb rgb, double alpha)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(float(alpha));
    return c;
}

// A blurred disc in the given colour, as large as the painted area.
QImage blurredDisc(QSize size, QPointF centre, double radius, double sigma, const QColor &color)
{
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The block ends the painter before the mask's pixels are read and changed directly.
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        mp.drawEllipse(centre, radius, radius);
    }
    blurAlphaMask(mask, sigma);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    const double a = color.alphaF();
    const double r = color.redF(), g = color.greenF(), b = color.blueF();
    for (int y = 0; y < size.height(); ++y) {
        const uchar *m = mask.constScanLine(y);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The output format is premultiplied, so each colour channel is multiplied by the same
            // alpha that is stored. A colour alpha of 0.32 with a mask value of 128 gives about
            // 0.16, stored as 41.
            const double alpha = a * m[x] / 255.0;
            line[x] = qRgba(int(std::lround(r * alpha * 255)), int(std::lround(g * alpha * 255)),
                            int(std::lround(b * alpha * 255)), int(std::lround(alpha * 255)));
        }
    }
    return out;
}

// The glow stands still: one picture per size and brightness, kept while they last.
const QImage &glowPicture(QSize size, QPointF centre, double radius, bool dark)
{
    struct Kept {
        QSize size;
        QPointF centre;
        double radius = -1;
        QImage picture;
    };
    // One slot for the light and one for the dark glow, so switching between them rebuilds
    // nothing. Orbs of different sizes share the slots and replace each other's picture. The
    // returned reference shows the new picture after such a replacement, so use it before asking
    // again.
    static Kept kept[2];
    Kept &k = kept[dark ? 1 : 0];
    if (k.size != size || k.centre != centre || k.radius != radius) {
        k = {size, centre, radius,
             blurredDisc(size, centre, radius, dark ? 7 : 5,
                         dark ? withAlpha(0x8E96FF, 0.32) : withAlpha(0x7683DD, 0.18))};
    }
    return k.picture;
}

// The highlight moves with t; its blurred disc is the same wherever it lies wholly inside
// the picture (the blur adds nothing from beyond it), so its mask is made once and moved.
struct HighlightMask {
    double radius = -1;
    double sigma = -1;
    int side = 0;
    double centre = 0;
    std::vector<float> alpha; // 0..1, row by row
};
const HighlightMask &highlightMask(double radius, double sigma)
{
    static HighlightMask kept;
    if (kept.radius == radius && kept.sigma == sigma)
        return kept;
    // Half the side covers the disc, the blur's full reach and one spare pixel, so the blur is not
    // cut off. For a radius of 5.78 and a sigma of 7 this is 27 + 1 = 28, giving a side of 57 with
    // the centre at 28.5, the middle of the centre pixel.
    const int half = int(std::ceil(radius + 3 * sigma)) + 1;
    HighlightMask m;
    m.radius = radius;
    m.sigma = sigma;
    m.side = 2 * half + 1;
    m.centre = half + 0.5;
    QImage mask(m.side, m.side, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        mp.drawEllipse(QPointF(m.centre, m.centre), radius, radius);
    }
    blurAlphaMask(mask, sigma);
    m.alpha.resize(size_t(m.side * m.side));
    for (int y = 0; y < m.side; ++y)
        for (int x = 0; x < m.side; ++x)
            m.alpha[size_t(y * m.side + x)] = mask.constScanLine(y)[x] / 255.0f;
    // Only one mask is kept: a call with another radius or sigma overwrites what earlier
    // references point to.
    kept = std::move(m);
    return kept;
}

// The mask's value at a point of its own coordinates (pixel centres at +0.5), bilinear.
float sampleMask(const HighlightMask &m, double x, double y)
{
    // Moves from pixel-centre coordinates to indices. An x of 3.25 becomes 2.75, which takes a
    // quarter of column 2 and three quarters of column 3.
    x -= 0.5;
    y -= 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = float(x - x0), fy = float(y - y0);
    const auto at = [&m](int xi, int yi) {
        // Points outside the mask read as 0, so callers may sample anywhere.
        return xi < 0 || yi < 0 || xi >= m.side || yi >= m.side ? 0.0f : m.alpha[size_t(yi * m.side + xi)];
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy)
           + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// A premultiplied colour.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    static Rgba of(QRgb rgb, double alpha)
    {
        const float fa = float(alpha);
        return {qRed(rgb) / 255.0f * fa, qGreen(rgb) / 255.0f * fa, qBlue(rgb) / 255.0f * fa, fa};
    }
    // All four channels are scaled together, which in premultiplied form changes the opacity and
    // keeps the hue.
    Rgba scaled(float k) const { return {r * k, g * k, b * k, a * k}; }
    // this over `below`
    Rgba over(const Rgba &below) const
    {
        // What lies below shows through by the part this colour leaves open: with an alpha of
        // 0.48, 0.52 of it remains.
        const float k = 1 - a;
        return {r + below.r * k, g + below.g * k, b + below.b * k, a + below.a * k};
    }
    static Rgba mix(const Rgba &x, const Rgba &y, float t)
    {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
};

} // namespace

// The orb is worked out pixel by pixel (the glow and the highlight's blurred disc kept from
// frame to frame) and handed to the painter as one picture: drawn shape by shape, the
// painter's fills cost more than the whole frame.
void ThinkingOrbPainter::paint(QPainter &p, QSizeF size) const
{
    const OrbGeometry g = orbGeometry(m_t, size);
    const double r = g.radius;
    // Rounded up so that a fractional item size is still covered to its edge.
    const QSize pixels(int(std::ceil(size.width())), int(std::ceil(size.height())));
    if (r <= 0 || pixels.isEmpty())
        return;

    const QImage &glow = glowPicture(pixels, g.centre, 0.94 * r, m_dark);
    const Rgba bodyInner = m_dark ? Rgba::of(0x343B62, 0.96) : Rgba::of(0xE9ECF8, 0.96);
    const Rgba bodyOuter = Rgba::of(m_dark ? 0x171A2B : 0xF1F3FA, 1);
    // The body's gradient is centred up and to the left, which makes the disc look like a lit
    // ball.
    const QPointF bodyFocus = g.centre + QPointF(-0.25 * r, -0.3 * r);
    static const QRgb darkBlobs[3] = {0x79E8FF, 0x9298FF, 0xE28BFF};
    static const QRgb lightBlobs[3] = {0x087EA4, 0x5361D8, 0x9A42C8};
    Rgba blobColours[3];
    for (int i = 0; i < 3; ++i)
        blobColours[i] = Rgba::of(m_dark ? darkBlobs[i] : lightBlobs[i], m_dark ? 1.0 : 0.92);
    const Rgba white = Rgba::of(0xFFFFFF, m_dark ? 0.48 : 0.38);
    const HighlightMask &mask = highlightMask(g.highlightRadius, 7);
    // The mask's top left corner in the frame. Subtracting it from a pixel's position gives the
    // mask's own coordinates, so the highlight moves by fractions of a pixel without a new blur.
    const QPointF maskOrigin = g.highlightCentre - QPointF(mask.centre, mask.centre);

    QImage frame(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *glowLine = reinterpret_cast<const QRgb *>(glow.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        const double py = y + 0.5;
        for (int x = 0; x < pixels.width(); ++x) {
            const double px = x + 0.5;
            const QRgb gl = glowLine[x];
            Rgba out{qRed(gl) / 255.0f, qGreen(gl) / 255.0f, qBlue(gl) / 255.0f, qAlpha(gl) / 255.0f};
            // the body's coverage of this pixel, its edge smoothed over one pixel
            const double fromCentre = std::hypot(px - g.centre.x(), py - g.centre.y());
            // With a radius of 17, a pixel centre 16.5 from the middle is fully covered, one at 17
            // half, and one at 17.5 not at all.
            const float cover = float(std::clamp(r - fromCentre + 0.5, 0.0, 1.0));
            if (cover > 0) {
                const float t = float(std::min(1.0, std::hypot(px - bodyFocus.x(), py - bodyFocus.y()) / (1.05 * r)));
                Rgba orb = Rgba::mix(bodyInner, bodyOuter, t);
                for (int i = 0; i < 3; ++i) {
                    // The distance as a share of the blob's radius: the colour is strongest at the
                    // centre and fades in a straight line to nothing at 1. Later blobs lie over
                    // earlier ones.
                    const double d = std::hypot(px - g.blobCentres[i].x(), py - g.blobCentres[i].y()) / g.blobRadii[i];
                    if (d < 1)
                        orb = blobColours[i].scaled(float(1 - d)).over(orb);
                }
                const float h = sampleMask(mask, px - maskOrigin.x(), py - maskOrigin.y());
                if (h > 0)
                    orb = white.scaled(h).over(orb);
                // The finished ball is laid over the glow last, so its smoothed edge blends into
                // the glow.
                out = orb.scaled(cover).over(out);
            }
            const auto byte = [](float v) { return int(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
            line[x] = qRgba(byte(out.r), byte(out.g), byte(out.b), byte(out.a));
        }
    }
    p.drawImage(QPointF(0, 0), frame);
}

// --- the orb item ---

ThinkingOrb::ThinkingOrb(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(50, 50);
}

void ThinkingOrb::replace(const ThinkingOrbPainter &next)
{
    // The comparison must come before the assignment; afterwards both painters would be equal and
    // no repaint would be asked for.
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = next;
    if (repaint)
        update();
}

void ThinkingOrb::setT(double t)
{
    if (t == m_painter.t())
        return;
    replace(ThinkingOrbPainter(t, m_painter.dark()));
    emit tChanged();
}

void ThinkingOrb::setDark(bool dark)
{
    if (dark == m_painter.dark())
        return;
    replace(ThinkingOrbPainter(m_painter.t(), dark));
    emit darkChanged();
}

void ThinkingOrb::paint(QPainter *painter)
{
    m_painter.paint(*painter, size());
    ++m_paints;
    emit painted();
}

// --- the sweeping text ---

SyncSweepText::SyncSweepText(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_font(QGuiApplication::font())
{
    m_font.setPixelSize(14);
    relayout();
}

// Needed after a change of text or font, because both alter the implicit size; the colour setters
// only repaint.
void SyncSweepText::relayout()
{
    const QFontMetricsF fm(m_font);
    setImplicitSize(std::ceil(fm.horizontalAdvance(m_text)) + 1, std::ceil(fm.height()));
    update();
    emit changed();
}

void SyncSweepText::setText(const QString &v)
{
    if (v != m_text) {
        m_text = v;
        relayout();
    }
}

void SyncSweepText::setFont(const QFont &v)
{
    if (v != m_font) {
        m_font = v;
        relayout();
    }
}

void SyncSweepText::setColor(const QColor &v)
{
    if (v != m_color) {
        m_color = v;
        update();
        emit changed();
    }
}

void SyncSweepText::setHighlight(const QColor &v)
{
    if (v != m_highlight) {
        m_highlight = v;
        update();
        emit changed();
    }
}

void SyncSweepText::setT(double v)
{
    if (v != m_t) {
        m_t = v;
        // A still text is drawn in its plain colour, so a new phase changes nothing on screen,
        // though it is still stored and announced.
        if (m_sweeping)
            update();
        emit changed();
    }
}

void SyncSweepText::setSweeping(bool v)
{
    if (v != m_sweeping) {
        m_sweeping = v;
        update();
        emit changed();
    }
}

void SyncSweepText::paint(QPainter *p)
{
    const QFontMetricsF fm(m_font);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setFont(m_font);
    if (m_sweeping) {
        const SweepRange range = syncSweepRange(m_t);
        // Turns alignment units into pixels: in a width of 200, the band at t = 0.5 runs from 50
        // to 190.
        const auto px = [this](double x) { return (x + 1) / 2 * width(); };
        QLinearGradient band(px(range.start), 0, px(range.end), 0);
        // Both ends carry the text colour, and a gradient continues its end colours beyond its
        // range, so the text outside the band keeps its normal colour.
        band.setColorAt(0, m_color);
        band.setColorAt(0.5, m_highlight);
        band.setColorAt(1, m_color);
        p->setPen(QPen(QBrush(band), 1));
    } else {
        p->setPen(m_color);
    }
    // drawText takes the baseline, so the ascent is added to the top of the vertically centred
    // line.
    p->drawText(QPointF(0, (height() - fm.height()) / 2 + fm.ascent()), m_text);
}

// --- the card's clock ---

HistorySyncCardState::HistorySyncCardState(QObject *parent)
    : QObject(parent)
    , _controller(std::make_unique<QVariantAnimation>())
{
    _controller->setStartValue(0.0);
    _controller->setEndValue(1.0);
    _controller->setDuration(kSyncCycleMs);
    _controller->setEasingCurve(QEasingCurve::Linear);
    connect(_controller.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_t = v.toDouble();
        emit tick();
    });
    connect(&ReducedMotion::instance(), &ReducedMotion::changed, this, &HistorySyncCardState::environmentChanged);
    environmentChanged();
}

HistorySyncCardState::~HistorySyncCardState()
{
    _controller->stop();
}

void HistorySyncCardState::environmentChanged()
{
    const bool disabled = ReducedMotion::instance().animationsDisabled();
    // The first call with animations allowed finds the answer equal to the initial false but the
    // clock not yet running, and must go on to start it. Later calls with the same answer return
    // here, so a running cycle is not restarted.
    if (disabled == _reduceMotion && (running() || disabled))
        return;
    _reduceMotion = disabled;
    if (disabled) {
        _controller->stop();
        // Stopping leaves t wherever the cycle was, so the still phase is set and announced by
        // hand.
        m_t = kStillOrbPhase;
        emit tick();
    } else {
        // A loop count of -1 repeats until stop is called.
        _controller->setLoopCount(-1);
        _controller->start();
    }
    // This signal also announces running, so it comes after the clock has been started or stopped.
    emit reduceMotionChanged();
}

} // namespace velk
