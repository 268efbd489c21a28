#include "order/yappy_payment.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/page_lifetime.h"
#include "app/toast_message.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/yappy_qr_dialog_state.h"
#include "order/yappy_requests.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The amount as the service is asked for it: to the cent.
double throughTwoDecimals(double amount)
{
    return money::r2(amount);
}

} // namespace

QCoro::Task<bool> askToVoidYappy(QString title, QString message)
{
    const QString voidText = uiText(u"voidPayment"_s);
    const QString keepText = uiText(u"keepPayment"_s);
    co_return co_await Dialogs::instance().confirmIrreversible(title, message, voidText, keepText);
}

YappyPayment::YappyPayment(YappyPaymentCard card, QObject *parent)
    : QObject(parent)
    , m_card(std::move(card))
    , m_available(POS::yappyApiKey.has_value() && POS::yappySecretKey.has_value())
{
}

void YappyPayment::resume(const QString &transactionId)
{
    if (!transactionId.isEmpty())
        m_transactionId = transactionId;
}

void YappyPayment::changedAndValidated()
{
    m_card.changed();
    m_card.validate();
}

QCoro::Task<void> YappyPayment::showQR(qint64 tenderTypeId, double subTotal, double total)
{
    QPointer<YappyPayment> self(this);
    m_loading = true;
    m_card.changed();
    const double sub = throughTwoDecimals(subTotal);
    const double whole = throughTwoDecimals(total);
    const YappyQRResult result = co_await showYappyQR(m_card.documentNo(), sub, whole, 0.0);
    if (!stillShown(self)) {
        // The screen closed meanwhile: nobody will show this code, so it is not left open.
        if (result.success)
            cancelYappyTransaction(result.transactionId);
        if (self)
            m_loading = false;
        co_return;
    }
    if (!result.success) {
        ToastMessage::show(result.message.isEmpty() ? uiText(u"yappyNoQr"_s) : result.message, ToastType::failure);
        m_loading = false;
        m_card.changed();
        co_return;
    }
    m_transactionId = result.transactionId;
    m_loading = false;
    m_card.changed();

    auto *dialog = new YappyQRDialogState(this, tenderTypeId, result.hash, result.transactionId, whole);
    const QPointer<YappyQRDialogState> dialogRef(dialog);
    dialog->start();
    const QString kind = u"YappyQRDialog"_s;
    const QVariantMap args;
    co_await Dialogs::instance().custom(kind, args, dialog);
    if (dialogRef)
        dialogRef->stop();
}

QCoro::Task<bool> YappyPayment::endTransaction(qint64 tenderTypeId, QString transactionId)
{
    QPointer<YappyPayment> self(this);
    // Nothing was received: the amount leaves the Yappy row with the transaction, so that an
    // unpaid QR code never passes for a payment.
    const auto letGo = [this, &transactionId, tenderTypeId] {
        if (isShown() && m_transactionId == transactionId) {
            m_transactionId.reset();
            if (TextController *field = m_card.field(tenderTypeId))
                field->clear();
            changedAndValidated();
        }
        ToastMessage::show(uiText(u"yappyEnded"_s), ToastType::failure);
    };
    const bool cancelled = co_await cancelYappyTransaction(transactionId);
    if (!self)
        co_return false;
    if (cancelled) {
        letGo();
        co_return false;
    }
    // Refused: the customer may have paid meanwhile (a paid transaction can no longer be
    // reversed), so the service is asked once more before anything is let go.
    const std::optional<QString> status = co_await yappyTransactionStatus(transactionId);
    if (!self)
        co_return false;
    if (status == kYappyCompleted) {
        paymentReceived(tenderTypeId);
        co_return true;
    }
    if (status && *status != kYappyPending) {
        // Ended without payment on the service's side: nothing is left to void.
        letGo();
        co_return false;
    }
    ToastMessage::show(uiText(u"yappyStillOpen"_s), ToastType::failure);
    co_return false;
}

void YappyPayment::paymentReceived(qint64 tenderTypeId)
{
    if (isShown()) {
        m_card.lock(tenderTypeId);
        changedAndValidated();
    }
    ToastMessage::show(uiText(u"yappyPaid"_s), ToastType::success);
}

QCoro::Task<void> YappyPayment::voidPayment(qint64 tenderTypeId)
{
    QPointer<YappyPayment> self(this);
    const QString title = uiText(u"cancelYappyTransaction"_s);
    QString message;
    if (m_card.isLocked(tenderTypeId)) {
        const TextController *field = m_card.field(tenderTypeId);
        const double amount = money::typedAmount(field ? field->text() : QString());
        message = fillPlaceholders(uiText(u"yappyVoidedByChange"_s), {{u"amount"_s, formatMoney(amount)}});
    }
    const bool confirmed = co_await askToVoidYappy(title, message);
    if (!self || !confirmed || !m_transactionId)
        co_return;
    const QString transaction = *m_transactionId;
    const bool voided = co_await cancelYappyTransaction(transaction);
    if (!self)
        co_return;
    if (voided) {
        if (!isShown())
            co_return;
        if (TextController *field = m_card.field(tenderTypeId))
            field->setText(u"0.0"_s);
        if (m_transactionId == transaction)
            m_transactionId.reset();
        changedAndValidated();
        ToastMessage::show(uiText(u"yappyVoided"_s), ToastType::help);
        co_return;
    }
    // Refused: a transaction that ended unpaid on the service's side holds nothing to void and
    // is let go; one that was paid meanwhile is kept, locked as paid. Otherwise nothing changes.
    const std::optional<QString> status = co_await yappyTransactionStatus(transaction);
    if (!stillShown(self) || m_transactionId != transaction || !status)
        co_return;
    if (*status == kYappyCompleted) {
        if (!m_card.isLocked(tenderTypeId))
            paymentReceived(tenderTypeId);
    } else if (*status != kYappyPending) {
        m_transactionId.reset();
        if (!m_card.isLocked(tenderTypeId))
            if (TextController *field = m_card.field(tenderTypeId))
                field->clear();
        changedAndValidated();
    }
}

} // namespace velk
