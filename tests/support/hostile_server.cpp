/*
 * Listens on a loopback port and handles each connection through its own socket, with no use of
 * QTcpServer's pending queue. The reply setters only store a mode and, for raw replies, the bytes.
 * The mode is read when a connection's first full request has arrived, so a setter called before
 * then still decides that answer.
 */
#include "support/hostile_server.h"

#include <QTcpSocket>

namespace velk::test {

HostileServer::HostileServer()
{
    // Port 0 lets the system pick a free port, which url() reads back through serverPort().
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("hostile server did not start");
}

QString HostileServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void HostileServer::replyRaw(QByteArray bytes)
{
    m_mode = Mode::Raw;
    m_raw = std::move(bytes);
}

void HostileServer::replyJson(const QByteArray &body)
{
    replyRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
             + "\r\nConnection: close\r\n\r\n" + body);
}

void HostileServer::replyRedirect(int status, const QString &location)
{
    replyRaw("HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location.toUtf8()
             + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void HostileServer::stall()
{
    m_mode = Mode::Stall;
}

void HostileServer::endless()
{
    m_mode = Mode::Endless;
}

void HostileServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(handle);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Every request that comes is recorded, a second one on the same connection too (a client
        // may send it before it sees the connection is done with); only the first is answered.
        QByteArray got = socket->property("got").toByteArray() + socket->readAll();
        bool complete = false;
        while (true) {
            const qsizetype headEnd = got.indexOf("\r\n\r\n");
            if (headEnd < 0)
                break;
            qsizetype length = 0;
            // Splitting at '\n' leaves a '\r' on each line, which trimmed() drops:
            // "Content-Length: 5\r" gives 5. Without this header the length stays 0.
            for (const QByteArray &line : got.left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (got.size() < headEnd + 4 + length)
                break;
            m_requests << got.left(headEnd + 4 + length);
            got.remove(0, headEnd + 4 + length);
            complete = true;
        }
        // An unfinished request has to outlive this call, as the next readyRead appends to it.
        socket->setProperty("got", got);
        if (!complete || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        switch (m_mode) {
        case Mode::Raw:
            socket->write(m_raw);
            // Qt sends the bytes still queued before it closes the socket.
            socket->disconnectFromHost();
            break;
        case Mode::Stall:
            break;
        case Mode::Endless: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
            const QByteArray chunk(256 * 1024, ' ');
            // Refilling only below one chunk keeps under 512 KiB queued, however slowly the client
            // reads.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < chunk.size())
                    socket->write(chunk);
            });
            socket->write(chunk);
            break;
        }
        }
    });
}

} // namespace velk::test
