#pragma once
// The order-entry screen's state (`OrderNewPage`): the order being entered with its lookups,
// lines and totals, its start-up and teardown, and the line editing that goes through the
// payment reset. QML draws it and forwards taps; tests drive it directly.
#include "app/back_request.h"
#include "app/custom_search_field.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "cache/held_ticket_store.h"
#include "order/line_rules.h"
#include "order/order_lines_model.h"
#include "order/order_records.h"
#include "order/payment_card_state.h"
#include "order/payment_plan.h"
#include "order/refund_limits.h"
#include "order/sale_sender.h"
#include "platform/json.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velk {

class LineChangeTurn;
class LineDialogState;
struct SaleLine;
struct SalePayment;
struct ProductSelectionResult;

// The screen's parameters, fixed for its life. As navigator arguments: "isRefund",
// "doctypeID", "orderName", "sourceOrderId", "docSubTypeSO" and "heldTicket" (the ticket's
// JSON form).
struct OrderNewPageArgs {
    bool isRefund = false;
    std::optional<qint64> doctypeID;
    std::optional<QString> orderName;
    std::optional<qint64> sourceOrderId;
    std::optional<QString> docSubTypeSO;
    std::optional<HeldTicket> heldTicket;

    QVariantMap toVariantMap() const;
    static OrderNewPageArgs fromVariantMap(const QVariantMap &args);
};

// What merging a picker result into the lines did.
struct SelectionMerge {
    // The products already in the order whose quantity changed (or that left it).
    std::set<qint64> changedProducts;
    // A chosen product the price list gives no price: it was left out.
    bool unpriced = false;
};
// Merges a picker result into `lines`. A product whose chosen quantity equals the quantity the
// order held is left as it is; a changed product's lines keep their own keys and only their
// quantities follow, with their decimals (1.25 lb and one more is 2.25 lb); a product new to the
// order comes as a line `newLine` makes of its record and quantity, at the end and with no
// handle yet (key 0).
SelectionMerge mergeSelection(std::vector<OrderEntryLine> &lines, const ProductSelectionResult &result,
                              const std::function<Json(const Json &, double)> &newLine);

// Whether a copy of an order brings the source's payments along: only onto a screen that shows
// its payment card (point-of-sale mode), and never into an offer (a quotation) or into a
// document the chosen action leaves in draft.
bool prefillCopiesPayments(bool paymentsCardShown, const std::optional<QString> &targetDocSubType,
                           const std::optional<QString> &docAction);

class OrderNewPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(bool isRefund READ isRefund CONSTANT)
    Q_PROPERTY(QString documentTitle READ documentTitle NOTIFY customerChanged)
    Q_PROPERTY(velk::OrderLinesModel *lineModel READ lineModel CONSTANT)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)
    Q_PROPERTY(double listSubtotal READ listSubtotal NOTIFY totalsChanged)
    Q_PROPERTY(double lineDiscountTotal READ lineDiscountTotal NOTIFY totalsChanged)
    Q_PROPERTY(double subtotal READ subtotal NOTIFY totalsChanged)
    Q_PROPERTY(double iva READ iva NOTIFY totalsChanged)
    Q_PROPERTY(double total READ total NOTIFY totalsChanged)
    // The taxes and the total of the sale's document: after the discount lines.
    Q_PROPERTY(double totalTaxes READ saleTaxTotal NOTIFY totalsChanged)
    Q_PROPERTY(double saleTotal READ saleTotal NOTIFY totalsChanged)
    Q_PROPERTY(double netTotal READ netTotalAmount NOTIFY totalsChanged)
    Q_PROPERTY(QVariantList taxRows READ taxRows NOTIFY totalsChanged)
    // The process button: the sale may go, or its earlier sending's outcome may be looked up.
    Q_PROPERTY(bool canProcess READ canProcess NOTIFY totalsChanged)
    // The sale on its way: the processing flag and the slow-reply notice.
    Q_PROPERTY(velk::SaleSender *saleSender READ saleSender CONSTANT)
    // False while a sale is being processed or the outcome of its sending is unknown: lines,
    // customer, payments and discounts are then read-only, and every change of them is refused.
    Q_PROPERTY(bool orderEditable READ orderEditable NOTIFY loadingChanged)
    // Whether products may be added: not while processing, nor to the return of a sale.
    Q_PROPERTY(bool canAddLines READ canAddLines NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoadingTaxes READ isLoadingTaxes NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoadingCategories READ isLoadingCategories NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoadingSalesReps READ isLoadingSalesReps NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoadingDocumentActions READ isLoadingDocumentActions NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoadingCustomers READ isLoadingCustomers NOTIFY loadingChanged)
    Q_PROPERTY(bool isLoadingProducts READ isLoadingProducts NOTIFY loadingChanged)
    Q_PROPERTY(bool isInitialProductLoad READ isInitialProductLoad NOTIFY loadingChanged)
    Q_PROPERTY(QVariant customerId READ customerIdVariant NOTIFY customerChanged)
    Q_PROPERTY(bool hasLocationBPartner READ hasLocationBPartner NOTIFY customerChanged)
    Q_PROPERTY(QVariant salesRepId READ salesRepIdVariant NOTIFY customerChanged)
    Q_PROPERTY(QVariant docActionCode READ docActionCodeVariant NOTIFY customerChanged)
    Q_PROPERTY(QVariantList taxes READ taxesList NOTIFY catalogueChanged)
    Q_PROPERTY(QVariantList salesReps READ salesRepsList NOTIFY customerChanged)
    Q_PROPERTY(QVariantList categories READ categoriesList NOTIFY catalogueChanged)
    Q_PROPERTY(QVariantList documentActions READ documentActionsList NOTIFY customerChanged)
    // The customer and product fields: what each shows is built from the caches' answer to
    // its query, at most its list's rows.
    Q_PROPERTY(velk::CustomSearchFieldState *customerField READ customerField CONSTANT)
    Q_PROPERTY(velk::CustomSearchFieldState *productField READ productField CONSTANT)
    Q_PROPERTY(velk::TextController *customerController READ customerController CONSTANT)
    Q_PROPERTY(velk::TextController *productController READ productController CONSTANT)
    Q_PROPERTY(velk::TextController *taxController READ taxController CONSTANT)
    Q_PROPERTY(bool hasMeaningfulContent READ _hasMeaningfulContent NOTIFY totalsChanged)
    // The payment card: rows, discounts, Yappy, coverage and change.
    Q_PROPERTY(velk::PaymentCardState *paymentCard READ paymentCard CONSTANT)
    Q_PROPERTY(bool hasChangedPrice READ hasChangedPrice NOTIFY linesChanged)
    // --- orderscreen: layout, search fields, picker and prefill ---
    Q_PROPERTY(QString userName READ userName NOTIFY customerChanged)
    Q_PROPERTY(bool isPOS READ isPOSMode NOTIFY catalogueChanged)
    Q_PROPERTY(bool showPaymentsCard READ showPaymentsCard NOTIFY paymentsChanged)
    Q_PROPERTY(bool customerNotFound READ customerNotFound NOTIFY customerChanged)
    Q_PROPERTY(bool productNotFound READ productNotFound NOTIFY catalogueChanged)
    Q_PROPERTY(QVariantList categoryChips READ categoryChips NOTIFY catalogueChanged)
    Q_PROPERTY(bool hasChangedPrices READ hasChangedPrices NOTIFY linesChanged)
    Q_PROPERTY(velk::CustomSearchFieldController *customerSearchController READ customerSearchController CONSTANT)
    Q_PROPERTY(velk::CustomSearchFieldController *productSearchController READ productSearchController CONSTANT)
