#include "sale/sale_sender.h"

#include "api/log.h"
#include "api/write_outcome.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "platform/clock.h"
#include "platform/log_categories.h"
#include "printing/sale_ticket.h"
#include "sale/sale_in_flight.h"
#include "sale/sales_order_request.h"

#include <QTimer>

#include <exception>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A booked sale is returned by a return of it.
const Question kSaleQuestion = declareQuestion(u"completeSale"_s, YesAnswer::canBeTakenBack);
// A return pays money out, and is itself never returned or copied.
const Question kReturnQuestion = declareQuestion(u"completeReturn"_s, YesAnswer::cannotBeUndone);
// Sent under its key, the server books it once.
const Question kResendQuestion = declareQuestion(u"sendSaleAgain"_s, YesAnswer::canBeTakenBack);

} // namespace

SaleSender::SaleSender(SaleSenderOrder &order, SaleSenderTicket &ticket, QObject *parent)
    : QObject(parent)
    , m_order(order)
    , m_ticket(ticket)
{
}

bool SaleSender::stillShown(const QPointer<SaleSender> &self)
{
    return self && self->m_order.isShown();
}

QString SaleSender::slowReplyNotice() const
{
    return m_slowReply ? uiText(u"saleStillSending"_s) : QString();
}

void SaleSender::resume(std::optional<QString> key, std::optional<Json> keyBody, bool inFlight,
                        std::optional<QDateTime> lateCommitUntil)
{
    m_key = std::move(key);
    m_keyBody = std::move(keyBody);
    m_inFlight = inFlight;
    m_lateCommitUntil = inFlight ? lateCommitUntil : std::nullopt;
}

void SaleSender::forget()
{
    m_key.reset();
    m_keyBody.reset();
    m_inFlight = false;
    m_lateCommitUntil.reset();
}

bool SaleSender::lateCommitPossible() const
{
    return m_key && m_lateCommitUntil && Clock::now() < *m_lateCommitUntil;
}

void SaleSender::setProcessing(bool on)
{
    m_processing = on;
    emit changed();
}

