#include "order/order_new_page_state.h"

#include "api/session.h"
#include "app/custom_search_field.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "cache/bpartner_repository.h"
#include "cache/product_repository.h"
#include "order/line_dialog_state.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/order_totals.h"
#include "order/quantities.h"
#include "platform/detached_task.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"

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


std::optional<qint64> optionalId(const QVariant &v)
{
    if (isNoneVariant(v))
        return std::nullopt;
    bool ok = false;
    const qint64 id = plainVariant(v).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QString> optionalText(const QVariant &v)
{
    if (isNoneVariant(v))
        return std::nullopt;
    return plainVariant(v).toString();
}

// The first readable number among the keys, or none.
std::optional<double> firstNumber(const Json &obj, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (auto n = jsonNumber(obj, k))
            return n;
    return std::nullopt;
}

QVariant idVariant(const std::optional<qint64> &id)
{
    return id ? QVariant::fromValue<qint64>(*id) : QVariant();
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
    a.doctypeID = optionalId(args.value(u"doctypeID"_s));
    a.orderName = optionalText(args.value(u"orderName"_s));
    a.sourceOrderId = optionalId(args.value(u"sourceOrderId"_s));
    a.docSubTypeSO = optionalText(args.value(u"docSubTypeSO"_s));
    const QVariant ticket = args.value(u"heldTicket"_s);
    if (!isNoneVariant(ticket)) {
        const QVariant plain = plainVariant(ticket);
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

OrderNewPageState::OrderNewPageState(OrderNewPageArgs args, QObject *parent)
    : QObject(parent)
    , m_args(std::move(args))
{
    m_lineModel = new OrderLinesModel(this);
    PaymentCardOrder order;
    order.isRefund = m_args.isRefund;
    order.plan = [this] { return paymentPlan(); };
    order.shown = [this] { return isShown(); };
    order.refuseChange = [this] { return _refuseWhileProcessing(); };
    order.carriedDiscountBase = [this] { return m_saleDiscount ? m_saleDiscount->baseFor(_subtotal) : 0.0; };
    order.documentNo = [this] { return _nextDocumentNo; };
    order.changed = [this] { setState(); };
    order.validate = [this] { _validateForm(); };
    m_paymentCard = new PaymentCardState(std::move(order), this);
    m_saleSender = new SaleSender(this);
    connect(m_saleSender, &SaleSender::changed, this, &OrderNewPageState::loadingChanged);
    _customerSearchController = new CustomSearchFieldController(this);
    _productSearchController = new CustomSearchFieldController(this);
    _customerController = new TextController(this);
    _productController = new TextController(this);
    _taxController = new TextController(this);
    setUpSearchFields();
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setObjectName(u"orderInProgressTimer"_s); // what a test waits on
    m_autosaveTimer->setSingleShot(true);
    connect(m_autosaveTimer, &QTimer::timeout, this, [this] {
        startDetached(this, u"_saveOrderInProgress"_s, [](OrderNewPageState &s) { return s._saveOrderInProgress(); });
    });
    initState();
}

void OrderNewPageState::setUpSearchFields()
{
    _customerField = new CustomSearchFieldState(this);
    _customerField->setController(_customerController);
    _customerField->setSearchKey(u"TaxID"_s);
    _customerField->setLookup([self = QPointer<OrderNewPageState>(this)](QString q, int limit) {
        return customerFieldEntries(self, std::move(q), limit);
    });
    _customerField->setOnSelected([this](const Json &entry) { selectCustomer(entry); });
    _customerField->setOnCreate([this](const QString &text) { createCustomer(text); });
    _customerField->setOnSubmit([this](const QString &) { reloadCustomers(); });

    _productField = new CustomSearchFieldState(this);
    _productField->setController(_productController);
    _productField->setSearchKey(u"UPC"_s);
    _productField->setLookup([self = QPointer<OrderNewPageState>(this)](QString q, int limit) -> QCoro::Task<std::vector<Json>> {
        co_return self ? CustomSearchFieldState::filterLocally(self->_products, q, u"UPC"_s, limit) : std::vector<Json>{};
    });
    _productField->setOnSearch([self = QPointer<OrderNewPageState>(this)](QString text) -> QCoro::Task<std::vector<Json>> {
        if (!self)
            co_return std::vector<Json>{};
        co_return co_await self->_searchProductSuggestions(std::move(text));
    });
    // A scanner types the code and Enter at once: the product whose code it is goes in.
    _productField->setExactKeys({u"upc"_s, u"sku"_s, u"value"_s});
    _productField->setOnSelected([this](const Json &entry) { pickProduct(entry); });
    _productField->setOnCreate([this](const QString &text) { createProduct(text); });
    _productField->setOnSubmit([this](const QString &) { reloadProducts(); });
}

QCoro::Task<std::vector<Json>> OrderNewPageState::customerFieldEntries(QPointer<OrderNewPageState> self,
                                                                        QString lowerQuery, int limit)
{
    if (!self)
        co_return std::vector<Json>{};
    if (lowerQuery.isEmpty()) {
        const std::size_t n = std::min(self->_customers.size(), std::size_t(std::max(limit, 0)));
        co_return std::vector<Json>(self->_customers.begin(), self->_customers.begin() + std::ptrdiff_t(n));
    }
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<void(bool)> busy = [self](bool waiting) {
        if (!self)
            return;
        self->_customerSearchesWaiting += waiting ? 1 : -1;
        self->setState(Loading);
    };
    co_return co_await customerChoices(self->_customerSearchTerm, std::move(lowerQuery), limit, std::move(busy));
}

OrderNewPageState::~OrderNewPageState()
{
    dispose();
}

void OrderNewPageState::initState()
{
    if (m_initialised)
        return;
    m_initialised = true;

    if (m_args.heldTicket) {
        _heldTicketId = m_args.heldTicket->id;
        _heldTicketCreatedAt = m_args.heldTicket->createdAt;
    }

    _activeOrderSaver = [state = QPointer<OrderNewPageState>(this)] { return runSaver(state); };
    m_saverToken = HeldTicketStore::instance().setActiveOrderSaver(_activeOrderSaver);

    m_productListener = ProductRepository::instance().addListener([this] { _onProductRepositoryChanged(); });
    m_bpartnerListener = BPartnerRepository::instance().addListener([this] { _onBPartnerRepositoryChanged(); });
    m_page.disposeWhenRouteGoes([this] { onRouteGone(); });
    connect(&Navigator::instance(), &Navigator::routesChanged, this, &OrderNewPageState::onRoutesChanged);
    connect(&Dialogs::instance(), &Dialogs::pendingChanged, this, &OrderNewPageState::onDialogsChanged);

    QTimer::singleShot(0, this, &OrderNewPageState::afterFirstFrame);

    if (m_args.doctypeID)
        _loadSequence();
    if (m_args.sourceOrderId && !m_args.heldTicket)
        _prefillFromExistingOrder();
    // A resumed or copied order is kept as it changes once it stands on the screen.
    if (!m_args.heldTicket && !m_args.sourceOrderId)
        armOrderInProgress();
}

void OrderNewPageState::afterFirstFrame()
{
    if (isDisposed())
        return;
    _initializeBPartners();
    _loadSalesRep();
    _loadDocumentActions();
    _loadProduct();
    _loadTax();
    _loadProductCategory();
    if (POS::multiplePaymentsOn())
        m_paymentCard->_loadPayment();
    if (m_args.heldTicket)
        _restoreHeldTicket(*m_args.heldTicket);
    _noticeRecoveredOrders();
}

void OrderNewPageState::onRouteGone()
{
    // A change still waiting for its write (the window closing right after it) is written now.
    if (m_autosaveTimer && m_autosaveTimer->isActive()) {
        m_autosaveTimer->stop();
        startDetached(this, u"_saveOrderInProgress"_s, [](OrderNewPageState &s) { return s._saveOrderInProgress(); });
    }
    ProductRepository::instance().removeListener(m_productListener);
    BPartnerRepository::instance().removeListener(m_bpartnerListener);
    // A newer order-entry screen's registration stays in place.
    HeldTicketStore::instance().clearActiveOrderSaver(m_saverToken);
}

void OrderNewPageState::onRoutesChanged()
{
    const bool onTop = m_page.isOnTop();
    // Shown again once the screens above it have closed: the next number may have been taken
    // meanwhile (a held ticket sold on another screen), so the title's number is read again.
    if (onTop && m_covered && m_args.doctypeID && !isProcessing()) {
        if (_docNoSequenceId)
            applyNextDocumentNo(*_docNoSequenceId);
        else
            _loadSequence();
    }
    // Back on top: the next scan lands in the product field again.
    if (onTop && m_covered)
        emit productFocusWanted();
    m_covered = isShown() && !onTop;
}

void OrderNewPageState::onDialogsChanged()
{
    const bool open = Dialogs::instance().count() > 0;
    const bool closed = m_dialogOpen && !open;
    m_dialogOpen = open;
    if (!closed || !isShown() || !m_page.isOnTop())
        return;
    // Whatever the dialog was about, the next scan starts on an empty field.
    _productController->clear();
    emit productFocusWanted();
}

void OrderNewPageState::requestFocusAfterFrame(CustomSearchFieldController *field)
{
    QPointer<CustomSearchFieldController> target(field);
    QTimer::singleShot(0, this, [this, target] {
        if (isShown() && target)
            target->requestFocus();
    });
}

// --- loaders ---

QCoro::Task<void> OrderNewPageState::_loadTax()
{
    QPointer<OrderNewPageState> self(this);
    const std::vector<TaxRecord> taxes = co_await fetchTax();
    if (!stillShown(self))
        co_return;
    std::optional<TaxRecord> byDefault;
    for (const auto &t : taxes)
        if (t.isDefault()) {
            byDefault = t;
            break;
        }
    if (!byDefault && !taxes.empty())
        byDefault = taxes.front();
    _taxes = taxes;
    if (byDefault) {
        _selectedTax = byDefault;
        _taxController->setText(byDefault->nameText());
        _recalculateSummary();
        _validateForm();
    }
    _isLoadingTaxes = false;
    setState();
}

QCoro::Task<void> OrderNewPageState::_loadDocumentActions()
{
    QPointer<OrderNewPageState> self(this);
    _isLoadingDocumentActions = true;
    setState();
    if (m_args.doctypeID) {
        co_await fetchDocumentActions(*m_args.doctypeID);
        if (!stillShown(self))
            co_return;
    }
    _isLoadingDocumentActions = false;
    if (!POS::documentActions.empty()) {
        if (auto code = jsonAsText(POS::documentActions.front(), "code"))
            _docActionCode = code;
    }
    setState();
}

QCoro::Task<void> OrderNewPageState::_loadSalesRep()
{
    QPointer<OrderNewPageState> self(this);
    std::vector<SalesRepRecord> reps = co_await fetctSalesRep();
    if (!stillShown(self))
        co_return;
    if (!reps.empty()) {
        _salesReps = std::move(reps);
        _salesRepId = UserData::id;
    }
    _isLoadingSalesReps = false;
    setState();
}

QCoro::Task<void> OrderNewPageState::_loadProductCategory()
{
    QPointer<OrderNewPageState> self(this);
    std::vector<CategoryRecord> categories = co_await fetchProductCategory();
    if (!stillShown(self))
        co_return;
    _categories = std::move(categories);
    _isLoadingCategories = false;
    setState();
}

QCoro::Task<void> OrderNewPageState::_initializeBPartners()
{
    QPointer<OrderNewPageState> self(this);
    const std::optional<QString> everyone = QString();
    co_await _loadBPartner(everyone);
    if (!stillShown(self) || m_args.heldTicket)
        co_return;
    co_await _initialPartner();
}

QCoro::Task<void> OrderNewPageState::_initialPartner()
{
    QPointer<OrderNewPageState> self(this);
    const std::optional<qint64> walkIn = POS::defaultCustomerId;
    if (!walkIn || _prefillCustomerSet)
        co_return;
    std::optional<Json> record;
    for (const auto &c : _customers)
        if (jsonRefId(c, "id") == walkIn) {
            record = c;
            break;
        }
    // The screen lists only the first customers: a stored walk-in customer is read by its id.
    if (!record) {
        try {
            record = co_await BPartnerRepository::instance().readById(*walkIn);
        } catch (const std::exception &e) {
            qCInfo(lcOrder).noquote() << u"Error al leer el cliente de contado: "_s + QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
    }
    Json found = record ? *record : Json::object();
    bool hasLocation = false;
    if (record) {
        hasLocation = isTrue(found, "hasLocation") || has(found, "C_BPartner_Location_ID");
    } else {
        hasLocation = co_await fetchBPartnerHasLocation(walkIn);
    }
    // The customer of an existing order wins, whichever request finished first.
    if (!stillShown(self) || _prefillCustomerSet)
        co_return;
    _customerId = walkIn;
    QString name;
    if (auto n = jsonAsText(found, "name"))
        name = *n;
    else if (POS::defaultCustomerName)
        name = *POS::defaultCustomerName;
    _customerController->setText(name);
    _bpartnerPriceListId = jsonRefId(found, "M_PriceList_ID");
    _hasLocationBPartner = hasLocation;
    setState();
    _validateForm();
}

void OrderNewPageState::_applyPrefillCustomer(std::optional<qint64> customerId, const QString &name, bool hasLocation)
{
    _customerController->setText(name);
    if (customerId) {
        _customerId = customerId;
        _hasLocationBPartner = hasLocation;
        _prefillCustomerSet = true;
    }
    setState();
}

QCoro::Task<void> OrderNewPageState::_loadSequence()
{
    QPointer<OrderNewPageState> self(this);
    if (!m_args.doctypeID)
        co_return;
    const std::optional<qint64> sequence = co_await getDocNoSequenceID(*m_args.doctypeID);
    if (!self || !sequence)
        co_return;
    if (isShown()) {
        _docNoSequenceId = sequence;
        setState();
    }
    applyNextDocumentNo(*sequence);
}

QCoro::Task<void> OrderNewPageState::applyNextDocumentNo(qint64 sequenceId)
{
    QPointer<OrderNewPageState> self(this);
    const std::optional<QString> next = co_await getDocNoSequence(sequenceId);
    if (!stillShown(self))
        co_return;
    _nextDocumentNo = next;
    setState();
}

QCoro::Task<void> OrderNewPageState::_loadBPartner(std::optional<QString> searchTerm)
{
    QPointer<OrderNewPageState> self(this);
    const QString term = searchTerm ? *searchTerm : _customerController->text().trimmed();
    _customerSearchTerm = term;
    _isLoadingCustomers = true;
    _customerNotFound = false;
    _customerNotFoundTerm.reset();
    setState();
    std::vector<Json> found = co_await fetchBPartner(term, std::size_t(CustomSearchFieldState::kMaxSuggestions));
    if (!stillShown(self))
        co_return;
    _customers = std::move(found);
    _isLoadingCustomers = false;
    if (!_customers.empty()) {
        _customerNotFound = false;
        _customerNotFoundTerm.reset();
    } else {
        _customerNotFound = !term.isEmpty();
        _customerNotFoundTerm = term.isEmpty() ? std::nullopt : std::optional<QString>(term);
    }
    setState();
    if (_suggestionsReady)
        requestFocusAfterFrame(_customerSearchController);
    if (!_products.empty() && !_customers.empty())
        _suggestionsReady = true;
}

QCoro::Task<void> OrderNewPageState::_loadProduct(bool requestFieldFocus, bool showLoadingIndicator)
{
    QPointer<OrderNewPageState> self(this);
    if (showLoadingIndicator) {
        _isLoadingProducts = true;
        _productNotFound = false;
        _productNotFoundTerm.reset();
        setState();
    }
    const QString term = _productController->text().trimmed();
    const bool filtered = !term.isEmpty() || !_selectedCategories.empty();
    ProductPageQuery query;
    query.categoryID = _selectedCategories.ids();
    query.searchTerm = term;
    query.priceListID = _bpartnerPriceListId;
    query.preferCache = !filtered;
    query.waitForStock = filtered;
    std::optional<ProductPage> page;
    try {
        page = co_await fetchProductPage(std::move(query));
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Error al cargar productos: "_s + QString::fromUtf8(e.what());
    }
    if (!stillShown(self))
        co_return;
    // A failed load still ends the loading state; the suggestions stay as they were.
    if (page)
        _products = std::move(page->items);
    _isInitialProductLoad = false;
    _isLoadingProducts = false;
    if (page) {
        if (!_products.empty()) {
            _productNotFound = false;
            _productNotFoundTerm.reset();
        } else {
            _productNotFound = !term.isEmpty();
            _productNotFoundTerm = term.isEmpty() ? std::nullopt : std::optional<QString>(term);
        }
    }
    setState();
    if (_suggestionsReady && requestFieldFocus)
        requestFocusAfterFrame(_productSearchController);
    if (!_products.empty() && !_customers.empty())
        _suggestionsReady = true;
}

QCoro::Task<void> OrderNewPageState::_onBPartnerRepositoryChanged()
{
    QPointer<OrderNewPageState> self(this);
    // The customer chosen when the change was told: one chosen while the search waits (a ticket
    // restored, a new choice) was read when it was chosen.
    const std::optional<qint64> chosen = _customerId;
    try {
        auto &repository = BPartnerRepository::instance();
        const BPartnerRecordList records = co_await repository.readCached(_customerSearchTerm);
        if (!stillShown(self))
            co_return;
        _customers = records.copies(std::size_t(CustomSearchFieldState::kMaxSuggestions));
        // The chosen customer's address flag follows its stored record.
        if (chosen && _customerId == chosen) {
            const std::optional<Json> stored = co_await repository.readById(*chosen);
            if (!stillShown(self))
                co_return;
            if (stored && _customerId == chosen)
                _hasLocationBPartner = isTrue(*stored, "hasLocation");
        }
        setState();
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Error al releer clientes: "_s + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> OrderNewPageState::_onProductRepositoryChanged()
{
    QPointer<OrderNewPageState> self(this);
    if (!isShown() || _products.empty())
        co_return;
    if (_isReloadingProducts) {
        _productReloadQueued = true;
        co_return;
    }
    _isReloadingProducts = true;
    ProductPageQuery query;
    query.categoryID = _selectedCategories.ids();
    query.searchTerm = _productController->text().trimmed();
    query.priceListID = _bpartnerPriceListId;
    try {
        ProductPage page = co_await fetchProductPage(std::move(query));
        if (stillShown(self)) {
            _products = std::move(page.items);
            setState();
        }
    } catch (...) {
        // A failed reload leaves the suggestions as they were and is not shown.
    }
    if (!self)
        co_return;
    _isReloadingProducts = false;
    if (_productReloadQueued && isShown()) {
        _productReloadQueued = false;
        _onProductRepositoryChanged();
    }
}

// --- lines ---

OrderEntryLine *OrderNewPageState::lineByKey(quint64 key)
{
    for (auto &line : _invoiceLines)
        if (line.key == key)
            return &line;
    return nullptr;
}

int OrderNewPageState::positionOfKey(quint64 key) const
{
    for (std::size_t i = 0; i < _invoiceLines.size(); ++i)
        if (_invoiceLines[i].key == key)
            return int(i);
    return -1;
}

OrderEntryLine &OrderNewPageState::_insertLine(OrderEntryLine line, std::optional<int> position)
{
    line.key = m_nextLineKey++;
    if (position && *position >= 0 && *position <= int(_invoiceLines.size()))
        return *_invoiceLines.insert(_invoiceLines.begin() + *position, std::move(line));
    _invoiceLines.push_back(std::move(line));
    return _invoiceLines.back();
}

QCoro::Task<void> OrderNewPageState::_awaitLineChangeTurn()
{
    if (!m_lineChangeRunning) {
        m_lineChangeRunning = true;
        co_return;
    }
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    m_lineChangeWaiters.push_back(turn);
    QFuture<void> handedOver = turn->future();
    co_await handedOver;
}

void OrderNewPageState::_endLineChange()
{
    if (m_lineChangeWaiters.empty()) {
        m_lineChangeRunning = false;
        return;
    }
    // The turn passes straight to the next waiter: nothing can slip in between.
    auto next = m_lineChangeWaiters.front();
    m_lineChangeWaiters.pop_front();
    next->finish();
}

// --- the lines' gate ---

LineRuleContext OrderNewPageState::lineRules() const
{
    LineRuleContext rules;
    rules.refundOfSale = _isRefundOfSale();
    rules.pricesEditable = POS::isPOS ? POS::modifyPrice : true;
    return rules;
}

std::optional<LineFault> OrderNewPageState::_faultOfLines() const
{
    return linesFault(_invoiceLines, lineRules());
}

bool OrderNewPageState::_sayLineFault(const std::optional<LineFault> &fault) const
{
    if (!fault)
        return false;
    ToastMessage::show(fault->text(_taxes), ToastType::warning);
    return true;
}

QCoro::Task<std::unique_ptr<LineChangeTurn>> OrderNewPageState::_passLineGate(std::vector<Json> changed,
                                                                                bool resetPayments)
{
    QPointer<OrderNewPageState> self(this);
    const LineRuleContext rules = lineRules();
    for (const Json &values : changed)
        if (_sayLineFault(lineFault(values, rules)))
            co_return std::unique_ptr<LineChangeTurn>();
    co_await _awaitLineChangeTurn();
    if (!self)
        co_return std::unique_ptr<LineChangeTurn>();
    auto turn = std::make_unique<LineChangeTurn>(this);
    // A change still waiting for its turn when the sale went out is refused, not applied later.
    if (_refuseWhileProcessing())
        co_return std::unique_ptr<LineChangeTurn>();
    if (!resetPayments)
        co_return std::move(turn);
    const bool mayChange = co_await m_paymentCard->_resetPaymentsForProductChange();
    if (!self || !mayChange)
        co_return std::unique_ptr<LineChangeTurn>();
    co_return std::move(turn);
}

QCoro::Task<void> OrderNewPageState::_showQuantityDialog(Json source, std::optional<int> index)
{
    QPointer<OrderNewPageState> self(this);
    if (_refuseWhileProcessing() || (!index && _refuseNewLineOnRefund()))
        co_return;
    // A product the price list gives no price is refused before any line is made of it.
    if (!index && !productRecordPrice(source)) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
        co_return;
    }
    LineDialogState::Setup setup;
    setup.source = std::move(source);
    if (index) {
        if (*index < 0 || *index >= int(_invoiceLines.size()))
            co_return;
        setup.lineKey = _invoiceLines[std::size_t(*index)].key;
        setup.source = _invoiceLines[std::size_t(*index)].values;
    }
    // A line's tax changes only where its price may be typed, and never on a return of a sale.
    const LineRuleContext rules = lineRules();
    setup.priceEditable = rules.pricesEditable;
    if (rules.refundOfSale)
        setup.taxFixedReason = u"taxFixedOnReturn"_s;
    else if (!rules.pricesEditable)
        setup.taxFixedReason = u"taxFixedAtTerminal"_s;
    setup.fixedTax = fixedTaxOf(setup.source, rules);
    setup.taxes = _taxes;
    setup.selectedTaxId = _selectedTax ? _selectedTax->taxId() : std::nullopt;
    auto *dialog = new LineDialogState(std::move(setup));
    const QPointer<LineDialogState> dialogRef(dialog);
    connect(dialog, &LineDialogState::submitRequested, this, [this, dialogRef] { _submitLineDialog(dialogRef); });
    const QString kind = u"LineDialog"_s;
    const QVariantMap args;
    const QVariant result = co_await Dialogs::instance().custom(kind, args, dialog);
    if (!stillShown(self))
        co_return;
    if (!(result.isValid() && result.toBool()))
        _productController->clear();
}

QCoro::Task<void> OrderNewPageState::_submitLineDialog(QPointer<LineDialogState> dialog)
{
    QPointer<OrderNewPageState> self(this);
    if (!dialog || dialog->submitting())
        co_return;
    const QString quantityText = dialog->quantityField()->text();
    const QString priceText = dialog->priceField()->text();
    const QString discountText = dialog->discountField()->text();
    const QString description = dialog->descriptionField()->text();
    const std::optional<qint64> chosenTax = dialog->taxId();
    const std::optional<quint64> lineKey = dialog->lineKey();
    const Json openedSource = dialog->source();
    const double listPrice = dialog->listPrice();
    const double openingPrice = dialog->openingPrice();
    const bool priceEditable = dialog->priceEditable();

    // Each figure is read as typed or refused with its reason: none becomes another number.
    const QuantityReading quantity = readQuantity(quantityText, unitPrecisionOf(openedSource));
    if (!quantity.ok()) {
        ToastMessage::show(quantityRefusalText(quantity), ToastType::warning);
        co_return;
    }
    const money::MoneyReading typedPrice = money::readMoney(priceText);
    if (!typedPrice.ok()) {
        ToastMessage::show(uiText(typedPrice.refusal), ToastType::warning);
        co_return;
    }
    const money::MoneyReading typedDiscount = money::readPercent(discountText);
    if (!typedDiscount.ok()) {
        const QString refusal = typedDiscount.refusal == u"amountRefusedNoDigits" ? u"lineDiscountUnreadable"_s
                                                                                  : typedDiscount.refusal;
        ToastMessage::show(uiText(refusal), ToastType::warning);
        co_return;
    }

    // The line as the dialog writes it over `values` (the line as it stands, or the product).
    const double price = typedPrice.amount();
    const auto written = [&](Json values) {
        const Json before = values;
        values["quantity"] = quantity.json();
        values["price"] = price;
        std::optional<qint64> taxId = chosenTax;
        if (!taxId && _selectedTax)
            taxId = _selectedTax->taxId();
        values["C_Tax_ID"] = taxId ? Json(*taxId) : Json();
        values["Description"] = ustr(description);
        values["PriceList"] = r2(listPrice);
        // What the price takes off the list price, as the sale's documents will carry it.
        values["Discount"] = r2(lineDiscountPercent(r2(listPrice), price));
        if (!has(before, "catalogPriceAtAdd"))
            values["catalogPriceAtAdd"] = openingPrice;
        bool manual = false;
        if (isTrue(before, "manualPriceOverride"))
            manual = true;
        else if (priceEditable)
            manual = r2(price) != r2(openingPrice);
        values["manualPriceOverride"] = manual;
        return values;
    };
    const OrderEntryLine *current = lineKey ? lineByKey(*lineKey) : nullptr;
    std::vector<Json> changed{written(current ? current->values : openedSource)};

    dialog->setSubmitting(true);
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(changed));
    if (!self)
        co_return;
    if (!turn) {
        if (dialog)
            dialog->setSubmitting(false);
        co_return;
    }

    // An edit works on the line as it stands now; it is found by its handle, not its position.
    Json values = openedSource;
    std::optional<int> position;
    if (lineKey) {
        const int at = positionOfKey(*lineKey);
        if (at < 0) {
            if (dialog)
                Dialogs::instance().answer(dialog->handle(), false);
            co_return;
        }
        position = at;
        values = _invoiceLines[std::size_t(at)].values;
    }
    OrderEntryLine line = OrderEntryLine::fromJson(written(std::move(values)));
    OrderEntryLine *stored = nullptr;
    if (position) {
        const quint64 key = _invoiceLines[std::size_t(*position)].key;
        _invoiceLines[std::size_t(*position)].values = std::move(line.values);
        stored = &_invoiceLines[std::size_t(*position)];
        stored->key = key;
    } else {
        stored = &_insertLine(std::move(line));
    }
    setState();
    _startPriceValidation(*stored);
    _recalculateSummary();
    _productController->clear();
    _validateForm();
    if (dialog) {
        dialog->setSubmitting(false);
        Dialogs::instance().answer(dialog->handle(), true);
    }
}

QCoro::Task<void> OrderNewPageState::_onProductSelected(Json product)
{
    if (POS::terminalId)
        co_await _quickAddProduct(std::move(product));
    else
        co_await _showQuantityDialog(std::move(product));
}

QCoro::Task<void> OrderNewPageState::_quickAddProduct(Json product)
{
    QPointer<OrderNewPageState> self(this);
    // The scanned code (or the product's name) leaves the field, taken or refused: the next
    // scan starts on an empty field that has the keyboard.
    _productController->clear();
    const auto nextScan = qScopeGuard([self] {
        if (stillShown(self))
            emit self->productFocusWanted();
    });
    if (!productRecordPrice(product)) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
        co_return;
    }
    Json values = _lineFromProductRecord(product, 1);
    // Built in its own statement: GCC 12 mishandles braced temporaries inside a co_await.
    std::vector<Json> changed{values};
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(changed));
    if (!self || !turn)
        co_return;

    OrderEntryLine &stored = _insertLine(OrderEntryLine::fromJson(std::move(values)));
    setState();
    _startPriceValidation(stored);
    _recalculateSummary();
    _productController->clear();
    _validateForm();
}

QCoro::Task<void> OrderNewPageState::_deleteLine(int position)
{
    QPointer<OrderNewPageState> self(this);
    if (position < 0 || position >= int(_invoiceLines.size()))
        co_return;
    const quint64 key = _invoiceLines[std::size_t(position)].key;
    // Taking a line out adds no line: only the payments' side of the gate applies.
    std::vector<Json> none;
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(none));
    if (!self || !turn)
        co_return;
    const int at = positionOfKey(key);
    if (at < 0)
        co_return;
    _invoiceLines.erase(_invoiceLines.begin() + at);
    _recalculateSummary();
    _validateForm();
}

void OrderNewPageState::_acceptServerPrice(OrderEntryLine &line)
{
    Json &v = line.values;
    const double serverPrice = r2(firstNumber(v, {"serverPrice", "price"}).value_or(0.0));
    const double serverList = r2(jsonNumber(v, "serverPriceList").value_or(serverPrice));
    const bool priceEditable = !POS::isPOS || POS::modifyPrice;
    const bool typedStays = isTrue(v, "manualPriceOverride") && priceEditable;
    if (!typedStays)
        v["price"] = serverPrice;
    v["PriceList"] = serverList;
    v["priceList"] = serverList;
    v["catalogPriceAtAdd"] = serverPrice;
    const double price = r2(jsonNumber(v, "price").value_or(0.0));
    v["Discount"] = r2(lineDiscountPercent(serverList, price));
    v["priceSyncState"] = "valid";
    v["fromCache"] = false;
    setState();
    _recalculateSummary();
    _validateForm();
}

void OrderNewPageState::_startPriceValidation(OrderEntryLine &line)
{
    const auto productId = line.productId();
    if (productId && isTrue(line.values, "fromCache")) {
        line.values["priceSyncState"] = "pending";
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        _pendingPriceChecks[*productId] = done->future();
        runPriceCheck(*productId, done);
    } else {
        line.values["priceSyncState"] = "valid";
    }
}

QCoro::Task<void> OrderNewPageState::runPriceCheck(qint64 productId, std::shared_ptr<QPromise<void>> done)
{
    QPointer<OrderNewPageState> self(this);
    try {
        co_await _validateProductPrice(productId);
    } catch (...) {
        // the check marks its lines itself
    }
    done->finish();
    // A later check of the same product may have taken the entry over: it stays until that one
    // ends. Only a finished check's entry is this one's, since a check removes its entry as
    // soon as it finishes.
    if (self) {
        const auto entry = _pendingPriceChecks.find(productId);
        if (entry != _pendingPriceChecks.end() && entry->second.isFinished())
            _pendingPriceChecks.erase(entry);
    }
}

QCoro::Task<void> OrderNewPageState::_validateProductPrice(qint64 productId)
{
    QPointer<OrderNewPageState> self(this);
    std::optional<Json> answer;
    bool failed = false;
    try {
        answer = co_await ProductRepository::instance().refreshProduct(_bpartnerPriceListId, productId);
    } catch (...) {
        failed = true;
    }
    if (!stillShown(self))
        co_return;
    const auto ofProduct = [productId](const OrderEntryLine &l) { return l.productId() == productId; };
    // A product the server lists without a price fails its check: it is never sold at 0.
    const std::optional<double> answeredPrice = answer ? productRecordPrice(*answer) : std::nullopt;
    if (failed || !answer || !answeredPrice) {
        for (auto &line : _invoiceLines)
            if (ofProduct(line)) {
                line.values["priceSyncState"] = "error";
                if (answer)
                    line.values["serverPriceMissing"] = true;
                else
                    line.values.erase("serverPriceMissing");
            }
        setState();
        _validateForm();
        co_return;
    }
    const double serverPrice = r2(*answeredPrice);
    const auto answeredList = jsonNumber(*answer, "priceList");
    const double serverList = answeredList ? r2(*answeredList) : serverPrice;
    for (auto &line : _invoiceLines) {
        if (!ofProduct(line))
            continue;
        Json &v = line.values;
        const double catalog = r2(firstNumber(v, {"catalogPriceAtAdd", "price"}).value_or(0.0));
        v.erase("serverPriceMissing");
        v["serverPrice"] = serverPrice;
        v["serverPriceList"] = serverList;
        const bool valid = catalog == serverPrice;
        v["priceSyncState"] = valid ? "valid" : "changed";
        if (valid) {
            v["fromCache"] = false;
            const Json *stock = member(*answer, "QtyAvailable");
            v["QtyAvailable"] = stock ? *stock : Json();
        }
    }
    setState();
    _validateForm();
}

bool OrderNewPageState::hasChangedPrice() const
{
    return std::any_of(_invoiceLines.begin(), _invoiceLines.end(),
                       [](const OrderEntryLine &l) { return l.priceSyncState() == u"changed"; });
}

// --- price checks ---

QCoro::Task<bool> OrderNewPageState::_ensurePricesValid()
{
    QPointer<OrderNewPageState> self(this);
    // Lines that failed, and lines still "pending" although no check of their product runs any
    // more (a parked sale resumed while its check was under way), are checked again; one check
    // decides every line of a product.
    std::vector<quint64> retry;
    for (const auto &line : _invoiceLines) {
        const QString state = line.priceSyncState();
        const auto product = line.productId();
        if (!product)
            continue;
        if (state == u"error" || (state == u"pending" && !_pendingPriceChecks.count(*product)))
            retry.push_back(line.key);
    }
    std::set<qint64> started;
    for (quint64 key : retry) {
        OrderEntryLine *line = lineByKey(key);
        if (!line)
            continue;
        const qint64 product = *line->productId();
        const bool cached = line->values.value("fromCache", Json(false)) == Json(true);
        if (cached && started.count(product)) {
            line->values["priceSyncState"] = "pending";
            continue;
        }
        _startPriceValidation(*line);
        if (cached)
            started.insert(product);
    }
    if (!retry.empty())
        setState();

    std::vector<QFuture<void>> running;
    for (const auto &[product, check] : _pendingPriceChecks)
        running.push_back(check);
    for (auto &check : running) {
        co_await check;
        if (!self)
            co_return false;
    }
    if (!isShown())
        co_return false;
    if (hasChangedPrice()) {
        ToastMessage::show(uiText(u"priceValidationRequired"_s), ToastType::warning);
        co_return false;
    }
    const bool unpriced = std::any_of(_invoiceLines.begin(), _invoiceLines.end(), [](const OrderEntryLine &l) {
        return l.priceSyncState() == u"error" && l.values.value("serverPriceMissing", Json(false)) == Json(true);
    });
    if (unpriced) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::failure);
        co_return false;
    }
    const bool unconfirmed = std::any_of(_invoiceLines.begin(), _invoiceLines.end(), [](const OrderEntryLine &l) {
        const QString state = l.priceSyncState();
        return state == u"error" || state == u"pending";
    });
    if (unconfirmed) {
        ToastMessage::show(uiText(u"priceValidationFailed"_s), ToastType::failure);
        co_return false;
    }
    co_return true;
}

