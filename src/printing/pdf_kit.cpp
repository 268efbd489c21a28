/*
 * Turns a list of blocks into PDF bytes in three steps: lay out, paginate, paint. The factory
 * functions wrap a node in a Block, and `PdfDoc::toPdf` has each node split itself into pieces at
 * the content width. `paginate` then gives every piece a page and a height on it, and the painter
 * runs the pieces' paint functions there. Painting happens well after layout, so a paint function
 * must own or share whatever it draws. Lengths are in points, and resolved fonts and the measuring
 * device are statics shared by all documents.
 */
#include "printing/pdf_kit.h"

#include "platform/bundled_fonts.h"
#include "printing/barcode_symbols.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace velk::pdf {

namespace detail {

using PaintFn = std::function<void(QPainter &, QPointF)>;

// A block laid out at one width.
struct Laid {
    // The space taken at that width; `paint` is called with the top left corner of this space.
    double height = 0;
    PaintFn paint; // may be empty
};

// The unit that the page flow places whole. Tables give one piece per row; `group` ties the
// rows of one table together so a page break can repeat its header and close its border.
struct Piece {
    double height = 0;
    PaintFn paint;
    // -1 for a piece outside any table; table numbers count up from 0.
    int group = -1;
    bool isHeader = false;
    // Null unless the table repeats its header. The rows share one header piece, which must stay
    // alive until the pages are painted.
    std::shared_ptr<const Piece> header;
    PaintFn close; // drawn where the group's part on a page ends
};

// What a Block holds. layout is const and may run several times and at different widths, since
// measuring and rendering each lay the content out afresh.
class Node {
public:
    virtual ~Node() = default;
    virtual Laid layout(double width) const = 0;
    // Widest content without wrapping (for Width::natural).
    virtual double naturalWidth() const { return 0; }
    // By default a node is one piece and so never breaks across pages. Columns and tables override
    // this to offer places to break.
    virtual void split(double width, std::vector<Piece> &out) const
    {
        Laid l = layout(width);
        out.push_back(Piece{l.height, std::move(l.paint)});
    }
};

} // namespace detail

using detail::Laid;
using detail::Node;
using detail::PaintFn;
using detail::Piece;

// ---------------------------------------------------------------- fonts

QString helveticaFamily()
{
    // Looked up on the first call and kept from then on. If the bundled file yields no family, the
    // plain family name is used and the system is left to match it.
    static const QString family = [] {
        const QString name = bundledFontFamily(QStringLiteral("LiberationSans-Regular.ttf"));
        return name.isEmpty() ? QStringLiteral("Liberation Sans") : name;
    }();
    return family;
}

namespace {

// Helvetica's vertical metrics (its AFM ascender and descender), so lines are spaced as the
// standard font spaces them whatever the bundled face's own metrics say.
constexpr double kAscent = 0.718;
constexpr double kDescent = 0.207;
// Slack for comparing sums of doubles, so that a piece that fits exactly is not pushed to the next
// page by a rounding error.
constexpr double kEps = 1e-6;

double lineHeightOf(double size) { return (kAscent + kDescent) * size; }

// Fonts resolve their point sizes against this 72 dpi device, so one pixel is one point both
// when measuring and on the PDF writer (also 72 dpi).
QPaintDevice *measureDevice()
{
    // QImage takes whole dots per metre; 2835 * 0.0254 is 72.009, the nearest to 72 dpi.
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(2835);
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

QFont fontFor(const TextStyle &style)
{
    // Documents use a handful of styles; a resolved font is kept for each.
    static QHash<QString, QFont> cache;
    // Bold upright text at 12 pt has the key "12bn". Colour is no part of a font and is left out;
    // it is applied when the text is drawn.
    const QString key = QString::number(style.size) + (style.bold ? u'b' : u'r') + (style.italic ? u'i' : u'n');
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QFont f(helveticaFamily());
    f.setPointSizeF(style.size);
    f.setBold(style.bold);
    f.setItalic(style.italic);
    // Hinting would fit glyphs to whole pixels, which at 72 dpi are whole points, and would
    // distort the measured widths.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return cache.insert(key, f).value();
}

// Where in the free space a part sits: 0 at the start, 1 at the end.
double shareOf(Align align) { return align == Align::Left ? 0.0 : align == Align::Center ? 0.5 : 1.0; }
double shareOf(VAlign align) { return align == VAlign::Top ? 0.0 : align == VAlign::Center ? 0.5 : 1.0; }

// For 40 pt of content in 100 pt this gives 0, 30 or 60. Content wider than its space gives a
// negative offset, so centred content sticks out equally on both sides.
double alignOffset(Align align, double available, double used) { return (available - used) * shareOf(align); }
double vAlignOffset(VAlign align, double available, double used) { return (available - used) * shareOf(align); }

// Resolves fixed, natural and flexible widths over the available width.
std::vector<double> resolveWidths(const std::vector<Width> &widths, const std::vector<double> &naturals,
                                  double available)
{
    // Runs in a strict order: fixed widths first, then natural ones from what is left, then
    // flexible ones from the rest. `naturals` is read for natural columns only but must have an
    // entry at each of their indexes.
    std::vector<double> out(widths.size(), 0);
    double used = 0, weights = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i].kind == Width::Kind::Fixed) {
            // Fixed widths are granted in full even when they exceed the available width together.
            out[i] = std::max(0.0, widths[i].value);
            used += out[i];
        }
    }
    double naturalSum = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i].kind == Width::Kind::Natural)
            naturalSum += std::max(0.0, naturals[i]);
        else if (widths[i].kind == Width::Kind::Flex)
            weights += std::max(0.0, widths[i].value);
    }
    // Natural widths that do not fit shrink in proportion.
    const double room = std::max(0.0, available - used);
    // With 300 pt available, 100 fixed and naturals of 150 and 100, the room is 200 and the factor
    // 0.8: the columns get 120 and 80, and a flexible column gets nothing.
    const double shrink = naturalSum > room && naturalSum > 0 ? room / naturalSum : 1.0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i].kind == Width::Kind::Natural) {
            out[i] = std::max(0.0, naturals[i]) * shrink;
            used += out[i];
        }
    }
    // Divided by weight: 100 pt over weights 3 and 2 gives 60 and 40. When no weight is positive,
    // the flexible columns stay at 0.
    const double rest = std::max(0.0, available - used);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i].kind == Width::Kind::Flex && weights > 0)
            out[i] = rest * std::max(0.0, widths[i].value) / weights;
    }
    return out;
}