QCoro::Task<void> SaleSender::processSale()
{
    SaleSenderOrder &order = m_order;
    if (m_processing || !order.isShown())
        co_return;
    QPointer<SaleSender> self(this);
    setProcessing(true);
    const bool settling = m_inFlight;
    order.lockOrderFields(true);
    order.refresh();
    // Known to the held-ticket store until the processing ends, however it ends: leaving the
    // screen waits for it and the parked ticket of this sale is not offered meanwhile.
    struct ProcessingMark {
        quint64 token;
        ~ProcessingMark() { HeldTicketStore::instance().endProcessing(token); }
    } mark{HeldTicketStore::instance().beginProcessing(m_ticket.heldTicketId().value_or(QString()))};
    std::exception_ptr error;
    try {
        if (settling) {
            co_await settleUnknownOutcome();
        } else {
            const qint64 customerId = order.customerId().value_or(0);
            std::vector<SaleLine> lines = order.saleLines();
            co_await completeSaleOnce(customerId, std::move(lines));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        setProcessing(false);
        order.lockOrderFields(!order.orderEditable());
        if (order.isShown())
            order.refresh();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> SaleSender::writeTicketInFlight(bool inFlight, bool mustBeKept)
{
    SaleSenderOrder &order = m_order;
    m_inFlight = inFlight;
    // The order kept in the store is the one marked; another session's list is never written.
    if (!m_ticket.ticketArmed() || order.isDisposed() || !m_ticket.ticketOfThisSession())
        co_return;
    try {
        co_await HeldTicketStore::instance().save(m_ticket.heldTicketRecord());
        m_ticket.markTicketInStore();
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << u"No se pudo marcar el ticket en espera: "_s + QString::fromUtf8(e.what());
        if (mustBeKept)
            throw;
    }
}

QCoro::Task<void> SaleSender::completeSaleOnce(qint64 customerId, std::vector<SaleLine> lines)
{
    SaleSenderOrder &order = m_order;
    QPointer<SaleSender> self(this);
    // The mode the screen computed its payments and totals with.
    const bool posMode = POS::isPOS;

    // Every line keeps the line rules, however it came to be (a held ticket, an older version
    // of the screen): a return gives back no more than its sale charged.
    if (order.sayLinesFault())
        co_return;

    const bool pricesValid = co_await order.checkPrices();
    if (!stillShown(self) || !pricesValid)
        co_return;

    const QString action = order.documentActionWord();
    const QString messageKey = order.isRefund() ? u"confirmCompleteCreditNote"_s : u"confirmCompleteOrder"_s;
    const QString message =
        fillPlaceholders(uiText(messageKey), {{u"action"_s, action.isEmpty() ? uiText(u"process"_s) : action}});
    const QString title = uiText(u"process"_s);
    const QString confirmText = uiText(u"confirm"_s);
    const QString cancelText = uiText(u"cancel"_s);
    const bool confirmed =
        co_await Dialogs::instance().confirm(order.isRefund() ? kReturnQuestion : kSaleQuestion, title, message, confirmText, cancelText);
    if (!stillShown(self) || !confirmed)
        co_return;

    if (order.isRefund() && order.sourceOrderId()) {
        std::optional<bool> hasReturn;
        try {
            hasReturn = co_await order.checkActiveReturn(*order.sourceOrderId());
        } catch (const std::exception &e) {
            qCInfo(lcOrder).noquote() << u"hasActiveReturnForOrder: "_s + QString::fromUtf8(e.what());
        }
        if (!stillShown(self))
            co_return;
        if (!hasReturn) {
            ToastMessage::show(uiText(u"returnValidationError"_s), ToastType::failure);
            co_return;
        }
        if (*hasReturn) {
            ToastMessage::show(uiText(u"returnAlreadyExists"_s), ToastType::warning);
            co_return;
        }
    }

    if (!order.salesRepId()) {
        ToastMessage::show(uiText(u"salesRepRequired"_s), ToastType::failure);
        co_return;
    }

    SaleRequest request = requestFromScreen(customerId, std::move(lines));
    request.expectedPOSMode = posMode;
    // The sale's key, made when it is first sent and kept until it is booked: sent again after
    // the server said it does not hold it, the unchanged order goes under the same key with the
    // same body, so a late booking of the first sending is refused instead of doubled. A changed
    // order is another content and gets a key of its own, but never while the first may still
    // be booked.
    if (m_key && !keyStillFits(request)) {
        if (lateCommitPossible()) {
            ToastMessage::show(uiText(u"saleChangedWhileUnknown"_s), ToastType::failure);
            co_return;
        }
        m_key.reset();
        m_keyBody.reset();
        m_lateCommitUntil.reset();
    }
    if (!m_key)
        m_key = newOrderKey();
    request.orderKey = m_key;
    co_await sendAndTakeOutcome(std::move(request));
}

SaleRequest SaleSender::requestFromScreen(qint64 customerId, std::vector<SaleLine> lines) const
{
    const SaleSenderOrder &order = m_order;
    SaleRequest request;
    request.customerId = customerId;
    request.discountLines = order.discountLines();
    request.docAction = order.docActionCode().value_or(u"DR"_s);
    request.docTypeId = order.docTypeId();
    request.lines = std::move(lines);
    request.isRefund = order.isRefund();
    request.payments = order.salePayments();
    request.bpartnerPriceListId = order.customerPriceListId();
    request.salesRepId = order.salesRepId();
    request.sourceOrderId = order.sourceOrderId();
    return request;
}

QCoro::Task<void> SaleSender::sendAndTakeOutcome(SaleRequest request)
{
    const QPointer<SaleSender> self(this);
    // The body kept under the key goes again exactly as it is; a new one is kept as it leaves.
    SaleSending sending;
    sending.keptBody = m_keyBody;
    sending.beforeSending = [self](Json body) { return keepSaleBeingSent(self, std::move(body)); };

    // A reply slower than the notice's wait is said on the screen until it comes.
    QTimer slowReply;
    slowReply.setSingleShot(true);
    connect(&slowReply, &QTimer::timeout, this, [this] {
        m_slowReply = true;
        emit changed();
    });
    slowReply.start(m_slowReplyNoticeMs);
    const SaleOutcome outcome = co_await sendSale(std::move(request), std::move(sending));
    slowReply.stop();
    if (self && m_slowReply) {
        m_slowReply = false;
        emit changed();
    }
    if (!stillShown(self))
        co_return;
    switch (outcome.outcome.state()) {
    case WriteState::Unknown:
        // Neither answered nor found out: the order waits, pending confirmation, for the server.
        m_lateCommitUntil = outcome.outcome.lateUntil();
        co_await leaveSalePending(outcome.outcome.sentence());
        co_return;
    case WriteState::Refused:
    case WriteState::NotSent:
        m_lateCommitUntil.reset();
        // Known not to be booked: the ticket is an ordinary one again.
        co_await writeTicketInFlight(false);
        if (stillShown(self))
            ToastMessage::show(outcome.outcome.sentenceOr(uiText(u"errorCompleteOrder"_s)), ToastType::failure);
        co_return;
    case WriteState::Booked:
        break;
    }
    m_lateCommitUntil.reset();
    co_await completeBookedSale(outcome);
}

QCoro::Task<bool> SaleSender::keepSaleBeingSent(QPointer<SaleSender> self, Json body)
{
    if (!stillShown(self))
        co_return false;
    self->m_keyBody = std::move(body);
    // From its departure the server may book it until the late window ends: a program stopped
    // while it is on its way finds that moment on the ticket.
    if (self->m_key)
        if (const auto kept = WriteJournal::find(*self->m_key))
            self->m_lateCommitUntil = kept->lateUntil();
    try {
        co_await self->writeTicketInFlight(true, true);
    } catch (...) {
        // A sale whose ticket cannot be marked is not sent: nothing would remember it.
        if (self) {
            self->m_inFlight = false;
            self->m_lateCommitUntil.reset();
        }
        throw;
    }
    co_return stillShown(self);
}

bool SaleSender::keyStillFits(const SaleRequest &request) const
{
    if (!m_key || !m_keyBody)
        return false;
    SaleRequest same = request;
    same.orderKey = m_key;
    return buildSalesOrderRequest(same, TerminalSetup::current()) == *m_keyBody;
}

QCoro::Task<void> SaleSender::settleUnknownOutcome()
{
    QPointer<SaleSender> self(this);
    if (!m_key) {
        // Nothing was sent under a key: nothing can be booked.
        co_await writeTicketInFlight(false);
        co_return;
    }
    std::optional<KeyedOrder> found;
    bool asked = false;
    try {
        found = co_await findOrderByKey(*m_key);
        asked = true;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la orden quedó registrada: "_s + QString::fromUtf8(e.what()),
                               u"completeSale"_s, u"ERROR"_s);
    }
    if (!stillShown(self))
        co_return;
    if (!asked) {
        ToastMessage::show(uiText(u"saleOutcomeStillUnknown"_s), ToastType::failure);
        co_return;
    }
    if (found) {
        WriteJournal::settle(*m_key);
        m_lateCommitUntil.reset();
        SaleOutcome booked = SaleOutcome::bookedAs(found->id, true);
        booked.documentNo = found->documentNo;
        co_await completeBookedSale(booked);
        co_return;
    }
    if (lateCommitPossible()) {
        // Not there yet, but the server may still book what it was sent: the order stays as it
        // is, and goes again only unchanged, under its key, which the server books once.
        const QString until = formatDateTimeUI(onShopClock(*m_lateCommitUntil));
        if (!m_keyBody) {
            ToastMessage::show(uiTextWith(u"saleMayStillBeBooked"_s, u"time"_s, until), ToastType::warning);
            co_return;
        }
        const bool again = co_await Dialogs::instance().confirm(
            kResendQuestion, uiText(u"process"_s), uiTextWith(u"saleResendQuestion"_s, u"time"_s, until),
            uiText(u"sendAgain"_s), uiText(u"cancel"_s));
        if (!stillShown(self))
            co_return;
        if (!again) {
            ToastMessage::show(uiTextWith(u"saleMayStillBeBooked"_s, u"time"_s, until), ToastType::warning);
            co_return;
        }
        SaleRequest request = requestFromScreen(m_order.customerId().value_or(0), m_order.saleLines());
        request.orderKey = m_key;
        co_await sendAndTakeOutcome(std::move(request));
        co_return;
    }
    WriteJournal::settle(*m_key);
    m_lateCommitUntil.reset();
    co_await writeTicketInFlight(false);
    if (stillShown(self))
        ToastMessage::show(uiText(u"saleNotRecorded"_s), ToastType::warning);
}

QCoro::Task<void> SaleSender::leaveSalePending(QString why)
{
    SaleSenderOrder &order = m_order;
    QPointer<SaleSender> self(this);
    bool kept = false;
    // Another session's list is never written.
    if (!m_ticket.ticketArmed() || m_ticket.ticketOfThisSession()) {
        try {
            co_await HeldTicketStore::instance().save(m_ticket.parkedTicketRecord());
            kept = true;
        } catch (const std::exception &e) {
            qCWarning(lcOrder).noquote() << u"La venta pendiente de confirmación no se guardó: "_s
                                                + QString::fromUtf8(e.what());
        }
    }
    if (!stillShown(self))
        co_return;
    if (!kept) {
        ToastMessage::show(uiText(u"saleOutcomeStillUnknown"_s), ToastType::failure);
        co_return;
    }
    CurrentLogMessage::add(u"Venta sin respuesta ni confirmación: queda en espera, pendiente de confirmación."_s,
                           u"completeSale"_s, u"WARNING"_s);
    PendingSaleChecks::instance().checkLater();
    ToastMessage::show(why.isEmpty() ? uiText(u"saleOutcomeUnknown"_s) : why.trimmed() + u' ' + uiText(u"saleOutcomeUnknown"_s),
                       ToastType::warning);
    // The ticket is the held-ticket list's now, no longer the screen's order in progress.
    m_ticket.handTicketOver();
    if (order.isRefund() && order.sourceOrderId()) {
        m_ticket.disarmTicket();
        order.closeWith(QVariant());
        co_return;
    }
    order.resetAfterSale();
}

QCoro::Task<void> SaleSender::completeBookedSale(SaleOutcome outcome)
{
    SaleSenderOrder &screen = m_order;
    QPointer<SaleSender> self(this);
    if (outcome.outcome.replyLost())
        ToastMessage::show(uiText(u"saleReplyLostDone"_s), ToastType::warning);

    const bool refundOfOrder = screen.isRefund() && screen.sourceOrderId();
    if (refundOfOrder || m_ticket.heldTicketId()) {
        // The server has booked the sale: a ticket that cannot be removed is logged, never a
        // reason to leave the booked order on screen to be processed again.
        try {
            if (refundOfOrder)
                co_await HeldTicketStore::instance().deleteRefundsForSourceOrder(*screen.sourceOrderId());
            else
                co_await HeldTicketStore::instance().deleteTicket(*m_ticket.heldTicketId());
        } catch (const std::exception &e) {
            qCWarning(lcOrder).noquote() << u"No se pudo eliminar el ticket en espera: "_s + QString::fromUtf8(e.what());
        }
        if (!stillShown(self))
            co_return;
        m_ticket.handTicketOver();
    }
    // Booked: nothing of this sale is pending any more, whatever the rest of the steps do.
    m_inFlight = false;

    if (screen.changeAmount() > 0) {
        QVariantMap args;
        args.insert(u"amount"_s, formatMoney(screen.changeAmount()));
        const QString kind = u"ChangeDialog"_s;
        co_await Dialogs::instance().custom(kind, args);
        if (!stillShown(self))
            co_return;
    }

    std::optional<BookedOrder> order;
    if (outcome.orderId || outcome.replyUnreadable) {
        // Read back as the sale sent under its key, never as whatever order the reply named.
        if (outcome.orderId)
            order = co_await screen.readBackOrder(*outcome.orderId, m_key);
        if (!stillShown(self))
            co_return;
        if (!order && m_key) {
            // The reply may have named another order: the server says which one holds the key.
            std::optional<KeyedOrder> keyed;
            try {
                keyed = co_await findOrderByKey(*m_key);
            } catch (const std::exception &e) {
                CurrentLogMessage::add(u"No se pudo buscar la venta por su clave: "_s + QString::fromUtf8(e.what()),
                                       u"completeSale"_s, u"WARNING"_s);
            }
            if (!stillShown(self))
                co_return;
            if (keyed && (!outcome.orderId || keyed->id != *outcome.orderId)) {
                order = co_await screen.readBackOrder(keyed->id, m_key);
                if (!stillShown(self))
                    co_return;
            }
        }
        if (!order)
            ToastMessage::show(uiText(u"saleBookedNotReadBack"_s), ToastType::warning);
    } else {
        // Saved on the server, but without its id there is nothing to read back or print.
        CurrentLogMessage::add(u"Orden completada sin id en la respuesta: no se lee ni se imprime."_s,
                               u"completeSale"_s, u"WARNING"_s);
    }

    if (order) {
        if (POS::isPOS) {
            const std::optional<bool> print = co_await askToPrintSaleTicket();
            if (!stillShown(self))
                co_return;
            if (print.value_or(false)) {
                co_await screen.printTicket(*order);
                if (!stillShown(self))
                    co_return;
            }
        } else if (!screen.isRefund()) {
            QVariantMap args;
            args.insert(u"order"_s, toVariant(order->record()));
            const QString pageName = u"OrderDetailPage"_s;
            co_await Navigator::instance().push(pageName, args);
            if (!stillShown(self))
                co_return;
        }
    }

    ToastMessage::show(uiText(screen.isRefund() ? u"creditNote"_s : u"newOrder"_s), ToastType::success);

    if (!screen.isRefund() || !screen.sourceOrderId()) {
        screen.resetAfterSale();
    } else {
        // Tells the screen that opened this one that the refund was made.
        screen.closeWith(QVariant(true));
    }
}

} // namespace velk
