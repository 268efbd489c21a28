/*
 * Asks for one image through a replaceable backend. FilePicker::pickImage() awaits the backend
 * installed at that moment; the system one suspends on a Qt dialog until it finishes, while the
 * recording one answers from its queue. Either way a missing value means no file was chosen.
 */
#include "platform/file_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace velk {

QString FilePicker::imageNameFilter(const QString &typeName)
{
    return typeName + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.webp)");
}

QCoro::Task<std::optional<QString>> SystemFilePickerBackend::pickImage(QString title, QString typeName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // The guard turns null if the parent window is destroyed, and its dialog with it, while the
    // coroutine waits; hence the checks on it below.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title, folder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(FilePicker::imageNameFilter(typeName));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    const QString picked = dialog && result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    // Deletion waits for the event loop, since this may be running inside the dialog's own
    // finished signal.
    if (dialog)
        dialog->deleteLater();
    if (picked.isEmpty())
        co_return std::nullopt;
    co_return picked;
}

QCoro::Task<std::optional<QString>> RecordingFilePickerBackend::pickImage(QString title, QString typeName)
{
    titles.append(title);
    typeNames.append(typeName);
    // The request is recorded even when no answer is left; a queued empty optional plays a
    // cancelled dialog.
    if (answers.empty())
        co_return std::nullopt;
    std::optional<QString> next = answers.front();
    answers.pop_front();
    co_return next;
}

FilePicker::FilePicker() : m_backend(std::make_shared<SystemFilePickerBackend>()) {}

FilePicker &FilePicker::instance()
{
    static FilePicker picker;
    return picker;
}

void FilePicker::setBackend(std::shared_ptr<FilePickerBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_shared<SystemFilePickerBackend>();
}

QCoro::Task<std::optional<QString>> FilePicker::pickImage(QString title, QString typeName)
{
    // The backend stays alive for the whole dialog even when it is replaced meanwhile.
    const std::shared_ptr<FilePickerBackend> backend = m_backend;
    co_return co_await backend->pickImage(std::move(title), std::move(typeName));
}

} // namespace velk
