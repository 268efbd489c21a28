#pragma once
// The file picker: one image file chosen by the user, or nothing when the choice is cancelled.
// One process-wide instance; its backend is the system's file dialog or, in tests, a
// recording stand-in that answers with the files it is given.
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

namespace velk {

class FilePickerBackend {
public:
    virtual ~FilePickerBackend() = default;
    // The path of one existing image file; none when cancelled. `typeName` names the image
    // types in the dialog's filter, in the user's language.
    virtual QCoro::Task<std::optional<QString>> pickImage(QString title, QString typeName) = 0;
};

// Qt's open-file dialog in the Pictures folder, limited to the usual image types.
class SystemFilePickerBackend final : public FilePickerBackend {
public:
    QCoro::Task<std::optional<QString>> pickImage(QString title, QString typeName) override;
};

// Test stand-in: each request takes the next queued answer (none when the queue is empty).
class RecordingFilePickerBackend final : public FilePickerBackend {
public:
    std::deque<std::optional<QString>> answers;
    QStringList titles;
    QStringList typeNames;

    QCoro::Task<std::optional<QString>> pickImage(QString title, QString typeName) override;
};

class FilePicker {
public:
    static FilePicker &instance();
    // The name filter of the image dialog, the types named `typeName`.
    static QString imageNameFilter(const QString &typeName);

    // nullptr goes back to the system backend.
    void setBackend(std::shared_ptr<FilePickerBackend> backend);
    QCoro::Task<std::optional<QString>> pickImage(QString title, QString typeName);

private:
    FilePicker();
    std::shared_ptr<FilePickerBackend> m_backend;
};

} // namespace velk
