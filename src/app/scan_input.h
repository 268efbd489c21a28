#pragma once
// A barcode scanner types its code as keys, each a few milliseconds after the one before, and
// ends it with Enter; a person types more slowly. Every key of the program's window passes here
// first, so a scan is told apart from typing in one place, whatever has the keyboard: a scan
// never answers a question, presses a button or lands in an amount field.
//
// The keys that may begin a scan are held back while they come at a scanner's pace. A pause
// longer than a scanner's, or any other key or a press of the mouse, hands them on as typed,
// in the order they came (a person's keys reach their field a few hundredths of a second later).
// Enter at a scanner's pace after a code's worth of characters makes them a scan:
// - while a dialog is open, the scan is refused with a sentence naming the code, and nothing of
//   it reaches the dialog;
// - otherwise the screen that takes scans (order entry, on top) takes it into its product
//   field, whatever field has the keyboard;
// - on another screen, a text field that is not an amount field takes it as typed (a search by
//   its code); elsewhere it is refused with a sentence.
// A person's Enter (after a pause, or after fewer characters) does what Enter does.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace velk {

// The rule alone, fed the window's key presses in order with their times: whether the held keys
// so far are still a possible scan, and whether an Enter now ends one.
class ScanBurst {
public:
    // A scanner's keys follow one another within this; a person's seldom do.
    static constexpr quint64 kMaxGapMs = 50;
    // The fewest characters a scanned code has.
    static constexpr int kMinCodeLength = 4;

    // Whether a key pressed at `time` goes on the burst of keys held so far (none held: it may
    // start one).
    bool continues(quint64 time) const;
    // A character key pressed at `time` joins the burst (which the caller ended first when it
    // did not continue).
    void add(const QString &text, quint64 time);
    // Whether an Enter pressed at `time` ends the burst as a scan.
    bool endsScan(quint64 time) const;
    const QString &code() const { return m_code; }
    bool empty() const { return m_code.isEmpty(); }
    void clear() { m_code.clear(); }

private:
    QString m_code;
    quint64 m_last = 0;
};

class ScanInput : public QObject {
    Q_OBJECT
public:
    static ScanInput &instance();
    ~ScanInput() override;

    // Watches every key of the program's windows from now on (once; further calls do nothing).
    void install();
    bool installed() const { return m_installed; }

    // A screen that takes scans: `take` is asked for each scan while no dialog is open, the
    // newest screen first, and answers true when it took the code (or said why not); false
    // hands it on (the screen is not on top). The screen goes with `owner`.
    using Taker = std::function<bool(const QString &code)>;
    void addTaker(QObject *owner, Taker take);
    void removeTaker(QObject *owner);

    // Keys are held back at the moment, waiting to be handed on as typed or taken as a scan.
    bool holdsKeys() const { return !m_held.empty(); }

signals:
    // A scan and what became of it: taken by a screen, typed into a field, or refused.
    void scanned(const QString &code);
    void refused(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScanInput();
    // A copy of a key event held back, to hand on later.
    struct Held {
        std::unique_ptr<QKeyEvent> event;
    };
    bool onKeyPress(QQuickWindow *window, QKeyEvent *key);
    bool onKeyRelease(QKeyEvent *key);
    void hold(QQuickWindow *window, const QKeyEvent *key);
    // Hands the held keys on as typed, in order.
    void release();
    void deliver(QQuickWindow *window, std::vector<Held> keys);
    // A scan ended by Enter: where it goes.
    void scan(QQuickWindow *window, const QString &code, std::vector<Held> keys, const QKeyEvent *enter);
    static bool takesTypedScan(const QQuickItem *focus);

    struct TakerEntry {
        QPointer<QObject> owner;
        Taker take;
    };
    QList<TakerEntry> m_takers;
    ScanBurst m_burst;
    std::vector<Held> m_held;
    QPointer<QQuickWindow> m_window;
    QTimer m_pause;
    // The Enter that ended a scan: its release goes nowhere either.
    int m_swallowedRelease = 0;
    bool m_replaying = false;
    bool m_installed = false;
};

} // namespace velk
