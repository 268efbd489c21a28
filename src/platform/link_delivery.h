#pragma once
// Delivery of the links that start or reach the program. The first instance listens on a
// per-user local socket; a later start that carries a link hands it over and exits, and the
// running instance emits linkReceived. A later start without a link runs on its own.
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QLocalServer;

namespace velk {

class LinkDelivery : public QObject {
    Q_OBJECT
public:
    explicit LinkDelivery(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~LinkDelivery() override;

    // "velkanto-links-" and the user's name.
    static QString defaultServerName();
    // The link among the program's arguments: the first one after the program that is not
    // an option ("--...").
    static std::optional<QString> linkFromArguments(const QStringList &arguments);

    // Hands `link` to a running instance and gives true (this start should then end), or
    // starts listening and gives false. Without a link it never forwards.
    QCoro::Task<bool> forwardOrListen(std::optional<QString> link);

    bool isListening() const;
    const QString &serverName() const { return m_name; }

signals:
    void linkReceived(const QString &link);

private:
    void acceptConnections();
    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace velk
