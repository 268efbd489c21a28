#include "order/yappy_payment.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/page_lifetime.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/payment_card_state.h"
#include "order/yappy_qr_dialog_state.h"
#include "order/yappy_requests.h"
#include "sale/sale_in_flight.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A payment voided is money given back.
const Question kVoidQuestion = declareQuestion(u"voidYappyPayment"_s, YesAnswer::cannotBeUndone);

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
    co_return co_await Dialogs::instance().confirm(kVoidQuestion, title, message, voidText, keepText);
}

// --- YappyTransactions ---

namespace {

// The service shows the transaction ended (neither paid nor payable any more): its void stands,
// and every holder drops it.
QCoro::Task<std::optional<FoundRecord>> findEndedTransaction(QString transactionId)
{
    if (!POS::yappyDeviceToken && !co_await openYappyDeviceSession())
        throw std::runtime_error("Yappy no abrió la sesión del dispositivo.");
    const std::optional<QString> status = co_await yappyTransactionStatus(transactionId);
    if (!status)
        throw std::runtime_error("Yappy no dijo en qué quedó la transacción.");
    if (*status == kYappyCompleted || *status == kYappyPending)
        co_return std::nullopt;
    co_await YappyTransactions::instance().endedOnService(transactionId);
    co_return FoundRecord{transactionId};
}

} // namespace

const KeyedWrite kYappyVoidWrite = declareWrite(u"yappyVoid"_s, findEndedTransaction);

YappyTransactions &YappyTransactions::instance()
{
    static YappyTransactions transactions;
    return transactions;
}

bool YappyTransactions::voidUnderWay(const QString &transactionId) const
{
    if (m_voiding.contains(transactionId))
        return true;
    const std::optional<KeptWrite> kept = WriteJournal::blocks(transactionId);
    return kept && kept->write == kYappyVoidWrite.name;
}

QString YappyTransactions::voidNotKnownYet(const QString &transactionId)
{
    // Still on its way: it is under way, not unknown.
    if (instance().m_voiding.contains(transactionId))
        return {};
    const std::optional<KeptWrite> kept = WriteJournal::find(transactionId);
    if (!kept || kept->write != kYappyVoidWrite.name)
        return {};
    return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
}

void YappyTransactions::sayNotVoided(const QString &transactionId, const QString &refusedKey)
{
    if (const QString unknown = voidNotKnownYet(transactionId); !unknown.isEmpty())
        ToastMessage::show(unknown, ToastType::warning);
    else if (const QString why = m_notSent.take(transactionId); !why.isEmpty())
        ToastMessage::show(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, why), ToastType::failure);
    else
        ToastMessage::show(uiText(refusedKey), ToastType::failure);
}

QCoro::Task<bool> YappyTransactions::voidTransaction(QString transactionId)
{
    co_return co_await voidWithOutcome(transactionId) == WriteFate::Booked;
}

QCoro::Task<WriteFate> YappyTransactions::voidWithOutcome(QString transactionId)
{
    // One void of a transaction at a time: a second one takes the first one's answer.
    if (m_voiding.contains(transactionId)) {
        QString ended;
        while (ended != transactionId)
            ended = co_await qCoro(this, &YappyTransactions::voidEnded);
        co_return m_reversed.contains(transactionId) ? WriteFate::Booked
            : voidUnderWay(transactionId)            ? WriteFate::Unknown
                                                     : WriteFate::Refused;
    }
    m_voiding.insert(transactionId);
    m_notSent.remove(transactionId);
    emit voidStarted(transactionId);
    const WriteFate fate = co_await sendVoid(transactionId);
    m_voiding.remove(transactionId);
    emit voidEnded(transactionId);
    co_return fate;
}

QCoro::Task<WriteFate> YappyTransactions::sendVoid(QString transactionId)
{
    // A void whose answer went missing before (perhaps before a restart): the service is asked
    // first; found ended, it is not sent again.
    if (const std::optional<KeptWrite> kept = WriteJournal::find(transactionId); kept && kept->write == kYappyVoidWrite.name)
        if ((co_await lookUpKept(*kept)).outcome == WriteFate::Booked)
            co_return WriteFate::Booked;
    // The device session of the sale that opened it may be gone (another code since, a restart).
    if (!POS::yappyDeviceToken) {
        try {
            co_await openYappyDeviceSession();
        } catch (const std::exception &) {
            // the void below fails and says so
        }
    }
    // Kept before it leaves: a void whose answer goes missing is still known after a restart.
    try {
        WriteJournal::keep(kYappyVoidWrite, transactionId);
    } catch (const std::exception &e) {
        m_notSent.insert(transactionId, localStoreFailureText(e));
        co_return WriteFate::Refused;
    }
    WriteFate fate = co_await cancelYappyTransaction(transactionId);
    if (fate == WriteFate::Unknown) {
        // Asked once at once; still not shown ended, it stays kept and is asked about again.
        if (const std::optional<KeptWrite> kept = WriteJournal::find(transactionId))
            fate = (co_await lookUpKept(*kept)).outcome;
        if (fate == WriteFate::Unknown)
            PendingSaleChecks::instance().checkLater();
        co_return fate;
    }
    WriteJournal::settle(transactionId);
    if (fate == WriteFate::Booked)
        co_await endedOnService(transactionId);
    co_return fate;
}

