#pragma once
// Reading a generated PDF back in tests: its pages, text and rendered pixels.

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace velk::test {

// A PDF read back with QtPdf; the bytes and the device live as long as the document.
struct ReadBack {
    explicit ReadBack(QByteArray pdf) : bytes(std::move(pdf)), buffer(&bytes)
    {
        buffer.open(QIODevice::ReadOnly);
        doc.load(&buffer);
    }
    int pages() const { return doc.pageCount(); }
    QSizeF size(int page = 0) const { return doc.pagePointSize(page); }
    QString text(int page) { return doc.getAllText(page).text(); }
    QString allText()
    {
        QString all;
        for (int p = 0; p < pages(); ++p)
            all += text(p) + QStringLiteral("\n");
        return all;
    }
    QStringList lines(int page = 0)
    {
        QString t = text(page);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return t.split(u'\n', Qt::SkipEmptyParts);
    }
    // The page rendered at `scale` pixels per point, on white.
    QImage render(int page, double scale)
    {
        const QSizeF s = size(page);
        QImage img = doc.render(page, QSize(qRound(s.width() * scale), qRound(s.height() * scale)));
        QImage out(img.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, img);
        return out;
    }

    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument doc;
};

inline bool isDark(QRgb c) { return qGray(c) < 100; }

// Text without any white space, so wrapped lines compare with the text that was laid out.
inline QString squeezed(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// The last pixel row (from the top) that holds anything but white.
inline int lastInkedRow(const QImage &img)
{
    for (int y = img.height() - 1; y >= 0; --y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 200)
                return y;
    return -1;
}

// The first pixel row (from the top) that holds anything but white.
inline int firstInkedRow(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 200)
                return y;
    return -1;
}

// A PNG of one colour, as a logo for the documents under test.
inline QByteArray pngOf(QSize size, QColor color)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

inline QString renderDir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("printing_renders"));
    return dir.filePath(QStringLiteral("printing_renders"));
}

} // namespace velk::test
