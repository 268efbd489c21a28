#pragma once
// The invoice payment screen's state (`InvoicePaymentPage`): the lookups, the chosen customer
// and its open invoices, the ordered selection with its amounts, the typed payments, and the
// processing that posts the batch, caches and prints the receipt and resets the screen. A
// batch whose outcome the server left unknown keeps the screen as it was sent, read-only,
// until the look-up by its key settles it; the batch is never sent twice.
#include "app/back_request.h"
#include "app/custom_search_field.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "invoice/invoice_payment_batch.h"
#include "invoice/invoice_payment_page_rules.h"
#include "invoice/open_invoices.h"
#include "order/order_records.h"
#include "platform/json.h"

#include <QAbstractListModel>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <qcoro/qcoroqmltask.h>

#include <optional>
#include <vector>

namespace velk {

// Rows of JSON maps shown by the screen (customers, representatives, invoices, the selection):
// role "row" gives the whole map, the other roles its members. `list` is the same rows for
// the controls that take a list of maps. The amounts of a model of selected invoices are
// read as their cards read them, the others as the screen reads them.
class InvoiceRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QVariantList list READ list NOTIFY rowsChanged)
public:
    enum Role {
        RowRole = Qt::UserRole + 1,
        IdRole,
        NameRole,
        DocumentNoRole,
        DescriptionRole,
        GrandTotalRole,
        TotalPaidRole,
        OutstandingDebtRole,
        PaymentProgressRole,
        AmountToPayRole,
        // false when the invoice's figures could not be read: it is shown so, and not paid here
        AmountsReadableRole,
    };
    explicit InvoiceRowsModel(QObject *parent = nullptr, bool cardReading = false)
        : QAbstractListModel(parent), m_cardReading(cardReading)
    {
    }
    void reset(std::vector<Json> rows);
    const std::vector<Json> &rows() const { return m_rows; }
    // The row with that "id", or null.
    const Json *findById(qint64 id) const;
    int count() const { return int(m_rows.size()); }
    QVariantList list() const;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
signals:
    void countChanged();
    void rowsChanged();

private:
    std::vector<Json> m_rows;
    bool m_cardReading = false;
};

// One row per payment method offered, in the methods' order: its id, name and amount field.
class InvoicePaymentRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { MethodIdRole = Qt::UserRole + 1, NameRole, FieldRole };
    using QAbstractListModel::QAbstractListModel;
    void reset(std::vector<std::pair<PaymentMethodRecord, TextController *>> rows);
    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
signals:
    void countChanged();

private:
    std::vector<std::pair<PaymentMethodRecord, TextController *>> m_rows;
};

class InvoicePaymentPageState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the navigator")
    Q_PROPERTY(velk::TextController *customerSearch READ customerSearch CONSTANT)
    Q_PROPERTY(velk::InvoiceRowsModel *customers READ customers CONSTANT)
    // The customer field: what it shows is built from the customer cache's answer to its query.
    Q_PROPERTY(velk::CustomSearchFieldState *customerField READ customerField CONSTANT)
    Q_PROPERTY(velk::InvoiceRowsModel *invoices READ invoices CONSTANT)
    Q_PROPERTY(velk::InvoiceRowsModel *selectedInvoices READ selectedInvoices CONSTANT)
    Q_PROPERTY(velk::InvoiceRowsModel *salesReps READ salesRepsModel CONSTANT)
    Q_PROPERTY(velk::InvoicePaymentRowsModel *paymentRows READ paymentRows CONSTANT)
    Q_PROPERTY(QVariant selectedSalesRepId READ selectedSalesRepValue NOTIFY salesRepsChanged)
    Q_PROPERTY(QString userName READ userName CONSTANT)
    Q_PROPERTY(QString selectedValueText READ selectedValueText NOTIFY totalsChanged)
    Q_PROPERTY(QString allocatedValueText READ allocatedValueText NOTIFY totalsChanged)
    Q_PROPERTY(QString paymentValueText READ paymentValueText NOTIFY totalsChanged)
    Q_PROPERTY(QString paymentDifferenceText READ paymentDifferenceText NOTIFY totalsChanged)
    Q_PROPERTY(double historicalPaidValue READ historicalPaidValue NOTIFY totalsChanged)
    Q_PROPERTY(double outstandingDebtValue READ outstandingDebtValue NOTIFY totalsChanged)
    Q_PROPERTY(double historicalPaymentProgress READ historicalPaymentProgress NOTIFY totalsChanged)
    Q_PROPERTY(bool loadingCustomers READ loadingCustomers NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingInvoices READ loadingInvoices NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingPaymentMethods READ loadingPaymentMethods NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingSalesReps READ loadingSalesReps NOTIFY loadingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY processingChanged)
    // A batch was sent and the server could not yet say whether it holds it: "Procesar" asks.
    Q_PROPERTY(bool outcomeUnknown READ outcomeUnknown NOTIFY processingChanged)
    // While the server takes long to answer the batch or its look-up: says so; "" otherwise.
    Q_PROPERTY(QString slowReplyNotice READ slowReplyNotice NOTIFY processingChanged)
    // Nothing of the payment may change: it is being processed, or its outcome is unknown.
    Q_PROPERTY(bool inputsLocked READ inputsLocked NOTIFY processingChanged)
    Q_PROPERTY(QString invoiceError READ invoiceError NOTIFY customerChanged)
    // The chosen customer's credit that no invoice took ("" when none).
    Q_PROPERTY(QString customerCreditText READ customerCreditText NOTIFY customerChanged)
    Q_PROPERTY(bool customerSelected READ customerSelected NOTIFY customerChanged)
    Q_PROPERTY(bool canProcessPayments READ canProcessPayments NOTIFY totalsChanged)
    Q_PROPERTY(QString warningKey READ warningKey NOTIFY totalsChanged)
