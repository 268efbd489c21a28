// Parking the order as a held ticket, the order in progress, and completing the sale.
#include "order/order_new_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "order/active_return_checks.h"
#include "order/money.h"
#include "order/order_fetch.h"
#include "order/order_totals.h"
#include "order/quantities.h"
#include "order/refund_limits.h"
#include "sale/sale_in_flight.h"
#include "sale/sale_in_progress.h"
#include "sale/sales_order_request.h"
#include "platform/clock.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "printing/sale_ticket.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velk {

using money::r2;

// --- parking ---

bool OrderNewPageState::_hasMeaningfulContent() const
{
    return !m_lines->all().empty() || m_paymentCard->hasAmounts();
}

QCoro::Task<void> OrderNewPageState::_putOnHold(bool showConfirmation)
{
    if (!_hasMeaningfulContent() || isProcessing())
        co_return;
    QPointer<OrderNewPageState> self(this);
    m_inProgress->cancelPendingWrite();
    const bool pending = m_saleSender->inFlight();
    try {
        co_await HeldTicketStore::instance().save(m_inProgress->_parkedTicketRecord());
    } catch (const std::exception &e) {
        // Nothing is said to be kept that was not: the order stays on the screen, and why is said.
        if (stillShown(self))
            ToastMessage::show(uiTextWith(u"heldTicketNotKept"_s, u"error"_s, localStoreFailureText(e)),
                               ToastType::failure);
        throw;
    }
    // A sale whose outcome is unknown stays pending confirmation in the list: asked about later.
    if (pending)
        PendingSaleChecks::instance().checkLater();
    if (!stillShown(self))
        co_return;
    // Parked: the ticket is the held-ticket list's now, no longer the screen's order in progress.
    m_inProgress->handedOver();
    _resetForNewOrder();
    if (showConfirmation)
        ToastMessage::show(uiText(u"heldTicketSaved"_s), ToastType::success);
}

QCoro::Task<void> OrderNewPageState::_autoPutOnHold()
{
    // Payment amounts alone are not parked on the way out.
    if (m_lines->all().empty() || isProcessing())
        co_return;
    co_await _putOnHold(true);
}

void OrderNewPageState::clearInvoiceFields()
{
    _customerController->clear();
    _productController->clear();
    _taxController->clear();
    m_paymentCard->forgetYappyAndLocks();
    m_customer->setId(std::nullopt);
    // The next order is another sale, with a key of its own.
    m_saleSender->forget();
    // The next order chooses the walk-in customer again.
    m_customer->forgetPrefillCustomer();
}

void OrderNewPageState::_clearOrderForNext()
{
    clearInvoiceFields();
    m_lines->all().clear();
    m_saleDiscount.reset();
    _subtotal = 0;
    _iva = 0;
    _total = 0;
    m_paymentCard->clearAmounts();
    m_lookups->chooseDefaultActionAndSeller();
}

void OrderNewPageState::_resetForNewOrder()
{
    _clearOrderForNext();
    m_products->setSelectedCategories(IdSet());
    m_customer->setPriceListId(std::nullopt);
    m_lookups->chooseDefaultTax();
    setState();
    _validateForm();
    if (m_args.doctypeID)
        m_lookups->_loadSequence();
    m_customer->_initialPartner();
}

void OrderNewPageState::putOnHold()
{
    // The order stays on the screen as it was when the parking fails.
    startDetached(this, u"putOnHold"_s, [](OrderNewPageState &s) { return s._putOnHold(); });
}

QCoro::Task<bool> OrderNewPageState::_onWillPop()
{
    if (isProcessing()) {
        tellSaleInProgress();
        co_return false;
    }
    co_await _autoPutOnHold();
    co_return true;
}

void OrderNewPageState::goBack()
{
    // When the parking fails the screen stays open with its order.
    startDetached(this, u"goBack"_s, [](OrderNewPageState &s) -> QCoro::Task<void> {
        const QPointer<OrderNewPageState> state(&s);
        const bool mayLeave = co_await s._onWillPop();
        if (mayLeave && state && Navigator::instance().currentState() == state.data())
            Navigator::instance().pop();
    });
}

