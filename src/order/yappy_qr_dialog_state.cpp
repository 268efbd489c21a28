/*
 * Runs one QR code from display to outcome: each tick of a one-second timer lowers the countdown
 * and asks the service about the transaction. A paid answer, the cashier's cancel and a countdown
 * at zero all pass through finish() before the dialog is answered, so whichever comes first wins.
 * The waits can outlive this object, so the code after them checks a QPointer before touching
 * members.
 */
#include "order/yappy_qr_dialog_state.h"

#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "order/order_requests.h"
#include "order/yappy_payment.h"
#include "order/yappy_requests.h"
#include "platform/clock.h"

#include <QTimer>

#include <algorithm>

namespace velk {

YappyQRDialogState::YappyQRDialogState(YappyPayment *payment, qint64 tenderTypeId, QString hash,
                                       QString transactionId, double amount, QObject *parent)
    : QObject(parent)
    , m_payment(payment)
    , m_tenderTypeId(tenderTypeId)
    , m_hash(std::move(hash))
    , m_transactionId(std::move(transactionId))
    , m_amount(amount)
{
}

QString YappyQRDialogState::amountText() const
{
    return fillPlaceholders(uiText(QStringLiteral("yappyAmountCharged")), {{QStringLiteral("amount"), formatMoney(m_amount)}});
}

QString YappyQRDialogState::timeText() const
{
    // 300 seconds read "05:00" and 65 read "01:05".
    const int left = std::max(0, m_countdown);
    return QStringLiteral("%1:%2").arg(left / 60, 2, 10, QLatin1Char('0')).arg(left % 60, 2, 10, QLatin1Char('0'));
}

bool YappyQRDialogState::timerRunning() const
{
    return m_timer && m_timer->isActive();
}

void YappyQRDialogState::start()
{
    // m_timer is never reset, so a second call can't restart the five minutes, nor can a call
    // after the end.
    if (m_timer || m_finished)
        return;
    m_startedAt = Clock::now();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &YappyQRDialogState::tick);
    m_timer->start();
}

void YappyQRDialogState::tick()
{
    if (m_finished)
        return;
    if (m_countdown > 0) {
        // One second per tick, but never more time left than the clock allows: a tick that came
        // late (a busy or suspended machine) does not stretch the five minutes.
        const qint64 elapsed = m_startedAt.isValid() ? qRound64(double(m_startedAt.msecsTo(Clock::now())) / 1000.0) : 0;
        // With 295 shown and 10 seconds elapsed, byClock is 290 and wins over 294. If the clock is
        // set back, byClock exceeds 300 and the plain one-second step wins.
        const qint64 byClock = qint64(kSeconds) - elapsed;
        m_countdown = int(std::clamp<qint64>(std::min<qint64>(m_countdown - 1, byClock), 0, kSeconds));
        emit changed();
    }
    // Also asked at zero, because the timeout acts only on an answer that isn't paid.
    checkStatus();
}

QCoro::Task<void> YappyQRDialogState::checkStatus()
{
    // One question at a time: a tick while an answer is awaited asks nothing, so a slow
    // service never gathers a pile of waiting requests.
    if (m_polling)
        co_return;
    m_polling = true;
    QPointer<YappyQRDialogState> self(this);
    const QString transaction = m_transactionId;
    const bool paid = co_await checkYappyStatus(transaction);
    if (!self)
        co_return;
    m_polling = false;
    // The cashier cancelled or the dialog went away during the wait; that path owns the outcome,
    // so even a paid answer is dropped here.
    if (m_finished)
        co_return;
    if (paid) {
        finish();
        if (m_payment)
            m_payment->paymentReceived(m_tenderTypeId);
        closeWith(true);
        co_return;
    }
    if (m_countdown == 0)
        co_await endWithoutPayment();
}

void YappyQRDialogState::cancel()
{
    if (m_finished)
        return;
    // The task isn't awaited, but it runs at once up to its first wait, so finish() has been
    // called before this returns.
    endWithoutPayment();
}

QCoro::Task<void> YappyQRDialogState::endWithoutPayment()
{
    finish();
    QPointer<YappyQRDialogState> self(this);
    // Copies for the wait: the void goes on even if the dialog is destroyed meanwhile. Without a
    // payment object the transaction is still voided, and the dialog closes as unpaid.
    QPointer<YappyPayment> payment = m_payment;
    const qint64 tenderTypeId = m_tenderTypeId;
    const QString transaction = m_transactionId;
    bool paid = false;
    if (payment)
        paid = co_await payment->endTransaction(tenderTypeId, transaction);
    else
        co_await YappyTransactions::instance().voidTransaction(transaction);
    if (self)
        closeWith(paid);
}

void YappyQRDialogState::stop()
{
    finish();
}

void YappyQRDialogState::finish()
{
    if (m_timer)
        m_timer->stop();
    // Guards the signal: changed() reports the end once, however many paths call here.
    if (m_finished)
        return;
    m_finished = true;
    emit changed();
}

void YappyQRDialogState::closeWith(bool paid)
{
    // The dialog is found by its state pointer; if it is no longer pending, nothing is answered.
    // The loop stops right after the answer, which may alter what is pending.
    for (const auto &d : Dialogs::instance().pending())
        if (d.state == this) {
            Dialogs::instance().answer(d.handle, paid);
            return;
        }
}

} // namespace velk