// ---------------------------------------------------------------- text

class TextNode final : public Node {
public:
    TextNode(std::vector<Span> spans, Align align, int maxLines)
        : m_spans(std::move(spans)), m_align(align), m_maxLines(maxLines)
    {
        // The spans are cleaned before they are joined, because makeLayout finds each span in
        // `m_text` by adding up the span lengths.
        for (Span &s : m_spans) {
            s.text = printableText(s.text);
            m_text += s.text;
        }
        // QTextLayout breaks at the Unicode line separator and not at '\n'. One character replaces
        // one character, so the span offsets still hold.
        m_text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // Keeps `m_spans.front()` valid for the code below, which takes its font and size from
        // there.
        if (m_spans.empty())
            m_spans.push_back(Span{});
    }

    Laid layout(double width) const override
    {
        auto tl = makeLayout();
        QTextOption option;
        option.setUseDesignMetrics(true);
        // Breaks between words where it can, and inside a word that is wider than the line, so
        // long numbers do not run out of a narrow column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(m_align == Align::Left ? Qt::AlignLeft
                                                   : m_align == Align::Center ? Qt::AlignHCenter : Qt::AlignRight);
        tl->setTextOption(option);
        const double height = placeLines(*tl, std::max(0.0, width));
        // A single span is drawn in the pen's colour. With several spans the colour stays invalid
        // and the pen is left alone, because each run carries its own foreground.
        const QColor color = m_spans.size() == 1 ? m_spans.front().style.color : QColor();
        // The paint function shares the layout, since a QTextLayout cannot be copied and has to
        // outlive this call.
        return {height, [tl, color](QPainter &p, QPointF at) {
                    if (color.isValid())
                        p.setPen(color);
                    tl->draw(&p, at);
                }};
    }

    double naturalWidth() const override
    {
        auto tl = makeLayout();
        QTextOption option;
        option.setUseDesignMetrics(true);
        // Without wrapping, only explicit line breaks end a line, so the widest line is the width
        // the text would like to have.
        option.setWrapMode(QTextOption::NoWrap);
        tl->setTextOption(option);
        tl->beginLayout();
        double widest = 0;
        int count = 0;
        for (QTextLine line = tl->createLine(); line.isValid(); line = tl->createLine()) {
            // Wide enough not to limit the text; the measured width is then that of the content.
            line.setLineWidth(1e7);
            widest = std::max(widest, line.naturalTextWidth());
            // Lines beyond the limit will not be drawn, so they must not widen a column either.
            if (m_maxLines > 0 && ++count >= m_maxLines)
                break;
        }
        tl->endLayout();
        return widest;
    }

private:
    std::shared_ptr<QTextLayout> makeLayout() const
    {
        auto tl = std::make_shared<QTextLayout>(m_text, fontFor(m_spans.front().style), measureDevice());
        // Keeps the shaped glyphs after layout ends, so that drawing can use them again.
        tl->setCacheEnabled(true);
        if (m_spans.size() == 1)
            return tl; // its font is the layout's own; its colour is the pen's
        // Ranges follow one another without gaps: spans of 7 and 4 characters cover 0 to 7 and 7
        // to 11.
        QList<QTextLayout::FormatRange> ranges;
        int start = 0;
        for (const Span &s : m_spans) {
            QTextLayout::FormatRange r;
            r.start = start;
            r.length = int(s.text.size());
            r.format.setFont(fontFor(s.style), QTextCharFormat::FontPropertiesAll);
            r.format.setForeground(s.style.color);
            ranges.append(r);
            start += int(s.text.size());
        }
        tl->setFormats(ranges);
        return tl;
    }

    // The largest size among the runs that a line covers.
    double sizeOfRange(int from, int length) const
    {
        double size = 0;
        int start = 0;
        for (const Span &s : m_spans) {
            const int end = start + int(s.text.size());
            // A line of length zero is treated as one character long, so that it can still take
            // the size of the run it stands in.
            if (end > from && start < from + std::max(length, 1))
                size = std::max(size, s.style.size);
            start = end;
        }
        // Text without characters matches no run and takes the first span's size.
        return size > 0 ? size : m_spans.front().style.size;
    }

    double placeLines(QTextLayout &tl, double width) const
    {
        tl.beginLayout();
        double y = 0;
        int count = 0;
        for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
            // Setting the width is what fills the line, so the start, length and ascent read below
            // are only valid after it.
            line.setLineWidth(width);
            const double size = sizeOfRange(line.textStart(), line.textLength());
            // Puts the baseline 0.718 of the size below the line's top, whatever ascent the face
            // reports. At 12 pt that is 8.616 pt; if the face says 10.9, the line starts 2.284 pt
            // above y.
            line.setPosition(QPointF(0, y + kAscent * size - line.ascent()));
            y += lineHeightOf(size);
            // Text past the last allowed line is never laid out, so it is neither drawn nor
            // written into the page.
            if (m_maxLines > 0 && ++count >= m_maxLines)
                break;
        }
        tl.endLayout();
        return y;
    }

    std::vector<Span> m_spans;
    QString m_text;
    Align m_align;
    int m_maxLines;
};