public:
    explicit InvoicePaymentPageState(QObject *parent = nullptr);
    ~InvoicePaymentPageState() override;

    // --- loaders
    QCoro::Task<void> _loadPaymentMethods();
    QCoro::Task<void> _loadSalesReps();
    QCoro::Task<void> _loadCustomers();
    QCoro::Task<std::vector<Json>> _searchCustomers(QString text);
    QCoro::Task<void> _selectCustomer(Json customer);
    void _clearCustomerSelection();
    // The retry of a failed invoice load, for the selected customer.
    QCoro::Task<void> reloadInvoices();

    // --- selection and payments
    // Opens the amount dialog for the invoice (a listed or a selected one) and stores its answer.
    QCoro::Task<void> _showInvoiceDialog(Json invoice);
    // Stores the amount for the invoice (keeping its place when already chosen).
    void storeInvoiceAmount(const Json &invoice, double amount);
    Q_INVOKABLE void removeInvoice(qint64 invoiceId);
    Q_INVOKABLE void selectSalesRep(qint64 id);
    // The field of a payment method; null when it has none.
    TextController *paymentField(qint64 methodId) const;
    Q_INVOKABLE void fillWithRemaining(qint64 methodId);
    // Called by the view after every edit of the customer text.
    Q_INVOKABLE void customerTextEdited(const QString &text);

    // --- the view's actions: it hands over ids, never records
    Q_INVOKABLE void loadCustomers() { _loadCustomers(); }
    Q_INVOKABLE void selectCustomerById(qint64 id);
    Q_INVOKABLE void clearCustomer();
    Q_INVOKABLE void reloadSalesReps() { _loadSalesReps(); }
    Q_INVOKABLE void retryInvoices() { reloadInvoices(); }
    // The amount dialog for a listed invoice (`fromSelection` false) or a selected one.
    Q_INVOKABLE void openInvoice(qint64 id, bool fromSelection);
    Q_INVOKABLE bool isSelected(qint64 invoiceId) const { return m_selection.contains(invoiceId); }
    Q_INVOKABLE void processPayments() { _processPayments(); }
    Q_INVOKABLE QString money(double amount) const { return invoiceAmountText(amount); }

    // --- processing
    QCoro::Task<void> _processPayments();
    QCoro::Task<std::optional<bool>> _confirmPrintReceipt();
    QCoro::Task<void> _printReceipt(InvoicePaymentReceipt receipt);
    QCoro::Task<void> _openInvoicePaymentPrintDialog(InvoicePaymentReceipt receipt, QByteArray bytes);

    // --- derived values
    InvoicePaymentTotals totals() const;
    InvoicePaymentConditions conditions() const;
    // With the outcome unknown, processing is the look-up of the batch sent.
    bool canProcessPayments() const
    {
        return m_outcomeUnknown ? !m_isProcessing : canProcessInvoicePayments(conditions(), totals());
    }
    QString warningKey() const;
    std::optional<qint64> _defaultSalesRepId() const;
    QString _selectedSalesRepName() const;

    // --- plain reads
    TextController *customerSearch() const { return m_customerSearch; }
    InvoiceRowsModel *customers() const { return m_customers; }
    CustomSearchFieldState *customerField() const { return m_customerField; }
    InvoiceRowsModel *invoices() const { return m_invoices; }
    InvoiceRowsModel *selectedInvoices() const { return m_selectedModel; }
    InvoiceRowsModel *salesRepsModel() const { return m_salesRepsModel; }
    InvoicePaymentRowsModel *paymentRows() const { return m_paymentRows; }
    QVariant selectedSalesRepValue() const;
    QString userName() const;
    QString selectedValueText() const { return invoiceAmountText(totals().selectedValue); }
    QString allocatedValueText() const { return invoiceAmountText(totals().allocatedValue); }
    QString paymentValueText() const { return invoiceAmountText(totals().paymentValue); }
    QString paymentDifferenceText() const;
    double historicalPaidValue() const { return totals().historicalPaidValue; }
    double outstandingDebtValue() const { return totals().outstandingDebtValue; }
    double historicalPaymentProgress() const { return totals().historicalPaymentProgress; }
    const InvoiceSelection &selection() const { return m_selection; }
    const std::vector<PaymentMethodRecord> &paymentMethods() const { return m_paymentMethods; }
    const std::vector<SalesRepRecord> &salesReps() const { return m_salesReps; }
    std::optional<qint64> selectedCustomerId() const { return m_selectedCustomerId; }
    std::optional<qint64> selectedSalesRepId() const { return m_selectedSalesRepId; }
    // A load of the customers, or a typed search waiting for the customer cache.
    bool loadingCustomers() const { return m_loadingCustomers || m_customerSearchesWaiting > 0; }
    bool loadingInvoices() const { return m_loadingInvoices; }
    bool loadingPaymentMethods() const { return m_loadingPaymentMethods; }
    bool loadingSalesReps() const { return m_loadingSalesReps; }
    bool isProcessing() const { return m_isProcessing; }
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    bool inputsLocked() const { return m_isProcessing || m_outcomeUnknown; }
    QString slowReplyNotice() const;
    // The batch last sent whose payment is not known to be recorded; none after a success.
    const std::optional<InvoicePaymentRequest> &sentBatch() const { return m_sent; }
    // The back request: refused while a payment is on its way, as it is for a sale.
    void handleBackRequest() override;
    QString invoiceError() const { return m_invoiceError.value_or(QString()); }
    QString customerCreditText() const { return m_customerCreditText; }
    bool customerSelected() const { return m_selectedCustomerId.has_value(); }
    bool isShown() const { return m_page.isShown(); }

