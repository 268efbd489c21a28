#pragma once
#include <QObject>
#include <QString>

namespace velksim {

// Stub: replaced by the real simulator.
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(QObject *parent = nullptr) : QObject(parent) {}
    quint16 listen(quint16 port) { m_port = port ? port : 1; return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
private:
    quint16 m_port = 0;
};

}
