// Draws the image assets of the program: the Velkanto logo (colour and white), the program's
// icon (velkanto.png, the mark alone), the neutral "DGI" and "Yappy" badges, and the line icons
// under assets/img/icons/.
//
// Usage: make_assets <assets dir>
//
// Icons are drawn on a 24-unit grid with 2-unit round strokes, black on transparent, at
// 96 x 96 pixels; the views tint them. To add an icon, add an entry to icons() below, run
// scripts/make-assets and commit the new PNG.
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Everything is drawn in code with QPainter and saved as PNG, so a run needs only the target
// directory and, if present, two font files inside it. main() picks a font family, builds the
// logos, the program icon and the text badges as images, saves each, and hands over to
// writeIcons(). That one walks the table from icons(), giving each entry a fresh image and a
// painter already scaled and set with a pen. The small helpers at the top draw with whatever pen
// and brush that painter holds, so they rely on this set-up. Failed saves travel back as false and
// end up in the exit code.
const QColor kPrimary(0x49, 0x43, 0x71);
const QColor kPrimaryLight(0xC8, 0xC0, 0xF6);

// One row of the icon table. The name becomes the file name without its suffix, so two rows with
// the same name would write the same file and the later one would win. The function receives a
// painter in grid units with the round pen set and no brush, and may change its state freely,
// since the painter serves this icon alone.
struct Icon {
    const char *name;
    std::function<void(QPainter &)> draw;
};

// Takes the painter's current pen; with the 2-unit round pen the stroke reaches 1 unit beyond both
// end points, so ends are placed at least that far inside the 24-unit grid.
void line(QPainter &p, double x1, double y1, double x2, double y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// Joins the points in the order given. The list must hold at least one point, because the first is
// read without a check. With `closed` the last corner gets a proper round join back to the start;
// without it both ends keep their caps.
void poly(QPainter &p, std::initializer_list<QPointF> pts, bool closed = false)
{
    QPainterPath path;
    auto it = pts.begin();
    path.moveTo(*it);
    for (++it; it != pts.end(); ++it)
        path.lineTo(*it);
    if (closed)
        path.closeSubpath();
    p.drawPath(path);
}

void circle(QPainter &p, double cx, double cy, double r)
{
    p.drawEllipse(QPointF(cx, cy), r, r);
}

// A filled spot without an outline. The pen is switched off because its stroke would add 1 unit
// all round and turn the default radius of 1.25 into 2.25. Save and restore give the caller its
// pen and empty brush back, so strokes drawn afterwards are unaffected.
void dot(QPainter &p, double cx, double cy, double r = 1.25)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.restore();
}

