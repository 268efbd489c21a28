#pragma once
// The state of the pages that create a customer or a product on the spot from order entry.
// Those pages are not built yet: they show the typed name and go back without creating
// anything.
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
