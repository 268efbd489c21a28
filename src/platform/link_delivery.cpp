#include "platform/link_delivery.h"
#include "platform/log_categories.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <utility>

namespace velk {

using namespace std::chrono;

// A link is short; anything longer is not one of ours.
static constexpr qint64 kMaxLinkBytes = 4096;

LinkDelivery::LinkDelivery(QString dataDir, QObject *parent)
    : QObject(parent), m_dataDir(std::move(dataDir)), m_name(serverNameFor(m_dataDir))
{
}

LinkDelivery::~LinkDelivery() = default;

QString LinkDelivery::serverNameFor(const QString &dataDir)
{
    // Two spellings of one folder (a link, a trailing slash) are one folder.
    const QFileInfo dir(dataDir);
    const QString path = dir.canonicalFilePath().isEmpty() ? dir.absoluteFilePath() : dir.canonicalFilePath();
#ifdef Q_OS_UNIX
    // In the user's own runtime folder, named by the user's id: another local account can
    // neither see the socket nor take its name first.
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString name = QStringLiteral("velkanto-links-") + QString::number(::getuid()) + u'-'
                         + QString::fromLatin1(digest);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + u'/' + name;
#else
    // Hashed so the name holds only safe characters whatever the user name and the path are.
    const QString user = qEnvironmentVariable("USERNAME");
    const QByteArray digest =
        QCryptographicHash::hash((user + u'|' + path).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("velkanto-links-") + QString::fromLatin1(digest);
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

bool LinkDelivery::holdsFolder() const
{
    return m_lock && m_lock->isLocked();
}

LinkDelivery::Holder LinkDelivery::holder() const
{
    if (m_lock->error() != QLockFile::LockFailedError)
        return Holder::None; // no lock could be written at all
    qint64 pid = 0;
    QString host, app;
    if (!m_lock->getLockInfo(&pid, &host, &app))
        return Holder::Unknown; // being written, or not a lock
#ifdef Q_OS_UNIX
    // A lock whose program is gone that could not be replaced (a read-only folder keeps it)
    // holds nothing.
    if (host == QSysInfo::machineHostName() && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return Holder::None;
#endif
    return Holder::Running;
}

QCoro::Task<LinkDelivery::Start> LinkDelivery::start(std::optional<QString> link)
{
    m_lock = std::make_unique<QLockFile>(m_dataDir + QStringLiteral("/velkanto.lock"));
    // Stale only when the program that wrote it is gone, however old it is.
    m_lock->setStaleLockTime(0);
    const auto takeFolder = [this] {
        // Nobody holds the folder: a socket left by a program that crashed must not block the name.
        QLocalServer::removeServer(m_name);
        listen();
        return Start::Run;
    };
    const auto runUnlocked = [this, takeFolder] {
        // A folder whose lock cannot be written: the program runs without it (and says, when it
        // has to write, why it cannot), since no other one answers on the folder.
        qCWarning(lcPlatform).noquote() << QStringLiteral("No se pudo escribir el candado de la carpeta de datos %1.")
                                               .arg(m_dataDir);
        m_lock.reset();
        return takeFolder();
    };
    if (m_lock->tryLock(0))
        co_return takeFolder();
    // The program holding the folder listens from its first moments: until then it is waited for.
    const auto deadline = steady_clock::now() + milliseconds(answerWaitMs);
    for (;;) {
        if (const auto handed = co_await handOver(link))
            co_return *handed;
        if (m_lock->tryLock(0))
            co_return takeFolder(); // its program ended meanwhile
        const Holder held = holder();
        if (held == Holder::None)
            co_return runUnlocked();
        if (steady_clock::now() >= deadline)
            co_return held == Holder::Running ? Start::NoAnswer : runUnlocked();
        co_await QCoro::sleepFor(milliseconds(100));
    }
}

QCoro::Task<std::optional<LinkDelivery::Start>> LinkDelivery::handOver(std::optional<QString> link)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!co_await qCoro(socket).waitForConnected(milliseconds(1000)))
        co_return std::nullopt;
    // One line: the link, or nothing for a plain start.
    QByteArray line;
    if (link) {
        QString one = *link;
        one.remove(u'\r');
        one.remove(u'\n');
        line = one.toUtf8().left(kMaxLinkBytes);
    }
    co_await qCoro(socket).write(line + '\n');
    // Its answer, one line, says it took it.
    QByteArray answer;
    const auto deadline = steady_clock::now() + milliseconds(answerWaitMs);
    while (!answer.contains('\n')) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0) || !co_await qCoro(socket).waitForReadyRead(left))
            co_return Start::NoAnswer;
        answer += socket.readAll();
        if (answer.size() > kMaxLinkBytes)
            co_return Start::NoAnswer;
    }
    m_answer = QString::fromUtf8(answer.left(answer.indexOf('\n'))).trimmed();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        co_await qCoro(socket).waitForDisconnected(milliseconds(1000));
    co_return Start::HandedOver;
}

void LinkDelivery::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(m_name))
        connect(m_server, &QLocalServer::newConnection, this, &LinkDelivery::acceptConnections);
    else
        qCWarning(lcPlatform).noquote() << QStringLiteral("No se pudo escuchar en %1: %2").arg(m_name, m_server->errorString());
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
                // Answered first: what the answer sets off may take a while.
                const QString answer = link.isEmpty() && m_answerOf ? m_answerOf() : QString();
                socket->write(answer.toUtf8().replace('\n', ' ') + '\n');
                if (link.isEmpty())
                    emit plainStart();
                else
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
