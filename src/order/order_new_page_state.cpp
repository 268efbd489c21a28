/*
 * Runs the order-entry page: it builds the parts that hold the order, gives each the page as the
 * narrow interface it works with, and ties them to QML, the scanner, the dialogs and the
 * navigator. A tap or scan is typically checked against a sale in process and then handed to a
 * part as a detached coroutine. The parts call back to recount the totals and then to check the
 * sale, in that order, because the check works from the stored sums. Changes reach QML through
 * setState, which emits one signal per touched group and schedules the saving of the order in
 * progress.
 */
#include "order/order_new_page_state.h"

#include "api/session.h"
#include "app/custom_search_field.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/scan_input.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "cache/bpartner_repository.h"
#include "cache/customer_queries.h"
#include "cache/product_repository.h"
#include "order/line_dialog_state.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/order_totals.h"
#include "order/quantities.h"
#include "platform/detached_task.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"
#include "sale/sale_in_flight.h"

#include <QDebug>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace Qt::StringLiterals;

namespace velk {

using money::r2;

namespace {

// An absent value gives nullopt, while an empty string stays a value of its own; documentTitle
// therefore tests for both.
std::optional<QString> optionalText(const QVariant &v)
{
    if (isNoneVariant(v))
        return std::nullopt;
    return plainVariant(v).toString();
}

// No id becomes an invalid QVariant, so that it stays distinct from an id of 0.
QVariant idVariant(const std::optional<qint64> &id)
{
    return id ? QVariant::fromValue<qint64>(*id) : QVariant();
}

// What the customer field offers once the screen is gone.
QCoro::Task<std::vector<Json>> noEntries()
{
    co_return std::vector<Json>{};
}

// Keeps a saver call free of any lambda state: the coroutine owns its argument.
QCoro::Task<void> runSaver(QPointer<OrderNewPageState> state)
{
    if (state)
        co_await state->_autoPutOnHold();
}

} // namespace

// --- OrderNewPageArgs ---

QVariantMap OrderNewPageArgs::toVariantMap() const
{
    QVariantMap m;
    m.insert(u"isRefund"_s, isRefund);
    m.insert(u"doctypeID"_s, idVariant(doctypeID));
    m.insert(u"orderName"_s, orderName ? QVariant(*orderName) : QVariant());
    m.insert(u"sourceOrderId"_s, idVariant(sourceOrderId));
    m.insert(u"docSubTypeSO"_s, docSubTypeSO ? QVariant(*docSubTypeSO) : QVariant());
    // As JSON text: a QVariantMap would sort the members of the lines and of the ticket.
    m.insert(u"heldTicket"_s, heldTicket ? QVariant(QString::fromStdString(heldTicket->toJson().dump())) : QVariant());
    return m;
}

OrderNewPageArgs OrderNewPageArgs::fromVariantMap(const QVariantMap &args)
{
    OrderNewPageArgs a;
    a.isRefund = plainVariant(args.value(u"isRefund"_s)).toBool();
    a.doctypeID = idFromQml(args.value(u"doctypeID"_s));
    a.orderName = optionalText(args.value(u"orderName"_s));
    a.sourceOrderId = idFromQml(args.value(u"sourceOrderId"_s));
    a.docSubTypeSO = optionalText(args.value(u"docSubTypeSO"_s));
    const QVariant ticket = args.value(u"heldTicket"_s);
    if (!isNoneVariant(ticket)) {
        const QVariant plain = plainVariant(ticket);
        // Two forms are accepted: the JSON text toVariantMap writes, and a structured value
        // converted as it is. Text that does not parse leaves heldTicket empty, and the page then
        // opens as if no ticket had been passed.
        if (plain.typeId() == QMetaType::QString) {
            const Json parsed = parseJsonOrDiscarded(plain.toString().toStdString());
            if (!parsed.is_discarded())
                a.heldTicket = HeldTicket::fromJson(parsed);
        } else {
            a.heldTicket = HeldTicket::fromJson(fromVariant(plain));
        }
    }
    return a;
}

// --- start-up and teardown ---

OrderNewPageState::OrderNewPageState(const QVariantMap &args, QObject *parent)
    : OrderNewPageState(OrderNewPageArgs::fromVariantMap(args), parent)
{
}

// The parts receive references to parts made before them: the customer takes the lines, the
// products take the lookups and the customer, and the prefill takes all the others. C++
// initialises members in the order the class declares them, not the order written here, so the
// declarations must keep this order too. The casts pick which of the page's interfaces a part gets
// to see.
OrderNewPageState::OrderNewPageState(OrderNewPageArgs args, QObject *parent)
    : QObject(parent)
    , m_args(std::move(args))
    , m_lines(std::make_unique<OrderLines>(static_cast<OrderLinesScreen &>(*this)))
    , m_lookups(std::make_unique<OrderLookups>(static_cast<OrderLookupsScreen &>(*this)))
    , m_customer(std::make_unique<CustomerChoice>(static_cast<CustomerChoiceScreen &>(*this), *m_lines))
    , m_products(std::make_unique<ProductSuggestions>(static_cast<ProductSuggestionsScreen &>(*this), *m_lookups, *m_customer))
    , m_inProgress(std::make_unique<OrderInProgress>(static_cast<OrderInProgressScreen &>(*this), *m_lines, *m_lookups,
                                                     *m_customer, *m_products))
    , m_prefill(std::make_unique<OrderPrefill>(static_cast<OrderPrefillScreen &>(*this), *m_lines, *m_lookups, *m_customer,
                                               *m_products, *m_inProgress))
{
    m_lineModel = new OrderLinesModel(this);
    // The card gets callbacks and not values, so that it reads the plan, the subtotal and the
    // document number as they are when it asks. Without a sale discount the carried base is 0.
    PaymentCardOrder order;
    order.isRefund = m_args.isRefund;
    order.plan = [this] { return paymentPlan(); };
    order.shown = [this] { return isShown(); };
    order.refuseChange = [this] { return _refuseWhileProcessing(); };
    order.carriedDiscountBase = [this] { return m_saleDiscount ? m_saleDiscount->baseFor(_subtotal) : 0.0; };
    order.documentNo = [this] { return m_lookups->nextDocumentNo(); };
    order.changed = [this] { setState(); };
    order.validate = [this] { _validateForm(); };
    m_paymentCard = new PaymentCardState(std::move(order), this);
    m_saleSender = new SaleSender(*this, *m_inProgress, this);
    connect(m_saleSender, &SaleSender::changed, this, &OrderNewPageState::loadingChanged);
    // A pending sale settled: the next number is read again (it may have been taken, or may be
    // shown again).
    connect(&PendingSaleChecks::instance(), &PendingSaleChecks::checked, this, [this] {
        if (isShown() && !isProcessing() && m_lookups->docNoSequenceId())
            m_lookups->applyNextDocumentNo(*m_lookups->docNoSequenceId());
    });
    _customerSearchController = new CustomSearchFieldController(this);
    _productSearchController = new CustomSearchFieldController(this);
    _customerController = new TextController(this);
    _productController = new TextController(this);
    _taxController = new TextController(this);
    // The fields take the controllers created just above, and initState comes last because it
    // starts work that reaches the parts, the controllers and the card.
    setUpSearchFields();
    initState();
}

void OrderNewPageState::setUpSearchFields()
{
    _customerField = new CustomSearchFieldState(this);
    _customerField->setController(_customerController);
    _customerField->setSearchKey(u"TaxID"_s);
    // The field may still ask after the page is destroyed; the QPointer is null by then and the
    // answer is an empty list.
    _customerField->setLookup([self = QPointer<OrderNewPageState>(this)](QString q, int limit) {
        return self ? self->customer().customerFieldEntries(std::move(q), limit) : noEntries();
    });
    _customerField->setOnSelected([this](const Json &entry) { selectCustomer(entry); });
    _customerField->setOnCreate([this](const QString &text) { createCustomer(text); });
    _customerField->setOnSubmit([this](const QString &) { reloadCustomers(); });

    _productField = new CustomSearchFieldState(this);
    _productField->setController(_productController);
    // The field's own filter finds a product by its name or its UPC ("upc", as the products'
    // entries carry it).
    _productField->setSearchKey(u"upc"_s);
    _productField->setLookup([self = QPointer<OrderNewPageState>(this)](QString q, int limit) -> QCoro::Task<std::vector<Json>> {
        if (!self)
            co_return std::vector<Json>{};
        co_return CustomSearchFieldState::filterLocally(productFieldEntries(self->products().items()), q,
                                                        self->_productField->searchKey(), limit);
    });
    _productField->setOnSearch([self = QPointer<OrderNewPageState>(this)](QString text) -> QCoro::Task<std::vector<Json>> {
        if (!self)
            co_return std::vector<Json>{};
        // Nothing captured is read after this wait. The captures of a coroutine lambda live in the
        // lambda object and not in the coroutine's frame, so only locals and parameters are sure
        // to be there once it resumes, and the page may have gone as well.
        const std::vector<ProductRecord> found = co_await self->products()._searchProductSuggestions(std::move(text));
        co_return productFieldEntries(found);
    });
    // A scanner types the code and Enter at once: the product whose code it is goes in.
    _productField->setExactKeys({u"upc"_s, u"sku"_s, u"value"_s});
    _productField->setOnSelected([this](const Json &entry) { pickProduct(entry); });
    _productField->setOnCreate([this](const QString &text) { createProduct(text); });
    _productField->setOnSubmit([this](const QString &) { reloadProducts(); });
}

OrderNewPageState::~OrderNewPageState()
{
    // onRouteGone removes the taker too; it is removed here as well because its callback holds a
    // bare pointer to this page.
    ScanInput::instance().removeTaker(this);
    dispose();
}

void OrderNewPageState::initState()
{
    // A second call would register the listeners, the saver and the scan taker twice, and
    // onRouteGone could take back only the registrations whose tokens were stored last.
    if (m_initialised)
        return;
    m_initialised = true;

    if (m_args.heldTicket) {
        m_inProgress->takeTicket(*m_args.heldTicket);
    }

    // The saver is handed to a store that outlives the page, so it holds a QPointer and does
    // nothing once the page is gone. The token it returns lets onRouteGone clear this registration
    // and no newer one.
    _activeOrderSaver = [state = QPointer<OrderNewPageState>(this)] { return runSaver(state); };
    m_saverToken = HeldTicketStore::instance().setActiveOrderSaver(_activeOrderSaver);

    m_productListener = ProductRepository::instance().addListener([this] { m_products->_onProductRepositoryChanged(); });
    m_bpartnerListener = BPartnerRepository::instance().addListener([this] { m_customer->_onBPartnerRepositoryChanged(); });
    m_page.disposeWhenRouteGoes([this] { onRouteGone(); });
    connect(&Navigator::instance(), &Navigator::routesChanged, this, &OrderNewPageState::onRoutesChanged);
    connect(&Dialogs::instance(), &Dialogs::pendingChanged, this, &OrderNewPageState::onDialogsChanged);
    ScanInput::instance().addTaker(this, [this](const QString &code) { return takeScan(code); });

    // Runs from the event loop, so after the constructor has returned.
    QTimer::singleShot(0, this, &OrderNewPageState::afterFirstFrame);

    if (m_args.doctypeID)
        m_lookups->_loadSequence();
    // A held ticket wins over a source order: with both given, nothing is copied here and
    // afterFirstFrame restores the ticket.
    if (m_args.sourceOrderId && !m_args.heldTicket)
        m_prefill->_prefillFromExistingOrder();
    // A resumed or copied order is kept as it changes once it stands on the screen.
    if (!m_args.heldTicket && !m_args.sourceOrderId)
        m_inProgress->armOrderInProgress();
}

void OrderNewPageState::afterFirstFrame()
{
    // The page can be disposed between the timer being set and the event loop reaching it.
    if (isDisposed())
        return;
    // These loads are started one after another without being awaited, so their replies may come
    // in any order and no load may count on another having finished.
    m_customer->_initializeBPartners();
    m_lookups->_loadSalesRep();
    m_lookups->_loadDocumentActions();
    m_products->_loadProduct();
    m_lookups->_loadTax();
    m_lookups->_loadProductCategory();
    if (POS::multiplePaymentsOn())
        m_paymentCard->_loadPayment();
    if (m_args.heldTicket)
        m_prefill->_restoreHeldTicket(*m_args.heldTicket);
    m_inProgress->_noticeRecoveredOrders();
}

// Takes back what initState registered with the shared objects. The signal connections need no
// such step, since Qt drops them when the receiver is destroyed.
void OrderNewPageState::onRouteGone()
{
    // A change still waiting for its write (the window closing right after it) is written now.
    m_inProgress->writePendingNow();
    ProductRepository::instance().removeListener(m_productListener);
    BPartnerRepository::instance().removeListener(m_bpartnerListener);
    ScanInput::instance().removeTaker(this);
    // A newer order-entry screen's registration stays in place.
    HeldTicketStore::instance().clearActiveOrderSaver(m_saverToken);
}

void OrderNewPageState::onRoutesChanged()
{
    const bool onTop = m_page.isOnTop();
    // Shown again once the screens above it have closed: the next number may have been taken
    // meanwhile (a held ticket sold on another screen), so the title's number is read again.
    if (onTop && m_covered && m_args.doctypeID && !isProcessing()) {
        // With the sequence known only its next number is read; otherwise the sequence itself is
        // looked up first, which then reads the number too.
        if (m_lookups->docNoSequenceId())
            m_lookups->applyNextDocumentNo(*m_lookups->docNoSequenceId());
        else
            m_lookups->_loadSequence();
    }
    // Back on top: the next scan lands in the product field again.
    if (onTop && m_covered)
        emit productFocusWanted();
    // Remembered for the next call, so that only the step from covered to on top counts: closing
    // the screen above finds true and reads the number again, and a further route change while
    // this page stays on top finds false and does nothing.
    m_covered = isShown() && !onTop;
}

void OrderNewPageState::onDialogsChanged()
{
    const bool open = Dialogs::instance().count() > 0;
    // Only the closing of the last dialog counts. With two open, closing one leaves a count of 1
    // and nothing happens; closing the other gives 0 after an open state, and the field is
    // cleared. The state is stored before the checks below, so it stays right while the page is
    // hidden or covered.
    const bool closed = m_dialogOpen && !open;
    m_dialogOpen = open;
    if (!closed || !isShown() || !m_page.isOnTop())
        return;
    // Whatever the dialog was about, the next scan starts on an empty field.
    _productController->clear();
    emit productFocusWanted();
}

// The result says whether this page took the code, not whether a product was added. False means
// the page is not the one on top; a refused scan still gives true, because the cashier has been
// told why.
bool OrderNewPageState::takeScan(const QString &code)
{
    if (!isShown() || !m_page.isOnTop())
        return false;
    // Whatever field has the keyboard, the code goes to the product field, which takes it as
    // Enter on a typed code does; a scan the order cannot take now is said.
    if (_refuseWhileProcessing() || _refuseNewLineOnRefund())
        return true;
    // Products need both a customer and a location, so a customer without a location is refused as
    // well.
    if (!m_customer->id() || !m_customer->hasLocation()) {
        ToastMessage::show(uiText(u"selectValidCustomerForProducts"_s), ToastType::warning);
        return true;
    }
    _productController->setText(code);
    _productField->submit(code);
    emit productFocusWanted();
    return true;
}

void OrderNewPageState::requestFocusAfterFrame(CustomSearchFieldController *field)
{
    // The field may be destroyed before the timer fires, which the QPointer shows; the page's own
    // end cancels the timer, as the page is its context object.
    QPointer<CustomSearchFieldController> target(field);
    QTimer::singleShot(0, this, [this, target] {
        if (isShown() && target)
            target->requestFocus();
    });
}

void OrderNewPageState::suggestionsLoaded(CustomSearchFieldController *field)
{
    // The flag is tested before it is set, so the load that first completes the pair does not take
    // the keyboard. With products loaded and customers still empty the flag stays false; the
    // customers' load then sets it, and from the next load on a given field gets the focus.
    if (_suggestionsReady && field)
        requestFocusAfterFrame(field);
    if (!m_products->items().empty() && !m_customer->customers().empty())
        _suggestionsReady = true;
}

// --- loaders ---

// --- lines ---

// --- the lines' gate ---

// --- price checks ---

// --- totals ---

void OrderNewPageState::_recalculateSummary()
{
    // The three sums are stored because paymentPlan and saleTotal read them. After a change of
    // lines or taxes this must run before _validateForm, or the card would judge the sale by the
    // old sums.
    const OrderSummary summary = orderSummary(m_lines->all(), m_lookups->taxes(), uiText(u"noTax"_s));
    _subtotal = summary.subtotal;
    _iva = summary.iva;
    _total = summary.total;
    setState(Lines | Totals);
}

double OrderNewPageState::listSubtotal() const
{
    // The velk:: prefix is needed here and in the functions below: inside the class the plain name
    // finds the member itself, which hides the free function.
    return velk::listSubtotal(m_lines->all());
}

double OrderNewPageState::lineDiscountTotal() const
{
    return velk::lineDiscountTotal(m_lines->all());
}

std::vector<std::pair<QString, double>> OrderNewPageState::getGroupedTaxTotals() const
{
    return velk::getGroupedTaxTotals(m_lines->all(), m_lookups->taxes(), uiText(u"noTax"_s));
}

double OrderNewPageState::getTotalTaxAmount() const
{
    return velk::getTotalTaxAmount(m_lines->all(), m_lookups->taxes(), uiText(u"noTax"_s));
}

std::vector<DocumentTax> OrderNewPageState::saleTaxes() const
{
    // The discount lines are counted in, so these taxes are those of the discounted sale;
    // getGroupedTaxTotals gives the taxes of the lines alone.
    return orderDocumentTaxes(m_lines->all(), m_lookups->taxes(), uiText(u"noTax"_s), m_paymentCard->_buildDiscountLines(),
                              PaymentCardState::discountSettings());
}

double OrderNewPageState::saleTaxTotal() const
{
    double sum = 0;
    for (const DocumentTax &tax : saleTaxes())
        sum += tax.tax;
    return r2(sum);
}

double OrderNewPageState::saleTotal() const
{
    // The discounts come off before tax, and the tax added is already that of the discounted sale.
    // A subtotal of 100.00 with discount bases of 10.00 and taxes of 6.30 gives 100.00 - 10.00 +
    // 6.30 = 96.30.
    return r2(_subtotal - discountBases(m_paymentCard->_buildDiscountLines()) + saleTaxTotal());
}

PaymentPlan OrderNewPageState::paymentPlan() const
{
    // Made anew at each call, from the lines as they stand and the sums of the last
    // _recalculateSummary.
    return PaymentPlan::of(m_lines->all(), m_lookups->taxes(), OrderSummary{_subtotal, _iva, _total},
                          PaymentCardState::discountSettings());
}

double OrderNewPageState::netTotalAmount() const
{
    return m_paymentCard->netTotalAmount();
}

// --- payments ---

void OrderNewPageState::_validateForm()
{
    bool changedPrice = false;
    for (const auto &line : m_lines->all())
        if (line.priceCheck == PriceCheck::Changed) {
            changedPrice = true;
            break;
        }
    // A customer, at least one line and no line marked Changed are the page's own conditions.
    // Prices still pending do not count against the sale here. The card gets the outcome and
    // decides with the payments whether the sale can be processed, so two good lines and one
    // Changed line give it false.
    const bool basics = m_customer->id().has_value() && !m_lines->all().empty() && !changedPrice;
    _canProcess = m_paymentCard->coversSale(basics);
    setState(Totals | Payments);
}

// True means refused, and the notice has then been shown, so a caller just returns. An order that
// is locked while no sale is being processed is one whose last sale has an unknown outcome, hence
// the second text.
bool OrderNewPageState::_refuseWhileProcessing()
{
    if (orderEditable())
        return false;
    ToastMessage::show(uiText(isProcessing() ? u"orderLockedWhileProcessing"_s : u"saleOutcomeStillUnknown"_s),
                       ToastType::warning);
    return true;
}

bool OrderNewPageState::_refuseNewLineOnRefund()
{
    if (!_isRefundOfSale())
        return false;
    ToastMessage::show(uiText(u"refundLinesOnlyFromSale"_s), ToastType::warning);
    return true;
}

// --- what QML reads ---

QString OrderNewPageState::documentTitle() const
{
    // The document's name, and its next number once one is known (none while a sale of this
    // terminal may still take it).
    const QString base = m_args.orderName && !m_args.orderName->isEmpty()
        ? *m_args.orderName
        : uiText(m_args.isRefund ? u"creditNote"_s : u"newOrder"_s);
    const std::optional<QString> &number = m_lookups->nextDocumentNo();
    // A name of "Invoice" with the number "1042" reads "Invoice: 1042"; without a number the name
    // stands alone.
    return number && !number->isEmpty() ? base + u": "_s + *number : base;
}

// `touched` is a set of bits, one for each group of properties, so that QML reads again only the
// bindings of the groups that changed.
void OrderNewPageState::setState(unsigned touched)
{
    // The row update is queued once however many changes come before the event loop runs: ten line
    // changes in one go mean one sync. linesChanged still goes out at once for each of them.
    if ((touched & Lines) && !m_linesDirty) {
        m_linesDirty = true;
        QMetaObject::invokeMethod(this, [this] { syncLineModel(); }, Qt::QueuedConnection);
    }
    if (touched & Lines)
        emit linesChanged();
    if (touched & Totals)
        emit totalsChanged();
    if (touched & Payments)
        emit paymentsChanged();
    m_paymentCard->announce(touched & Payments, touched & Totals, touched & Yappy, touched & Loading);
    if (touched & Customer) {
        // Set before the signal, so that whoever reacts to it already finds the field's new state.
        _customerField->setAllowCreate(m_customer->notFound());
        emit customerChanged();
    }
    if (touched & Loading)
        emit loadingChanged();
    if (touched & Catalogue) {
        _productField->setAllowCreate(m_products->notFound());
        emit catalogueChanged();
    }
    // Only changes to the order's content schedule a save; loading flags, the catalogue or Yappy
    // state alone do not. The argument tells whether the lines were among the changes.
    if (touched & (Lines | Customer | Payments | Totals))
        m_inProgress->_scheduleOrderInProgress(touched & Lines);
}

void OrderNewPageState::syncLineModel() const
{
    if (!m_linesDirty)
        return;
    // Cleared before the sync, so that a line change raised while the rows are being updated
    // queues a sync of its own; clearing it afterwards would lose that change. The queued call
    // finds the flag already clear when lineModel() got here first.
    m_linesDirty = false;
    m_lineModel->sync(m_lines->lineCards());
}

OrderLinesModel *OrderNewPageState::lineModel() const
{
    // QML may ask before the queued update has run, so it is done now and the model never lags
    // behind the lines.
    syncLineModel();
    return m_lineModel;
}

QVariantList OrderNewPageState::taxRows() const
{
    QVariantList out;
    // Taxes sharing a label are shown together, and a label whose amount is 0 gets no row.
    for (const DocumentTax &tax : taxesByLabel(saleTaxes()))
        if (tax.tax != 0)
            out.append(QVariantMap{{u"label"_s, tax.label}, {u"amount"_s, tax.tax}});
    return out;
}

QVariant OrderNewPageState::customerIdVariant() const
{
    return idVariant(m_customer->id());
}

QVariant OrderNewPageState::salesRepIdVariant() const
{
    return idVariant(m_lookups->salesRepId());
}

QVariant OrderNewPageState::docActionCodeVariant() const
{
    const std::optional<QString> &code = m_lookups->docActionCode();
    return code ? QVariant(*code) : QVariant();
}

namespace {
template<typename Records>
QVariantList listOf(const Records &records)
{
    QVariantList out;
    for (const auto &r : records)
        out.append(toVariant(r.toJson()));
    return out;
}
} // namespace

QVariantList OrderNewPageState::taxesList() const { return listOf(m_lookups->taxes()); }
QVariantList OrderNewPageState::salesRepsList() const { return listOf(m_lookups->salesReps()); }
QVariantList OrderNewPageState::categoriesList() const { return listOf(m_lookups->categories()); }
QVariantList OrderNewPageState::documentActionsList() const { return toVariant(POS::documentActions).toList(); }

void OrderNewPageState::editLine(int index)
{
    if (_refuseWhileProcessing())
        return;
    // An index outside the lines is ignored, so a tap on a row that has already left the order
    // opens nothing.
    if (index >= 0 && index < int(m_lines->all().size()))
        startDetached(this, u"editLine"_s, [index](OrderNewPageState &s) { return s.lines()._showQuantityDialog(index); });
}

void OrderNewPageState::deleteLine(int index)
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"deleteLine"_s, [index](OrderNewPageState &s) { return s.lines()._deleteLine(index); });
}

