#pragma once
// The PDF layout kit: documents are described as a list of blocks in points and turned into
// PDF bytes.
//
//   using namespace velk::pdf;
//   PdfDoc doc(PageFormat::roll75({14.173, 8, 14.173, 8}));
//   const TextStyle body{.size = 8};
//   doc << text("Tienda", body, Align::Center)
//       << space(12)
//       << row({{Width::flex(20), text("Item", body)},
//               {Width::flex(15), text("B/.1.00", body, Align::Right)}})
//       << divider()
//       << qrCode(url, 120)
//       << code128("FAC-1", {150, 48}, {.size = 8}, 2);
//   QByteArray pdf = doc.toPdf();
//
// Pages (`PageFormat`): a roll (75 or 80 mm wide) without a height is one page exactly as tall
// as its content plus the margins; `withHeight` gives a roll page of a fixed height, where what
// does not fit is cut off. A4 and Letter pages flow: a block that does not fit on the rest of the
// page moves whole to the next page; columns are split between their children and tables between
// their rows, with the header row repeated at the top of each page the table continues on.
//
// Blocks (`Block`, built by the functions below; a default-constructed Block is empty and takes
// no space):
//   text / rich      wrapped text in one style or in styled runs; `maxLines` keeps only the
//                    first lines; "\n" starts a new line
//   space            empty vertical space
//   divider          a band with a horizontal line in its middle
//   column           children one under another, each at the full width; on flowing pages a
//                    page may break between its children (wrap it in a plain `box` to keep it whole)
//   row              children side by side, each with a `Width` (fixed points, a flexible share
//                    of what is left, or its own natural width), aligned at top/centre/bottom
//   box              a child with inner spacing, background, border and rounded corners
//   table            columns with `Width`s, an optional header row, 1 pt borders around and
//                    between the cells (centred on the cell edges, taking no width), padding,
//                    background and vertical alignment per cell; without flexible columns the
//                    natural ones share the width left over, so the table spans the width
//   image            PNG (or any Qt-readable) bytes fitted into a box keeping proportions
//   qrCode           QR code, error correction level M, drawn as filled rectangles
//   code128          Code 128 (sets A, B and C switched for the shortest form), bars as filled
//                    rectangles with the text beneath them
//
// Fonts: "Helvetica" and "Helvetica-Bold" are the bundled Liberation Sans faces (same metrics),
// registered once, so line breaks are the same on every machine; italic is the regular face
// slanted. Text is measured and laid out in points with unhinted design metrics; a line is
// 0.925 x the font size high (Helvetica's ascender plus descender).
#include <QByteArray>
#include <QColor>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPointF;

namespace velk::pdf {

enum class Align { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    static Insets all(double v) { return {v, v, v, v}; }
    static Insets symmetric(double horizontal, double vertical)
    {
        return {horizontal, vertical, horizontal, vertical};
    }
};

struct PageFormat {
    double width = 0;
    double height = 0; // 0: one page as tall as its content
    Insets margins;
    bool flow = true;  // fixed-height pages: false keeps one page and cuts off the rest

    static constexpr double kPointsPerMm = 72.0 / 25.4;
    static PageFormat roll75(Insets margins);
    static PageFormat roll80(Insets margins);
    static PageFormat a4(Insets margins);
    static PageFormat letter(Insets margins);
    // A single page of this width and the given height.
    PageFormat withHeight(double pageHeight) const;

    double contentWidth() const { return width - margins.left - margins.right; }
    bool growsWithContent() const { return height <= 0; }
};

struct TextStyle {
    double size = 12;
    bool bold = false;
    bool italic = false;
    QColor color = Qt::black;
};

// One run of a rich text.
struct Span {
    QString text;
    TextStyle style;
};

struct Width {
    enum class Kind { Fixed, Flex, Natural };
    Kind kind = Kind::Flex;
    double value = 1;
    static Width fixed(double points) { return {Kind::Fixed, points}; }
    static Width flex(double weight = 1) { return {Kind::Flex, weight}; }
    static Width natural() { return {Kind::Natural, 0}; }
};

namespace detail {
class Node;
}

class Block {
public:
    Block() = default;
    explicit Block(std::shared_ptr<const detail::Node> node) : m_node(std::move(node)) {}
    bool isEmpty() const { return !m_node; }
    const detail::Node *node() const { return m_node.get(); }
    // Height of the block laid out at this width.
    double measure(double width) const;
    // Width of its content without wrapping.
    double naturalWidth() const;

private:
    std::shared_ptr<const detail::Node> m_node;
};

struct RowItem {
    Width width;
    Block block;
};

struct BoxStyle {
    Insets padding;
    QColor background = Qt::transparent;
    double borderWidth = 0;
    QColor borderColor = Qt::black;
    double radius = 0;
};

struct TableCell {
    TableCell(Block b = {}) : block(std::move(b)) {} // NOLINT: a block is a cell
    TableCell(Block b, VAlign v, QColor bg = Qt::transparent, std::optional<Insets> pad = std::nullopt)
        : block(std::move(b)), valign(v), background(bg), padding(pad) {}
    Block block;
    VAlign valign = VAlign::Center;
    QColor background = Qt::transparent; // fills the whole cell
    std::optional<Insets> padding;       // none: the table's cell padding
};

struct Table {
    std::vector<Width> columns;
    std::vector<TableCell> header; // empty: no header row
    std::vector<std::vector<TableCell>> rows;
    Insets cellPadding = Insets::all(5);
    double borderWidth = 1;
    QColor borderColor = Qt::black;
    bool repeatHeader = true;
};

// The text as it goes on paper: control characters (but the line break) and the invisible
// formatting marks (the direction marks and overrides, zero-width characters) taken out, so that
// a name never reorders, hides or shifts what a document prints around it. Every text block
// prints its text this way.
QString printableText(const QString &text);

Block text(const QString &text, const TextStyle &style = {}, Align align = Align::Left, int maxLines = 0);
Block rich(std::vector<Span> spans, Align align = Align::Left, int maxLines = 0);
Block space(double height);
Block divider(double band = 16, double thickness = 1, const QColor &color = Qt::black);
Block column(std::vector<Block> children);
Block row(std::vector<RowItem> items, VAlign align = VAlign::Top, double gap = 0);
Block box(Block child, const BoxStyle &style);
Block table(Table table);
// Fitted into `box` keeping proportions; a box height of 0 follows the proportions at the
// box's width. Bytes that are no image give an empty block.
Block image(const QByteArray &bytes, QSizeF box, Align align = Align::Center);
Block qrCode(const QString &data, double size, Align align = Align::Center);
// `box` holds the bars, the gap and the text under them; text that cannot be encoded gives
// the text alone.
Block code128(const QString &data, QSizeF box, const TextStyle &textStyle, double textGap,
              Align align = Align::Center);

class PdfDoc {
public:
    explicit PdfDoc(PageFormat format);
    PdfDoc &add(Block block);
    PdfDoc &operator<<(Block block) { return add(std::move(block)); }

    const PageFormat &format() const { return m_format; }
    // Height of all blocks stacked at the content width, margins excluded.
    double contentHeight() const;
    // The finished document.
    QByteArray toPdf() const;

private:
    PageFormat m_format;
    std::vector<Block> m_blocks;
};

// Registers the bundled fonts (once) and gives the family that stands for Helvetica.
QString helveticaFamily();

} // namespace velk::pdf