// Keeps the pen on, unlike dot(), so the shape comes out 1 unit larger on each side than `r`: the
// 11-unit square of the "stop" icon covers 13 units.
void filledRect(QPainter &p, const QRectF &r, double radius)
{
    p.save();
    p.setBrush(Qt::black);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

// Shared by the two visibility icons, so a change here shows in both. The lids are quadratic
// curves, which go only halfway towards their control point: with ends at y = 12 and control at
// 1.5 the upper lid peaks at 6.75, and the lower one mirrors it at 17.25. That leaves room for the
// iris, which spans 9 to 15.
void eye(QPainter &p)
{
    QPainterPath lens;
    lens.moveTo(2, 12);
    lens.quadTo(12, 1.5, 22, 12);
    lens.quadTo(12, 22.5, 2, 12);
    p.drawPath(lens);
    circle(p, 12, 12, 3);
}

// Builds the outline of a cog as one closed path round (cx, cy), with radii `outer` for the tips
// and `inner` for the valleys. `teeth` must be above zero, as the full turn is divided by it.
QPainterPath gear(double cx, double cy, double outer, double inner, int teeth)
{
    QPainterPath path;
    const double step = 2 * M_PI / teeth;
    for (int i = 0; i < teeth; ++i) {
        const double a = i * step;
        // The four corners of one tooth, as angle and radius: up from the valley, across the tip,
        // down again. With 8 teeth a step is 45 degrees, so the foot is 0.64 of it (28.8 degrees)
        // and the tip 0.36 (16.2 degrees). The remaining 0.36 is the valley, drawn by the straight
        // line to the next tooth's first corner.
        const double pts[4][2] = {{a - step * 0.32, inner}, {a - step * 0.18, outer},
                                  {a + step * 0.18, outer}, {a + step * 0.32, inner}};
        for (int k = 0; k < 4; ++k) {
            const QPointF pt(cx + pts[k][1] * std::cos(pts[k][0]), cy + pts[k][1] * std::sin(pts[k][0]));
            // Only the very first corner starts the path; starting anew at each tooth would leave
            // separate pieces instead of one outline.
            if (i == 0 && k == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
    }
    path.closeSubpath();
    return path;
}

// The table is built afresh at each call. Coordinates run from 0 to 24 with y pointing down, and
// strokes are centred on them, so a shape needs about 1 unit of room to the edge or its line is
// cut off.
std::vector<Icon> icons()
{
    return {
        {"menu", [](QPainter &p) { line(p, 3, 6, 21, 6); line(p, 3, 12, 21, 12); line(p, 3, 18, 21, 18); }},
        {"close", [](QPainter &p) { line(p, 6, 6, 18, 18); line(p, 18, 6, 6, 18); }},
        {"check", [](QPainter &p) { poly(p, {{4.5, 12.5}, {9.5, 17.5}, {19.5, 7}}); }},
        {"check_circle", [](QPainter &p) { circle(p, 12, 12, 9.5); poly(p, {{7.5, 12.3}, {10.7, 15.5}, {16.5, 9.2}}); }},
        {"warning", [](QPainter &p) {
             poly(p, {{12, 3}, {22, 20.5}, {2, 20.5}}, true);
             line(p, 12, 9.5, 12, 14);
             dot(p, 12, 17.2);
         }},
        {"info", [](QPainter &p) { circle(p, 12, 12, 9.5); line(p, 12, 11, 12, 16.5); dot(p, 12, 7.6); }},
        {"error", [](QPainter &p) { circle(p, 12, 12, 9.5); line(p, 12, 7, 12, 12.8); dot(p, 12, 16.4); }},
        {"sun", [](QPainter &p) {
             circle(p, 12, 12, 4);
             // Eight rays, 45 degrees apart, from radius 7 to 9.5. The disc's stroke ends at
             // radius 5 and the round cap of a ray begins at 6, which leaves 1 unit clear between
             // them.
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 line(p, 12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
             }
         }},
        {"moon", [](QPainter &p) {
             QPainterPath disc, bite;
             disc.addEllipse(QPointF(11.5, 12.5), 8.5, 8.5);
             bite.addEllipse(QPointF(16.5, 7.5), 7, 7);
             // Subtracting the shifted circle leaves a crescent as a single outline; drawing the
             // two circles one over the other would show both rims in full.
             p.drawPath(disc.subtracted(bite));
         }},
        {"search", [](QPainter &p) { circle(p, 10, 10, 6.5); line(p, 14.8, 14.8, 20.5, 20.5); }},
        {"add", [](QPainter &p) { line(p, 12, 5, 12, 19); line(p, 5, 12, 19, 12); }},
        {"remove", [](QPainter &p) { line(p, 5, 12, 19, 12); }},
        {"delete", [](QPainter &p) {
             line(p, 4, 6.5, 20, 6.5);
             poly(p, {{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}});
             poly(p, {{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}});
             line(p, 10, 10.5, 10, 16.5);
             line(p, 14, 10.5, 14, 16.5);
         }},
        {"edit", [](QPainter &p) {
             poly(p, {{4, 20}, {4.5, 15.8}, {15.5, 4.8}, {19.2, 8.5}, {8.2, 19.5}}, true);
             line(p, 13, 7.3, 16.7, 11);
         }},
        {"print", [](QPainter &p) {
             poly(p, {{7, 8}, {7, 3}, {17, 3}, {17, 8}});
             p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
             // Erases the part of the printer's body that the sheet will cover, so its lower edge
             // at y = 17 does not run through the paper. Clear mode makes pixels transparent
             // whatever colour is given. The area is the sheet below grown by 1 unit, half the
             // pen's width, so it ends where the sheet's stroke does. The restore must come before
             // the sheet is drawn, or the sheet would erase too.
             p.save();
             p.setBrush(Qt::white);
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.fillRect(QRectF(6, 13, 12, 9), Qt::transparent);
             p.restore();
             p.drawRect(QRectF(7, 14, 10, 7));
             dot(p, 17.5, 11, 1);
         }},
        {"share", [](QPainter &p) {
             circle(p, 18, 5, 2.6);
             circle(p, 6, 12, 2.6);
             circle(p, 18, 19, 2.6);
             // The links run from rim to rim, not centre to centre, as the circles are hollow:
             // going 2.6 units from (6, 12) towards (18, 5) gives about (8.25, 10.69).
             line(p, 8.3, 10.7, 15.7, 6.3);
             line(p, 8.3, 13.3, 15.7, 17.7);
         }},
        {"chevron_left", [](QPainter &p) { poly(p, {{15, 5}, {8, 12}, {15, 19}}); }},
        {"chevron_right", [](QPainter &p) { poly(p, {{9, 5}, {16, 12}, {9, 19}}); }},
        {"arrow_back", [](QPainter &p) { line(p, 20, 12, 4.5, 12); poly(p, {{11, 5.5}, {4.5, 12}, {11, 18.5}}); }},
        {"expand_more", [](QPainter &p) { poly(p, {{6, 9}, {12, 15}, {18, 9}}); }},
        {"expand_less", [](QPainter &p) { poly(p, {{6, 15}, {12, 9}, {18, 15}}); }},
        {"refresh", [](QPainter &p) {
             QPainterPath arc;
             // Moving to the start of the arc first matters, since arcTo() joins the current point
             // to the arc with a line. Qt counts angles anticlockwise from three o'clock, so 60
             // plus 300 ends at three o'clock and leaves the gap at the upper right. The start
             // lies at about (15.75, 5.5), where the arrow head's tip is put.
             arc.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 60);
             arc.arcTo(QRectF(4.5, 4.5, 15, 15), 60, 300);
             p.drawPath(arc);
             // the arrow head at the start of the arc, pointing along it
             poly(p, {{13.2, 2.6}, {15.9, 5.6}, {12.3, 7.4}});
         }},
        {"logout", [](QPainter &p) {
             poly(p, {{10, 4}, {5, 4}, {5, 20}, {10, 20}});
             line(p, 10, 12, 20.5, 12);
             poly(p, {{16.5, 8}, {20.5, 12}, {16.5, 16}});
         }},
        {"mail", [](QPainter &p) {
             poly(p, {{3, 6}, {21, 6}, {21, 18}, {3, 18}}, true);
             poly(p, {{3, 6.5}, {12, 13}, {21, 6.5}});
         }},
        {"lock", [](QPainter &p) {
             poly(p, {{5, 11}, {19, 11}, {19, 21}, {5, 21}}, true);
             QPainterPath shackle;
             shackle.moveTo(8, 11);
             shackle.lineTo(8, 8);
             // The curve does not reach its control points: from y = 8 with controls at 2.7 the
             // top of the shackle comes to about 4.
             shackle.cubicTo(8, 2.7, 16, 2.7, 16, 8);
             shackle.lineTo(16, 11);
             p.drawPath(shackle);
             dot(p, 12, 16);
         }},
        {"shield", [](QPainter &p) {
             QPainterPath s;
             s.moveTo(12, 2.5);
             s.lineTo(20, 5.5);
             s.lineTo(20, 11);
             s.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
             s.cubicTo(7.5, 19.5, 4, 16, 4, 11);
             s.lineTo(4, 5.5);
             s.closeSubpath();
             p.drawPath(s);
             poly(p, {{8.5, 12}, {11, 14.5}, {15.5, 9.5}});
         }},
        {"save", [](QPainter &p) {
             poly(p, {{4, 3}, {17, 3}, {21, 7}, {21, 21}, {4, 21}}, true);
             poly(p, {{8, 3}, {8, 8}, {15, 8}, {15, 3}});
             circle(p, 12.5, 15, 2.5);
         }},
        {"business", [](QPainter &p) {
             poly(p, {{3, 21}, {3, 8}, {11, 4}, {11, 21}}, true);
             // Left open because the wall at x = 11 is already there as the right side of the
             // first building.
             poly(p, {{11, 10}, {21, 10}, {21, 21}, {11, 21}});
             line(p, 6, 10, 8, 10); line(p, 6, 14, 8, 14); line(p, 6, 18, 8, 18);
             line(p, 14, 14, 18, 14); line(p, 14, 18, 18, 18);
         }},
        {"language", [](QPainter &p) {
             circle(p, 12, 12, 9.5);
             QPainterPath m;
             m.addEllipse(QPointF(12, 12), 4, 9.5);
             p.drawPath(m);
             line(p, 2.5, 12, 21.5, 12);
         }},
        {"dashboard", [](QPainter &p) {
             poly(p, {{3, 3}, {11, 3}, {11, 13}, {3, 13}}, true);
             poly(p, {{13, 3}, {21, 3}, {21, 9}, {13, 9}}, true);
             poly(p, {{13, 11}, {21, 11}, {21, 21}, {13, 21}}, true);
             poly(p, {{3, 15}, {11, 15}, {11, 21}, {3, 21}}, true);
         }},
        {"inventory", [](QPainter &p) {
             poly(p, {{3, 4}, {21, 4}, {21, 9}, {3, 9}}, true);
             poly(p, {{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}});
             line(p, 9.5, 13, 14.5, 13);
         }},
        {"group", [](QPainter &p) {
             circle(p, 9, 8, 3.5);
             QPainterPath a;
             a.moveTo(2.5, 20);
             a.cubicTo(2.5, 14, 15.5, 14, 15.5, 20);
             p.drawPath(a);
             circle(p, 16.5, 7.5, 2.8);
             // Only the outer shoulder of the second person is drawn, starting below the head, so
             // that it seems to stand behind the first.
             QPainterPath b;
             b.moveTo(16.5, 14);
             b.cubicTo(20, 14, 21.5, 16.5, 21.5, 19);
             p.drawPath(b);
         }},
        {"point_of_sale", [](QPainter &p) {
             poly(p, {{6, 3}, {18, 3}, {18, 9}, {6, 9}}, true);
             poly(p, {{4, 12}, {20, 12}, {20, 21}, {4, 21}}, true);
             line(p, 12, 9, 12, 12);
             line(p, 8, 16.5, 16, 16.5);
         }},
        {"swap", [](QPainter &p) {
             poly(p, {{4, 8}, {19, 8}});
             poly(p, {{15, 4}, {19, 8}, {15, 12}});
             poly(p, {{20, 16}, {5, 16}});
             poly(p, {{9, 12}, {5, 16}, {9, 20}});
         }},
        {"terminal", [](QPainter &p) {
             poly(p, {{3, 4}, {21, 4}, {21, 20}, {3, 20}}, true);
             poly(p, {{7, 9}, {10, 12}, {7, 15}});
             line(p, 12, 15, 17, 15);
         }},
        {"person", [](QPainter &p) {
             circle(p, 12, 8, 4);
             QPainterPath body;
             body.moveTo(4, 21);
             body.cubicTo(4, 15, 20, 15, 20, 21);
             p.drawPath(body);
         }},
        {"cart", [](QPainter &p) {
             poly(p, {{2, 4}, {5, 4}, {8, 15}, {18, 15}, {21, 7}, {6.1, 7}});
             circle(p, 9, 19, 1.6);
             circle(p, 17, 19, 1.6);
         }},
        {"receipt", [](QPainter &p) {
             // The lower edge zigzags between y = 21 and 19.5; closing the path draws the left
             // side.
             poly(p, {{5, 3}, {19, 3}, {19, 21}, {16.7, 19.5}, {14.3, 21}, {12, 19.5}, {9.7, 21},
                      {7.3, 19.5}, {5, 21}}, true);
             line(p, 8.5, 8, 15.5, 8);
             line(p, 8.5, 12, 15.5, 12);
             line(p, 8.5, 16, 12.5, 16);
         }},
        {"settings", [](QPainter &p) { p.drawPath(gear(12, 12, 9.6, 7.2, 8)); circle(p, 12, 12, 3); }},
        {"visibility", [](QPainter &p) { eye(p); }},
        {"visibility_off", [](QPainter &p) { eye(p); line(p, 3.5, 3.5, 20.5, 20.5); }},
        {"stop", [](QPainter &p) { filledRect(p, QRectF(6.5, 6.5, 11, 11), 1.5); }},
        {"undo", [](QPainter &p) {
             QPainterPath back;
             back.moveTo(5, 10);
             back.lineTo(14.5, 10);
             // Both curves have their controls at x = 20.5 where they meet, so the bend passes
             // through (20.5, 15) without a corner.
             back.cubicTo(18.5, 10, 20.5, 12.7, 20.5, 15);
             back.cubicTo(20.5, 17.3, 18.5, 20, 14.5, 20);
             back.lineTo(9, 20);
             p.drawPath(back);
             poly(p, {{9, 6}, {5, 10}, {9, 14}});
         }},
        {"description", [](QPainter &p) {
             poly(p, {{14, 3}, {6, 3}, {6, 21}, {18, 21}, {18, 7}, {14, 3}}, true);
             poly(p, {{14, 3}, {14, 7}, {18, 7}});
             line(p, 9, 12, 15, 12);
             line(p, 9, 16, 15, 16);
         }},
        {"sync_problem", [](QPainter &p) {
             // two arrows chasing each other round a circle, an exclamation mark inside
             const QRectF ring(3.5, 3.5, 17, 17);
             QPainterPath arcs;
             // Two arcs of 140 degrees, from 110 to 250 and from 290 round to 70, leave gaps of 40
             // degrees at the top and the bottom for the arrow heads. Each arc needs its own move,
             // or a line would cross the ring.
             arcs.arcMoveTo(ring, 110);
             arcs.arcTo(ring, 110, 140);
             arcs.arcMoveTo(ring, 290);
             arcs.arcTo(ring, 290, 140);
             p.drawPath(arcs);
             poly(p, {{5.1, 18.4}, {9.4, 18.2}, {9.0, 22.0}});
             // The first head turned half round the centre: each coordinate is 24 minus its
             // partner, as 5.1 becomes 18.9. Changing one head means changing the other the same
             // way.
             poly(p, {{18.9, 5.6}, {14.6, 5.8}, {15.0, 2.0}});
             line(p, 12, 8, 12, 12.6);
             dot(p, 12, 15.9);
         }},
        {"add_circle", [](QPainter &p) { circle(p, 12, 12, 9.5); line(p, 12, 7.5, 12, 16.5); line(p, 7.5, 12, 16.5, 12); }},
    };
}

// Writes one PNG per table entry and stops at the first that cannot be saved, leaving those
// already written in place. The result of creating the directory is not looked at; if it is
// missing, the first save fails and reports it.
bool writeIcons(const QDir &dir)
{
    dir.mkpath(QStringLiteral("."));
    for (const Icon &icon : icons()) {
        QImage img(96, 96, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // 24 units times 4 fill the 96 pixels. The pen scales along, so its width of 2 becomes 8
        // pixels.
        p.scale(4, 4);
        QPen pen(Qt::black, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        icon.draw(p);
        // Finishes painting before the image is saved.
        p.end();
        if (!img.save(dir.filePath(QString::fromLatin1(icon.name) + QStringLiteral(".png"))))
            return false;
    }
    return true;
}

// The mark: a rounded badge holding a "V" whose right stroke rises past the badge's edge.
void drawMark(QPainter &p, const QRectF &box, const QColor &badge, const QColor &letter, bool outlineOnly)
{
    // All measures are fractions of the width, vertical ones too, so the box is expected to be
    // square, as both callers pass it.
    const double s = box.width();
    const double radius = s * 0.24;
    if (outlineOnly) {
        QPen pen(badge, s * 0.06);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the line, so the rectangle moves in by half its width to keep the
        // outer edge on the box. For a 340-pixel box the pen is 20.4 wide and the inset 10.2.
        p.drawRoundedRect(box.adjusted(s * 0.03, s * 0.03, -s * 0.03, -s * 0.03), radius, radius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(badge);
        p.drawRoundedRect(box, radius, radius);
    }
    QPen pen(letter, s * 0.11);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath v;
    v.moveTo(box.left() + s * 0.26, box.top() + s * 0.32);
    v.lineTo(box.left() + s * 0.46, box.top() + s * 0.72);
    v.lineTo(box.left() + s * 0.76, box.top() + s * 0.26);
    p.drawPath(v);
}

// The mark is centred above the word: (600 - 340) / 2 gives its left edge of 130. The word is
// centred in a band from y = 400 to 560. Sizes are in pixels, so the result does not depend on a
// screen's resolution.
QImage logo(const QColor &badge, const QColor &letter, const QColor &word, bool outlineOnly, const QString &family)
{
    QImage img(600, 600, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawMark(p, QRectF(130, 40, 340, 340), badge, letter, outlineOnly);
    QFont f(family);
    f.setPixelSize(104);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(word);
    p.drawText(QRectF(0, 400, 600, 160), Qt::AlignCenter, QStringLiteral("Velkanto"));
    return img;
}

// The program's icon: the mark alone on a square, for the menu entry and the window.
QImage programIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 32.0 keeps fractions for sizes that are not multiples of 32. At 256 the margin
    // is 8 and the mark 240 pixels wide.
    const double margin = size / 32.0;
    drawMark(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), kPrimary, Qt::white, false);
    return img;
}

QImage textBadge(const QSize &size, const QString &text, const QColor &fill, const QColor &border,
                 const QColor &ink, const QString &family, int pixelSize, double radius)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Half of the 6-pixel border lies outside the box, so an inset of 4 leaves 1 pixel free at the
    // edge and the border is not cut off.
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(4, 4, -4, -4);
    p.setPen(QPen(border, 6));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, text);
    return img;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before the application object is made, which reads it then. With it the tool
    // runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, because that removes the options Qt itself
    // understands from the arguments.
    if (argc < 2) {
        qCritical("usage: make_assets <assets dir>");
        return 2;
    }
    const QDir assets(QString::fromLocal8Bit(argv[1]));
    QString family = QStringLiteral("sans-serif");
    // A font that cannot be loaded is passed over. When both load, the family of the last one is
    // used; when neither does, "sans-serif" stays. The logo and the badges then ask for their own
    // weight within that family.
    for (const char *file : {"Poppins-SemiBold.ttf", "Poppins-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(assets.filePath(QStringLiteral("fonts/") + QLatin1String(file)));
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).constFirst();
    }
    const QDir img(assets.filePath(QStringLiteral("img")));
    img.mkpath(QStringLiteral("."));
    bool ok = true;
    // `&=` on the results still runs each step after a failure, so one picture that cannot be
    // written does not keep the others from being made.
    ok &= logo(kPrimary, Qt::white, kPrimary, false, family).save(img.filePath(QStringLiteral("logo.png")));
    // Badge and letter are both white here, so a filled badge would swallow the letter; the
    // outline keeps it visible.
    ok &= logo(Qt::white, Qt::white, Qt::white, true, family).save(img.filePath(QStringLiteral("logoBlanco.png")));
    ok &= programIcon(256).save(img.filePath(QStringLiteral("velkanto.png")));
    ok &= textBadge(QSize(256, 128), QStringLiteral("DGI"), QColor(0xF4, 0xF5, 0xF7), QColor(0x37, 0x47, 0x5A),
                    QColor(0x37, 0x47, 0x5A), family, 64, 18)
              .save(img.filePath(QStringLiteral("dgi.png")));
    // The box is 132 pixels high after the inset, so a radius of 66 makes the ends half circles.
    // Border and fill share one colour, so no edge shows.
    ok &= textBadge(QSize(400, 140), QStringLiteral("Yappy"), QColor(0x3A, 0x4A, 0x6B), QColor(0x3A, 0x4A, 0x6B),
                    Qt::white, family, 72, 66)
              .save(img.filePath(QStringLiteral("yappyLogo.png")));
    ok &= writeIcons(QDir(img.filePath(QStringLiteral("icons"))));
    // 0 when every picture was saved, 1 when one failed; 2 is kept for the missing argument above.
    return ok ? 0 : 1;
}
