#pragma once
// The order detail screen opened after a sale in back-office mode: for now it only holds the
// order it was opened with (an OrderRecord, navigator argument "order") and shows its number.
#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velk {

class OrderDetailPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString documentNo READ documentNo CONSTANT)
public:
    explicit OrderDetailPageState(const QVariantMap &args, QObject *parent = nullptr);

    const Json &order() const { return m_order; }
    QString documentNo() const;

private:
    Json m_order;
};

} // namespace velk