// ---------------------------------------------------------------- simple blocks

class SpaceNode final : public Node {
public:
    // A negative height counts as 0. The node paints nothing but still takes its height in the
    // page flow.
    explicit SpaceNode(double h) : m_h(std::max(0.0, h)) {}
    Laid layout(double) const override { return {m_h, {}}; }

private:
    double m_h;
};

class DividerNode final : public Node {
public:
    DividerNode(double band, double thickness, QColor color) : m_band(band), m_thickness(thickness), m_color(color) {}
    Laid layout(double width) const override
    {
        // Copied into locals because capturing members would capture `this`, and the paint
        // function may run after the node is gone.
        const double band = m_band, t = m_thickness;
        const QColor color = m_color;
        return {band, [=](QPainter &p, QPointF at) {
                    p.fillRect(QRectF(at.x(), at.y() + (band - t) / 2, width, t), color);
                }};
    }

private:
    double m_band, m_thickness;
    QColor m_color;
};

// Stacks its children. At the top level of a document it passes their pieces through, so a table
// in it can still break by row; inside a row or box it is laid out as one block.
class ColumnNode final : public Node {
public:
    explicit ColumnNode(std::vector<Block> children) : m_children(std::move(children)) {}

    Laid layout(double width) const override
    {
        std::vector<Piece> pieces;
        split(width, pieces);
        return stack(std::move(pieces));
    }

    // The widest child decides, since each child is given the full column width.
    double naturalWidth() const override
    {
        double w = 0;
        for (const Block &b : m_children)
            if (!b.isEmpty())
                w = std::max(w, b.node()->naturalWidth());
        return w;
    }

    // Appends to the caller's list, so nested columns flatten into one run of pieces.
    void split(double width, std::vector<Piece> &out) const override
    {
        for (const Block &b : m_children)
            if (!b.isEmpty())
                b.node()->split(width, out);
    }

    // Pieces one under another as one block, tables closed at their ends.
    static Laid stack(std::vector<Piece> pieces)
    {
        double height = 0;
        for (const Piece &p : pieces)
            height += p.height;
        // The heights are added up before this, because the move empties `pieces`. Sharing the
        // list keeps copies of the paint function cheap.
        auto shared = std::make_shared<std::vector<Piece>>(std::move(pieces));
        return {height, [shared](QPainter &p, QPointF at) {
                    double y = at.y();
                    const auto &list = *shared;
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        if (list[i].paint)
                            list[i].paint(p, QPointF(at.x(), y));
                        y += list[i].height;
                        // A table ends at the last piece or where the next piece belongs to
                        // another group. Two tables in direct succession have different groups, so
                        // each gets its own closing line.
                        const bool groupEnds = list[i].group >= 0
                                               && (i + 1 == list.size() || list[i + 1].group != list[i].group);
                        if (groupEnds && list[i].close)
                            list[i].close(p, QPointF(at.x(), y));
                    }
                }};
    }

private:
    std::vector<Block> m_children;
};

// Places its items side by side. It keeps the default split, so a row, with any table in it, stays
// on one page and is as high as its tallest item.
class RowNode final : public Node {
public:
    RowNode(std::vector<RowItem> items, VAlign align, double gap) : m_items(std::move(items)), m_align(align), m_gap(gap) {}

    Laid layout(double width) const override
    {
        const std::vector<double> widths = columnWidths(width);
        std::vector<Laid> parts;
        double height = 0;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            // An empty item draws nothing but keeps its column, so the items after it do not move.
            Laid l = m_items[i].block.isEmpty() ? Laid{} : m_items[i].block.node()->layout(widths[i]);
            height = std::max(height, l.height);
            parts.push_back(std::move(l));
        }
        const VAlign align = m_align;
        const double gap = m_gap;
        return {height, [parts = std::move(parts), widths, height, align, gap](QPainter &p, QPointF at) {
                    double x = at.x();
                    for (std::size_t i = 0; i < parts.size(); ++i) {
                        if (parts[i].paint)
                            parts[i].paint(p, QPointF(x, at.y() + vAlignOffset(align, height, parts[i].height)));
                        x += widths[i] + gap;
                    }
                }};
    }

    // A fixed item counts with its set width; natural and flexible ones count with what their
    // content wants.
    double naturalWidth() const override
    {
        double w = m_items.empty() ? 0 : m_gap * double(m_items.size() - 1);
        for (const RowItem &it : m_items) {
            if (it.width.kind == Width::Kind::Fixed)
                w += it.width.value;
            else if (!it.block.isEmpty())
                w += it.block.node()->naturalWidth();
        }
        return w;
    }

