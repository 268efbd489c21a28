#pragma once
// The state of the page that creates a customer on the spot from order entry. That page is
// not built yet: it shows the typed name and goes back without creating anything.
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velk {

class NewRecordPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString initialName READ initialName CONSTANT)
public:
    explicit NewRecordPageState(const QVariantMap &args, QObject *parent = nullptr);
    QString initialName() const { return m_initialName; }
    // Back to order entry with nothing created.
    Q_INVOKABLE void close();

private:
    QString m_initialName;
};

} // namespace velk
