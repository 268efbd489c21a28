/*
 * Sends PDF bytes to a printer, through a print dialog or into a file the user picks. PrintService
 * forwards each request to the backend it holds: the system one turns pages into images with QtPdf
 * and paints them on a QPrinter, the recording one appends requests to lists. Backends report a
 * cancelled dialog as false and a failure as an exception. printOrShare builds on that, trying a
 * printer first, then saving, and turning the exceptions into a PrintOutcome. sanitizedPdfFileName
 * stands apart and only shapes names.
 */
#include "platform/print_service.h"

#include "app/localization.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <stdexcept>

namespace velk {

namespace {

std::runtime_error failure(const QString &text) { return std::runtime_error(text.toStdString()); }

// Pages are rendered at the printer's resolution, but not above this, so an A4 page stays a
// few tens of megabytes.
constexpr int kMaxRenderDpi = 300;

} // namespace

void renderPdfOnPrinter(const QByteArray &pdf, QPrinter &printer)
{
    // The bytes and the buffer are declared before the document because it reads from them while
    // rendering, and locals are destroyed in reverse order.
    QByteArray data = pdf;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0)
        throw failure(QStringLiteral("The PDF cannot be read"));

    QPainter painter;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        // A roll printer gets the page's own length.
        printer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
        // begin() opens the first sheet itself, so newPage() is called only from the second page
        // on. The page layout is set before either, because it has to be in place when the sheet
        // starts.
        if (page == 0) {
            if (!painter.begin(&printer))
                throw failure(QStringLiteral("The printer cannot start the job"));
        } else if (!printer.newPage()) {
            throw failure(QStringLiteral("The printer cannot start a new page"));
        }
        const int dpi = std::min(printer.resolution(), kMaxRenderDpi);
        // Page sizes are in points of 1/72 inch. On a 600 dpi printer the cap gives 300, so a page
        // of 595 by 842 points becomes 2480 by 3509 pixels, rounded up.
        const QSize pixels(int(std::ceil(points.width() * dpi / 72.0)), int(std::ceil(points.height() * dpi / 72.0)));
        const QImage image = document.render(page, pixels);
        if (image.isNull())
            throw failure(QStringLiteral("A page cannot be rendered"));
        // Painting uses the printer's real resolution, not the capped one, so the image is
        // stretched to the sheet: the same page at 600 dpi covers about 4958 by 7017 device units.
        const double scale = printer.resolution() / 72.0;
        painter.drawImage(QRectF(0, 0, points.width() * scale, points.height() * scale), image);
    }
    if (!painter.end())
        throw failure(QStringLiteral("The print job failed"));
}

// ---------------------------------------------------------------- system

QList<PrinterEntry> SystemPrintBackend::printers()
{
    QList<PrinterEntry> list;
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters())
        list.append({info.printerName(), info.isDefault()});
    return list;
}

QCoro::Task<bool> SystemPrintBackend::printPdf(QString printerName, QByteArray pdf, QString jobName)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        throw failure(QStringLiteral("Printer not found: ") + printerName);
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(jobName);
    // Full page puts the painter's origin at the corner of the sheet instead of the printable
    // area, which the whole-sheet drawing in renderPdfOnPrinter relies on.
    printer.setFullPage(true);
    renderPdfOnPrinter(pdf, printer);
    co_return true;
}

QCoro::Task<bool> SystemPrintBackend::printWithDialog(QByteArray pdf, QString jobName)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setFullPage(true);
    // The dialog can be destroyed along with its parent window during the wait; QPointer then
    // turns null, and the check after the wait keeps deleteLater off a dead object.
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    // open() returns at once, so the event loop keeps running while the coroutine is suspended
    // until finished is emitted.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return false;
    // The dialog has put the user's choices into this printer; rendering then replaces its page
    // layout with each page's own size.
    renderPdfOnPrinter(pdf, *printer);
    co_return true;
}

QCoro::Task<bool> SystemPrintBackend::sharePdf(QByteArray pdf, QString fileName)
{
    // Only a file name is proposed, never a path from elsewhere.
    const QString name = QFileInfo(fileName).fileName();
    // The documents folder of a new account may not exist yet: it is made, else the home folder serves.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).filePath(name));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Read before the dialog is released. A cancelled or destroyed dialog and an empty selection
    // all give an empty path, which is reported as not saved.
    const QString target = dialog && result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    if (dialog)
        dialog->deleteLater();
    if (target.isEmpty())
        co_return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an existing file as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw failure(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + file.errorString());
    co_return true;
}

// ---------------------------------------------------------------- recording

QList<PrinterEntry> RecordingPrintBackend::printers()
{
    // Counted before the failure check, so a listing that throws is counted too.
    ++printersAsked;
    if (failListing)
        throw failure(QStringLiteral("Printers cannot be listed"));
    return printerList;
}

QCoro::Task<bool> RecordingPrintBackend::printPdf(QString printerName, QByteArray pdf, QString jobName)
{
    // Thrown before anything is recorded, so jobs holds only the requests that succeeded.
    if (failPrinting)
        throw failure(QStringLiteral("Printing failed on ") + printerName);
    jobs.push_back({printerName, pdf, jobName});
    co_return true;
}

QCoro::Task<bool> RecordingPrintBackend::printWithDialog(QByteArray pdf, QString jobName)
{
    // Cancelling is checked first, so failPrinting has no effect when the dialog is refused;
    // sharePdf checks its failure flag before the cancel flag.
    if (!dialogAccepts)
        co_return false;
    if (failPrinting)
        throw failure(QStringLiteral("Printing failed"));
    dialogJobs.push_back({QString(), pdf, jobName});
    co_return true;
}