private:
    std::vector<double> columnWidths(double width) const
    {
        std::vector<Width> kinds;
        std::vector<double> naturals;
        for (const RowItem &it : m_items) {
            kinds.push_back(it.width);
            naturals.push_back(it.width.kind == Width::Kind::Natural && !it.block.isEmpty()
                                   ? it.block.node()->naturalWidth()
                                   : 0);
        }
        // The gaps come off before the widths are shared out: three items with a gap of 10 lose
        // 20. The check for no items matters because the size is unsigned and 0 - 1 would wrap.
        const double gaps = m_items.empty() ? 0 : m_gap * double(m_items.size() - 1);
        return resolveWidths(kinds, naturals, std::max(0.0, width - gaps));
    }

    std::vector<RowItem> m_items;
    VAlign m_align;
    double m_gap;
};

// Draws a background and border around a child. Border and padding lie within the given width, so
// the child is the part that gets narrower.
class BoxNode final : public Node {
public:
    BoxNode(Block child, BoxStyle style) : m_child(std::move(child)), m_style(style) {}

    Laid layout(double width) const override
    {
        const BoxStyle s = m_style;
        const double b = std::max(0.0, s.borderWidth);
        // A 200 pt box with 6 pt of padding and a 1 pt border leaves 200 - 12 - 2 = 186 pt for the
        // child.
        const double inner = std::max(0.0, width - s.padding.left - s.padding.right - 2 * b);
        Laid child = m_child.isEmpty() ? Laid{} : m_child.node()->layout(inner);
        const double height = child.height + s.padding.top + s.padding.bottom + 2 * b;
        return {height, [s, b, width, height, child = std::move(child)](QPainter &p, QPointF at) {
                    const QRectF outer(at, QSizeF(width, height));
                    // Pen and brush are put back before the child is painted, so the box's own
                    // settings do not carry over into it.
                    p.save();
                    if (s.background.alpha() > 0) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(s.background);
                        if (s.radius > 0)
                            p.drawRoundedRect(outer, s.radius, s.radius);
                        else
                            p.fillRect(outer, s.background);
                    }
                    if (b > 0) {
                        p.setBrush(Qt::NoBrush);
                        QPen pen(s.borderColor, b);
                        pen.setJoinStyle(Qt::MiterJoin);
                        p.setPen(pen);
                        // A pen draws half its width on either side of its path. Moving the path
                        // in by half the border keeps the stroke within the box.
                        const QRectF edge = outer.adjusted(b / 2, b / 2, -b / 2, -b / 2);
                        if (s.radius > 0)
                            p.drawRoundedRect(edge, s.radius, s.radius);
                        else
                            p.drawRect(edge);
                    }
                    p.restore();
                    if (child.paint)
                        child.paint(p, QPointF(at.x() + b + s.padding.left, at.y() + b + s.padding.top));
                }};
    }

    double naturalWidth() const override
    {
        const double b = std::max(0.0, m_style.borderWidth);
        return (m_child.isEmpty() ? 0 : m_child.node()->naturalWidth()) + m_style.padding.left
               + m_style.padding.right + 2 * b;
    }

private:
    Block m_child;
    BoxStyle m_style;
};

// Draws a picture scaled into a box with its proportions kept; the height it takes is that of the
// scaled picture and not of the box.
class ImageNode final : public Node {
public:
    ImageNode(QImage image, QSizeF box, Align align) : m_image(std::move(image)), m_box(box), m_align(align) {}

    Laid layout(double width) const override
    {
        const QSizeF size = fitted();
        const double x = alignOffset(m_align, width, size.width());
        auto image = std::make_shared<QImage>(m_image);
        return {size.height(), [image, size, x](QPainter &p, QPointF at) {
                    p.save();
                    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    p.drawImage(QRectF(QPointF(at.x() + x, at.y()), size), *image);
                    p.restore();
                }};
    }

    double naturalWidth() const override { return fitted().width(); }

private:
    QSizeF fitted() const
    {
        const double iw = m_image.width(), ih = m_image.height();
        if (iw <= 0 || ih <= 0)
            return {};
        // A box without a height fixes the width alone, and the height follows from the picture's
        // proportions.
        if (m_box.height() <= 0)
            return {m_box.width(), m_box.width() * ih / iw};
        // The tighter side decides: a 400 by 200 picture in a 100 by 100 box scales by 0.25 to 100
        // by 50. Small pictures are enlarged in the same way.
        const double scale = std::min(m_box.width() / iw, m_box.height() / ih);
        return {iw * scale, ih * scale};
    }

    QImage m_image;
    QSizeF m_box;
    Align m_align;
};

// Dark modules as one path of rectangles, each horizontal run of a row merged.
QPainterPath modulePath(const SymbolMatrix &m, double moduleWidth, double moduleHeight)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int r = 0; r < m.rows; ++r) {
        int c = 0;
        // A row of dark, dark, light, dark gives two rectangles, two modules and one module wide.
        // Merging a run leaves no seam inside a bar where a viewer could show a thin light line.
        while (c < m.columns) {
            if (!m.at(r, c)) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < m.columns && m.at(r, c))
                ++c;
            path.addRect(QRectF(start * moduleWidth, r * moduleHeight, (c - start) * moduleWidth, moduleHeight));
        }
    }
    return path;
}

