// Parking the order as a held ticket, restoring it, and completing the sale.
#include "order/order_new_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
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
    d["subtotal"] = _subtotal;
    d["iva"] = _iva;
    d["total"] = netTotalAmount();
    // An open or paid Yappy transaction must survive the parking, or it could neither be
    // voided nor sent with the sale after resuming.
    d["yappyTransactionId"] = optionalJson(m_paymentCard->yappyTransactionId());
    // The sale's key once it has been sent, with the body sent under it: sent again unchanged,
    // the server knows it for the same sale.
    if (_orderKey)
        d["orderKey"] = ustr(*_orderKey);
    if (_orderKey && _orderKeyBody)
        d["orderBody"] = *_orderKeyBody;
    // Being sent: a program stopped now finds out from the server what became of it before the
    // ticket can be resumed.
    if (_saleInFlight)
        d["inFlight"] = true;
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
    if (!_hasMeaningfulContent() || _isProcessing)
        co_return;
    QPointer<OrderNewPageState> self(this);
    m_autosaveTimer->stop();
    const bool pending = _saleInFlight;
    co_await HeldTicketStore::instance().save(_parkedTicketRecord());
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
    if (_invoiceLines.empty() || _isProcessing)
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
    if (!m_autosaveArmed || isDisposed() || _isProcessing || HeldTicketStore::sessionContext() != m_autosaveContext)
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
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << u"La orden en curso no se guardó: "_s + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> OrderNewPageState::_writeTicketInFlight(bool inFlight)
{
    _saleInFlight = inFlight;
    // The order kept in the store is the one marked; another session's list is never written.
    if (!m_autosaveArmed || isDisposed() || HeldTicketStore::sessionContext() != m_autosaveContext)
        co_return;
    try {
        co_await HeldTicketStore::instance().save(_heldTicketRecord());
        m_autosaveInStore = true;
    } catch (const std::exception &e) {
        qCWarning(lcOrder).noquote() << u"No se pudo marcar el ticket en espera: "_s + QString::fromUtf8(e.what());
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
    _orderKey.reset();
    _orderKeyBody.reset();
    _saleInFlight = false;
    // The next order chooses the walk-in customer again.
    _prefillCustomerSet = false;
}

void OrderNewPageState::_clearOrderForNext()
{
    clearInvoiceFields();
    _invoiceLines.clear();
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
    if (_isProcessing) {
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

    m_paymentCard->restoreFromTicket(data);
    if (auto key = jsonString(data, "orderKey"); key && !key->isEmpty()) {
        _orderKey = key;
        if (const Json *body = member(data, "orderBody"); body && body->is_object())
            _orderKeyBody = *body;
    }
    // Still pending confirmation (the server could not be asked on the way here): the order is
    // read-only until processing finds out from the server what became of it.
    _saleInFlight = ticketInFlight(data);
    _lockOrderFields(!orderEditable());
    if (_saleInFlight)
        ToastMessage::show(uiText(u"saleOutcomeStillUnknown"_s), ToastType::warning);

    setState();
    _recalculateSummary();
    _validateForm();
    // the resumed ticket is the screen's order in progress from now on
    m_autosaveInStore = true;
    armOrderInProgress();
}

// --- completing the sale ---

QString OrderNewPageState::slowReplyNotice() const
{
    return m_slowReply ? uiText(u"saleStillSending"_s) : QString();
}

void OrderNewPageState::createInvoice()
{
    if (!canProcess())
        return;
    startDetached(this, u"createInvoice"_s, [](OrderNewPageState &s) { return s._createInvoice(); });
}

QCoro::Task<void> OrderNewPageState::_createInvoice()
{
    if (_isProcessing || !isShown())
        co_return;
    QPointer<OrderNewPageState> self(this);
    _isProcessing = true;
    const bool settling = _saleInFlight;
    _lockOrderFields(true);
    setState();
    // Known to the held-ticket store until the processing ends, however it ends: leaving the
    // screen waits for it and the parked ticket of this sale is not offered meanwhile.
    struct ProcessingMark {
        quint64 token;
        ~ProcessingMark() { HeldTicketStore::instance().endProcessing(token); }
    } mark{HeldTicketStore::instance().beginProcessing(_heldTicketId.value_or(QString()))};
    std::exception_ptr error;
    try {
        if (settling) {
            co_await _settleUnknownOutcome();
        } else {
            const qint64 customerId = _customerId.value_or(0);
            std::vector<OrderEntryLine> lines = _invoiceLines;
            co_await _createInvoiceOnce(customerId, std::move(lines));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        _isProcessing = false;
        _lockOrderFields(!orderEditable());
        if (isShown())
            setState();
    }
    if (error)
        std::rethrow_exception(error);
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

Json OrderNewPageState::_orderPostLines(const std::vector<OrderEntryLine> &lines) const
{
    Json out = Json::array();
    for (const auto &line : lines) {
        const Json &v = line.values;
        const auto listPrice = [&]() -> double {
            for (const char *k : {"PriceList", "priceList", "price"})
                if (auto n = jsonNumber(v, k))
                    return *n;
            return 0.0;
        };
        Json p = Json::object();
        p["M_Product_ID"] = member(v, "id") ? *member(v, "id") : Json();
        p["Price"] = r2(jsonNumber(v, "price").value_or(0.0));
        p["PriceList"] = r2(listPrice());
        p["Quantity"] = member(v, "quantity") ? *member(v, "quantity") : Json();
        p["C_Tax_ID"] = member(v, "C_Tax_ID") ? *member(v, "C_Tax_ID") : Json();
        p["Description"] = member(v, "Description") ? *member(v, "Description") : Json("");
        out.push_back(std::move(p));
    }
    return out;
}

Json OrderNewPageState::_orderPostPayments() const
{
    return m_paymentCard->postPayments();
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
    const QString fileName = printFileName(PrintJobKind::OrderTicket, jsonAsText(order, "DocumentNo").value_or(QString()));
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

QCoro::Task<void> OrderNewPageState::_createInvoiceOnce(qint64 customerId, std::vector<OrderEntryLine> lines)
{
    QPointer<OrderNewPageState> self(this);
    // The mode the screen computed its payments and totals with.
    const bool posMode = POS::isPOS;

    // A return of a sale gives back no more than the sale's lines sold, at no more than their
    // prices, however its lines came to be (a held ticket, an older version of the screen).
    if (_isRefundOfSale())
        if (const std::optional<RefundLineFault> fault = refundBeyondSale(lines)) {
            ToastMessage::show(fault->text(), ToastType::warning);
            co_return;
        }

    const bool pricesValid = co_await _ensurePricesValid();
    if (!stillShown(self) || !pricesValid)
        co_return;

    const QString action = _documentActionWord();
    const QString messageKey = m_args.isRefund ? u"confirmCompleteCreditNote"_s : u"confirmCompleteOrder"_s;
    const QString message =
        fillPlaceholders(uiText(messageKey), {{u"action"_s, action.isEmpty() ? uiText(u"process"_s) : action}});
    const QString title = uiText(u"process"_s);
    const QString confirmText = uiText(u"confirm"_s);
    const QString cancelText = uiText(u"cancel"_s);
    const bool confirmed = co_await Dialogs::instance().confirm(title, message, confirmText, cancelText);
    if (!stillShown(self) || !confirmed)
        co_return;

    if (m_args.isRefund && m_args.sourceOrderId) {
        std::optional<bool> hasReturn;
        try {
            hasReturn = co_await hasActiveReturnForOrder(*m_args.sourceOrderId);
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

    if (!_salesRepId) {
        ToastMessage::show(uiText(u"salesRepRequired"_s), ToastType::failure);
        co_return;
    }

    PostInvoiceArgs request;
    request.customerId = customerId;
    request.discountLines = m_paymentCard->_buildDiscountLines();
    request.docAction = _docActionCode.value_or(u"DR"_s);
    request.docTypeId = m_args.doctypeID;
    request.lines = _orderPostLines(lines);
    request.isRefund = m_args.isRefund;
    request.payments = _orderPostPayments();
    request.bpartnerPriceListId = _bpartnerPriceListId;
    request.salesRepId = _salesRepId;
    request.sourceOrderId = m_args.sourceOrderId;
    request.expectedPOSMode = posMode;
    // The sale's key, made when it is first sent and kept until it is booked: sent again after
    // the server said it does not hold it, the unchanged order goes under the same key with the
    // same body, so a late booking of the first sending is refused instead of doubled. A changed
    // order is another content and gets a key of its own.
    if (_orderKey && !_orderKeyStillFits(request)) {
        _orderKey.reset();
        _orderKeyBody.reset();
    }
    if (!_orderKey)
        _orderKey = newOrderKey();
    request.orderKey = _orderKey;
    request.sentBody = _orderKeyBody;
    request.beforeSending = [self](Json body) { return _keepSaleBeingSent(self, std::move(body)); };

    // A reply slower than the notice's wait is said on the screen until it comes.
    QTimer slowReply;
    slowReply.setSingleShot(true);
    connect(&slowReply, &QTimer::timeout, this, [this] {
        m_slowReply = true;
        emit loadingChanged();
    });
    slowReply.start(m_slowReplyNoticeMs);
    const Json result = co_await sendSale(std::move(request));
    slowReply.stop();
    if (self && m_slowReply) {
        m_slowReply = false;
        emit loadingChanged();
    }
    if (!stillShown(self))
        co_return;
    const Json *success = member(result, "success");
    if (!success || !success->is_boolean() || !success->get<bool>()) {
        // Neither answered nor found out: the order waits, pending confirmation, for the server.
        if (saleOutcomeUncertain(result)) {
            co_await _leaveSalePending();
            co_return;
        }
        QString text = jsonString(result, "message").value_or(uiText(u"errorCompleteOrder"_s));
        if (saleNotRecorded(result))
            text += u' ' + uiText(u"saleNotRecorded"_s);
        // Known not to be booked: the ticket is an ordinary one again.
        co_await _writeTicketInFlight(false);
        if (stillShown(self))
            ToastMessage::show(text, ToastType::failure);
        co_return;
    }
    co_await _completeBookedSale(result);
}

QCoro::Task<bool> OrderNewPageState::_keepSaleBeingSent(QPointer<OrderNewPageState> self, Json body)
{
    if (!stillShown(self))
        co_return false;
    self->_orderKeyBody = std::move(body);
    co_await self->_writeTicketInFlight(true);
    co_return stillShown(self);
}

bool OrderNewPageState::_orderKeyStillFits(const PostInvoiceArgs &request) const
{
    if (!_orderKey || !_orderKeyBody)
        return false;
    PostInvoiceArgs same = request;
    same.orderKey = _orderKey;
    return buildSalesOrderRequest(same) == *_orderKeyBody;
}

QCoro::Task<void> OrderNewPageState::_settleUnknownOutcome()
{
    QPointer<OrderNewPageState> self(this);
    if (!_orderKey) {
        // Nothing was sent under a key: nothing can be booked.
        co_await _writeTicketInFlight(false);
        co_return;
    }
    std::optional<qint64> found;
    bool asked = false;
    try {
        found = co_await findOrderByKey(*_orderKey);
        asked = true;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la orden quedó registrada: "_s + QString::fromUtf8(e.what()),
                               u"createInvoice"_s, u"ERROR"_s);
    }
    if (!stillShown(self))
        co_return;
    if (!asked) {
        ToastMessage::show(uiText(u"saleOutcomeStillUnknown"_s), ToastType::failure);
        co_return;
    }
    if (!found) {
        co_await _writeTicketInFlight(false);
        if (stillShown(self))
            ToastMessage::show(uiText(u"saleNotRecorded"_s), ToastType::warning);
        co_return;
    }
    Json result = Json::object();
    result["success"] = true;
    result["Record_ID"] = *found;
    result["replyLost"] = true;
    co_await _completeBookedSale(std::move(result));
}

QCoro::Task<void> OrderNewPageState::_leaveSalePending()
{
    QPointer<OrderNewPageState> self(this);
    bool kept = false;
    // Another session's list is never written.
    if (!m_autosaveArmed || HeldTicketStore::sessionContext() == m_autosaveContext) {
        try {
            co_await HeldTicketStore::instance().save(_parkedTicketRecord());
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
                           u"createInvoice"_s, u"WARNING"_s);
    PendingSaleChecks::instance().checkLater();
    ToastMessage::show(uiText(u"saleOutcomeUnknown"_s), ToastType::warning);
    // The ticket is the held-ticket list's now, no longer the screen's order in progress.
    _heldTicketId.reset();
    _heldTicketCreatedAt.reset();
    m_autosaveInStore = false;
    if (_isRefundOfSale()) {
        m_autosaveArmed = false;
        m_page.popIfOnTop(QVariant());
        co_return;
    }
    _resetAfterSale();
}

QCoro::Task<void> OrderNewPageState::_completeBookedSale(Json result)
{
    QPointer<OrderNewPageState> self(this);
    if (saleReplyLost(result))
        ToastMessage::show(uiText(u"saleReplyLostDone"_s), ToastType::warning);

    if (m_args.isRefund && m_args.sourceOrderId) {
        // The server has booked the sale: a ticket that cannot be removed is logged, never a
        // reason to leave the booked order on screen to be processed again.
        try {
            co_await HeldTicketStore::instance().deleteRefundsForSourceOrder(*m_args.sourceOrderId);
        } catch (const std::exception &e) {
            qCWarning(lcOrder).noquote() << u"No se pudo eliminar el ticket en espera: "_s + QString::fromUtf8(e.what());
        }
        if (!stillShown(self))
            co_return;
        _heldTicketId.reset();
        _heldTicketCreatedAt.reset();
        m_autosaveInStore = false;
    } else if (_heldTicketId) {
        const QString ticketId = *_heldTicketId;
        try {
            co_await HeldTicketStore::instance().deleteTicket(ticketId);
        } catch (const std::exception &e) {
            qCWarning(lcOrder).noquote() << u"No se pudo eliminar el ticket en espera: "_s + QString::fromUtf8(e.what());
        }
        if (!stillShown(self))
            co_return;
        _heldTicketId.reset();
        _heldTicketCreatedAt.reset();
        m_autosaveInStore = false;
    }
    // Booked: nothing of this sale is pending any more, whatever the rest of the steps do.
    _saleInFlight = false;

    if (m_paymentCard->changeAmount() > 0) {
        QVariantMap args;
        args.insert(u"amount"_s, formatMoney(m_paymentCard->changeAmount()));
        const QString kind = u"ChangeDialog"_s;
        co_await Dialogs::instance().custom(kind, args);
        if (!stillShown(self))
            co_return;
    }

    std::optional<Json> order;
    if (const auto recordId = jsonInt(result, "Record_ID")) {
        order = co_await fetchOrderById(*recordId);
        if (!stillShown(self))
            co_return;
    } else {
        // Saved on the server, but without its id there is nothing to read back or print.
        CurrentLogMessage::add(u"Orden completada sin id en la respuesta: no se lee ni se imprime."_s,
                               u"createInvoice"_s, u"WARNING"_s);
    }

    if (order) {
        if (POS::isPOS) {
            const std::optional<bool> print = co_await _printTicketConfirmation();
            if (!stillShown(self))
                co_return;
            if (print.value_or(false)) {
                co_await _printTicket(*order);
                if (!stillShown(self))
                    co_return;
            }
        } else if (!m_args.isRefund) {
            QVariantMap args;
            args.insert(u"order"_s, toVariant(*order));
            const QString page = u"OrderDetailPage"_s;
            co_await Navigator::instance().push(page, args);
            if (!stillShown(self))
                co_return;
        }
    }

    ToastMessage::show(uiText(m_args.isRefund ? u"creditNote"_s : u"newOrder"_s), ToastType::success);

    if (!m_args.isRefund || !m_args.sourceOrderId) {
        _resetAfterSale();
    } else {
        // Tells the screen that opened this one that the refund was made.
        m_page.popIfOnTop(QVariant(true));
    }
}

void OrderNewPageState::_resetAfterSale()
{
    // The sale is booked: the screen takes the next order.
    _lockOrderFields(false);
    _clearOrderForNext();
    setState();
    _validateForm();
    if (m_args.doctypeID)
        _loadSequence();
    _initialPartner();
}

} // namespace velk
