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
    : QObject(parent)
{
    _timer = new QTimer(this);
    _timer->setInterval(intervalMs);
    connect(_timer, &QTimer::timeout, this, &DynamicLoadingDialogState::_tick);
    _timer->start();
}

bool DynamicLoadingDialogState::isRunning() const
{
    return _timer->isActive();
}

void DynamicLoadingDialogState::_tick()
{
    if (m_index >= textKeys().size() - 1) {
        _timer->stop(); // the last text stays until the dialog closes
        return;
    }
    ++m_index;
    emit indexChanged();
}

int DynamicLoadingDialog::show()
{
    // The dialog owns the state: closing the dialog deletes it and with it the timer.
    return Dialogs::instance().open(kind, {}, new DynamicLoadingDialogState());
}

void DynamicLoadingDialog::hide(int handle)
{
    Dialogs::instance().close(handle);
}

} // namespace velk