QCoro::Task<void> YappyTransactions::endedOnService(QString transactionId)
{
    m_reversed.insert(transactionId);
    emit transactionReversed(transactionId);
    co_await dropFromHeldTickets(transactionId);
}

QCoro::Task<void> YappyTransactions::dropFromHeldTickets(QString transactionId)
{
    try {
        std::vector<HeldTicket> tickets = co_await HeldTicketStore::instance().load();
        for (HeldTicket &ticket : tickets) {
            if (jsonString(ticket.data, "yappyTransactionId") != transactionId)
                continue;
            dropTicketYappyPayment(ticket.data);
            co_await HeldTicketStore::instance().save(ticket);
        }
    } catch (const std::exception &) {
        // A ticket that could not be rewritten asks the service when it is resumed.
    }
}

// --- PaymentGuard ---

PaymentGuard::Decision PaymentGuard::decide(const Change &change)
{
    const auto refuse = [](const char16_t *key) { return Decision{Step::Refuse, QString::fromUtf16(key)}; };
    const bool yappyRow = change.tender && change.tender == change.yappyTender;
    const bool rowDoor = change.door == Door::TenderAmount || change.door == Door::TenderFill;
    // Another row's amount, and a discount taken away, never reach the electronic payment.
    if ((rowDoor && !yappyRow) || change.door == Door::RemoveDiscount)
        return {};
    // A transaction whose void is under way is nobody's to change until the service answers.
    if (change.transactionId && YappyTransactions::instance().voidUnderWay(*change.transactionId))
        return refuse(YappyTransactions::voidNotKnownYet(*change.transactionId).isEmpty() ? u"yappyVoidUnderWay"
                                                                                          : u"yappyVoidNotKnownYet");
    // A code is never asked for more than is left to pay, as the fill button never fills more.
    if (change.door == Door::YappyCode && !change.received && change.amount && change.leftAfter
        && money::cents(*change.amount) > money::cents(*change.leftAfter))
        return refuse(u"yappyAboveRemaining");
    // An open code charges what its row held when it was made, and the customer may pay it at
    // any moment: until it is paid or voided its row keeps that amount.
    if (rowDoor && yappyRow && !change.received && change.charged
        && (!change.amount || money::cents(*change.amount) != money::cents(*change.charged)))
        return refuse(u"yappyCodeRowKept");
    if (!change.received)
        return {};
    const bool exceeds = change.leftAfter && money::cents(*change.leftAfter) < money::cents(*change.received);
    switch (change.door) {
    case Door::LineChange:
    case Door::Customer:
    case Door::YappyVoid:
    case Door::TicketDelete:
        return {Step::Ask, {}};
    case Door::RetireeDiscount:
        return exceeds ? Decision{Step::Ask, {}} : Decision{};
    case Door::GlobalDiscount:
        return exceeds ? refuse(u"yappyLimitsDiscount") : Decision{};
    case Door::TenderAmount:
    case Door::TenderFill:
    case Door::YappyCode:
        return refuse(u"yappyReceivedRowKept");
    case Door::RemoveDiscount:
    case Door::TicketResume:
        return {};
    }
    return {};
}

QCoro::Task<bool> PaymentGuard::askToVoid(Door door, double amount)
{
    const bool ticket = door == Door::TicketDelete;
    const QString message = fillPlaceholders(uiText(ticket ? u"heldTicketYappyReceived"_s : u"yappyVoidedByChange"_s),
                                             {{u"amount"_s, formatMoney(amount)}});
    co_return co_await askToVoidYappy(uiText(ticket ? u"deleteHeldTicket"_s : u"cancelYappyTransaction"_s), message);
}