signals:
    void loadingChanged();
    void processingChanged();
    void customerChanged();
    void selectionChanged();
    void paymentsChanged();
    void salesRepsChanged();
    void totalsChanged();

private:
    void afterFirstFrame();
    void setProcessing(bool on);
    void setOutcomeUnknown(bool unknown);
    // The batch or its look-up is on its way: the cashier stays on the screen, and a reply slower
    // than the notice's wait is said until it comes.
    void setSending(bool on);
    // The look-up of the batch sent, when its outcome is unknown.
    QCoro::Task<void> settleSentBatch();
    // What the screen does with a batch's outcome: a failure keeps the screen (locked while the
    // outcome is unknown), a success caches and offers the receipt and resets it.
    QCoro::Task<void> takeOutcome(InvoicePaymentBatchResult result);
    void emptyPaymentFields();
    void clearCustomerState();
    // No invoice, none chosen, no error: while the chosen customer's are read (`loading`) or
    // when no customer is chosen.
    void showNoInvoices(bool loading);
    void selectionEdited();
    std::vector<InvoicePaymentField> paymentFields() const;
    QCoro::Task<void> loadInvoicesFor(qint64 customerId);
    void setUpCustomerField();
    // The customer field's entries: the loaded customers for an empty query, else the stored
    // customers of the last load's term that match it.
    static QCoro::Task<std::vector<Json>> customerFieldEntries(QPointer<InvoicePaymentPageState> self,
                                                                QString lowerQuery, int limit);

    TextController *m_customerSearch;
    // the first customers the last load or search found (as many as the field lists)
    InvoiceRowsModel *m_customers;
    QString m_customerTerm;
    CustomSearchFieldState *m_customerField = nullptr;
    InvoiceRowsModel *m_invoices;
    InvoiceRowsModel *m_selectedModel;
    InvoiceRowsModel *m_salesRepsModel;
    InvoicePaymentRowsModel *m_paymentRows;
    std::vector<std::pair<qint64, TextController *>> m_paymentControllers;
    std::vector<PaymentMethodRecord> m_paymentMethods;
    std::vector<SalesRepRecord> m_salesReps;
    InvoiceSelection m_selection;
    std::optional<qint64> m_selectedCustomerId;
    std::optional<qint64> m_selectedSalesRepId;
    std::optional<QString> m_selectedCustomerName;
    std::optional<QString> m_selectedCustomerTaxId;
    std::optional<QString> m_selectedCustomerAddress;
    bool m_loadingCustomers = false;
    int m_customerSearchesWaiting = 0;
    bool m_loadingInvoices = false;
    bool m_loadingPaymentMethods = true;
    bool m_loadingSalesReps = true;
    bool m_isProcessing = false;
    bool m_outcomeUnknown = false;
    std::optional<quint64> m_sendingToken;
    QTimer m_slowReplyTimer;
    bool m_slowReply = false;
    std::optional<InvoicePaymentRequest> m_sent;
    std::optional<QString> m_invoiceError;
    QString m_customerCreditText;
    PageLifetime m_page{this};
};

} // namespace velk