class QrNode final : public Node {
public:
    QrNode(std::optional<SymbolMatrix> matrix, double size, Align align)
        : m_matrix(std::move(matrix)), m_size(size), m_align(align) {}

    Laid layout(double width) const override
    {
        const double size = m_size;
        const double x = alignOffset(m_align, width, size);
        // Data that could not be encoded leaves a blank area of the same size, so the rest of the
        // layout does not move.
        if (!m_matrix || m_matrix->columns <= 0)
            return {size, {}};
        // One module size serves both directions, so the code comes out `size` high only for a
        // square matrix. With 25 columns at 120 pt a module is 4.8 pt.
        const double module = size / double(m_matrix->columns);
        auto path = std::make_shared<QPainterPath>(modulePath(*m_matrix, module, module));
        return {size, [path, x](QPainter &p, QPointF at) {
                    p.save();
                    // Smoothed edges would turn the borders between dark and light grey.
                    p.setRenderHint(QPainter::Antialiasing, false);
                    p.translate(at.x() + x, at.y());
                    p.fillPath(*path, Qt::black);
                    p.restore();
                }};
    }

    double naturalWidth() const override { return m_size; }

private:
    std::optional<SymbolMatrix> m_matrix;
    double m_size;
    Align m_align;
};

// Bars with their text below, filling a box of fixed size. The text is limited to one line, so a
// long value cannot wrap and eat into the bars.
class Code128Node final : public Node {
public:
    Code128Node(QString data, std::optional<SymbolMatrix> matrix, QSizeF box, TextStyle textStyle, double gap, Align align)
        : m_matrix(std::move(matrix)), m_box(box), m_textStyle(textStyle), m_gap(gap), m_align(align),
          m_text(std::make_shared<TextNode>(std::vector<Span>{{std::move(data), textStyle}}, Align::Center, 1))
    {
    }

    Laid layout(double width) const override
    {
        const QSizeF box = m_box;
        const double x = alignOffset(m_align, width, box.width());
        Laid label = m_text->layout(box.width());
        // The bars get what the label leaves: in a 50 pt box with a gap of 4 and 10 pt text, 50 -
        // 4 - 9.25 = 36.75 pt. If nothing is left, they have no height.
        const double barHeight = std::max(0.0, box.height() - m_gap - label.height);
        std::shared_ptr<QPainterPath> bars;
        // The symbol is stretched to the full box width, so longer data means narrower bars.
        // Without a symbol `bars` stays null and just the text prints.
        if (m_matrix && m_matrix->columns > 0)
            bars = std::make_shared<QPainterPath>(modulePath(*m_matrix, box.width() / double(m_matrix->columns), barHeight));
        const double labelTop = barHeight + m_gap;
        return {box.height(), [bars, label = std::move(label), x, labelTop](QPainter &p, QPointF at) {
                    if (bars) {
                        p.save();
                        p.setRenderHint(QPainter::Antialiasing, false);
                        p.translate(at.x() + x, at.y());
                        p.fillPath(*bars, Qt::black);
                        p.restore();
                    }
                    if (label.paint)
                        label.paint(p, QPointF(at.x() + x, at.y() + labelTop));
                }};
    }

    double naturalWidth() const override { return m_box.width(); }

private:
    std::optional<SymbolMatrix> m_matrix;
    QSizeF m_box;
    TextStyle m_textStyle;
    double m_gap;
    Align m_align;
    std::shared_ptr<TextNode> m_text;
};

// ---------------------------------------------------------------- table

std::atomic<int> g_nextGroup{0};

// Gives one piece per row, so that a table can break between rows but not within one. Each row
// draws its top and column lines, and the bottom line is drawn where the table ends on a page.
class TableNode final : public Node {
public:
    explicit TableNode(Table t) : m_t(std::move(t)) {}

    Laid layout(double width) const override
    {
        std::vector<Piece> pieces;
        split(width, pieces);
        return ColumnNode::stack(std::move(pieces));
    }

    double naturalWidth() const override
    {
        double w = 0;
        for (std::size_t c = 0; c < m_t.columns.size(); ++c)
            w += m_t.columns[c].kind == Width::Kind::Fixed ? m_t.columns[c].value : naturalColumn(c);
        return w;
    }

