#include "order/order_in_progress.h"

#include "api/session.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "order/customer_choice.h"
#include "order/order_lines.h"
#include "order/order_lookups.h"
#include "order/payment_card_state.h"
#include "order/product_suggestions.h"
#include "sale/sale_in_flight.h"
#include "platform/clock.h"
#include "platform/detached_task.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"
#include "platform/json_optional.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

OrderInProgress::OrderInProgress(OrderInProgressScreen &screen, const OrderLines &lines, const OrderLookups &lookups,
                                 const CustomerChoice &customer, const ProductSuggestions &products)
    : m_screen(screen)
    , m_lines(lines)
    , m_lookups(lookups)
    , m_customer(customer)
    , m_products(products)
{
    QObject &object = screen.screenObject();
    m_autosaveTimer = new QTimer(&object);
    m_autosaveTimer->setObjectName(u"orderInProgressTimer"_s); // what a test waits on
    m_autosaveTimer->setSingleShot(true);
    QObject::connect(m_autosaveTimer, &QTimer::timeout, &object, [this] { writeInBackground(); });
}

void OrderInProgress::writeInBackground()
{
    // The part goes with the screen's object: the write starts only while that stands.
    startDetached(&m_screen.screenObject(), u"_saveOrderInProgress"_s,
                  [this](QObject &) { return _saveOrderInProgress(); });
}

void OrderInProgress::takeTicket(const HeldTicket &ticket)
{
    _heldTicketId = ticket.id;
    _heldTicketCreatedAt = ticket.createdAt;
}

void OrderInProgress::handedOver()
{
    _heldTicketId.reset();
    _heldTicketCreatedAt.reset();
    m_autosaveInStore = false;
}

bool OrderInProgress::sameSession() const
{
    return HeldTicketStore::sessionContext() == m_autosaveContext;
}

void OrderInProgress::cancelPendingWrite()
{
    m_autosaveTimer->stop();
}

void OrderInProgress::writePendingNow()
{
    if (!m_autosaveTimer->isActive())
        return;
    m_autosaveTimer->stop();
    writeInBackground();
}

Json OrderInProgress::_heldTicketData() const
{
    Json lines = Json::array();
    for (const auto &line : m_lines.all())
        lines.push_back(line.toJson());
    Json categories = Json::array();
    for (qint64 id : m_products.selectedCategories())
        categories.push_back(id);
    PaymentCardState::TicketPayments payments = m_screen.paymentCard()->ticketPayments();

    Json d = Json::object();
    d["isRefund"] = m_screen.widget().isRefund;
    d["doctypeID"] = jsonOrNull(m_screen.widget().doctypeID);
    d["orderName"] = jsonOrNull(m_screen.widget().orderName);
    d["sourceOrderId"] = jsonOrNull(m_screen.widget().sourceOrderId);
    d["docSubTypeSO"] = jsonOrNull(m_screen.widget().docSubTypeSO);
    d["customerId"] = jsonOrNull(m_customer.id());
    d["customerName"] = ustr(m_screen.customerController()->text());
    d["hasLocationBPartner"] = m_customer.hasLocation();
    d["bpartnerPriceListID"] = jsonOrNull(m_customer.priceListId());
    d["salesRepID"] = jsonOrNull(m_lookups.salesRepId());
    d["docActionCode"] = jsonOrNull(m_lookups.docActionCode());
    d["invoiceLines"] = std::move(lines);
    d["selectedCategories"] = std::move(categories);
    const std::optional<TaxRecord> &tax = m_lookups.selectedTax();
    d["selectedTax"] = tax ? tax->toJson() : Json();
    d["payments"] = std::move(payments.payments);
    d["paymentDetails"] = std::move(payments.details);
    d["lockedPayments"] = std::move(payments.locked);
    if (const std::optional<SaleDiscountShare> &share = m_screen.saleDiscount())
        d["saleDiscount"] = share->toJson();
    d["subtotal"] = m_screen.subtotal();
    d["iva"] = m_screen.iva();
    d["total"] = m_screen.netTotalAmount();
    // The change the payments leave, told again if the sale turns out booked later.
    d["changeDue"] = m_screen.paymentCard()->changeAmount();
    // An open or paid Yappy transaction must survive the parking, or it could neither be
    // voided nor sent with the sale after resuming.
    d["yappyTransactionId"] = jsonOrNull(m_screen.paymentCard()->yappyTransactionId());
    // The sale's key once it has been sent, with the body sent under it: sent again unchanged,
    // the server knows it for the same sale.
    if (m_screen.saleSender()->key())
        d["orderKey"] = ustr(*m_screen.saleSender()->key());
    if (m_screen.saleSender()->key() && m_screen.saleSender()->keyBody())
        d["orderBody"] = *m_screen.saleSender()->keyBody();
    // Being sent: a program stopped now finds out from the server what became of it before the
    // ticket can be resumed.
    if (m_screen.saleSender()->inFlight())
        d["inFlight"] = true;
    // Its answer did not come in time: until then the server may still book it.
    if (m_screen.saleSender()->inFlight() && m_screen.saleSender()->lateCommitUntil())
        d["lateCommitUntil"] = lateCommitJson(*m_screen.saleSender()->lateCommitUntil());
    // Kept as the screen's order in progress: found so by a later start, it was recovered.
    if (m_autosaveArmed)
        d["inProgress"] = true;
    return d;
}