// --- totals ---

void OrderNewPageState::_recalculateSummary()
{
    const OrderSummary summary = orderSummary(_invoiceLines, _taxes, uiText(u"noTax"_s));
    _subtotal = summary.subtotal;
    _iva = summary.iva;
    _total = summary.total;
    setState(Lines | Totals);
}

double OrderNewPageState::listSubtotal() const
{
    return velk::listSubtotal(_invoiceLines);
}

double OrderNewPageState::lineDiscountTotal() const
{
    return velk::lineDiscountTotal(_invoiceLines);
}

std::vector<std::pair<QString, double>> OrderNewPageState::getGroupedTaxTotals() const
{
    return velk::getGroupedTaxTotals(_invoiceLines, _taxes, uiText(u"noTax"_s));
}

double OrderNewPageState::getTotalTaxAmount() const
{
    return velk::getTotalTaxAmount(_invoiceLines, _taxes, uiText(u"noTax"_s));
}

std::vector<DocumentTax> OrderNewPageState::saleTaxes() const
{
    const DiscountSettings discount = PaymentCardState::discountSettings();
    return orderDocumentTaxes(_invoiceLines, _taxes, uiText(u"noTax"_s),
                              discountBases(m_paymentCard->_buildDiscountLines()),
                              discount.taxId, discount.taxRate);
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
    return r2(_subtotal - discountBases(m_paymentCard->_buildDiscountLines()) + saleTaxTotal());
}

