#pragma once
// One program per data folder, and the links that start or reach it. The first start on a data
// folder holds the folder's lock and listens on a local socket named after the folder; a later
// start on the same folder hands its link (or, without one, its wish to be shown) to that
// program, prints its answer and ends. Two programs on one folder would each offer and sell the
// same parked order.
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace velk {

class LinkDelivery : public QObject {
    Q_OBJECT
public:
    // The lock and the socket of the program on `dataDir`.
    explicit LinkDelivery(QString dataDir, QObject *parent = nullptr);
    ~LinkDelivery() override;

    // The socket of the program on `dataDir`: "velkanto-links-", the user's id and a digest of
    // the folder's path.
    static QString serverNameFor(const QString &dataDir);
    // The link among the program's arguments: the first one after the program that is not
    // an option ("--...").
    static std::optional<QString> linkFromArguments(const QStringList &arguments);

    enum class Start {
        Run,        // no program is open on the folder: this one runs and listens
        HandedOver, // the program open on the folder took the link or came forward: this start ends
        NoAnswer,   // a program holds the folder but does not answer: this start ends
    };
    // Takes the folder, or hands `link` (or a plain start) to the program that holds it.
    QCoro::Task<Start> start(std::optional<QString> link);

    // The sentence the program open on the folder answered this start's plain start with.
    const QString &answer() const { return m_answer; }
    // What this program answers a later plain start with.
    void setAnswer(std::function<QString()> answer) { m_answerOf = std::move(answer); }

    bool isListening() const;
    // Whether this program holds the folder's lock (false when it could not be written).
    bool holdsFolder() const;
    const QString &serverName() const { return m_name; }
    const QString &dataDir() const { return m_dataDir; }
    // How long a later start waits for the program open on the folder: to listen, then to answer.
    static inline int answerWaitMs = 10000;

signals:
    void linkReceived(const QString &link);
    // A later start on the folder without a link: this program's window comes forward.
    void plainStart();

private:
    QCoro::Task<std::optional<Start>> handOver(std::optional<QString> link);
    // Whom the folder's lock, not taken, belongs to: a program still running, none (no lock
    // could be written, or its program is gone), or unknown yet (it cannot be read).
    enum class Holder { Running, None, Unknown };
    Holder holder() const;
    void listen();
    void acceptConnections();
    QString m_dataDir;
    QString m_name;
    QString m_answer;
    std::function<QString()> m_answerOf;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace velk