    void split(double width, std::vector<Piece> &out) const override
    {
        const std::size_t n = m_t.columns.size();
        // Without columns there are no widths to lay cells into, so the rows are left out.
        if (n == 0)
            return;
        std::vector<double> naturals(n, 0);
        for (std::size_t c = 0; c < n; ++c)
            if (m_t.columns[c].kind == Width::Kind::Natural)
                naturals[c] = naturalColumn(c);
        std::vector<double> widths = resolveWidths(m_t.columns, naturals, width);
        // Natural columns share what the table leaves over, so the table spans the width.
        bool hasFlex = false;
        // A flexible column has already taken the spare width, so the stretching below is for
        // tables without one.
        double total = 0;
        for (std::size_t c = 0; c < n; ++c) {
            hasFlex = hasFlex || m_t.columns[c].kind == Width::Kind::Flex;
            total += widths[c];
        }
        // In a 300 pt table, natural columns of 60 and 90 leave 150 over; they gain 60 and 90 and
        // end at 120 and 180. Fixed columns keep their width.
        if (!hasFlex && total > 0 && total < width - kEps) {
            double naturalSum = 0;
            for (std::size_t c = 0; c < n; ++c)
                if (m_t.columns[c].kind == Width::Kind::Natural)
                    naturalSum += widths[c];
            if (naturalSum > 0)
                for (std::size_t c = 0; c < n; ++c)
                    if (m_t.columns[c].kind == Width::Kind::Natural)
                        widths[c] += (width - total) * widths[c] / naturalSum;
        }

        // A fresh number for each split keeps neighbouring tables apart, even when the same table
        // is added twice. Being atomic, the counter gives no number twice when threads lay out at
        // the same time.
        const int group = g_nextGroup.fetch_add(1);
        const double b = m_t.borderWidth;
        const QColor lineColor = m_t.borderColor;
        // The line is longer than the table by half its thickness at each end, so it covers the
        // corners of the outer column lines.
        const PaintFn close = [b, width, lineColor](QPainter &p, QPointF at) {
            if (b > 0)
                p.fillRect(QRectF(at.x() - b / 2, at.y() - b / 2, width + b, b), lineColor);
        };

        std::shared_ptr<const Piece> header;
        if (!m_t.header.empty()) {
            auto h = std::make_shared<Piece>(rowPiece(m_t.header, widths, width));
            h->group = group;
            h->isHeader = true;
            h->close = close;
            header = h;
            // A copy goes into the flow for the first page, while the shared one serves later
            // pages. The group and close must be set before this, or the copy would lack them.
            out.push_back(*h);
        }
        for (const auto &cells : m_t.rows) {
            Piece p = rowPiece(cells, widths, width);
            p.group = group;
            p.close = close;
            // Without a header this stores a null pointer, which paginate takes as nothing to
            // repeat.
            if (m_t.repeatHeader)
                p.header = header;
            out.push_back(std::move(p));
        }
    }

private:
    double naturalColumn(std::size_t c) const
    {
        double w = 0;
        auto visit = [&](const std::vector<TableCell> &cells) {
            // Rows may have fewer cells than there are columns; a missing or empty cell does not
            // affect the width.
            if (c < cells.size() && !cells[c].block.isEmpty()) {
                const Insets pad = cells[c].padding.value_or(m_t.cellPadding);
                w = std::max(w, cells[c].block.node()->naturalWidth() + pad.left + pad.right);
            }
        };
        visit(m_t.header);
        for (const auto &r : m_t.rows)
            visit(r);
        return w;
    }

    Piece rowPiece(const std::vector<TableCell> &cells, const std::vector<double> &widths, double width) const
    {
        struct LaidCell {
            Laid laid;
            VAlign valign;
            QColor background;
            Insets padding;
        };
        std::vector<LaidCell> laid;
        double height = 0;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            // A short row is filled up with blank cells so its grid lines stay complete; cells
            // beyond the last column are not drawn.
            const TableCell cell = c < cells.size() ? cells[c] : TableCell{};
            const Insets pad = cell.padding.value_or(m_t.cellPadding);
            const double inner = std::max(0.0, widths[c] - pad.left - pad.right);
            Laid l = cell.block.isEmpty() ? Laid{} : cell.block.node()->layout(inner);
            // The tallest cell, with its own padding, sets the height for the whole row.
            height = std::max(height, l.height + pad.top + pad.bottom);
            laid.push_back({std::move(l), cell.valign, cell.background, pad});
        }
        const double b = m_t.borderWidth;
        const QColor lineColor = m_t.borderColor;
        PaintFn paint = [laid = std::move(laid), widths, width, height, b, lineColor](QPainter &p, QPointF at) {
            double x = at.x();
            for (std::size_t c = 0; c < laid.size(); ++c) {
                const LaidCell &cell = laid[c];
                if (cell.background.alpha() > 0)
                    p.fillRect(QRectF(x, at.y(), widths[c], height), cell.background);
                if (cell.laid.paint) {
                    const double room = height - cell.padding.top - cell.padding.bottom;
                    // In a row 28.5 pt high with 5 pt of padding there is 18.5 pt of room, so a
                    // centred 9.25 pt line moves down by 4.625 pt.
                    const double dy = vAlignOffset(cell.valign, room, cell.laid.height);
                    cell.laid.paint(p, QPointF(x + cell.padding.left, at.y() + cell.padding.top + dy));
                }
                x += widths[c];
            }
            if (b <= 0)
                return;
            // Lines are centred on the cell edges; the row draws its top edge and the
            // column edges, the table's close draws the bottom edge.
            p.fillRect(QRectF(at.x() - b / 2, at.y() - b / 2, width + b, b), lineColor);
            x = at.x();
            // One line more than there are columns, for the right edge. They are drawn after the
            // cell backgrounds, which would otherwise cover them.
            for (std::size_t c = 0; c <= widths.size(); ++c) {
                p.fillRect(QRectF(x - b / 2, at.y(), b, height), lineColor);
                if (c < widths.size())
                    x += widths[c];
            }
        };
        return Piece{height, std::move(paint)};
    }

    Table m_t;
};

// ---------------------------------------------------------------- pages

struct Placement {
    // Points into the piece list given to paginate, or at a header that those pieces share, so
    // that list must stay unchanged until painting is done.
    const Piece *piece;
    bool closeOnly; // draws the piece's group close line at y
    double y;
};

using Pages = std::vector<std::vector<Placement>>;

