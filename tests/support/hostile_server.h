#pragma once
// A small HTTP server on a free loopback port that answers every request the same hostile
// way: a fixed raw reply, no answer at all, or a body that never ends. It keeps what it was
// sent, so a test can tell that nothing reached it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

namespace velk::test {

class HostileServer : public QTcpServer {
public:
    enum class Mode { Raw, Stall, Endless };

    HostileServer();
    QString url() const;
    quint16 port() const { return serverPort(); }

    // Answers with these bytes as they are (status line, headers and body) and closes.
    void replyRaw(QByteArray bytes);
    // Status 200 with a JSON body.
    void replyJson(const QByteArray &body);
    // A redirect to `location`.
    void replyRedirect(int status, const QString &location);
    // Reads the request and never answers.
    void stall();
    // Status 200 and a body written for as long as the client reads.
    void endless();

    // The requests received, each its head and body.
    const QList<QByteArray> &requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    Mode m_mode = Mode::Raw;
    QByteArray m_raw;
    QList<QByteArray> m_requests;
};

} // namespace velk::test
