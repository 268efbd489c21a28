// Parking the order as a held ticket, restoring it, and completing the sale.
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
#include "order/refund_limits.h"
#include "order/sale_in_flight.h"
#include "order/sale_in_progress.h"
#include "order/sales_order_request.h"
#include "platform/clock.h"
#include "platform/detached_task.h"
#include "platform/print_service.h"
#include "printing/pos_ticket.h"
#include "printing/print_jobs.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velk {

using money::r2;

namespace {

Json optionalJson(const std::optional<qint64> &v)
{
    return v ? Json(*v) : Json();
}

Json optionalJson(const std::optional<QString> &v)
{
    return v ? Json(ustr(*v)) : Json();
}

} // namespace

// --- parking ---

bool OrderNewPageState::_hasMeaningfulContent() const
{
    return !_invoiceLines.empty() || m_paymentCard->hasAmounts();
}

Json OrderNewPageState::_heldTicketData() const
{
    Json lines = Json::array();
    for (const auto &line : _invoiceLines)
        lines.push_back(line.toJson());
    Json categories = Json::array();
    for (qint64 id : _selectedCategories)
        categories.push_back(id);
    PaymentCardState::TicketPayments payments = m_paymentCard->ticketPayments();

    Json d = Json::object();
    d["isRefund"] = m_args.isRefund;
    d["doctypeID"] = optionalJson(m_args.doctypeID);
    d["orderName"] = optionalJson(m_args.orderName);
    d["sourceOrderId"] = optionalJson(m_args.sourceOrderId);
    d["docSubTypeSO"] = optionalJson(m_args.docSubTypeSO);
    d["customerId"] = optionalJson(_customerId);
    d["customerName"] = ustr(_customerController->text());
    d["hasLocationBPartner"] = _hasLocationBPartner;
    d["bpartnerPriceListID"] = optionalJson(_bpartnerPriceListId);
    d["salesRepID"] = optionalJson(_salesRepId);
    d["docActionCode"] = optionalJson(_docActionCode);
    d["invoiceLines"] = std::move(lines);
    d["selectedCategories"] = std::move(categories);
    d["selectedTax"] = _selectedTax ? _selectedTax->toJson() : Json();
    d["payments"] = std::move(payments.payments);
    d["paymentDetails"] = std::move(payments.details);
    d["lockedPayments"] = std::move(payments.locked);
    if (m_saleDiscount)
        d["saleDiscount"] = m_saleDiscount->toJson();
    d["subtotal"] = _subtotal;
    d["iva"] = _iva;
    d["total"] = netTotalAmount();
    // An open or paid Yappy transaction must survive the parking, or it could neither be
    // voided nor sent with the sale after resuming.
    d["yappyTransactionId"] = optionalJson(m_paymentCard->yappyTransactionId());
    // The sale's key once it has been sent, with the body sent under it: sent again unchanged,
    // the server knows it for the same sale.
    if (m_saleSender->key())
        d["orderKey"] = ustr(*m_saleSender->key());
    if (m_saleSender->key() && m_saleSender->keyBody())
        d["orderBody"] = *m_saleSender->keyBody();
    // Being sent: a program stopped now finds out from the server what became of it before the
    // ticket can be resumed.
    if (m_saleSender->inFlight())
        d["inFlight"] = true;
    // Its answer did not come in time: until then the server may still book it.
    if (m_saleSender->inFlight() && m_saleSender->lateCommitUntil())
        d["lateCommitUntil"] = lateCommitJson(*m_saleSender->lateCommitUntil());
    // Kept as the screen's order in progress: found so by a later start, it was recovered.
    if (m_autosaveArmed)
        d["inProgress"] = true;
    return d;
}

HeldTicket OrderNewPageState::_heldTicketRecord()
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
    return ticket;
}

HeldTicket OrderNewPageState::_parkedTicketRecord()
{
    HeldTicket ticket = _heldTicketRecord();
    ticket.data.erase("inProgress");
    return ticket;
}