// --- completing the sale ---

void OrderNewPageState::completeSale()
{
    if (!canProcess())
        return;
    startDetached(this, u"completeSale"_s, [](OrderNewPageState &s) { return s._createInvoice(); });
}

QCoro::Task<void> OrderNewPageState::_createInvoice()
{
    co_await m_saleSender->processSale();
}

void OrderNewPageState::_lockOrderFields(bool on)
{
    _customerController->setLocked(on);
    m_paymentCard->lockFields(on);
}

std::vector<SaleLine> OrderNewPageState::saleLines(const std::vector<OrderEntryLine> &lines) const
{
    std::vector<SaleLine> out;
    for (const auto &line : lines)
        out.push_back(saleLineOf(line));
    return out;
}

std::vector<SalePayment> OrderNewPageState::salePayments() const
{
    return m_paymentCard->salePayments();
}

bool OrderNewPageState::sayLinesFault()
{
    return m_lines->_sayLineFault(linesFault(m_lines->all(), m_lines->lineRules()));
}

QCoro::Task<bool> OrderNewPageState::checkActiveReturn(qint64 orderId)
{
    QPointer<OrderNewPageState> self(this);
    // In the way is a return that gives back more than the sale's earlier returns (also one
    // booked since this one opened) left of it; what is left may go.
    // Built in its own statement: GCC 12 mishandles temporaries inside a co_await.
    Json invoices = Json::array();
    const ReturnedSoFar returned = co_await fetchReturnedSoFar(orderId, std::move(invoices));
    if (!self || !returned.any())
        co_return !self;
    if (returned.wholeSale)
        co_return true;
    const std::optional<BookedOrder> sale = co_await fetchOrderById(orderId);
    if (!self)
        co_return true;
    if (!sale)
        throw std::runtime_error("Líneas de la venta no leídas.");
    const std::vector<ReturnableLine> sold = soldLinesOf(sale->lines());
    const std::vector<double> left = quantitiesLeftToReturn(sold, returned);
    std::map<qint64, double> leftByProduct;
    for (std::size_t i = 0; i < sold.size(); ++i)
        leftByProduct[*sold[i].productId] += left[i];
    std::map<qint64, double> asked;
    for (const OrderEntryLine &line : m_lines->all())
        if (const std::optional<qint64> product = line.productId)
            asked[*product] += line.quantity;
    for (const auto &[product, quantity] : asked)
        if (!quantityWithin(quantity, leftByProduct[product]))
            co_return true;
    co_return false;
}

QCoro::Task<std::optional<BookedOrder>> OrderNewPageState::readBackOrder(qint64 orderId, std::optional<QString> key)
{
    return fetchOrderById(orderId, std::move(key));
}

QCoro::Task<void> OrderNewPageState::printTicket(BookedOrder order)
{
    const DocumentFigures figures = soldDocumentFigures(order);
    return printSaleTicket(std::move(order), figures);
}

void OrderNewPageState::_resetAfterSale()
{
    // The sale is booked: the screen takes the next order.
    _lockOrderFields(false);
    // A sale to the walk-in customer leaves the walk-in customer chosen for the next one, so the
    // product field stays on the screen for the next scan while the customer is read again.
    const bool walkIn = m_customer->id() && m_customer->id() == POS::defaultCustomerId;
    const QString customerName = _customerController->text();
    const bool hasLocation = m_customer->hasLocation();
    _clearOrderForNext();
    if (walkIn) {
        m_customer->setId(POS::defaultCustomerId);
        _customerController->setText(customerName);
        m_customer->setHasLocation(hasLocation);
    }
    setState();
    _validateForm();
    if (m_args.doctypeID)
        m_lookups->_loadSequence();
    m_customer->_initialPartner();
    emit productFocusWanted();
}

} // namespace velk