// Walks the pieces from top to bottom and starts a new page when one does not fit. There is at
// least one page, so a document without content still gives a blank one.
Pages paginate(const std::vector<Piece> &pieces, const PageFormat &f)
{
    Pages pages(1);
    const double top = f.margins.top;
    // A page that grows with its content or has flow switched off takes everything, however far
    // down it goes.
    const bool breaks = !f.growsWithContent() && f.flow;
    const double bottom = f.height - f.margins.bottom;
    double y = top;
    const Piece *open = nullptr; // last placed piece of a table still open on this page

    auto closeOpen = [&] {
        // The closing line goes at the current y, so this has to run before y moves on or a new
        // page begins.
        if (open && open->close)
            pages.back().push_back({open, true, y});
        open = nullptr;
    };

    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        if (open && open->group != piece.group)
            closeOpen();
        double needed = piece.height;
        // A header needs room for its first row as well; otherwise it could stand alone at the
        // bottom of a page.
        if (piece.isHeader && i + 1 < pieces.size() && pieces[i + 1].group == piece.group)
            needed += pieces[i + 1].height;
        // On letter with 36 pt margins the bottom is 756: at y = 740 a 19.25 pt row would end at
        // 759.25 and moves on. The last test places a piece taller than a page at the top of one
        // instead of starting yet another.
        if (breaks && y + needed > bottom + kEps && y > top + kEps) {
            closeOpen();
            pages.emplace_back();
            y = top;
            // Applies when a table continues on the new page. A header piece is left out here
            // because it is about to be placed itself.
            if (piece.header && !piece.isHeader) {
                pages.back().push_back({piece.header.get(), false, y});
                y += piece.header->height;
                open = piece.header.get();
            }
        }
        pages.back().push_back({&piece, false, y});
        y += piece.height;
        // Remembers the latest row, whose close function ends the table when another group, a page
        // break or the end of the document follows.
        open = piece.group >= 0 ? &piece : nullptr;
    }
    closeOpen();
    return pages;
}

// Qt writes the page size in whole points; the exact size goes back over it in place, padded to
// the same length so the cross-reference offsets stay valid. Only boxes of the whole-point size
// that was asked for are touched.
void writeExactMediaBoxes(QByteArray &pdf, double wholeWidth, double wholeHeight, double width, double height)
{
    static const QByteArray key = "/MediaBox [0 0 ";
    qsizetype from = 0;
    while (true) {
        const qsizetype start = pdf.indexOf(key, from);
        if (start < 0)
            return;
        const qsizetype end = pdf.indexOf(']', start);
        // An entry that is unterminated or longer than expected ends the search and leaves the
        // rest of the file as it is.
        if (end < 0 || end - start > 64)
            return;
        const QList<QByteArray> numbers = pdf.mid(start + key.size(), end - start - key.size()).simplified().split(' ');
        const qsizetype length = end + 1 - start;
        if (numbers.size() == 2 && numbers[0].toDouble() == wholeWidth && numbers[1].toDouble() == wholeHeight) {
            QByteArray exact;
            // Tries six decimals first and drops one at a time until the text fits the old length.
            // A4 at six decimals needs 21 characters for its two numbers.
            for (int decimals = 6; decimals >= 0; --decimals) {
                exact = key + QByteArray::number(width, 'f', decimals) + ' ' + QByteArray::number(height, 'f', decimals);
                if (exact.size() + 1 <= length)
                    break;
            }
            // Spaces fill the gap in front of the bracket. If even whole numbers do not fit, the
            // entry stays as Qt wrote it.
            if (exact.size() + 1 <= length)
                pdf.replace(start, length, exact + QByteArray(length - 1 - exact.size(), ' ') + ']');
        }
        // The entry kept its length, so this still points just behind it.
        from = start + length;
    }
}

} // namespace

// ---------------------------------------------------------------- public API

PageFormat PageFormat::roll75(Insets margins) { return {75 * kPointsPerMm, 0, margins, false}; }
// Rolls have a set width and height 0. The height is settled later, by withHeight or from the
// content in toPdf.
PageFormat PageFormat::roll80(Insets margins) { return {80 * kPointsPerMm, 0, margins, false}; }
PageFormat PageFormat::a4(Insets margins) { return {210 * kPointsPerMm, 297 * kPointsPerMm, margins, true}; }
// Letter is 8.5 by 11 inches, which is a whole number of points.
PageFormat PageFormat::letter(Insets margins) { return {612, 792, margins, true}; }

// Gives a copy with a set height and no page breaks. Content that reaches below that height is cut
// off, so callers measure first.
PageFormat PageFormat::withHeight(double pageHeight) const
{
    PageFormat f = *this;
    f.height = pageHeight;
    f.flow = false;
    return f;
}

// Does a full layout and keeps just the height, so repeated calls repeat the work. An empty block
// measures 0.
double Block::measure(double width) const
{
    return m_node ? m_node->layout(width).height : 0;
}

double Block::naturalWidth() const
{
    return m_node ? m_node->naturalWidth() : 0;
}

// "A\tB\r\nC" becomes "A B\nC": tabs turn into spaces, line feeds stay, and other control and
// format characters go, so they cannot show up as missing-glyph boxes.
QString printableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Goes through UTF-16 units. The halves of a surrogate pair have a category of their own and
    // pass through, so characters outside the basic plane survive.
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c == u'\t')
            out += u' ';
        else if (c == u'\n' || (category != QChar::Other_Control && category != QChar::Other_Format))
            out += c;
    }
    return out;
}