PaymentPlan OrderNewPageState::paymentPlan() const
{
    return PaymentPlan::of(_invoiceLines, _taxes, OrderSummary{_subtotal, _iva, _total},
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
    for (const auto &line : _invoiceLines)
        if (line.priceSyncState() == u"changed") {
            changedPrice = true;
            break;
        }
    const bool basics = _customerId.has_value() && !_invoiceLines.empty() && !changedPrice;
    _canProcess = m_paymentCard->coversSale(basics);
    setState(Totals | Payments);
}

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
    const QString number = _nextDocumentNo.value_or(QString());
    if (m_args.orderName && !m_args.orderName->isEmpty())
        return *m_args.orderName + u": "_s + number;
    const QString base = uiText(m_args.isRefund ? u"creditNote"_s : u"newOrder"_s);
    return _nextDocumentNo ? base + u": "_s + number : base;
}

void OrderNewPageState::setState(unsigned touched)
{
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
        _customerField->setAllowCreate(_customerNotFound);
        emit customerChanged();
    }
    if (touched & Loading)
        emit loadingChanged();
    if (touched & Catalogue) {
        _productField->setAllowCreate(_productNotFound);
        emit catalogueChanged();
    }
    if (touched & (Lines | Customer | Payments | Totals))
        _scheduleOrderInProgress(touched & Lines);
}

