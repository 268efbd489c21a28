/*
 * Tells a scanner's typing from a person's by its speed, with an event filter on the whole
 * application. Printable keys sent to a window are held back while they follow each other quickly,
 * and ScanBurst collects their text and the time of the last one. An Enter that closes a long
 * enough burst turns it into a code, offered to the registered takers and then to the focused text
 * field. A pause, a tap or another key instead replays the held events in their order, so ordinary
 * typing arrives slightly late.
 */
#include "app/scan_input.h"

#include "app/dialogs.h"
#include "app/localization.h"
#include "app/toast_message.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// A key that types a character (a scanner types nothing else before its Enter).
bool typesCharacter(const QKeyEvent *key)
{
    if (key->modifiers() & kCommandModifiers)
        return false;
    const QString text = key->text();
    // The control characters of Enter and Tab are not printable, so they fail here.
    return text.size() == 1 && text.front().isPrint();
}

bool isModifierOnly(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent *key)
{
    // The original event belongs to its sender and cannot be kept after the filter returns, so
    // holding needs a copy.
    auto copy = std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                                            key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                            key->isAutoRepeat(), quint16(key->count()), key->device());
    copy->setTimestamp(key->timestamp());
    return copy;
}

} // namespace

// --- ScanBurst ---

bool ScanBurst::continues(quint64 time) const
{
    // A time earlier than the last one breaks the burst; the subtraction is unsigned, so it is
    // made only when the times are in order.
    return m_code.isEmpty() || (time >= m_last && time - m_last <= kMaxGapMs);
}

void ScanBurst::add(const QString &text, quint64 time)
{
    m_code += text;
    m_last = time;
}

bool ScanBurst::endsScan(quint64 time) const
{
    // The gap between the last character and the Enter counts too, so a code typed fast but
    // confirmed late is no scan.
    return m_code.size() >= kMinCodeLength && continues(time);
}

// --- ScanInput ---

ScanInput &ScanInput::instance()
{
    static ScanInput input;
    return input;
}

ScanInput::ScanInput()
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(int(ScanBurst::kMaxGapMs));
    // Held keys with no successor would otherwise stay held and not reach their field.
    connect(&m_pause, &QTimer::timeout, this, &ScanInput::release);
}

ScanInput::~ScanInput()
{
    // qApp is null once the application object is gone, which a static instance can outlive.
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
}

void ScanInput::install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
}

void ScanInput::addTaker(QObject *owner, Taker take)
{
    // Registering again moves the owner to the end, where scan() looks first.
    removeTaker(owner);
    m_takers.append(TakerEntry{QPointer<QObject>(owner), std::move(take)});
}

void ScanInput::removeTaker(QObject *owner)
{
    m_takers.removeIf([owner](const TakerEntry &e) { return e.owner.isNull() || e.owner == owner; });
}

bool ScanInput::eventFilter(QObject *watched, QEvent *event)
{
    // Replayed keys pass this filter again and would be held anew.
    if (m_replaying)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (auto *window = qobject_cast<QQuickWindow *>(watched))
            return onKeyPress(window, static_cast<QKeyEvent *>(event));
        return false;
    case QEvent::KeyRelease:
        if (qobject_cast<QQuickWindow *>(watched))
            return onKeyRelease(static_cast<QKeyEvent *>(event));
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::FocusOut:
        // What was typed before the tap reaches its field before the tap moves the keyboard.
        if (!m_held.empty() && qobject_cast<QQuickWindow *>(watched))
            release();
        return false;
    default:
        return false;
    }
}

void ScanInput::hold(QQuickWindow *window, const QKeyEvent *key)
{
    m_window = window;
    m_held.push_back(Held{copyOf(key)});
}

