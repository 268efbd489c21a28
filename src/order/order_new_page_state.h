#pragma once
// The order-entry screen's state (`OrderNewPage`): the order being entered with its lookups,
// lines and totals, its start-up and teardown, and the line editing that goes through the
// payment reset. QML draws it and forwards taps; tests drive it directly.
#include "app/back_request.h"
#include "app/custom_search_field.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "cache/held_ticket_store.h"
#include "order/customer_choice.h"
#include "order/line_rules.h"
#include "order/order_lines.h"
#include "order/order_lines_model.h"
#include "order/order_in_progress.h"
#include "order/order_lookups.h"
#include "order/order_new_page_args.h"
#include "order/order_prefill.h"
#include "order/order_records.h"
#include "order/payment_card_state.h"
#include "order/payment_plan.h"
#include "order/product_suggestions.h"
#include "order/refund_limits.h"
#include "platform/json.h"
#include "sale/sale_sender.h"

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

struct SaleLine;
struct SalePayment;

class OrderNewPageState : public QObject,
                          public BackRequestHandler,
                          public OrderConcerns,
                          private SaleSenderOrder,
                          private OrderLookupsScreen,
                          private ProductSuggestionsScreen,
                          private OrderInProgressScreen,
                          private CustomerChoiceScreen,
                          private OrderPrefillScreen,
                          private OrderLinesScreen {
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
    Q_PROPERTY(velk::CustomSearchFieldController *customerSearchController READ customerSearchController CONSTANT)
    Q_PROPERTY(velk::CustomSearchFieldController *productSearchController READ productSearchController CONSTANT)
public:
    // Navigator arguments as OrderNewPageArgs::fromVariantMap reads them.
    explicit OrderNewPageState(const QVariantMap &args, QObject *parent = nullptr);
    explicit OrderNewPageState(OrderNewPageArgs args, QObject *parent = nullptr);
    ~OrderNewPageState() override;

    const OrderNewPageArgs &widget() const override { return m_args; }

    // --- the parts of order entry; each reaches the screen and the others through its contract ---
    OrderLines &lines() { return *m_lines; }
    const OrderLines &lines() const { return *m_lines; }
    OrderLookups &lookups() { return *m_lookups; }
    const OrderLookups &lookups() const override { return *m_lookups; }
    CustomerChoice &customer() { return *m_customer; }
    const CustomerChoice &customer() const { return *m_customer; }
    ProductSuggestions &products() override { return *m_products; }
    const ProductSuggestions &products() const { return *m_products; }
    OrderPrefill &prefill() { return *m_prefill; }
    OrderInProgress &orderInProgress() { return *m_inProgress; }

    // --- start-up and teardown ---
    // Runs once from the constructor; the loaders start on the next turn of the event loop
    // (the first frame), each on its own.
    void initState();
    // Runs once when the screen's route leaves the navigator (or at destruction).
    void dispose() { m_page.dispose(); }
    bool isDisposed() const override { return m_page.isDisposed(); }
    // The screen's route is on the navigator and the screen has not been disposed.
    bool isShown() const override { return m_page.isShown(); }
    // The callback registered as the held-ticket store's active-order saver.
    QCoro::Task<void> _autoPutOnHold();

    // A load of the customer or product suggestions ended: `field` (when given) takes the
    // keyboard once both fields have had suggestions.
    void suggestionsLoaded(CustomSearchFieldController *field) override;

    // --- totals (the arithmetic itself is in order_totals and payment_plan) ---
    void _recalculateSummary() override;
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
    double netTotalAmount() const override;
    // A return of a discounted sale: the sale's discount and the subtotal of the goods copied,
    // from which the return takes its share of the discount.
    const std::optional<SaleDiscountShare> &saleDiscount() const override { return m_saleDiscount; }
    void setSaleDiscount(std::optional<SaleDiscountShare> share) override { m_saleDiscount = std::move(share); }

    // --- payments ---
    // Whether the sale may go: a customer, lines, no changed price, and the payment card's
    // coverage.
    void _validateForm() override;

    // --- what QML reads ---
    bool isRefund() const override { return m_args.isRefund; }
    QString documentTitle() const;
    // The lines' cards, one row per line (roles "name", "description", "detail",
    // "priceChanged", "serverPriceText"); kept in step with the lines at every state change.
    OrderLinesModel *lineModel() const;
    int lineCount() const { return int(m_lines->all().size()); }
    double subtotal() const override { return _subtotal; }
    double iva() const override { return _iva; }
    double total() const { return _total; }
    // The sale's taxes by label that are not 0: {"label", "amount"}.
    QVariantList taxRows() const;
    bool canProcess() const { return _canProcess || saleOutcomeUnknown(); }
    SaleSender *saleSender() const override { return m_saleSender; }
    bool isProcessing() const override { return m_saleSender->isProcessing(); }
    QString slowReplyNotice() const { return m_saleSender->slowReplyNotice(); }
    bool orderEditable() const override { return !isProcessing() && !m_saleSender->inFlight(); }
    bool canAddLines() const { return orderEditable() && !_isRefundOfSale(); }
    // The order was sent and whether the server booked it is not known (see SaleSender).
    bool saleOutcomeUnknown() const { return m_saleSender->outcomeUnknown(); }
    // A return of an existing sale: its lines come from the sale and are limited to it.
    bool _isRefundOfSale() const override { return m_args.isRefund && m_args.sourceOrderId.has_value(); }
    // True, with a notice, while a sale is processed or its outcome is unknown: the change asked
    // for is refused.
    bool _refuseWhileProcessing() override;
    // True, with a notice, for a return of a sale: it takes no lines the sale did not have.
    bool _refuseNewLineOnRefund() override;
    bool isLoadingTaxes() const { return m_lookups->isLoadingTaxes(); }
    bool isLoadingCategories() const { return m_lookups->isLoadingCategories(); }
    bool isLoadingSalesReps() const { return m_lookups->isLoadingSalesReps(); }
    bool isLoadingDocumentActions() const { return m_lookups->isLoadingDocumentActions(); }
    bool isLoadingCustomers() const { return m_customer->isLoading(); }
    bool isLoadingProducts() const { return m_products->isLoading(); }
    bool isInitialProductLoad() const { return m_products->isInitialLoad(); }
    QVariant customerIdVariant() const;
    bool hasLocationBPartner() const { return m_customer->hasLocation(); }
    QVariant salesRepIdVariant() const;
    QVariant docActionCodeVariant() const;
    QVariantList taxesList() const;
    QVariantList salesRepsList() const;
    QVariantList categoriesList() const;
    QVariantList documentActionsList() const;
    CustomSearchFieldState *customerField() const { return _customerField; }
    CustomSearchFieldState *productField() const { return _productField; }
    TextController *customerController() const override { return _customerController; }
    TextController *productController() const override { return _productController; }
    TextController *taxController() const override { return _taxController; }

    // Taps: a line card, its delete mark, its update-price button; a product suggestion.
    Q_INVOKABLE void editLine(int index);
    Q_INVOKABLE void deleteLine(int index);
    Q_INVOKABLE void acceptServerPrice(int index);
    Q_INVOKABLE void pickProduct(const QVariant &product);
    // A product field's entry (the product's JSON form, as the field holds it).
    void pickProduct(const Json &product);

    bool hasChangedPrice() const { return m_lines->hasChangedPrice(); }
    PaymentCardState *paymentCard() const override { return m_paymentCard; }

    // --- parking and completion (order_completion.cpp) ---
    bool _hasMeaningfulContent() const override;
    QCoro::Task<void> _putOnHold(bool showConfirmation = true);
    void _resetForNewOrder();
    // The processing of the sale, once at a time (SaleSender::processSale).
    QCoro::Task<void> _createInvoice();
    // The put-on-hold and process buttons.
    Q_INVOKABLE void putOnHold();
    Q_INVOKABLE void completeSale();
    // The request's product lines and payments (the change taken off the cash payments).
    std::vector<SaleLine> saleLines(const std::vector<OrderEntryLine> &lines) const;
    std::vector<SalePayment> salePayments() const override;
    // Locks or frees the texts of the customer and payment fields (a sale is being processed).
    void _lockOrderFields(bool on) override;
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
    // Closes the screen with `result` for the screen that opened it, when it is on top.
    void closeWith(const QVariant &result) override { m_page.popIfOnTop(result); }

    // --- the screen's mode, its search fields and the picker ---
    QString userName() const;
    bool isPOSMode() const;
    bool showPaymentsCard() const override;
    bool customerNotFound() const { return m_customer->notFound(); }
    bool productNotFound() const { return m_products->notFound(); }
    QVariantList categoryChips() const { return m_products->categoryChips(); }
    CustomSearchFieldController *customerSearchController() const override { return _customerSearchController; }
    CustomSearchFieldController *productSearchController() const override { return _productSearchController; }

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

    // Every change of the screen's state ends here: QML rereads what the change touched, and
    // the line cards follow once the current turn of the event loop is over (or when read first).
    // The parts reach it through their contracts (partChanged).
    void setState(unsigned touched = Everything);

    // --- the screen's own state (tests reach it through OrderNewPageStateTestAccess) ---
    HeldTicketStore::OrderSaver _activeOrderSaver;
    CustomSearchFieldController *_customerSearchController = nullptr;
    CustomSearchFieldController *_productSearchController = nullptr;
    CustomSearchFieldState *_customerField = nullptr;
    CustomSearchFieldState *_productField = nullptr;
    TextController *_customerController = nullptr;
    TextController *_productController = nullptr;
    TextController *_taxController = nullptr;
    bool _suggestionsReady = false;
    bool _canProcess = false;
    double _subtotal = 0;
    double _iva = 0;
    double _total = 0;
    std::optional<SaleDiscountShare> m_saleDiscount;

    void syncLineModel() const;
    void afterFirstFrame();
    // What goes with the screen's route: a change still waiting for its write, the listeners.
    void onRouteGone();
    void onRoutesChanged();
    void requestFocusAfterFrame(CustomSearchFieldController *field);
    // A code scanned while the screen is on top and no dialog is open (ScanInput): it goes to the
    // product field whatever field has the keyboard. False when the screen is not on top.
    bool takeScan(const QString &code);
    // The last dialog over the screen closed: the product field, emptied, takes the keyboard.
    void onDialogsChanged();
    void setUpSearchFields();

    // --- what every part reads of the screen (OrderPartScreen) ---
    QObject &screenObject() override { return *this; }
    void partChanged(unsigned touched) override { setState(touched); }
    void wantProductFocus() override { emit productFocusWanted(); }
    QCoro::Task<void> loadProductsForPriceList() override { return m_products->_loadProduct(true, true); }

    // --- the sale sender's side of the order (SaleSenderOrder) ---
    std::optional<qint64> customerId() const override { return m_customer->id(); }
    std::vector<SaleLine> saleLines() const override { return saleLines(m_lines->all()); }
    std::vector<DiscountLine> discountLines() const override { return m_paymentCard->_buildDiscountLines(); }
    std::optional<qint64> salesRepId() const override { return m_lookups->salesRepId(); }
    std::optional<QString> docActionCode() const override { return m_lookups->docActionCode(); }
    QString documentActionWord() const override { return m_lookups->_documentActionWord(); }
    std::optional<qint64> customerPriceListId() const override { return m_customer->priceListId(); }
    std::optional<qint64> docTypeId() const override { return m_args.doctypeID; }
    std::optional<qint64> sourceOrderId() const override { return m_args.sourceOrderId; }
    double changeAmount() const override { return m_paymentCard->changeAmount(); }
    void lockOrderFields(bool on) override { _lockOrderFields(on); }
    void refresh() override { setState(); }
    bool sayLinesFault() override;
    QCoro::Task<bool> checkPrices() override { return m_lines->_ensurePricesValid(); }
    QCoro::Task<bool> checkActiveReturn(qint64 orderId) override;
    QCoro::Task<std::optional<BookedOrder>> readBackOrder(qint64 orderId, std::optional<QString> key) override;
    QCoro::Task<void> printTicket(BookedOrder order) override;
    void resetAfterSale() override { _resetAfterSale(); }

    OrderNewPageArgs m_args;
    std::unique_ptr<OrderLines> m_lines;
    std::unique_ptr<OrderLookups> m_lookups;
    std::unique_ptr<CustomerChoice> m_customer;
    std::unique_ptr<ProductSuggestions> m_products;
    std::unique_ptr<OrderInProgress> m_inProgress;
    std::unique_ptr<OrderPrefill> m_prefill;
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
};

} // namespace velk
