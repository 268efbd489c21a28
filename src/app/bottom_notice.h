#pragma once
// The bottom notice: one short line at the bottom of the window that closes by itself, used
// for the message bars of a few screens and for the long notice on a coloured background.
// A newer notice replaces the one shown. It outlives the route that showed it; the QML host
// draws the current one and tests read `history()`.
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace velk {

struct Notice {
    QString text;
    int durationMs = 0;
    std::optional<QColor> background; // none: the theme's default for message bars
};

class BottomNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY noticeChanged)
    Q_PROPERTY(QString text READ text NOTIFY noticeChanged)
    Q_PROPERTY(bool hasBackground READ hasBackground NOTIFY noticeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY noticeChanged)
    Q_PROPERTY(int serial READ serial NOTIFY noticeChanged)
public:
    // a message bar's time, and the long time of the notice on a coloured background
    static constexpr int kDefaultMs = 4000;
    static constexpr int kLongMs = 3500;

    static BottomNotice &instance();

    // Shows `text` for `durationMs`, on `background` when given.
    static void show(const QString &text, int durationMs = kDefaultMs, std::optional<QColor> background = std::nullopt);
    // The long notice: white text on `background` (green for success, red for failure).
    static void showLong(const QString &text, const QColor &background);

    Q_INVOKABLE void close();

    bool shown() const { return m_current.has_value(); }
    QString text() const { return m_current ? m_current->text : QString(); }
    bool hasBackground() const { return m_current && m_current->background; }
    QColor background() const { return hasBackground() ? *m_current->background : QColor(); }
    // Changes with every notice, so that the host restarts its fade for a repeated text.
    int serial() const { return m_serial; }

    // Every notice shown since the last clearHistory(), oldest first.
    QList<Notice> history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

signals:
    void noticeChanged();

private:
    BottomNotice() = default;
    void present(Notice notice);

    std::optional<Notice> m_current;
    QList<Notice> m_history;
    int m_serial = 0;
};

} // namespace velk
