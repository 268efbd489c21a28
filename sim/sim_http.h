#pragma once
// The listening side: QtHttpServer parses the requests; answers are written to the socket by
// hand so that they can be delayed, cut short or left out (a dropped connection).
#include "sim_types.h"

#include <QAbstractHttpServer>
#include <QDateTime>

#include <functional>

class QTcpSocket;

namespace velksim {

class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Dispatch = std::function<void(RecordedRequest, QTcpSocket *)>;
    using Clock = std::function<QDateTime()>;
    // `clock` gives the server's time for the "Date" header of every answer.
    HttpFront(Dispatch dispatch, Clock clock, QObject *parent = nullptr);

    // Writes a complete HTTP/1.1 answer; the connection stays open for the next request.
    void writeReply(QTcpSocket *socket, const Reply &reply) const;
    // Closes the connection without an answer (a reset).
    static void drop(QTcpSocket *socket);
    // Closes the connection in order, after what was written has left.
    static void close(QTcpSocket *socket);
    // Writes the status line, the headers and the first half of the body of an answer.
    void writeHalfReply(QTcpSocket *socket, const Reply &reply) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QByteArray replyHead(const Reply &reply) const;

    Dispatch m_dispatch;
    Clock m_clock;
};

// The reason phrase of a status ("Created").
QByteArray reasonPhrase(int status);

// Splits a raw query into decoded name/value pairs ("+" read as a blank).
std::vector<std::pair<QString, QString>> decodeQuery(const QByteArray &rawQuery);

} // namespace velksim