HeldTicket OrderInProgress::_heldTicketRecord()
{
    const QDateTime now = Clock::now();
    // The clock reads whole milliseconds: a ticket made within the same one takes the next microsecond.
    static qint64 lastMicros = 0;
    qint64 micros = now.toMSecsSinceEpoch() * 1000;
    if (micros / 1000 == lastMicros / 1000)
        micros = lastMicros + 1;
    lastMicros = micros;
    if (!_heldTicketId) {
        _heldTicketId = QString::number(micros) + u'_' + QString::number(UserData::id.value_or(0));
        _heldTicketCreatedAt = now;
    }
    HeldTicket ticket;
    ticket.id = *_heldTicketId;
    ticket.createdAt = _heldTicketCreatedAt ? *_heldTicketCreatedAt : now;
    ticket.updatedAt = now;
    ticket.data = _heldTicketData();
    ticket.version = HeldTicket::kCurrentVersion;
    return ticket;
}

HeldTicket OrderInProgress::_parkedTicketRecord()
{
    HeldTicket ticket = _heldTicketRecord();
    ticket.data.erase("inProgress");
    return ticket;
}

QCoro::Task<void> OrderInProgress::_noticeRecoveredOrders()
{
    const auto self = watch(m_screen);
    std::vector<HeldTicket> tickets;
    try {
        tickets = co_await HeldTicketStore::instance().load();
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << u"Tickets en espera no leídos: "_s + QString::fromUtf8(e.what());
    }
    bool recovered = false;
    // One writer of the list at a time: the pending sales are asked about once this is done.
    const auto askAboutPendingSales = qScopeGuard([] { PendingSaleChecks::instance().checkSoon(); });
    for (HeldTicket &ticket : tickets) {
        const Json *flag = member(ticket.data, "inProgress");
        if (!flag || *flag != Json(true) || !self || ticket.id == _heldTicketId
            || HeldTicketStore::instance().isTicketProcessing(ticket.id))
            continue;
        // Said once: from now on it is an ordinary held ticket.
        ticket.data.erase("inProgress");
        co_await HeldTicketStore::instance().save(ticket);
        recovered = true;
    }
    if (recovered && stillShown(self))
        ToastMessage::show(uiText(u"orderInProgressRecovered"_s), ToastType::help);
}

void OrderInProgress::armOrderInProgress()
{
    if (m_autosaveArmed || m_screen.isDisposed())
        return;
    m_autosaveArmed = true;
    m_autosaveContext = HeldTicketStore::sessionContext();
    _scheduleOrderInProgress(true);
}

void OrderInProgress::keepResumedTicket()
{
    m_autosaveInStore = true;
    armOrderInProgress();
}

void OrderInProgress::_scheduleOrderInProgress(bool now)
{
    if (!m_autosaveArmed || m_screen.isDisposed())
        return;
    const qint64 sinceLast = Clock::now().toMSecsSinceEpoch() - m_lastAutosaveMs;
    const int wait = now ? 0 : int(std::clamp<qint64>(m_autosaveGapMs - sinceLast, 0, m_autosaveGapMs));
    if (m_autosaveTimer->isActive() && m_autosaveTimer->remainingTime() <= wait)
        return;
    m_autosaveTimer->start(wait);
}

QCoro::Task<void> OrderInProgress::_saveOrderInProgress()
{
    // A sale being processed writes nothing: it ends by removing the ticket or, when it
    // fails, by a state change that writes it again. Another session's list is never written.
    if (!m_autosaveArmed || m_screen.isDisposed() || m_screen.isProcessing() || HeldTicketStore::sessionContext() != m_autosaveContext)
        co_return;
    m_lastAutosaveMs = Clock::now().toMSecsSinceEpoch();
    // A resumed ticket keeps what it was parked with (payments alone) until it is emptied.
    const bool keep = !m_lines.all().empty()
        || (m_autosaveInStore && m_screen.widget().heldTicket && _heldTicketId == m_screen.widget().heldTicket->id && m_screen._hasMeaningfulContent());
    try {
        if (keep) {
            co_await HeldTicketStore::instance().save(_heldTicketRecord());
            m_autosaveInStore = true;
        } else if (m_autosaveInStore && _heldTicketId) {
            co_await HeldTicketStore::instance().deleteTicket(*_heldTicketId);
            m_autosaveInStore = false;
        }
        m_autosaveFailureSaid = false;
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << u"La orden en curso no se guardó: "_s + QString::fromUtf8(e.what());
        // Said once, until a write succeeds again: a kill now would lose what is on the screen.
        if (!m_autosaveFailureSaid && !m_screen.isDisposed()) {
            m_autosaveFailureSaid = true;
            ToastMessage::show(uiTextWith(u"orderInProgressNotKept"_s, u"error"_s, localStoreFailureText(e)),
                               ToastType::failure);
        }
    }
}

} // namespace velk