bool ScanInput::onKeyPress(QQuickWindow *window, QKeyEvent *key)
{
    // The held keys belong to one window, so they go there before this one's are collected.
    if (!m_held.empty() && m_window != window)
        release();
    if (key->isAutoRepeat()) { // a key held down: a person's
        release();
        return false;
    }
    if (typesCharacter(key)) {
        if (!m_burst.continues(key->timestamp()))
            release();
        hold(window, key);
        m_burst.add(key->text(), key->timestamp());
        m_pause.start();
        return true;
    }
    // An Enter after too short or too slow a burst falls through to release(), so the field gets
    // the characters before the Enter.
    if (isEnter(key) && !(key->modifiers() & kCommandModifiers) && !m_burst.empty()
        && m_burst.endsScan(key->timestamp())) {
        m_pause.stop();
        const QString code = m_burst.code();
        m_burst.clear();
        std::vector<Held> keys = std::move(m_held);
        m_held.clear();
        // The press is consumed, so its release must not reach the window alone.
        m_swallowedRelease = key->key();
        scan(window, code, std::move(keys), key);
        return true;
    }
    if (isModifierOnly(key) && !m_held.empty()) {
        // a scanner's Shift for a capital: kept in its place among the held keys
        hold(window, key);
        return true;
    }
    release();
    return false;
}

bool ScanInput::onKeyRelease(QKeyEvent *key)
{
    if (m_swallowedRelease != 0 && key->key() == m_swallowedRelease) {
        m_swallowedRelease = 0;
        return true;
    }
    if (m_held.empty() || !m_window)
        return false;
    // Releases queue behind their presses, so a replay shows the field the same sequence.
    hold(m_window, key);
    return true;
}

void ScanInput::release()
{
    m_pause.stop();
    m_burst.clear();
    if (m_held.empty())
        return;
    // Emptied before delivery, since a replayed key can run code that comes back here.
    std::vector<Held> keys = std::move(m_held);
    m_held.clear();
    deliver(m_window, std::move(keys));
}

void ScanInput::deliver(QQuickWindow *window, std::vector<Held> keys)
{
    if (!window)
        return;
    // A replayed key may destroy its window; the guarded pointer then ends the loop.
    const QPointer<QQuickWindow> target(window);
    m_replaying = true;
    for (Held &held : keys) {
        if (!target)
            break;
        QCoreApplication::sendEvent(target, held.event.get());
    }
    m_replaying = false;
}

bool ScanInput::takesTypedScan(const QQuickItem *focus)
{
    // Matched by class name, as these Qt Quick types have no public header.
    if (!focus || !focus->isEnabled() || !(focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit")))
        return false;
    if (focus->property("readOnly").toBool())
        return false;
    const auto hints = Qt::InputMethodHints(focus->inputMethodQuery(Qt::ImHints).toInt());
    // an amount or a quantity takes no code
    return !(hints & (Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers));
}

void ScanInput::scan(QQuickWindow *window, const QString &code, std::vector<Held> keys, const QKeyEvent *enter)
{
    if (Dialogs::instance().count() > 0) {
        ToastMessage::show(uiTextWith(u"scanRefusedDialogOpen"_s, u"code"_s, code), ToastType::warning);
        emit refused(code);
        return;
    }
    // The newest screen first: it stands above the others.
    const QList<TakerEntry> takers = m_takers;
    // Walks a copy, because a taker may add or remove takers while it runs; an owner already
    // destroyed is skipped.
    for (auto it = takers.crbegin(); it != takers.crend(); ++it)
        if (it->owner && it->take(code)) {
            emit scanned(code);
            return;
        }
    if (takesTypedScan(window->activeFocusItem())) {
        // The field gets the whole sequence as if typed, and clearing the swallowed release lets
        // the Enter's own release follow.
        keys.push_back(Held{copyOf(enter)});
        m_swallowedRelease = 0;
        deliver(window, std::move(keys));
        emit scanned(code);
        return;
    }
    // The held keys are dropped here, so a code that was not taken leaves no characters behind.
    ToastMessage::show(uiTextWith(u"scanNotTakenHere"_s, u"code"_s, code), ToastType::warning);
    emit refused(code);
}

} // namespace velk
