#include "app/image_view.h"

#include "platform/image_file.h"

#include <QPainter>

namespace velk {

ImageView::ImageView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void ImageView::show(const QImage &image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    setImplicitSize(m_image.width(), m_image.height());
    emit imageChanged();
    update();
}

void ImageView::setImage(const QImage &image)
{
    show(image);
}

void ImageView::setBytes(const QByteArray &bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    emit bytesChanged();
    if (bytes.isEmpty()) {
        show(QImage());
        return;
    }
    // Decoded here, under the image limits (the header's size is checked before any pixel is
    // read): a picture decoded on a worker thread and handed back while the window animated a
    // drawer left Qt's animation timer stopped twice.
    ImageLimits limits;
    limits.encodePng = false;
    const CheckedImage decoded = decodeImageNow(bytes, limits);
    show(decoded.accepted() ? decoded.image : QImage());
}

void ImageView::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace velk
