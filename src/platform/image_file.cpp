/*
 * Turns a path or a block of bytes into a picture held within the given limits, or into the reason
 * it was turned down. A path is first read into memory as a regular file, then follows the same
 * decoding as bytes handed in directly: format, announced size, decoded size, scaling, stripping,
 * optional PNG. The first check that fails ends the work, so a result carries either a refusal or
 * a picture. The awaitable forms run these same blocking functions on the shared thread pool, with
 * their own copies of the arguments.
 */
#include "platform/image_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace velk {

namespace {

CheckedImage refused(ImageRefusal why)
{
    CheckedImage out;
    out.refusal = why;
    return out;
}

// What a file holds, or why it was not read.
struct FileBytes {
    // Empty when the read succeeded; `bytes` then holds the whole file, which may be zero bytes
    // long.
    std::optional<ImageRefusal> refusal;
    QByteArray bytes;
};

#ifdef Q_OS_UNIX
FileBytes readRegularFile(const QString &path, qint64 maxBytes)
{
    // No link is followed, and opening a pipe does not wait for a writer: its type is then
    // seen on the descriptor itself, so nothing can swap the file between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // With O_NOFOLLOW a link shows up as a failed open, reported as ELOOP or EMLINK depending on
    // the system.
    if (fd < 0)
        return {errno == ELOOP || errno == EMLINK ? ImageRefusal::notRegularFile : ImageRefusal::unreadable, {}};
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {ImageRefusal::unreadable, {}};
    if (!S_ISREG(st.st_mode))
        return {ImageRefusal::notRegularFile, {}};
    if (st.st_size > maxBytes)
        return {ImageRefusal::tooLarge, {}};
    // One byte more than the limit: a file that grew after the check is still refused.
    QByteArray bytes(qsizetype(maxBytes + 1), Qt::Uninitialized);
    qsizetype got = 0;
    // One read may deliver less than asked for, so reading goes on until the end of the file or a
    // full buffer. With a limit of 2097152 the buffer has 2097153 bytes, and filling it proves the
    // file too large.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        // A signal interrupted the call before any byte arrived; `got` is unchanged and the same
        // read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {ImageRefusal::unreadable, {}};
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes)
        return {ImageRefusal::tooLarge, {}};
    // Drops the tail of the buffer, which was never initialised.
    bytes.truncate(got);
    return {std::nullopt, bytes};
}
#else
FileBytes readRegularFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {ImageRefusal::unreadable, {}};
    if (info.isSymLink() || !info.isFile())
        return {ImageRefusal::notRegularFile, {}};
    if (info.size() > maxBytes)
        return {ImageRefusal::tooLarge, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {ImageRefusal::unreadable, {}};
    // Asking for one byte past the limit tells a file exactly at the limit from a longer one.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return {ImageRefusal::tooLarge, {}};
    return {std::nullopt, bytes};
}
#endif

// Runs `work` on the shared thread pool and resumes with its result on the caller's thread.
template <typename Work>
QCoro::Task<CheckedImage> onWorker(Work work)
{
    // A QPromise cannot be copied, so the pool's function shares it through a pointer, which also
    // keeps it alive until the work finishes.
    auto promise = std::make_shared<QPromise<CheckedImage>>();
    QFuture<CheckedImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work]() {
        promise->addResult(work());
        promise->finish();
    });
    co_return co_await future;
}

} // namespace

// Ignores case. An empty format, which the reader gives for content it does not recognise, matches
// nothing and is refused.
bool isAcceptedImageFormat(const QByteArray &format)
{
    static const QByteArray accepted[] = {"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    const QByteArray f = format.toLower();
    for (const QByteArray &a : accepted)
        if (f == a)
            return true;
    return false;
}

CheckedImage decodeImageNow(const QByteArray &bytes, const ImageLimits &limits)
{
    // Repeated here because bytes can also arrive without passing through the file reader.
    if (bytes.size() > limits.maxFileBytes)
        return refused(ImageRefusal::tooLarge);
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!isAcceptedImageFormat(reader.format()))
        return refused(ImageRefusal::notAnImage);
    // The limits are inclusive: with 2000 by 2000, a picture 2000 wide passes and one 2001 wide
    // does not.
    const auto overLimit = [&](QSize size) { return size.width() > limits.maxWidth || size.height() > limits.maxHeight; };
    // The header's size, when the format tells it, refuses a huge picture before it is decoded.
    if (const QSize announced = reader.size(); announced.isValid() && overLimit(announced))
        return refused(ImageRefusal::tooManyPixels);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return refused(ImageRefusal::notAnImage);
    // Checked again on the decoded picture, since a format may announce no size and the automatic
    // rotation can swap the sides: under limits of 2000 by 1000, an announced 1500 by 900 passes
    // but becomes 900 by 1500.
    if (overLimit(image.size()))
        return refused(ImageRefusal::tooManyPixels);

    CheckedImage out;
    // Zero or less turns scaling off. With 512, a picture of 2000 by 1000 becomes 512 by 256.
    const int side = limits.keptLongSide;
    if (side > 0 && (image.width() > side || image.height() > side))
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Only the pixels are kept: texts the file carried (comments, camera data) go with the file.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The inner QImage only borrows the pixels and knows nothing of the texts; copy() gives the
    // result its own memory before the assignment releases the borrowed one.
    image = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format()).copy();
    if (limits.encodePng) {
        QBuffer png(&out.png);
        png.open(QIODevice::WriteOnly);
        if (!image.save(&png, "PNG"))
            return refused(ImageRefusal::notAnImage);
    }
    out.image = std::move(image);
    return out;
}

CheckedImage readImageFileNow(const QString &path, const ImageLimits &limits)
{
    if (path.isEmpty())
        return refused(ImageRefusal::unreadable);
    const FileBytes file = readRegularFile(path, limits.maxFileBytes);
    if (file.refusal)
        return refused(*file.refusal);
    return decodeImageNow(file.bytes, limits);
}

QCoro::Task<CheckedImage> readImageFile(QString path, ImageLimits limits)
{
    return onWorker([path, limits] { return readImageFileNow(path, limits); });
}

QCoro::Task<CheckedImage> decodeImage(QByteArray bytes, ImageLimits limits)
{
    return onWorker([bytes, limits] { return decodeImageNow(bytes, limits); });
}

QString imageRefusalKey(ImageRefusal refusal)
{
    switch (refusal) {
    case ImageRefusal::notRegularFile: return u"imageNotRegularFile"_s;
    case ImageRefusal::unreadable: return u"imageUnreadable"_s;
    case ImageRefusal::tooLarge: return u"imageTooLarge"_s;
    case ImageRefusal::tooManyPixels: return u"imageTooManyPixels"_s;
    case ImageRefusal::notAnImage: return u"imageNotAnImage"_s;
    }
    // Reached only by a value outside the enumerators.
    return u"imageNotAnImage"_s;
}

} // namespace velk