void OrderNewPageState::syncLineModel() const
{
    if (!m_linesDirty)
        return;
    m_linesDirty = false;
    m_lineModel->sync(lineCards());
}

OrderLinesModel *OrderNewPageState::lineModel() const
{
    syncLineModel();
    return m_lineModel;
}

std::vector<LineCard> OrderNewPageState::lineCards() const
{
    std::vector<LineCard> out;
    out.reserve(_invoiceLines.size());
    const QString noTax = uiText(u"noTax"_s);
    const QString serverPriceChanged = uiText(u"serverPriceChanged"_s);
    const LineRuleContext rules = lineRules();
    for (const auto &line : _invoiceLines) {
        const Json &v = line.values;
        const TaxRecord *tax = velk::taxOfLine(line, _taxes);
        const auto rate = tax ? jsonAsText(tax->rate) : std::nullopt;
        const QString taxText = rate ? *rate + u"%"_s : noTax;
        LineCard card;
        card.key = line.key;
        card.name = jsonAsText(v, "name").value_or(QString());
        card.description = jsonAsText(v, "Description").value_or(QString());
        card.detail = jsonAsText(v, "quantity").value_or(QString()) + u" x "_s
                      + formatMoney(jsonNumber(v, "price").value_or(0.0)) + u" + "_s + taxText;
        card.priceChanged = line.priceSyncState() == u"changed";
        card.serverPriceText = serverPriceChanged + u": "_s + formatMoney(r2(jsonNumber(v, "serverPrice").value_or(0.0)));
        if (const std::optional<LineFault> fault = lineFault(v, rules))
            card.fault = fault->text(_taxes);
        out.push_back(std::move(card));
    }
    return out;
}

