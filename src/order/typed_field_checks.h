#pragma once
// What the money, quantity and discount fields say under themselves about the text they hold.
// A field keeps every key as typed: a text that does not read (readMoney, readQuantity,
// readPercent) shows why, and the screen refuses it as a whole. A key is never dropped, so the
// keys after it cannot turn "7,80" into 780, "2.5" into 25 or "1e1" into 11.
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
    // The decimals the product's unit takes; 0 (whole units) unless set.
    Q_PROPERTY(int precision READ precision WRITE setPrecision NOTIFY precisionChanged)
public:
    explicit QuantityFieldCheck(QObject *parent = nullptr) : QObject(parent) {}
    int precision() const { return m_precision; }
    void setPrecision(int precision);
    // Why the text is no quantity, in the UI language; "" when it reads, and for an empty field
    // or a lone decimal mark (the line dialog refuses those when it is submitted).
    Q_INVOKABLE QString refusalFor(const QString &text) const;

signals:
    void precisionChanged();

private:
    int m_precision = 0;
};

class PercentFieldCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PercentFieldCheck(QObject *parent = nullptr) : QObject(parent) {}
    // Why the text is no discount, in the UI language; "" when it reads, and for a lone decimal
    // mark.
    Q_INVOKABLE QString refusalFor(const QString &text) const;
};

} // namespace velk
