#include "platform/link_delivery.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <qcoro/qcorolocalsocket.h>

#include <chrono>
#include <utility>

namespace velk {

// A link is short; anything longer is not one of ours.
static constexpr qint64 kMaxLinkBytes = 4096;

LinkDelivery::LinkDelivery(QString serverName, QObject *parent)
    : QObject(parent), m_name(std::move(serverName))
{
}

LinkDelivery::~LinkDelivery() = default;

QString LinkDelivery::defaultServerName()
{
#ifdef Q_OS_UNIX
    // In the user's own runtime folder, named by the user's id: another local account can
    // neither see the socket nor take its name first.
    const QString name = QStringLiteral("velkanto-links-") + QString::number(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + u'/' + name;
#else
    QString user = qEnvironmentVariable("USERNAME");
    // Hashed so the name holds only safe characters whatever the user name is.
    const QByteArray hash = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("velkanto-links-") + QString::fromLatin1(hash);
#endif
}

std::optional<QString> LinkDelivery::linkFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (!a.isEmpty() && !a.startsWith(QStringLiteral("--")))
            return a;
    }
    return std::nullopt;
}

bool LinkDelivery::isListening() const
{
    return m_server && m_server->isListening();
}

QCoro::Task<bool> LinkDelivery::forwardOrListen(std::optional<QString> link)
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    const bool running = co_await qCoro(probe).waitForConnected(std::chrono::milliseconds(1000));
    if (running) {
        if (!link) {
            probe.disconnectFromServer();
            co_return false;
        }
        co_await qCoro(probe).write(link->toUtf8().left(kMaxLinkBytes) + '\n');
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState)
            co_await qCoro(probe).waitForDisconnected(std::chrono::milliseconds(1000));
        co_return true;
    }
    // Nobody answers: a socket file left by a crashed instance must not block the name.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(m_name))
        connect(m_server, &QLocalServer::newConnection, this, &LinkDelivery::acceptConnections);
    co_return false;
}

void LinkDelivery::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString link = QString::fromUtf8(pending.left(nl)).trimmed();
                pending.remove(0, nl + 1);
                if (!link.isEmpty())
                    emit linkReceived(link);
            }
            if (pending.size() > kMaxLinkBytes) {
                socket->abort();
                return;
            }
            socket->setProperty("pending", pending);
        });
    }
}

} // namespace velk
