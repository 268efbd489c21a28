#pragma once
// The Yappy QR dialog's own state: the code to show, the five-minute countdown, the status
// asked every second, and the cancellation by the cashier or at the end of the countdown.
// The dialog owns it; the Yappy payment hears the outcome.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QTimer;

namespace velk {

class YappyPayment;

class YappyQRDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the payment card")
    Q_PROPERTY(QString hash READ hash CONSTANT)
    Q_PROPERTY(QString transactionId READ transactionId CONSTANT)
    // What the code charges the customer, as the dialog says it.
    Q_PROPERTY(QString amountText READ amountText CONSTANT)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    // "mm:ss" of the countdown.
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
public:
    static constexpr int kSeconds = 300;

    YappyQRDialogState(YappyPayment *payment, qint64 tenderTypeId, QString hash, QString transactionId,
                       double amount, QObject *parent = nullptr);

    QString hash() const { return m_hash; }
    QString transactionId() const { return m_transactionId; }
    double amount() const { return m_amount; }
    QString amountText() const;
    int countdown() const { return m_countdown; }
    QString timeText() const;
    bool finished() const { return m_finished; }
    bool timerRunning() const;

    // Starts the one-second timer (once); the countdown runs from now on Clock.
    void start();
    // One second of the countdown: the time left, then the status of the transaction.
    void tick();
    // The cashier's cancel button.
    Q_INVOKABLE void cancel();
    // Ends the dialog's work without a word to the service (the dialog went away).
    void stop();

signals:
    void changed();

private:
    QCoro::Task<void> checkStatus();
    // Voids the transaction (or finds it paid after all) and closes the dialog.
    QCoro::Task<void> endWithoutPayment();
    void finish();
    void closeWith(bool paid);

    QPointer<YappyPayment> m_payment;
    qint64 m_tenderTypeId = 0;
    QString m_hash;
    QString m_transactionId;
    double m_amount = 0;
    int m_countdown = kSeconds;
    QDateTime m_startedAt;
    QTimer *m_timer = nullptr;
    bool m_finished = false;
    bool m_polling = false;
};

} // namespace velk
