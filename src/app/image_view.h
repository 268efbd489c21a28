#pragma once
// A picture drawn on screen, fitted inside the item and centred, its proportions kept. A screen
// hands it the decoded image, or the encoded bytes, which it decodes under the image
// limits (a damaged picture shows nothing). A picture never reaches QML as a
// data address of its bytes, which the image loader would copy into its warnings.
#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <qqmlintegration.h>

namespace velk {

class ImageView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    // No picture to show (none given, not decoded yet, or not a picture).
    Q_PROPERTY(bool empty READ empty NOTIFY imageChanged)
public:
    explicit ImageView(QQuickItem *parent = nullptr);

    const QImage &image() const { return m_image; }
    void setImage(const QImage &image);
    const QByteArray &bytes() const { return m_bytes; }
    void setBytes(const QByteArray &bytes);
    bool empty() const { return m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void imageChanged();
    void bytesChanged();

private:
    void show(const QImage &image);

    QImage m_image;
    QByteArray m_bytes;
};

} // namespace velk
