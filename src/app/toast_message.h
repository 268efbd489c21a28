#pragma once
// Toasts: the short typed notices of every screen. The QML host shows the open ones at the
// bottom centre of the window; each closes by itself after `autoCloseMs` or by its close
// button. Tests read `history()`.
#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <qqmlintegration.h>

class QTimer;

namespace velk {

namespace ToastTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ToastType)
enum class ToastType { success, failure, warning, help };
Q_ENUM_NS(ToastType)
} // namespace ToastTypes
using ToastType = ToastTypes::ToastType;

// "ToastType." followed by the member's name.
QString toString(ToastType type);

// Icon, colour of icon, text and progress bar, and the tint of the toast's kind.
struct ToastStyle {
    QString icon;
    QColor color;
    QColor tint;
};
ToastStyle toastStyle(ToastType type);

struct Toast {
    QString id; // a random (version 4) UUID
    QString text;
    ToastType type = ToastType::success;
};

// The model of the open toasts, oldest first (roles "toastId", "text", "type", "icon",
// "accent": the colour of icon, text and progress bar, "tint": the colour of the toast's kind).
class ToastMessage : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int autoCloseMs READ autoCloseMs WRITE setAutoCloseMs NOTIFY autoCloseMsChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, TypeRole, IconRole, ColorRole, TintRole };

    static ToastMessage &instance();

    static void show(const QString &text, ToastType type);

    Q_INVOKABLE void showToast(const QString &text, velk::ToastTypes::ToastType type);
    Q_INVOKABLE void close(const QString &id);

    int count() const { return int(m_open.size()); }
    QList<Toast> openToasts() const { return m_open; }
    // Every toast shown since the last clearHistory(), open or closed.
    QList<Toast> history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

    int autoCloseMs() const { return m_autoCloseMs; }
    void setAutoCloseMs(int ms);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void autoCloseMsChanged();

private:
    ToastMessage() = default;
    QList<Toast> m_open;
    QList<Toast> m_history;
    int m_autoCloseMs = 8000;
};

} // namespace velk