public:
    // Navigator arguments as OrderNewPageArgs::fromVariantMap reads them.
    explicit OrderNewPageState(const QVariantMap &args, QObject *parent = nullptr);
    explicit OrderNewPageState(OrderNewPageArgs args, QObject *parent = nullptr);
    ~OrderNewPageState() override;

    const OrderNewPageArgs &widget() const { return m_args; }

    // --- start-up and teardown ---
    // Runs once from the constructor; the loaders start on the next turn of the event loop
    // (the first frame), each on its own.
    void initState();
    // Runs once when the screen's route leaves the navigator (or at destruction).
    void dispose() { m_page.dispose(); }
    bool isDisposed() const { return m_page.isDisposed(); }
    // The screen's route is on the navigator and the screen has not been disposed.
    bool isShown() const { return m_page.isShown(); }

    // --- loaders ---
    QCoro::Task<void> _initializeBPartners();
    QCoro::Task<void> _loadSalesRep();
    QCoro::Task<void> _loadDocumentActions();
    QCoro::Task<void> _loadTax();
    QCoro::Task<void> _loadProductCategory();
    QCoro::Task<void> _loadSequence();
    QCoro::Task<void> _initialPartner();
    // The first page of products for the product text and _selectedCategories.
    QCoro::Task<void> _loadProduct(bool requestFieldFocus = true, bool showLoadingIndicator = false);
    // Customer suggestions for the term (none: the customer text trimmed).
    QCoro::Task<void> _loadBPartner(std::optional<QString> searchTerm = std::nullopt);
    QCoro::Task<void> _onBPartnerRepositoryChanged();
    QCoro::Task<void> _onProductRepositoryChanged();
    // Copies the source order in (duplicate, convert, refund) and restores a parked sale.
    QCoro::Task<void> _prefillFromExistingOrder();
    QCoro::Task<void> _restoreHeldTicket(HeldTicket ticket);
    // Sets the customer that an existing order brings; it wins over the walk-in customer,
    // whichever of the two requests finishes first. Without an id only the text is shown.
    void _applyPrefillCustomer(std::optional<qint64> customerId, const QString &name, bool hasLocation);
    // The DocSubTypeSO of the document type the screen makes ("OB" for a quotation), when known.
    std::optional<QString> _targetDocSubType() const;
    // The callback registered as the held-ticket store's active-order saver.
    QCoro::Task<void> _autoPutOnHold();

    // --- lines ---
    // The line dialog for a new line of `source` (a product record) or, with `index`, for the
    // line at that position.
    QCoro::Task<void> _showQuantityDialog(Json source, std::optional<int> index = std::nullopt);
    // A product picked in the product field: added at quantity 1 while a terminal id is
    // configured, otherwise through the line dialog.
    QCoro::Task<void> _onProductSelected(Json product);
    QCoro::Task<void> _quickAddProduct(Json product);
    QCoro::Task<void> _deleteLine(int position);
    // Takes the server's price for the line (one of _invoiceLines) whose check ended "changed".
    void _acceptServerPrice(OrderEntryLine &line);
    // Marks a line "pending" and starts the server's price check of its product, or marks it
    // "valid" when it needs none.
    void _startPriceValidation(OrderEntryLine &line);
    QCoro::Task<void> _validateProductPrice(qint64 productId);
    // The line with that handle, or null when it has left the order.
    OrderEntryLine *lineByKey(quint64 key);
    int positionOfKey(quint64 key) const;
    // Appends or inserts a line and gives it its handle.
    OrderEntryLine &_insertLine(OrderEntryLine line, std::optional<int> position = std::nullopt);

    // Line changes that wait for the payment reset run one at a time, in the order they were
    // asked for, so that a position read before the wait is still the same line after it.
    QCoro::Task<void> _awaitLineChangeTurn();
    void _endLineChange();
    bool lineChangeRunning() const { return m_lineChangeRunning; }

    // --- the lines' gate: every door of the order's lines passes it ---
    // What the line rules read of this order.
    LineRuleContext lineRules() const;
    // The first line of the order that breaks a line rule; none when they all hold.
    std::optional<LineFault> _faultOfLines() const;
    // Says the fault, when there is one, as a notice; true when there was one.
    bool _sayLineFault(const std::optional<LineFault> &fault) const;
    // The gate of every change of the lines (the line dialog, a scan, the picker, a deletion):
    // `changed` are the lines the change would write, as they would stand. A line that breaks a
    // line rule is refused with the reason before anything waits or is voided; then the change
    // takes its turn, is refused while a sale is processed, and the payments are reset (a Yappy
    // payment the customer made is voided only when the cashier agrees). Gives the turn the
    // change then holds, or null when the change may not happen. The doors that put lines on
    // the screen as they stand (the copy of an order, a resumed ticket) say the first faulty
    // line, and the completion refuses it (_faultOfLines).
    // `resetPayments` false leaves the payments as they are (the picker without a terminal).
    QCoro::Task<std::unique_ptr<LineChangeTurn>> _passLineGate(std::vector<Json> changed, bool resetPayments = true);

    // --- totals (the arithmetic itself is in order_totals and payment_plan) ---
    void _recalculateSummary();
    double listSubtotal() const;
    double lineDiscountTotal() const;
    // Label "name (rate%)" -> tax amount of the lines, in order of first occurrence.
    std::vector<std::pair<QString, double>> getGroupedTaxTotals() const;
    double getTotalTaxAmount() const;
    // The taxes the sale's document will carry: the lines' taxes with the discount lines taken
    // off under the discount tax, each tax rounded once as the server rounds it.
    std::vector<DocumentTax> saleTaxes() const;
    double saleTaxTotal() const;
    // The document's total: the lines, less the discount lines' bases, plus saleTaxes.
    double saleTotal() const;
    // The discount arithmetic of the order as it stands, with the terminal's discount settings.
    PaymentPlan paymentPlan() const;
    double netTotalAmount() const;

    // --- payments ---
    // Whether the sale may go: a customer, lines, no changed price, and the payment card's
    // coverage.
    void _validateForm();

    // --- what QML reads ---
    bool isRefund() const { return m_args.isRefund; }
    QString documentTitle() const;
    // The lines' cards, one row per line (roles "name", "description", "detail",
    // "priceChanged", "serverPriceText"); kept in step with the lines at every state change.
    OrderLinesModel *lineModel() const;
    std::vector<LineCard> lineCards() const;
    int lineCount() const { return int(_invoiceLines.size()); }
    double subtotal() const { return _subtotal; }
    double iva() const { return _iva; }
    double total() const { return _total; }
    // The sale's taxes by label that are not 0: {"label", "amount"}.
    QVariantList taxRows() const;
    bool canProcess() const { return _canProcess || saleOutcomeUnknown(); }
    SaleSender *saleSender() const { return m_saleSender; }
    bool isProcessing() const { return m_saleSender->isProcessing(); }
    QString slowReplyNotice() const { return m_saleSender->slowReplyNotice(); }
    bool orderEditable() const { return !isProcessing() && !m_saleSender->inFlight(); }
    bool canAddLines() const { return orderEditable() && !_isRefundOfSale(); }
    // The order was sent and whether the server booked it is not known (see SaleSender).
    bool saleOutcomeUnknown() const { return m_saleSender->outcomeUnknown(); }
    // A return of an existing sale: its lines come from the sale and are limited to it.
    bool _isRefundOfSale() const { return m_args.isRefund && m_args.sourceOrderId.has_value(); }
    // True, with a notice, while a sale is processed or its outcome is unknown: the change asked
    // for is refused.
    bool _refuseWhileProcessing();
    // True, with a notice, for a return of a sale: it takes no lines the sale did not have.
    bool _refuseNewLineOnRefund();
    bool isLoadingTaxes() const { return _isLoadingTaxes; }
    bool isLoadingCategories() const { return _isLoadingCategories; }
    bool isLoadingSalesReps() const { return _isLoadingSalesReps; }
    bool isLoadingDocumentActions() const { return _isLoadingDocumentActions; }
    // A load of the customers, or a typed search waiting for the customer cache.
    bool isLoadingCustomers() const { return _isLoadingCustomers || _customerSearchesWaiting > 0; }
    bool isLoadingProducts() const { return _isLoadingProducts; }
    bool isInitialProductLoad() const { return _isInitialProductLoad; }
    QVariant customerIdVariant() const;
    bool hasLocationBPartner() const { return _hasLocationBPartner; }
    QVariant salesRepIdVariant() const;
    QVariant docActionCodeVariant() const;
    QVariantList taxesList() const;
    QVariantList salesRepsList() const;
    QVariantList categoriesList() const;
    QVariantList documentActionsList() const;
    CustomSearchFieldState *customerField() const { return _customerField; }
    CustomSearchFieldState *productField() const { return _productField; }
    TextController *customerController() const { return _customerController; }
    TextController *productController() const { return _productController; }
    TextController *taxController() const { return _taxController; }

    // Taps: a line card, its delete mark, its update-price button; a product suggestion.
    Q_INVOKABLE void editLine(int index);
    Q_INVOKABLE void deleteLine(int index);
    Q_INVOKABLE void acceptServerPrice(int index);
    Q_INVOKABLE void pickProduct(const QVariant &product);
    void pickProduct(const Json &product);

    // --- price checks ---
    // True when every line's price is confirmed; otherwise shows why and gives false. Lines
    // whose check failed, and lines left "pending" by a check that no longer runs (a resumed
    // parked sale), are checked again first.
    QCoro::Task<bool> _ensurePricesValid();
    bool hasChangedPrice() const;
    PaymentCardState *paymentCard() const { return m_paymentCard; }

    // --- parking and completion (order_completion.cpp) ---
    bool _hasMeaningfulContent() const;
    Json _heldTicketData() const;
    // The held ticket of the order on the screen as parking and the order in progress write it:
    // the screen's ticket id and first time (both made now for an order that has none yet).
    HeldTicket _heldTicketRecord();
    // The order in progress is kept in the held-ticket store as it changes, so that a crash or
    // a power cut resumes it from the held-ticket list: written on each line change and at
    // most once a second for other changes, while the order has lines; removed when its lines
    // are all deleted. Nothing is written while a sale is processed, before a resumed or copied
    // order has been put on the screen, or once the session is another one.
    void _scheduleOrderInProgress(bool now);
    QCoro::Task<void> _saveOrderInProgress();
    // From now on the order on the screen is kept as it changes: at start-up for a new order,
    // once a resumed or copied order stands on the screen.
    void armOrderInProgress();
    QCoro::Task<void> _putOnHold(bool showConfirmation = true);
    // The held ticket of the order as parking leaves it in the list: no longer in progress.
    HeldTicket _parkedTicketRecord();
    // An order kept in progress by an earlier screen (the program stopped, the session ended
    // with it open) is now an ordinary held ticket: said once, when order entry opens.
    QCoro::Task<void> _noticeRecoveredOrders();
    void _resetForNewOrder();
    // The processing of the sale, once at a time (SaleSender::process).
    QCoro::Task<void> _createInvoice();
    // The put-on-hold and process buttons.
    Q_INVOKABLE void putOnHold();
    Q_INVOKABLE void completeSale();
    // The request's product lines and payments (the change taken off the cash payments).
    std::vector<SaleLine> saleLines(const std::vector<OrderEntryLine> &lines) const;
    std::vector<SalePayment> salePayments() const;
    // Locks or frees the texts of the customer and payment fields (a sale is being processed).
    void _lockOrderFields(bool on);
    // The name of the chosen document action (else the first one's), "" when none is known.
    QString _documentActionWord() const;
    // The print question: true (yes), false (no), none (dismissed).
    QCoro::Task<std::optional<bool>> _printTicketConfirmation();
    // The roll ticket on the default printer, else shared; a failure is never shown.
    static QCoro::Task<void> _printTicket(Json order);
    // Empties the customer, product and tax fields, the customer, the Yappy id and the locks.
    void clearInvoiceFields();
    // The screen after a completed sale: categories, tax and the customer's price list stay.
    void _resetAfterSale();
    // What both resets clear: fields, lines, totals, amounts, and the default action and seller.
    void _clearOrderForNext();
    // The screen's leave guard: false while a sale is processed; otherwise the order with lines
    // is parked first. goBack() is the back action: the screen closes when the guard allows it.
    QCoro::Task<bool> _onWillPop();
    Q_INVOKABLE void goBack();
    void handleBackRequest() override { goBack(); }

    // --- screen, search fields, picker and prefill (order_prefill.cpp) ---
    // The multiple-selection button: the product picker, then the merge of its result.
    QCoro::Task<void> _showProductSelectionPopup();
    // Merges a picker result into the lines (mergeSelection) and gives the handles of the lines
    // it created.
    std::vector<quint64> _mergeProductSelection(const ProductSelectionResult &result);
    // A new line of `quantity` units built from a product record (the quick add and the picker).
    Json _lineFromProductRecord(const Json &record, double quantity) const;
    // The picker's new line of a product record, its price check state set.
    std::function<Json(const Json &, double)> newLineMaker() const;
    // The price list the products are loaded for: the terminal's in point-of-sale mode, else
    // the customer's, else the terminal's.
    std::optional<qint64> effectivePriceList() const;
    QCoro::Task<void> _onCustomerSelected(Json record);
    // Back office, after a confirmed change of customer: the payment reset, then no lines.
    QCoro::Task<bool> emptyLinesForCustomerChange();
    QCoro::Task<void> _removeCustomer();
    QCoro::Task<void> _createCustomer(QString typed);
    QCoro::Task<void> _createProduct(QString typed);
    QCoro::Task<std::vector<Json>> _searchProductSuggestions(QString text);
    // The customer field's entries for a query: the loaded customers for an empty one, else the
    // stored customers of the last load's term that match it.
    static QCoro::Task<std::vector<Json>> customerFieldEntries(QPointer<OrderNewPageState> self, QString lowerQuery,
                                                                int limit);
    QCoro::Task<void> _showCategoryFilter();
    void _removeCategory(qint64 id);

    QString userName() const;
    bool isPOSMode() const;
    bool showPaymentsCard() const;
    bool customerNotFound() const { return _customerNotFound; }
    bool productNotFound() const { return _productNotFound; }
    // {"id", "name"} per selected category ("Categoría" when it is not among the loaded ones).
    QVariantList categoryChips() const;
    bool hasChangedPrices() const;
    CustomSearchFieldController *customerSearchController() const { return _customerSearchController; }
    CustomSearchFieldController *productSearchController() const { return _productSearchController; }

    Q_INVOKABLE void chooseSalesRep(const QVariant &id);
    Q_INVOKABLE void chooseDocAction(const QVariant &code);
    Q_INVOKABLE void selectCustomer(const QVariant &record);
    void selectCustomer(const Json &record);
    Q_INVOKABLE void removeCustomer();
    Q_INVOKABLE void createCustomer(const QString &typed);
    Q_INVOKABLE void createProduct(const QString &typed);
    Q_INVOKABLE void reloadCustomers();
    Q_INVOKABLE void reloadProducts();
    Q_INVOKABLE void showCategorySheet();
    Q_INVOKABLE void removeCategoryChip(const QVariant &id);
    Q_INVOKABLE void showProductPicker();

    // The line dialog's submit (its confirm button).
    QCoro::Task<void> _submitLineDialog(QPointer<LineDialogState> dialog);

    // What a state change touched; each has its own notify signal.
    enum Concern : unsigned {
        Lines = 1u << 0,     // the lines and their cards
        Totals = 1u << 1,    // the figures, coverage and change
        Payments = 1u << 2,  // the tender types, payment rows and locks
        Customer = 1u << 3,  // customer, seller, document action and title
        Loading = 1u << 4,   // the loading and processing flags
        Yappy = 1u << 5,     // the Yappy payment
        Catalogue = 1u << 6, // taxes, categories and products
        Everything = (1u << 7) - 1,
    };

