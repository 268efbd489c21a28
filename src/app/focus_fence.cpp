#include "app/focus_fence.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace velk {

bool isPressableButton(const QQuickItem *item)
{
    return item && item->inherits("QQuickAbstractButton") && item->isEnabled() && item->isVisible();
}

bool ButtonKeys::press(QQuickItem *item) const
{
    // Only a button the keyboard reached (Tab shows its ring): one that a click left focused
    // does not take a scanner's Enter meant for the screen.
    if (!isPressableButton(item) || !item->property("visualFocus").toBool())
        return false;
    QMetaObject::invokeMethod(item, "clicked");
    return true;
}

bool isOnPopup(const QQuickItem *item)
{
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem") || up->inherits("QQuickOverlay"))
            return true;
    return false;
}

FocusFence::FocusFence(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope);
}

FocusFence::~FocusFence()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void FocusFence::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void FocusFence::setDefaultButton(QQuickItem *button)
{
    if (m_defaultButton == button)
        return;
    m_defaultButton = button;
    emit defaultButtonChanged();
}

void FocusFence::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void FocusFence::watch(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

QQuickItem *FocusFence::nextInside(QQuickItem *from, bool forward) const
{
    if (!from)
        return nullptr;
    // The chain is a ring: meeting its first item again ends the round.
    QQuickItem *first = nullptr;
    QQuickItem *item = from;
    while (true) {
        QQuickItem *next = item->nextItemInFocusChain(forward);
        if (!next || next == first)
            return nullptr;
        if (next != this && isAncestorOf(next))
            return next;
        if (!first)
            first = next;
        item = next;
    }
}

void FocusFence::takeKeys()
{
    forceActiveFocus();
    // Queued: dropped with the fence when the dialog goes first.
    QMetaObject::invokeMethod(this, &FocusFence::focusDefault, Qt::QueuedConnection);
}

void FocusFence::focusDefault()
{
    if (!m_window || !isVisible() || !m_active)
        return;
    QQuickItem *focus = m_window->activeFocusItem();
    if (holds(focus) && focus != this && focus->activeFocusOnTab())
        return;
    if (isPressableButton(m_defaultButton) && isAncestorOf(m_defaultButton))
        m_defaultButton->forceActiveFocus(Qt::TabFocusReason);
}

bool FocusFence::moveFocus(bool forward)
{
    QQuickItem *focus = m_window->activeFocusItem();
    // A pop-up opened from inside keeps its own Tab; one of the screen behind cannot be open
    // under a dialog.
    if (focus && !holds(focus) && isOnPopup(focus))
        return false;
    if (holds(focus) && focus != this && focus->activeFocusOnTab()) {
        // Where the control would go stays inside: its own keys run as usual.
        QQuickItem *usual = focus->nextItemInFocusChain(forward);
        if (usual && usual != this && isAncestorOf(usual))
            return false;
    }
    QQuickItem *target = nextInside(holds(focus) ? focus : this, forward);
    if (target && target != focus)
        target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool FocusFence::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress || !m_active || !isVisible() || !isEnabled())
        return QQuickItem::eventFilter(watched, event);
    // The screen behind took the keyboard after the dialog opened (a late focus request): the
    // dialog takes it back before the key is delivered, so the key lands inside.
    QQuickItem *focus = m_window->activeFocusItem();
    if (!holds(focus) && !isOnPopup(focus))
        forceActiveFocus();
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
        return moveFocus(false);
    if (key->key() == Qt::Key_Tab)
        return moveFocus(true);
    return false;
}

void FocusFence::keyPressEvent(QKeyEvent *event)
{
    // Enter that no control inside took (a text field submits its form itself).
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QQuickItem *focus = m_window ? m_window->activeFocusItem() : nullptr;
    QQuickItem *button = holds(focus) && isPressableButton(focus) ? focus : nullptr;
    if (!button && isPressableButton(m_defaultButton) && isAncestorOf(m_defaultButton))
        button = m_defaultButton;
    if (!button) {
        event->ignore();
        return;
    }
    event->accept();
    QMetaObject::invokeMethod(button, "clicked");
}

} // namespace velk
