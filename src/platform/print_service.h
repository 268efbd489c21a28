#pragma once
// The print service: the machine's printers, direct printing of PDF bytes, the system print
// dialog and saving a PDF under a file name ("share" on this platform). One process-wide
// instance; its backend is the system's or, in tests, a recording stand-in.
#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QPrinter;

namespace velk {

struct PrinterEntry {
    QString name;
    bool isDefault = false;
};

// What the service asks of the machine. Failures are exceptions.
class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    virtual QList<PrinterEntry> printers() = 0;
    // Prints every page on the printer without a dialog; the result tells whether the job was sent.
    virtual QCoro::Task<bool> printPdf(QString printerName, QByteArray pdf, QString jobName) = 0;
    // The system print dialog; false when it was cancelled.
    virtual QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) = 0;
    // A save dialog proposing the file name in the Documents folder; false when it was cancelled.
    virtual QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName) = 0;
};

// Printers through QPrinterInfo, pages rendered with QtPdf onto a QPrinter, Qt's dialogs.
class SystemPrintBackend final : public PrintBackend {
public:
    QList<PrinterEntry> printers() override;
    QCoro::Task<bool> printPdf(QString printerName, QByteArray pdf, QString jobName) override;
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override;
    QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName) override;
};

// Test stand-in: answers with the printers it is given and records every request.
class RecordingPrintBackend final : public PrintBackend {
public:
    struct Job {
        QString printer; // empty for the dialog
        QByteArray pdf;
        QString jobName;
    };
    struct SharedFile {
        QString fileName;
        QByteArray pdf;
    };

    QList<PrinterEntry> printerList;
    bool failListing = false;
    bool failPrinting = false;
    bool failSharing = false;
    bool dialogAccepts = true;
    bool saveAccepts = true; // false: the save dialog is closed without saving

    int printersAsked = 0;
    std::vector<Job> jobs;
    std::vector<Job> dialogJobs;
    std::vector<SharedFile> shared;

    QList<PrinterEntry> printers() override;
    QCoro::Task<bool> printPdf(QString printerName, QByteArray pdf, QString jobName) override;
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override;
    QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName) override;
};

struct PrintOutcome {
    // Cancelled: not printed, and the save dialog was closed without saving.
    enum class Kind { Printed, Shared, Cancelled, Failed };
    Kind kind = Kind::Failed;
    QString printer; // the printer used when printed
    QString error;   // why direct printing, and for Failed also sharing, did not work
};

// Renders each page of the PDF (QtPdf) at the printer's resolution, at most 300 dpi, and
// paints it over the whole sheet, the sheet taking the page's size. Throws on failure.
void renderPdfOnPrinter(const QByteArray &pdf, QPrinter &printer);

class PrintService {
public:
    static PrintService &instance();

    // nullptr goes back to the system backend.
    void setBackend(std::shared_ptr<PrintBackend> backend);
    PrintBackend &backend() { return *m_backend; }

    QList<PrinterEntry> printers() { return m_backend->printers(); }
    QCoro::Task<bool> printPdf(QString printerName, QByteArray pdf, QString jobName);
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName);
    QCoro::Task<bool> sharePdf(QByteArray pdf, QString fileName);

    // The screens' print flow: the default printer (else the first one) without a dialog;
    // with no printer or a failure to list or print, the PDF is shared under `fileName`.
    // Asking for confirmation is the caller's part.
    QCoro::Task<PrintOutcome> printOrShare(QByteArray pdf, QString fileName,
                                           QString jobName = QStringLiteral("Document"));

private:
    PrintService();
    std::shared_ptr<PrintBackend> m_backend;
};

// `prefix` + the server's part + ".pdf", the server's part made safe as a file name: path
// separators, reserved and control characters become "_", leading dots are dropped and its
// length is bounded.
QString sanitizedPdfFileName(const QString &prefix, const QString &serverPart);

} // namespace velk
