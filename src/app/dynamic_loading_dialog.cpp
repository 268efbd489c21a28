#include "app/dynamic_loading_dialog.h"

#include "app/dialogs.h"

#include <QTimer>

namespace velk {

const QStringList &DynamicLoadingDialogState::textKeys()
{
    static const QStringList keys{QStringLiteral("loadingMsg1"), QStringLiteral("loadingMsg2"),
                                  QStringLiteral("loadingMsg3"), QStringLiteral("loadingMsg4"),
                                  QStringLiteral("loadingMsg5")};
    return keys;
}

DynamicLoadingDialogState::DynamicLoadingDialogState(QObject *parent)
    : DynamicLoadingDialogState(QString(), parent)
{
}

DynamicLoadingDialogState::DynamicLoadingDialogState(const QString &textKey, QObject *parent)
    : QObject(parent)
    , m_keys(textKey.isEmpty() ? textKeys() : QStringList{textKey})
{
    _timer = new QTimer(this);
    _timer->setInterval(intervalMs);
    connect(_timer, &QTimer::timeout, this, &DynamicLoadingDialogState::_tick);
    // One text of its own never changes: nothing to wake up for.
    if (m_keys.size() > 1)
        _timer->start();
}

bool DynamicLoadingDialogState::isRunning() const
{
    return _timer->isActive();
}

void DynamicLoadingDialogState::_tick()
{
    if (m_index >= m_keys.size() - 1) {
        _timer->stop(); // the last text stays until the dialog closes
        return;
    }
    ++m_index;
    emit indexChanged();
}

int DynamicLoadingDialog::show(const QString &textKey)
{
    // The dialog owns the state: closing the dialog deletes it and with it the timer.
    return Dialogs::instance().open(kind, {}, new DynamicLoadingDialogState(textKey));
}

void DynamicLoadingDialog::hide(int handle)
{
    Dialogs::instance().close(handle);
}

} // namespace velk