QVariantList OrderNewPageState::taxRows() const
{
    QVariantList out;
    for (const DocumentTax &tax : taxesByLabel(saleTaxes()))
        if (tax.tax != 0)
            out.append(QVariantMap{{u"label"_s, tax.label}, {u"amount"_s, tax.tax}});
    return out;
}

QVariant OrderNewPageState::customerIdVariant() const
{
    return idVariant(_customerId);
}

QVariant OrderNewPageState::salesRepIdVariant() const
{
    return idVariant(_salesRepId);
}

QVariant OrderNewPageState::docActionCodeVariant() const
{
    return _docActionCode ? QVariant(*_docActionCode) : QVariant();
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

QVariantList OrderNewPageState::taxesList() const { return listOf(_taxes); }
QVariantList OrderNewPageState::salesRepsList() const { return listOf(_salesReps); }
QVariantList OrderNewPageState::categoriesList() const { return listOf(_categories); }
QVariantList OrderNewPageState::documentActionsList() const { return toVariant(POS::documentActions).toList(); }

void OrderNewPageState::editLine(int index)
{
    if (_refuseWhileProcessing())
        return;
    if (index >= 0 && index < int(_invoiceLines.size()))
        startDetached(this, u"editLine"_s, [values = _invoiceLines[std::size_t(index)].values, index](OrderNewPageState &s) {
            return s._showQuantityDialog(values, index);
        });
}

void OrderNewPageState::deleteLine(int index)
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"deleteLine"_s, [index](OrderNewPageState &s) { return s._deleteLine(index); });
}

void OrderNewPageState::acceptServerPrice(int index)
{
    if (_refuseWhileProcessing())
        return;
    if (index >= 0 && index < int(_invoiceLines.size()))
        _acceptServerPrice(_invoiceLines[std::size_t(index)]);
}

void OrderNewPageState::pickProduct(const QVariant &product)
{
    pickProduct(recordFromQml(product));
}

void OrderNewPageState::pickProduct(const Json &product)
{
    if (_refuseWhileProcessing() || _refuseNewLineOnRefund()) {
        _productController->clear();
        emit productFocusWanted();
        return;
    }
    if (product.is_object())
        startDetached(this, u"pickProduct"_s, [product](OrderNewPageState &s) { return s._onProductSelected(product); });
}

} // namespace velk
