/*
 * Both static entry points build a notice for the one shared object, which records it, starts its
 * timer and signals the change.
 */
#include "app/bottom_notice.h"

#include <QTimer>

namespace velk {

BottomNotice &BottomNotice::instance()
{
    static auto *n = new BottomNotice();
    return *n;
}

void BottomNotice::show(const QString &text, int durationMs, std::optional<QColor> background)
{
    instance().present(Notice{text, durationMs, background});
}

void BottomNotice::showLong(const QString &text, const QColor &background)
{
    instance().present(Notice{text, kLongMs, background});
}

void BottomNotice::present(Notice notice)
{
    m_history.append(notice);
    m_current = std::move(notice);
    const int serial = ++m_serial;
    // Only the notice that is still shown closes by its own time.
    QTimer::singleShot(m_current->durationMs, this, [this, serial] {
        if (serial == m_serial)
            close();
    });
    emit noticeChanged();
}

void BottomNotice::close()
{
    // Nothing shown means no signal, so the timer of a notice closed early by hand fires without
    // effect.
    if (!m_current)
        return;
    m_current.reset();
    emit noticeChanged();
}

} // namespace velk
