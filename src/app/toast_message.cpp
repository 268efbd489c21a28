/*
 * Keeps the open toasts as a list model and a separate history of those shown. Showing a toast
 * appends it to both and starts its own timer; closing, by that timer or by a call, takes it out
 * of the open list alone. The colours and icon are worked out from the type when a view asks for
 * them.
 */
#include "app/toast_message.h"

#include <QMetaEnum>
#include <QTimer>
#include <QUuid>

namespace velk {

QString toString(ToastType type)
{
    return QStringLiteral("ToastType.") + QString::fromLatin1(QMetaEnum::fromType<ToastType>().valueToKey(int(type)));
}

ToastStyle toastStyle(ToastType type)
{
    switch (type) {
    case ToastType::success: return {QStringLiteral("check_circle"), QColor(0xFF00B69B), QColor(0xFF32BC32)};
    case ToastType::failure: return {QStringLiteral("error"), QColor(0xFFEF3826), QColor(0xFFFF3A30)};
    case ToastType::warning: return {QStringLiteral("warning"), QColor(0xFFFFA756), QColor(0xFFFFB600)};
    case ToastType::help: return {QStringLiteral("info"), QColor(0xFF5A8CFF), QColor(0xFF47AFFF)};
    }
    // Reached by a value outside the enumeration, which gets an empty icon and invalid colours.
    return {};
}

ToastMessage &ToastMessage::instance()
{
    static auto *t = new ToastMessage();
    return *t;
}

void ToastMessage::show(const QString &text, ToastType type)
{
    instance().showToast(text, type);
}

void ToastMessage::showToast(const QString &text, ToastType type)
{
    // The toast is known by an id because rows shift when an older one closes, so a stored row
    // number could close the wrong toast.
    Toast toast{QUuid::createUuid().toString(QUuid::WithoutBraces), text, type};
    // The new row's index is the size before the append: with two toasts open, row 2 is inserted.
    beginInsertRows(QModelIndex(), int(m_open.size()), int(m_open.size()));
    m_open.append(toast);
    endInsertRows();
    m_history.append(toast);
    // The count starts at insertion, whatever the view does.
    QTimer::singleShot(m_autoCloseMs, this, [this, id = toast.id] { close(id); });
    emit countChanged();
}

// An unknown id does nothing, so the timer of a toast already closed by hand passes without
// effect.
void ToastMessage::close(const QString &id)
{
    for (int i = 0; i < m_open.size(); ++i) {
        if (m_open[i].id == id) {
            beginRemoveRows(QModelIndex(), i, i);
            m_open.removeAt(i);
            endRemoveRows();
            emit countChanged();
            return;
        }
    }
}

int ToastMessage::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a toast, which has no children.
    return parent.isValid() ? 0 : int(m_open.size());
}

QVariant ToastMessage::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_open.size())
        return {};
    const Toast &t = m_open[index.row()];
    switch (role) {
    case IdRole: return t.id;
    case TextRole: return t.text;
    case TypeRole: return int(t.type);
    case IconRole: return toastStyle(t.type).icon;
    case ColorRole: return toastStyle(t.type).color;
    case TintRole: return toastStyle(t.type).tint;
    default: return {};
    }
}

QHash<int, QByteArray> ToastMessage::roleNames() const
{
    return {{IdRole, "toastId"}, {TextRole, "text"}, {TypeRole, "type"},
            {IconRole, "icon"}, {ColorRole, "accent"}, {TintRole, "tint"}};
}

void ToastMessage::setAutoCloseMs(int ms)
{
    if (ms == m_autoCloseMs)
        return;
    // Applies to toasts shown from now on; those already open keep the time they started with.
    m_autoCloseMs = ms;
    emit autoCloseMsChanged();
}

} // namespace velk