void PaymentGuard::say(const Change &change, const Decision &decision)
{
    if (decision.step != Step::Refuse)
        return;
    QString text = decision.refusal == u"yappyVoidNotKnownYet" && change.transactionId
        ? YappyTransactions::voidNotKnownYet(*change.transactionId)
        : uiText(decision.refusal);
    if (change.received || change.charged)
        text = fillPlaceholders(text, {{u"amount"_s, formatMoney(change.received ? *change.received : *change.charged)}});
    if (change.leftAfter)
        text = fillPlaceholders(text, {{u"left"_s, formatMoney(*change.leftAfter)}});
    ToastMessage::show(text, ToastType::warning);
}

QCoro::Task<bool> PaymentGuard::pass(Change change)
{
    const Decision decision = decide(change);
    if (decision.step == Step::Refuse) {
        say(change, decision);
        co_return false;
    }
    if (decision.step == Step::Pass)
        co_return true;
    const bool agreed = co_await askToVoid(change.door, *change.received);
    if (!agreed)
        co_return false;
    // Voided before the change goes on: a change the cashier agreed to never stands beside the
    // payment it reverses.
    const bool voided = co_await YappyTransactions::instance().voidTransaction(*change.transactionId);
    // Nothing changed, and the sentence says what stayed (the row's own void mark, refused,
    // leaves the payment as it stood without a word, but a void whose outcome is not known is
    // always said).
    YappyTransactions &transactions = YappyTransactions::instance();
    if (!voided && (change.door != Door::YappyVoid || transactions.voidUnderWay(*change.transactionId))) {
        const QString key = change.door == Door::RetireeDiscount ? u"yappyNotVoidedNoDiscount"_s
            : change.door == Door::TicketDelete                  ? u"heldTicketYappyNotVoided"_s
                                                                 : u"yappyNotVoidedNoChange"_s;
        transactions.sayNotVoided(*change.transactionId, key);
    }
    co_return voided;
}

// --- YappyPayment ---

YappyPayment::YappyPayment(YappyPaymentCard card, QObject *parent)
    : QObject(parent)
    , m_card(std::move(card))
    , m_available(POS::yappyApiKey.has_value() && POS::yappySecretKey.has_value())
{
    m_poll.setSingleShot(true);
    m_poll.setInterval(kResumedPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { confirmResumed(); });
    connect(&YappyTransactions::instance(), &YappyTransactions::transactionReversed, this, &YappyPayment::onReversed);
    // A void that started or ended (or was left unknown) changes whether the sale may go.
    const auto voidMoved = [this](const QString &transactionId) {
        if (m_transactionId == transactionId && isShown())
            changedAndValidated();
    };
    connect(&YappyTransactions::instance(), &YappyTransactions::voidStarted, this, voidMoved);
    connect(&YappyTransactions::instance(), &YappyTransactions::voidEnded, this, voidMoved);
    // The checks of the writes left unknown may have settled its void either way.
    connect(&PendingSaleChecks::instance(), &PendingSaleChecks::checked, this, [this] {
        if (m_transactionId && isShown())
            m_card.validate();
    });
}

void YappyPayment::resume(const QString &transactionId)
{
    if (transactionId.isEmpty())
        return;
    m_transactionId = transactionId;
    const std::optional<qint64> tender = m_card.yappyTender();
    const TextController *field = tender ? m_card.field(*tender) : nullptr;
    m_charged = money::typedAmount(field ? field->text() : QString());
    m_awaitingService = true;
    m_polls = 0;
}

void YappyPayment::forget()
{
    m_transactionId.reset();
    m_receivedAmount.reset();
    m_awaitingService = false;
    m_poll.stop();
}

void YappyPayment::changedAndValidated()
{
    m_card.changed();
    m_card.validate();
}

void YappyPayment::letGo()
{
    m_transactionId.reset();
    m_receivedAmount.reset();
    m_awaitingService = false;
    m_poll.stop();
    if (const std::optional<qint64> tender = m_card.yappyTender()) {
        m_card.unlock(*tender);
        if (TextController *field = m_card.field(*tender))
            field->clear();
    }
    changedAndValidated();
}

void YappyPayment::onReversed(const QString &transactionId)
{
    if (m_transactionId != transactionId || !isShown())
        return;
    // Reversed on the service, by this screen or elsewhere: nothing of it is money received.
    letGo();
}