QCoro::Task<bool> RecordingPrintBackend::sharePdf(QByteArray pdf, QString fileName)
{
    if (failSharing)
        throw failure(QStringLiteral("Sharing failed"));
    if (!saveAccepts)
        co_return false;
    shared.push_back({fileName, pdf});
    co_return true;
}

// ---------------------------------------------------------------- service

PrintService::PrintService() : m_backend(std::make_shared<SystemPrintBackend>()) {}

PrintService &PrintService::instance()
{
    static PrintService service;
    return service;
}

void PrintService::setBackend(std::shared_ptr<PrintBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_shared<SystemPrintBackend>();
}

// Each call keeps its backend alive until it ends, even if another is set meanwhile.
QCoro::Task<bool> PrintService::printPdf(QString printerName, QByteArray pdf, QString jobName)
{
    auto backend = m_backend;
    co_return co_await backend->printPdf(std::move(printerName), std::move(pdf), std::move(jobName));
}

QCoro::Task<bool> PrintService::printWithDialog(QByteArray pdf, QString jobName)
{
    auto backend = m_backend;
    co_return co_await backend->printWithDialog(std::move(pdf), std::move(jobName));
}

QCoro::Task<bool> PrintService::sharePdf(QByteArray pdf, QString fileName)
{
    auto backend = m_backend;
    co_return co_await backend->sharePdf(std::move(pdf), std::move(fileName));
}

// Works in two stages on one backend: listing and printing, then sharing if the first stage threw.
// Errors derived from std::exception end up in the outcome, not with the caller.
QCoro::Task<PrintOutcome> PrintService::printOrShare(QByteArray pdf, QString fileName, QString jobName)
{
    auto backend = m_backend;
    PrintOutcome outcome;
    try {
        const QList<PrinterEntry> list = backend->printers();
        const PrinterEntry *chosen = nullptr;
        for (const PrinterEntry &p : list) {
            if (p.isDefault) {
                chosen = &p;
                break;
            }
        }
        // With printers A and B, B is taken if it is the default; if neither is, A is taken.
        if (!chosen && !list.isEmpty())
            chosen = &list.front();
        // Thrown to reach the catch below, so having no printer leads to sharing just as a failed
        // print does.
        if (!chosen)
            throw failure(uiText(QStringLiteral("noPrintersAvailable")));
        outcome.printer = chosen->name;
        // Whether the job was reported as sent is not looked at: only an error counts.
        co_await backend->printPdf(outcome.printer, pdf, jobName);
        outcome.kind = PrintOutcome::Kind::Printed;
        co_return outcome;
    } catch (const std::exception &e) {
        // The name was stored before the attempt and is cleared because nothing was printed there.
        // The error text stays, even when sharing then succeeds or is cancelled.
        outcome.printer.clear();
        outcome.error = QString::fromUtf8(e.what());
    }
    QString shareError;
    // Sharing sits after the first catch block, not in it, because C++ does not allow co_await
    // inside a handler.
    try {
        const bool saved = co_await backend->sharePdf(pdf, fileName);
        outcome.kind = saved ? PrintOutcome::Kind::Shared : PrintOutcome::Kind::Cancelled;
        co_return outcome;
    } catch (const std::exception &e) {
        shareError = QString::fromUtf8(e.what());
    }
    outcome.kind = PrintOutcome::Kind::Failed;
    // Both reasons are kept, the printing one first, separated by a semicolon.
    outcome.error += QStringLiteral("; ") + shareError;
    co_return outcome;
}

// ---------------------------------------------------------------- file names

QString sanitizedPdfFileName(const QString &prefix, const QString &serverPart)
{
    // Counts UTF-16 units of the server's part alone; the prefix and the extension come on top.
    constexpr qsizetype kMaxPart = 100;
    static const QString reserved = QStringLiteral("<>:\"/\\|?*");
    QString part;
    part.reserve(serverPart.size());
    for (const QChar c : serverPart) {
        const auto category = c.category();
        const bool unsafe = c.unicode() < 0x20 || c.unicode() == 0x7f || reserved.contains(c)
                            || category == QChar::Other_Control || category == QChar::Other_Format
                            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        // Replaced one for one, so the length is unchanged: "12/34:5" becomes "12_34_5".
        part += unsafe ? QChar(u'_') : c;
    }
    // Runs after the replacement, so "../a" is ".._a" by now and ends as "_a".
    qsizetype lead = 0;
    while (lead < part.size() && (part[lead] == u'.' || part[lead] == u' '))
        ++lead;
    part.remove(0, lead);
    if (part.size() > kMaxPart) {
        qsizetype cut = kMaxPart;
        // A cut between the two halves of a surrogate pair would leave a broken character, so the
        // part then ends one unit earlier, at 99.
        if (part[cut - 1].isHighSurrogate())
            --cut;
        part.truncate(cut);
    }
    // Only without a prefix can the server's part be the whole base name. Windows reserves these
    // device names even with an extension, so "nul" becomes "_nul.pdf".
    if (prefix.isEmpty()) {
        static const QStringList devices = {
            QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
            QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
            QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
            QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
            QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
            QStringLiteral("LPT8"), QStringLiteral("LPT9")};
        if (devices.contains(part.trimmed(), Qt::CaseInsensitive))
            part.prepend(u'_');
    }
    return prefix + part + QStringLiteral(".pdf");
}

} // namespace velk
