#pragma once
// What every part of order entry reads of the screen it belongs to, and how a part watches the
// screen across a wait. Each part names the rest of what it uses in a contract of its own, which
// derives from this one and which the order-entry screen implements.
#include <QObject>
#include <QPointer>

namespace velk {

// What a change of the screen's state touched; each has its own notify signal on the screen.
struct OrderConcerns {
    enum Concern : unsigned {
        Lines = 1u << 0,     // the lines and their cards
        Totals = 1u << 1,    // the figures, coverage and change
        Payments = 1u << 2,  // the tender types, payment rows and locks
        Customer = 1u << 3,  // customer, seller, document action and title
        Loading = 1u << 4,   // the loading and processing flags
        Yappy = 1u << 5,     // the Yappy payment
        Catalogue = 1u << 6, // taxes, categories and products
        Everything = (1u << 7) - 1,
    };
};

class OrderPartScreen {
public:
    // The screen's route is on the navigator and the screen has not been disposed.
    virtual bool isShown() const = 0;
    // The screen is going away: nothing more of it is written.
    virtual bool isDisposed() const = 0;
    // The object that goes with the screen (and with its parts): a wait that outlives it ends.
    virtual QObject &screenObject() = 0;
    // The part changed what `touched` names: QML rereads it.
    virtual void partChanged(unsigned touched = OrderConcerns::Everything) = 0;

protected:
    ~OrderPartScreen() = default;
};

// A part's hold on its screen across a wait: false once the screen is gone, and `shown()` only
// while it is still on the navigator.
template <class Screen>
class ScreenWatch {
public:
    explicit ScreenWatch(Screen &screen) : m_object(&screen.screenObject()), m_screen(&screen) {}

    explicit operator bool() const { return !m_object.isNull(); }
    Screen *operator->() const { return m_object ? m_screen : nullptr; }
    bool shown() const { return m_object && m_screen->isShown(); }

private:
    QPointer<QObject> m_object;
    Screen *m_screen;
};

template <class Screen>
ScreenWatch<Screen> watch(Screen &screen)
{
    return ScreenWatch<Screen>(screen);
}

template <class Screen>
bool stillShown(const ScreenWatch<Screen> &watch)
{
    return watch.shown();
}

} // namespace velk