QCoro::Task<void> YappyPayment::confirmResumed()
{
    if (!m_transactionId || m_confirming || !m_awaitingService)
        co_return;
    QPointer<YappyPayment> self(this);
    const QString transaction = *m_transactionId;
    m_confirming = true;
    if (!POS::yappyDeviceToken) {
        try {
            co_await openYappyDeviceSession();
        } catch (const std::exception &) {
            // asked again at the next turn
        }
        if (!self)
            co_return;
    }
    const std::optional<QString> status = co_await yappyTransactionStatus(transaction);
    if (!stillShown(self))
        co_return;
    m_confirming = false;
    if (m_transactionId != transaction || !m_awaitingService)
        co_return;
    if (status == kYappyCompleted) {
        m_awaitingService = false;
        if (const std::optional<qint64> tender = m_card.yappyTender(); tender && !m_card.isLocked(*tender))
            paymentReceived(*tender);
        else
            changedAndValidated();
        co_return;
    }
    if (status && *status != kYappyPending) {
        // Ended unpaid, or reversed: the amount it held is no payment.
        letGo();
        ToastMessage::show(uiText(u"yappyEnded"_s), ToastType::failure);
        co_return;
    }
    // Still payable, or the service could not say: asked again a little later, for as long as a
    // code lives. Meanwhile the sale waits; the row's void mark ends it.
    if (++m_polls < kResumedPollCount)
        m_poll.start();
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
            YappyTransactions::instance().voidTransaction(result.transactionId);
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
    m_charged = whole;
    m_awaitingService = false;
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
    const auto ended = [this, &transactionId, tenderTypeId] {
        if (isShown() && m_transactionId == transactionId) {
            m_transactionId.reset();
            if (TextController *field = m_card.field(tenderTypeId))
                field->clear();
            changedAndValidated();
        }
        ToastMessage::show(uiText(u"yappyEnded"_s), ToastType::failure);
    };
    YappyTransactions &transactions = YappyTransactions::instance();
    const bool cancelled = co_await transactions.voidTransaction(transactionId);
    if (!self)
        co_return false;
    if (cancelled) {
        ended();
        co_return false;
    }
    // Its answer went missing: the transaction stays, and nothing may count it paid or unpaid
    // until the service shows what became of it.
    if (transactions.voidUnderWay(transactionId)) {
        transactions.sayNotVoided(transactionId, u"yappyStillOpen"_s);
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
        ended();
        co_return false;
    }
    ToastMessage::show(uiText(u"yappyStillOpen"_s), ToastType::failure);
    co_return false;
}

void YappyPayment::paymentReceived(qint64 tenderTypeId)
{
    if (isShown()) {
        m_awaitingService = false;
        const TextController *field = m_card.field(tenderTypeId);
        m_receivedAmount = money::typedAmount(field ? field->text() : QString());
        m_card.lock(tenderTypeId);
        changedAndValidated();
    }
    ToastMessage::show(uiText(u"yappyPaid"_s), ToastType::success);
}

QCoro::Task<void> YappyPayment::voidPayment(qint64 tenderTypeId)
{
    QPointer<YappyPayment> self(this);
    if (!m_transactionId)
        co_return;
    const QString transaction = *m_transactionId;
    // A payment received is voided through the payment guard's question naming its amount; an
    // open code through the plain question (nobody has paid it yet).
    PaymentGuard::Change change;
    change.door = PaymentGuard::Door::YappyVoid;
    change.transactionId = transaction;
    change.tender = tenderTypeId;
    change.yappyTender = tenderTypeId;
    if (m_card.isLocked(tenderTypeId)) {
        const TextController *field = m_card.field(tenderTypeId);
        change.received = money::typedAmount(field ? field->text() : QString());
    }
    const PaymentGuard::Decision decision = PaymentGuard::decide(change);
    bool voided = false;
    if (decision.step == PaymentGuard::Step::Ask || decision.step == PaymentGuard::Step::Refuse) {
        // the guard asks (a received payment) or says why not (a void already under way)
        voided = co_await PaymentGuard::pass(change);
    } else {
        const bool confirmed = co_await askToVoidYappy(uiText(u"cancelYappyTransaction"_s), QString());
        if (!self || !confirmed || m_transactionId != transaction)
            co_return;
        voided = co_await YappyTransactions::instance().voidTransaction(transaction);
        if (self && !voided && YappyTransactions::instance().voidUnderWay(transaction)) {
            YappyTransactions::instance().sayNotVoided(transaction, u"yappyStillOpen"_s);
            co_return;
        }
    }
    if (!self)
        co_return;
    if (voided) {
        if (!isShown())
            co_return;
        // The row is free again: the voided amount may be typed anew or paid otherwise.
        if (m_transactionId == transaction)
            m_transactionId.reset();
        m_receivedAmount.reset();
        m_card.unlock(tenderTypeId);
        if (TextController *field = m_card.field(tenderTypeId))
            field->setText(u"0.0"_s);
        changedAndValidated();
        ToastMessage::show(uiText(u"yappyVoided"_s), ToastType::help);
        co_return;
    }
    if (decision.step != PaymentGuard::Step::Pass)
        co_return;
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