void OrderNewPageState::acceptServerPrice(int index)
{
    if (_refuseWhileProcessing())
        return;
    if (index < 0 || index >= int(m_lines->all().size()))
        return;
    // A new price changes what the order asks: beside a Yappy payment received it passes the
    // payment guard as every line change does.
    if (m_paymentCard->receivedYappyPayment()) {
        // The handle is taken and not the position, because lines may be added or removed while
        // the gate waits for the cashier.
        const quint64 key = m_lines->all()[std::size_t(index)].key;
        startDetached(this, u"acceptServerPrice"_s, [key](OrderNewPageState &s) { return s.lines()._acceptServerPriceAfterGate(key); });
        return;
    }
    m_lines->_acceptServerPrice(m_lines->all()[std::size_t(index)]);
}

void OrderNewPageState::pickProduct(const QVariant &product)
{
    pickProduct(recordFromQml(product));
}

void OrderNewPageState::pickProduct(const Json &product)
{
    if (_refuseWhileProcessing() || _refuseNewLineOnRefund()) {
        // A refused pick empties the field and gives it the keyboard, so the next scan is not
        // appended to the refused text.
        _productController->clear();
        emit productFocusWanted();
        return;
    }
    if (!product.is_object())
        return;
    ProductRecord chosen = productOfFieldEntry(product);
    // _onProductSelected takes its record by value, so the coroutine owns a copy and does not
    // depend on this lambda while it waits.
    startDetached(this, u"pickProduct"_s, [chosen = std::move(chosen)](OrderNewPageState &s) { return s.lines()._onProductSelected(chosen); });
}