Block text(const QString &text, const TextStyle &style, Align align, int maxLines)
{
    return rich({Span{text, style}}, align, maxLines);
}

// A limit of 0 or less means as many lines as the text needs.
Block rich(std::vector<Span> spans, Align align, int maxLines)
{
    return Block(std::make_shared<TextNode>(std::move(spans), align, maxLines));
}

Block space(double height) { return Block(std::make_shared<SpaceNode>(height)); }

Block divider(double band, double thickness, const QColor &color)
{
    return Block(std::make_shared<DividerNode>(band, thickness, color));
}

Block column(std::vector<Block> children) { return Block(std::make_shared<ColumnNode>(std::move(children))); }

Block row(std::vector<RowItem> items, VAlign align, double gap)
{
    return Block(std::make_shared<RowNode>(std::move(items), align, gap));
}

Block box(Block child, const BoxStyle &style) { return Block(std::make_shared<BoxNode>(std::move(child), style)); }

Block table(Table t) { return Block(std::make_shared<TableNode>(std::move(t))); }

Block image(const QByteArray &bytes, QSizeF box, Align align)
{
    QImage img = QImage::fromData(bytes);
    // Gives an empty block for bytes that are no readable picture; PdfDoc::add and the container
    // nodes pass over empty blocks.
    if (img.isNull())
        return {};
    return Block(std::make_shared<ImageNode>(std::move(img), box, align));
}

// The data is encoded here, once, and not at each layout. A failed encoding stays in the node as a
// missing matrix and shows as blank space.
Block qrCode(const QString &data, double size, Align align)
{
    return Block(std::make_shared<QrNode>(encodeQr(data), size, align));
}

Block code128(const QString &data, QSizeF box, const TextStyle &textStyle, double textGap, Align align)
{
    return Block(std::make_shared<Code128Node>(data, encodeCode128(data), box, textStyle, textGap, align));
}

PdfDoc::PdfDoc(PageFormat format) : m_format(format) {}

PdfDoc &PdfDoc::add(Block block)
{
    // Dropping empty blocks here is what lets toPdf call `node()` on each block without a check.
    if (!block.isEmpty())
        m_blocks.push_back(std::move(block));
    return *this;
}

// Adds up the block heights at the content width, without margins or page breaks. Columns and
// tables measure by stacking their pieces, so the sum agrees with what toPdf places on one page.
double PdfDoc::contentHeight() const
{
    double h = 0;
    for (const Block &b : m_blocks)
        h += b.measure(m_format.contentWidth());
    return h;
}

// Lays everything out anew on each call and leaves the document unchanged, so it can be called
// again after more blocks are added.
QByteArray PdfDoc::toPdf() const
{
    // Must outlive `pages`, which points into it, and must not grow once paginate has run.
    std::vector<Piece> pieces;
    for (const Block &b : m_blocks)
        b.node()->split(m_format.contentWidth(), pieces);

    PageFormat f = m_format;
    if (f.growsWithContent()) {
        double content = 0;
        for (const Piece &p : pieces)
            content += p.height;
        // Margins are added to the content, and the floor of 1 pt keeps an empty roll without
        // margins from asking for a page of no height.
        f.height = std::max(1.0, content + f.margins.top + f.margins.bottom);
    }
    const Pages pages = paginate(pieces, f);

    QByteArray bytes;
    // Rounded up so the page is never smaller than the content area: A4 becomes 596 by 842. The
    // small subtraction keeps 612.0000001 at 612.
    const double wholeWidth = std::ceil(f.width - kEps);
    const double wholeHeight = std::ceil(f.height - kEps);
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dpi one device unit is one point, so layout numbers go to the painter without
        // scaling.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("velkanto"));
        // Exact matching keeps Qt from snapping a roll or rounded size to a similar standard paper
        // size. Its margins are zero because the layout applies its own.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(wholeWidth, wholeHeight), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        for (std::size_t k = 0; k < pages.size(); ++k) {
            // The writer begins with a first page already open, so a new one is asked for only
            // between pages.
            if (k > 0)
                writer.newPage();
            // The shift below would otherwise add up from page to page.
            painter.resetTransform();
            // Qt flips the page at its whole-point height; content is laid out against the exact one.
            painter.translate(0, wholeHeight - f.height);
            // Cuts off whatever reaches past the exact page size.
            painter.setClipRect(QRectF(0, 0, f.width, f.height));
            for (const Placement &pl : pages[k]) {
                // A piece that begins below the page would be clipped away entirely; skipping it
                // also keeps its text out of the file.
                if (pl.y >= f.height)
                    continue;
                const QPointF at(f.margins.left, pl.y);
                // The function is known to be set, since paginate records a closing placement only
                // for a piece that has one.
                if (pl.closeOnly)
                    pl.piece->close(painter, at);
                else if (pl.piece->paint)
                    pl.piece->paint(painter, at);
            }
        }
        // Finishes the document while the buffer is still open; the bytes are complete only after
        // this.
        painter.end();
    }
    // Comes last because it edits the finished bytes in place, after the writer and buffer are
    // gone.
    writeExactMediaBoxes(bytes, wholeWidth, wholeHeight, f.width, f.height);
    return bytes;
}

} // namespace velk::pdf
