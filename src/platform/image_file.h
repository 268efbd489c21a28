#pragma once
// The one way a picture from outside becomes an image of the program (the organisation's logo
// picked by the user, or held by the server): only a regular file is read (never what a link
// points to, a pipe or a device), its size is checked before a byte is read, the bytes are
// decoded on a worker thread under a pixel limit, and what is kept is re-encoded as a PNG no
// larger than the program needs. Nothing of a file's content is ever written to a log.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

struct ImageLimits {
    qint64 maxFileBytes = 2 * 1024 * 1024;
    int maxWidth = 2000;
    int maxHeight = 2000;
    // The kept picture is scaled down (never up) to this many pixels on its long side.
    int keptLongSide = 512;
    // Whether the kept picture is also encoded as PNG (a preview needs only the image).
    bool encodePng = true;
};

enum class ImageRefusal {
    notRegularFile, // a link, a pipe, a device, a folder
    unreadable,     // missing, or not allowed to be read
    tooLarge,       // more bytes than the limit
    tooManyPixels,  // wider or higher than the limit
    notAnImage,     // not a picture of the accepted kinds, or damaged
};

struct CheckedImage {
    std::optional<ImageRefusal> refusal;
    QImage image;   // the kept picture; null when refused
    QByteArray png; // the kept picture as PNG; empty when refused or not asked for
    bool accepted() const { return !refusal; }
};

// The formats a picture may come in: those the file picker offers.
bool isAcceptedImageFormat(const QByteArray &format);

// The same work on the calling thread (the awaitable forms below run them on a worker).
CheckedImage readImageFileNow(const QString &path, const ImageLimits &limits = {});
CheckedImage decodeImageNow(const QByteArray &bytes, const ImageLimits &limits = {});

QCoro::Task<CheckedImage> readImageFile(QString path, ImageLimits limits = {});
QCoro::Task<CheckedImage> decodeImage(QByteArray bytes, ImageLimits limits = {});

// The text key of the sentence that tells the user why a picture was refused.
QString imageRefusalKey(ImageRefusal refusal);

} // namespace velk