// --- what QML reads: the mode, taps of the fields and the picker ---

QString OrderNewPageState::userName() const
{
    return UserData::name.value_or(QString());
}

bool OrderNewPageState::isPOSMode() const
{
    return POS::isPOS;
}

bool OrderNewPageState::showPaymentsCard() const
{
    return POS::isPOS && POS::multiplePaymentsOn();
}

// --- taps ---

void OrderNewPageState::chooseSalesRep(const QVariant &id)
{
    if (_refuseWhileProcessing())
        return;
    // A value that is no id changes nothing; the seller cannot be cleared this way.
    const std::optional<qint64> value = idFromQml(id);
    if (!value)
        return;
    m_lookups->setSalesRepId(value);
    setState();
}

void OrderNewPageState::chooseDocAction(const QVariant &code)
{
    if (_refuseWhileProcessing())
        return;
    if (isNoneVariant(code))
        return;
    m_lookups->setDocActionCode(plainVariant(code).toString());
    setState();
}

void OrderNewPageState::selectCustomer(const QVariant &record)
{
    selectCustomer(recordFromQml(record));
}

void OrderNewPageState::selectCustomer(const Json &record)
{
    if (_refuseWhileProcessing())
        return;
    if (record.is_object())
        startDetached(this, u"selectCustomer"_s, [customer = customerOfEntry(record)](OrderNewPageState &s) {
            return s.customer()._onCustomerSelected(customer);
        });
}

