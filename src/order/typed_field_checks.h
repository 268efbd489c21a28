#pragma once
// What the money and quantity fields say under themselves about the text they hold. A field
// keeps every key as typed: a text that does not read (readMoney, LineDialogState::readQuantity)
// shows why, and the screen refuses it as a whole. A key is never dropped, so the keys after it
// cannot turn "7,80" into 780 or "2.5" into 25.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace velk {

class MoneyFieldCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit MoneyFieldCheck(QObject *parent = nullptr) : QObject(parent) {}
    // Why the text is no amount, in the UI language; "" when it reads, and for a lone decimal
    // mark (the first key of ".5").
    Q_INVOKABLE QString refusalFor(const QString &text) const;
};

class QuantityFieldCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit QuantityFieldCheck(QObject *parent = nullptr) : QObject(parent) {}
    // Why the text is no quantity, in the UI language; "" when it reads, and for an empty field
    // (the line dialog refuses that when it is submitted).
    Q_INVOKABLE QString refusalFor(const QString &text) const;
};

} // namespace velk