signals:
    // The product field is to take the keyboard as soon as it shows (after a dialog over the
    // screen closed, a product was scanned or picked, a sale completed): a scan always lands in it.
    void productFocusWanted();
    void linesChanged();
    void totalsChanged();
    void paymentsChanged();
    void customerChanged();
    void loadingChanged();
    void catalogueChanged();

private:
    friend struct OrderNewPageStateTestAccess;
    friend class SaleSender;

    // --- the screen's state; every part of order entry reads and writes these (tests reach
    // them through OrderNewPageStateTestAccess) ---
    HeldTicketStore::OrderSaver _activeOrderSaver;
    std::optional<QString> _heldTicketId;
    std::optional<QDateTime> _heldTicketCreatedAt;
    CustomSearchFieldController *_customerSearchController = nullptr;
    CustomSearchFieldController *_productSearchController = nullptr;
    CustomSearchFieldState *_customerField = nullptr;
    CustomSearchFieldState *_productField = nullptr;
    std::optional<QString> _customerNotFoundTerm;
    std::optional<QString> _productNotFoundTerm;
    TextController *_customerController = nullptr;
    TextController *_productController = nullptr;
    TextController *_taxController = nullptr;
    bool _isLoadingTaxes = true;
    bool _isLoadingCategories = true;
    bool _isLoadingCustomers = false;
    int _customerSearchesWaiting = 0;
    bool _isLoadingProducts = false;
    bool _isInitialProductLoad = true;
    bool _isLoadingSalesReps = true;
    bool _customerNotFound = false;
    bool _suggestionsReady = false;
    bool _productNotFound = false;
    bool _isLoadingDocumentActions = true;
    // product id -> the running server price check
    std::map<qint64, QFuture<void>> _pendingPriceChecks;
    bool _isReloadingProducts = false;
    bool _productReloadQueued = false;
    QString _customerSearchTerm;
    // BPartnerRecord maps: the first of those the last customer load found (as many as the
    // customer field lists)
    std::vector<Json> _customers;
    std::vector<Json> _products;  // ProductRecord maps
    std::vector<CategoryRecord> _categories;
    std::vector<TaxRecord> _taxes;
    std::vector<OrderEntryLine> _invoiceLines;
    std::vector<SalesRepRecord> _salesReps;
    IdSet _selectedCategories;
    bool _canProcess = false;
    bool _hasLocationBPartner = false;
    std::optional<qint64> _customerId;
    std::optional<qint64> _docNoSequenceId;
    std::optional<qint64> _salesRepId;
    std::optional<qint64> _bpartnerPriceListId;
    std::optional<QString> _docActionCode;
    std::optional<QString> _nextDocumentNo;
    std::optional<TaxRecord> _selectedTax;
    double _subtotal = 0;
    double _iva = 0;
    double _total = 0;
    // A return of a discounted sale: the sale's discount and the subtotal of the goods copied,
    // from which the return takes its share of the discount.
    std::optional<SaleDiscountShare> m_saleDiscount;
    // Set once the source order's customer has been applied; from then on the walk-in customer
    // is not chosen by the start-up. A reset for a new order clears it.
    bool _prefillCustomerSet = false;

    // Every change of the screen's state ends here: QML rereads what the change touched, and
    // the line cards follow once the current turn of the event loop is over (or when read first).
    void setState(unsigned touched = Everything);
    void syncLineModel() const;
    void afterFirstFrame();
    // What goes with the screen's route: a change still waiting for its write, the listeners.
    void onRouteGone();
    void onRoutesChanged();
    QCoro::Task<void> applyNextDocumentNo(qint64 sequenceId);
    QCoro::Task<void> runPriceCheck(qint64 productId, std::shared_ptr<QPromise<void>> done);
    void requestFocusAfterFrame(CustomSearchFieldController *field);
    // The last dialog over the screen closed: the product field, emptied, takes the keyboard.
    void onDialogsChanged();
    void setUpSearchFields();
    // The chosen customer's name: from the loaded customers, else from the cache.
    QCoro::Task<QString> chosenCustomerName();

    OrderNewPageArgs m_args;
    OrderLinesModel *m_lineModel = nullptr;
    PaymentCardState *m_paymentCard = nullptr;
    SaleSender *m_saleSender = nullptr;
    mutable bool m_linesDirty = false;
    bool m_initialised = false;
    PageLifetime m_page{this};
    // Another screen stands above this one.
    bool m_covered = false;
    // A dialog stands over the screen.
    bool m_dialogOpen = false;
    quint64 m_saverToken = 0;
    int m_productListener = 0;
    int m_bpartnerListener = 0;
    quint64 m_nextLineKey = 1;
    bool m_lineChangeRunning = false;
    std::deque<std::shared_ptr<QPromise<void>>> m_lineChangeWaiters;
    // the order in progress in the held-ticket store
    bool m_autosaveArmed = false;
    bool m_autosaveInStore = false;
    // The order in progress could not be written and the cashier was told; said again only
    // after a write succeeded.
    bool m_autosaveFailureSaid = false;
    QString m_autosaveContext;
    QTimer *m_autosaveTimer = nullptr;
    qint64 m_lastAutosaveMs = 0;
    int m_autosaveGapMs = 1000;
};

// Holds one turn of the line changes and hands it on when it goes.
class LineChangeTurn {
public:
    explicit LineChangeTurn(OrderNewPageState *state) : m_state(state) {}
    ~LineChangeTurn()
    {
        if (m_state)
            m_state->_endLineChange();
    }
    LineChangeTurn(const LineChangeTurn &) = delete;
    LineChangeTurn &operator=(const LineChangeTurn &) = delete;

private:
    QPointer<OrderNewPageState> m_state;
};

} // namespace velk