void OrderNewPageState::removeCustomer()
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"removeCustomer"_s, [](OrderNewPageState &s) { return s.customer()._removeCustomer(); });
}

void OrderNewPageState::createCustomer(const QString &typed)
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"createCustomer"_s, [typed](OrderNewPageState &s) { return s.customer()._createCustomer(typed); });
}

void OrderNewPageState::createProduct(const QString &typed)
{
    startDetached(this, u"createProduct"_s, [typed](OrderNewPageState &s) { return s.products()._createProduct(typed); });
}

void OrderNewPageState::reloadCustomers()
{
    startDetached(this, u"_loadBPartner"_s, [](OrderNewPageState &s) { return s.customer()._loadBPartner(); });
}

void OrderNewPageState::reloadProducts()
{
    startDetached(this, u"_loadProduct"_s, [](OrderNewPageState &s) { return s.products()._loadProduct(true, true); });
}

void OrderNewPageState::showCategorySheet()
{
    startDetached(this, u"showCategorySheet"_s, [](OrderNewPageState &s) { return s.products()._showCategoryFilter(); });
}

void OrderNewPageState::showProductPicker()
{
    if (_refuseWhileProcessing() || _refuseNewLineOnRefund())
        return;
    startDetached(this, u"showProductPicker"_s, [](OrderNewPageState &s) { return s.lines()._showProductSelectionPopup(); });
}

void OrderNewPageState::removeCategoryChip(const QVariant &id)
{
    if (const std::optional<qint64> value = idFromQml(id))
        m_products->_removeCategory(*value);
}

// --- customer field ---

// --- product field ---

// --- product picker ---


// --- copy of an existing order ---


} // namespace velk