QCoro::Task<void> OrderNewPageState::_noticeRecoveredOrders()
{
    QPointer<OrderNewPageState> self(this);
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
        if (!flag || *flag != Json(true) || !self || ticket.id == self->_heldTicketId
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

QCoro::Task<void> OrderNewPageState::_putOnHold(bool showConfirmation)
{
    if (!_hasMeaningfulContent() || isProcessing())
        co_return;
    QPointer<OrderNewPageState> self(this);
    m_autosaveTimer->stop();
    const bool pending = m_saleSender->inFlight();
    try {
        co_await HeldTicketStore::instance().save(_parkedTicketRecord());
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
    _heldTicketId.reset();
    _heldTicketCreatedAt.reset();
    m_autosaveInStore = false;
    _resetForNewOrder();
    if (showConfirmation)
        ToastMessage::show(uiText(u"heldTicketSaved"_s), ToastType::success);
}

QCoro::Task<void> OrderNewPageState::_autoPutOnHold()
{
    // Payment amounts alone are not parked on the way out.
    if (_invoiceLines.empty() || isProcessing())
        co_return;
    co_await _putOnHold(true);
}

// --- the order in progress ---

void OrderNewPageState::armOrderInProgress()
{
    if (m_autosaveArmed || isDisposed())
        return;
    m_autosaveArmed = true;
    m_autosaveContext = HeldTicketStore::sessionContext();
    _scheduleOrderInProgress(true);
}

void OrderNewPageState::_scheduleOrderInProgress(bool now)
{
    if (!m_autosaveArmed || isDisposed())
        return;
    const qint64 sinceLast = Clock::now().toMSecsSinceEpoch() - m_lastAutosaveMs;
    const int wait = now ? 0 : int(std::clamp<qint64>(m_autosaveGapMs - sinceLast, 0, m_autosaveGapMs));
    if (m_autosaveTimer->isActive() && m_autosaveTimer->remainingTime() <= wait)
        return;
    m_autosaveTimer->start(wait);
}

QCoro::Task<void> OrderNewPageState::_saveOrderInProgress()
{
    // A sale being processed writes nothing: it ends by removing the ticket or, when it
    // fails, by a state change that writes it again. Another session's list is never written.
    if (!m_autosaveArmed || isDisposed() || isProcessing() || HeldTicketStore::sessionContext() != m_autosaveContext)
        co_return;
    m_lastAutosaveMs = Clock::now().toMSecsSinceEpoch();
    // A resumed ticket keeps what it was parked with (payments alone) until it is emptied.
    const bool keep = !_invoiceLines.empty()
        || (m_autosaveInStore && m_args.heldTicket && _heldTicketId == m_args.heldTicket->id && _hasMeaningfulContent());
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
        if (!m_autosaveFailureSaid && !isDisposed()) {
            m_autosaveFailureSaid = true;
            ToastMessage::show(uiTextWith(u"orderInProgressNotKept"_s, u"error"_s, localStoreFailureText(e)),
                               ToastType::failure);
        }
    }
}

void OrderNewPageState::clearInvoiceFields()
{
    _customerController->clear();
    _productController->clear();
    _taxController->clear();
    m_paymentCard->forgetYappyAndLocks();
    _customerId.reset();
    // The next order is another sale, with a key of its own.
    m_saleSender->forget();
    // The next order chooses the walk-in customer again.
    _prefillCustomerSet = false;
}

void OrderNewPageState::_clearOrderForNext()
{
    clearInvoiceFields();
    _invoiceLines.clear();
    m_saleDiscount.reset();
    _subtotal = 0;
    _iva = 0;
    _total = 0;
    m_paymentCard->clearAmounts();
    _docActionCode.reset();
    if (!POS::documentActions.empty())
        _docActionCode = jsonAsText(POS::documentActions.front(), "code");
    _salesRepId = UserData::id;
}

void OrderNewPageState::_resetForNewOrder()
{
    _clearOrderForNext();
    _selectedCategories.clear();
    _bpartnerPriceListId.reset();
    _selectedTax.reset();
    for (const auto &t : _taxes)
        if (t.isDefault()) {
            _selectedTax = t;
            break;
        }
    if (!_selectedTax && !_taxes.empty())
        _selectedTax = _taxes.front();
    _taxController->setText(_selectedTax ? _selectedTax->nameText() : QString());
    setState();
    _validateForm();
    if (m_args.doctypeID)
        _loadSequence();
    _initialPartner();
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

// --- restoring a parked sale ---

QCoro::Task<void> OrderNewPageState::_restoreHeldTicket(HeldTicket ticket)
{
    QPointer<OrderNewPageState> self(this);
    const auto waiting = [this] {
        return _isLoadingTaxes || _isLoadingSalesReps || _isLoadingDocumentActions
            || (POS::multiplePaymentsOn() && m_paymentCard->isLoadingPayments());
    };
    while (stillShown(self) && waiting())
        co_await QCoro::sleepFor(50ms);
    if (!stillShown(self))
        co_return;

    const Json &data = ticket.data;
    _customerId = jsonInt(data, "customerId");
    const Json *name = member(data, "customerName");
    _customerController->setText(name ? jsonAsText(*name).value_or(QString()) : QString());
    const Json *location = member(data, "hasLocationBPartner");
    _hasLocationBPartner = location && location->is_boolean() && location->get<bool>();
    _bpartnerPriceListId = jsonInt(data, "bpartnerPriceListID");
    _salesRepId = jsonInt(data, "salesRepID");
    if (!_salesRepId)
        _salesRepId = UserData::id;
    _docActionCode = jsonAsText(data, "docActionCode");

    _invoiceLines.clear();
    if (const Json *lines = member(data, "invoiceLines"); lines && lines->is_array())
        for (const Json &l : *lines)
            if (l.is_object())
                _insertLine(OrderEntryLine::fromJson(l));

    _selectedCategories.clear();
    if (const Json *cats = member(data, "selectedCategories"); cats && cats->is_array())
        for (const Json &c : *cats)
            if (c.is_number())
                _selectedCategories.insert(static_cast<qint64>(std::trunc(c.get<double>())));

    if (const Json *tax = member(data, "selectedTax"); tax && tax->is_object()) {
        const TaxRecord stored = TaxRecord::fromJson(*tax);
        std::optional<TaxRecord> chosen;
        const auto wanted = stored.taxId();
        for (const auto &t : _taxes)
            if (wanted && t.taxId() == wanted) {
                chosen = t;
                break;
            }
        _selectedTax = chosen ? *chosen : stored;
        _taxController->setText(_selectedTax->nameText());
    }

    const Json *saleDiscount = member(data, "saleDiscount");
    m_saleDiscount = saleDiscount ? SaleDiscountShare::fromJson(*saleDiscount) : std::nullopt;
    m_paymentCard->restoreFromTicket(data);
    std::optional<QString> key;
    std::optional<Json> keyBody;
    if (auto k = jsonString(data, "orderKey"); k && !k->isEmpty()) {
        key = k;
        if (const Json *body = member(data, "orderBody"); body && body->is_object())
            keyBody = *body;
    }
    // Still pending confirmation (the server could not be asked on the way here): the order is
    // read-only until processing finds out from the server what became of it.
    m_saleSender->resume(std::move(key), std::move(keyBody), ticketInFlight(data), ticketLateCommitUntil(data));
    _lockOrderFields(!orderEditable());
    if (m_saleSender->inFlight())
        ToastMessage::show(uiText(u"saleOutcomeStillUnknown"_s), ToastType::warning);

    setState();
    _recalculateSummary();
    _validateForm();
    // A line the ticket holds against a line rule (the ticket was edited behind the program's
    // back, or parked by an older version) is said now and marked on its card; the sale is
    // refused until the line is mended.
    _sayLineFault(_faultOfLines());
    // the resumed ticket is the screen's order in progress from now on
    m_autosaveInStore = true;
    armOrderInProgress();
}

// --- completing the sale ---

void OrderNewPageState::completeSale()
{
    if (!canProcess())
        return;
    startDetached(this, u"createInvoice"_s, [](OrderNewPageState &s) { return s._createInvoice(); });
}

QCoro::Task<void> OrderNewPageState::_createInvoice()
{
    co_await m_saleSender->process();
}

void OrderNewPageState::_lockOrderFields(bool on)
{
    _customerController->setLocked(on);
    m_paymentCard->lockFields(on);
}

QString OrderNewPageState::_documentActionWord() const
{
    const Json &actions = POS::documentActions;
    if (!actions.is_array() || actions.empty())
        return QString();
    const QString wanted = _docActionCode.value_or(QString());
    const Json *entry = &actions.front();
    for (const Json &a : actions)
        if (jsonAsText(a, "code").value_or(QString()) == wanted) {
            entry = &a;
            break;
        }
    return jsonAsText(*entry, "name").value_or(QString());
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

QCoro::Task<std::optional<bool>> OrderNewPageState::_printTicketConfirmation()
{
    QVariantMap args;
    args.insert(u"title"_s, uiText(u"confirmPrintTicket"_s));
    args.insert(u"message"_s, uiText(u"printTicketMessage"_s));
    args.insert(u"confirmText"_s, uiText(u"yes"_s));
    args.insert(u"cancelText"_s, uiText(u"no"_s));
    const QString kind = u"ConfirmDialog"_s;
    const QVariant answer = co_await Dialogs::instance().ask(kind, args);
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<void> OrderNewPageState::_printTicket(Json order)
{
    const QString fileName = printFileName(orderTicketKind(order), jsonAsText(order, "DocumentNo").value_or(QString()));
    const auto notDone = [] { ToastMessage::show(uiText(u"ticketNotPrintedOrSaved"_s), ToastType::warning); };
    bool printedOrShared = false;
    try {
        const QByteArray pdf = co_await generatePOSTicket(order, soldDocumentFigures(order));
        const QString jobName = u"Document"_s;
        const PrintOutcome outcome = co_await PrintService::instance().printOrShare(pdf, fileName, jobName,
                                                                                    uiText(u"noPrintersAvailable"_s));
        if (outcome.kind == PrintOutcome::Kind::Cancelled) {
            // The cashier closed the save dialog: told so, and not asked again.
            notDone();
            co_return;
        }
        printedOrShared = outcome.kind != PrintOutcome::Kind::Failed;
        if (!printedOrShared)
            qCInfo(lcPrint).noquote() << u"Ticket no impreso ni compartido: "_s + outcome.error;
    } catch (const std::exception &e) {
        qCInfo(lcPrint).noquote() << u"Ticket no generado: "_s + QString::fromUtf8(e.what());
    }
    if (printedOrShared)
        co_return;
    // One more try, straight to the share function.
    bool saved = false;
    try {
        const QByteArray pdf = co_await generatePOSTicket(order, soldDocumentFigures(order));
        saved = co_await PrintService::instance().sharePdf(pdf, fileName);
    } catch (const std::exception &e) {
        qCInfo(lcPrint).noquote() << u"Ticket no compartido: "_s + QString::fromUtf8(e.what());
    }
    if (!saved)
        notDone();
}

void OrderNewPageState::_resetAfterSale()
{
    // The sale is booked: the screen takes the next order.
    _lockOrderFields(false);
    // A sale to the walk-in customer leaves the walk-in customer chosen for the next one, so the
    // product field stays on the screen for the next scan while the customer is read again.
    const bool walkIn = _customerId && _customerId == POS::defaultCustomerId;
    const QString customerName = _customerController->text();
    const bool hasLocation = _hasLocationBPartner;
    _clearOrderForNext();
    if (walkIn) {
        _customerId = POS::defaultCustomerId;
        _customerController->setText(customerName);
        _hasLocationBPartner = hasLocation;
    }
    setState();
    _validateForm();
    if (m_args.doctypeID)
        _loadSequence();
    _initialPartner();
    emit productFocusWanted();
}

} // namespace velk
