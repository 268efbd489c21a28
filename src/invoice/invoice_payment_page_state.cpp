/*
 * Runs a screen that picks a customer, chooses amounts on its open invoices, spreads them over
 * payment methods and sends the result as one batch. Loaders fill the list models; edits go to the
 * selection and the payment fields, and totals, conditions and warnings are computed from these
 * whenever they are asked for. Sending goes through a confirmation, a local record and the
 * request, then one common step that handles the outcome. A batch with an unknown outcome is
 * settled under its own key before another can be sent. The coroutines hold a guarded pointer to
 * the page and check it after waiting, since the page may be gone by then.
 */
#include "invoice/invoice_payment_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/formatters.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "cache/customer_queries.h"
#include "cache/order_history_repository.h"
#include "invoice/invoice_payment_dialog_state.h"
#include "invoice/invoice_payment_pending.h"
#include "order/order_requests.h"
#include "sale/sale_in_flight.h"
#include "sale/sale_in_progress.h"
#include "platform/print_service.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "printing/print_jobs.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kProcessPaymentsQuestion = declareQuestion(u"invoicePayments"_s, YesAnswer::canBeTakenBack);
const Question kPrintReceiptQuestion = declareQuestion(u"printInvoiceReceipt"_s, YesAnswer::canBeTakenBack);

// Missing and null members give an empty text; other values that are not strings give their JSON
// text, so 812 becomes "812".
QString textMember(const Json &record, const char *key)
{
    if (!record.is_object() || !record.contains(key))
        return {};
    const Json &v = record[key];
    if (v.is_string())
        return qstr(v.get<std::string>());
    if (v.is_null())
        return {};
    return qstr(v.dump());
}

// (kept out of the coroutines: a braced list of pairs does not build inside one)
QString receiptNotPrintedText(const QString &error)
{
    return uiTextWith(u"paymentDoneReceiptNotPrinted"_s, u"error"_s, error);
}

} // namespace

// ------------------------------------------------------------------ rows model

void InvoiceRowsModel::reset(std::vector<Json> rows)
{
    // Compared before the move, because afterwards the old size is lost. The signal itself waits
    // until the reset has ended, so listeners read the new count.
    const bool countMoves = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countMoves)
        emit countChanged();
    emit rowsChanged();
}

const Json *InvoiceRowsModel::findById(qint64 id) const
{
    // jsonRefId gives an optional, so a row without a readable id matches no id at all.
    for (const Json &row : m_rows)
        if (jsonRefId(row, "id") == id)
            return &row;
    return nullptr;
}

QVariantList InvoiceRowsModel::list() const
{
    QVariantList out;
    out.reserve(count());
    for (const Json &row : m_rows)
        out << toVariant(row);
    return out;
}

QVariant InvoiceRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Json &row = m_rows[size_t(index.row())];
    const auto member = [&](const char *key) { return row.is_object() && row.contains(key) ? row[key] : Json(); };
    const auto amount = [&](const char *key) {
        // The reading is fixed for each model: a text "1,50" is 1.5 with the screen reading and 0
        // with the card reading.
        return m_cardReading ? invoiceCardMoney(member(key)) : invoiceScreenMoney(member(key));
    };
    switch (role) {
    // A row without a readable id reports 0.
    case IdRole: return QVariant::fromValue(jsonRefId(row, "id").value_or(0));
    case RowRole: return toVariant(row);
    case NameRole: return textMember(row, "name");
    case DocumentNoRole: return textMember(row, "documentNo");
    case DescriptionRole: return textMember(row, "description").trimmed();
    case GrandTotalRole: return amount("grandTotal");
    case TotalPaidRole: return amount("totalPaid");
    case OutstandingDebtRole: return amount("outstandingDebt");
    case PaymentProgressRole: return amount("paymentProgress");
    case AmountToPayRole: return amount("amountToPay");
    case AmountsReadableRole: return !invoiceAmountsUnreadable(row);
    default: return {};
    }
}

QHash<int, QByteArray> InvoiceRowsModel::roleNames() const
{
    return {{RowRole, "row"},
            {IdRole, "rowId"},
            {NameRole, "name"},
            {DocumentNoRole, "documentNo"},
            {DescriptionRole, "description"},
            {GrandTotalRole, "grandTotal"},
            {TotalPaidRole, "totalPaid"},
            {OutstandingDebtRole, "outstandingDebt"},
            {PaymentProgressRole, "paymentProgress"},
            {AmountToPayRole, "amountToPay"},
            {AmountsReadableRole, "amountsReadable"}};
}

// The rows only point at the text controllers, which belong to the page, so a reset drops the
// pointers and leaves the typed texts alone.
void InvoicePaymentRowsModel::reset(std::vector<std::pair<PaymentMethodRecord, TextController *>> rows)
{
    const bool countMoves = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countMoves)
        emit countChanged();
}

QVariant InvoicePaymentRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const auto &[method, field] = m_rows[size_t(index.row())];
    switch (role) {
    case MethodIdRole: return QVariant::fromValue(method.id);
    case NameRole: return method.name;
    // Passed as a plain QObject pointer so that a QML delegate can bind to the controller.
    case FieldRole: return QVariant::fromValue<QObject *>(field);
    default: return {};
    }
}

QHash<int, QByteArray> InvoicePaymentRowsModel::roleNames() const
{
    return {{MethodIdRole, "methodId"}, {NameRole, "name"}, {FieldRole, "field"}};
}

// ------------------------------------------------------------------ life

InvoicePaymentPageState::InvoicePaymentPageState(QObject *parent)
    : QObject(parent), m_customerSearch(new TextController(this)), m_customers(new InvoiceRowsModel(this)),
      m_invoices(new InvoiceRowsModel(this)), m_selectedModel(new InvoiceRowsModel(this, true)),
      m_salesRepsModel(new InvoiceRowsModel(this)), m_paymentRows(new InvoicePaymentRowsModel(this))
{
    // The totals are not cached, so each signal that can change one of their inputs or conditions
    // is forwarded to totalsChanged. A new input needs the same forwarding, or the summary goes
    // stale.
    connect(this, &InvoicePaymentPageState::selectionChanged, this, &InvoicePaymentPageState::totalsChanged);
    connect(this, &InvoicePaymentPageState::paymentsChanged, this, &InvoicePaymentPageState::totalsChanged);
    connect(this, &InvoicePaymentPageState::processingChanged, this, &InvoicePaymentPageState::totalsChanged);
    connect(this, &InvoicePaymentPageState::customerChanged, this, &InvoicePaymentPageState::totalsChanged);
    connect(this, &InvoicePaymentPageState::salesRepsChanged, this, &InvoicePaymentPageState::totalsChanged);
    connect(this, &InvoicePaymentPageState::loadingChanged, this, &InvoicePaymentPageState::totalsChanged);
    setUpCustomerField();
    // Started by setSending and stopped when the reply arrives, so the notice appears only for a
    // request that outlasts the delay.
    m_slowReplyTimer.setSingleShot(true);
    connect(&m_slowReplyTimer, &QTimer::timeout, this, [this] {
        m_slowReply = true;
        emit processingChanged();
    });
    // A zero timer runs once control is back in the event loop, after construction has finished.
    // With the page as its context, it does not fire on a destroyed page.
    QTimer::singleShot(0, this, &InvoicePaymentPageState::afterFirstFrame);
}

InvoicePaymentPageState::~InvoicePaymentPageState()
{
    // Ends the processing mark if the page is destroyed during a request. The waiting coroutine
    // then finds its pointer null and does not end it a second time.
    setSending(false);
}

void InvoicePaymentPageState::setUpCustomerField()
{
    m_customerField = new CustomSearchFieldState(this);
    m_customerField->setController(m_customerSearch);
    m_customerField->setSearchKey(u"TaxID"_s);
    // The lookup and the search can still be waiting when the page is destroyed, so they hold a
    // guarded pointer instead of this.
    const QPointer<InvoicePaymentPageState> self(this);
    m_customerField->setLookup([self](QString q, int limit) { return customerFieldEntries(self, std::move(q), limit); });
    m_customerField->setOnSearch([self](QString text) -> QCoro::Task<std::vector<Json>> {
        if (!self)
            co_return std::vector<Json>{};
        co_return co_await self->_searchCustomers(std::move(text));
    });
    m_customerField->setOnSelected([this](const Json &customer) {
        if (!inputsLocked())
            _selectCustomer(customer);
    });
    // Submitting the text reloads the customers, and _loadCustomers chooses the customer itself
    // when exactly one matches.
    m_customerField->setOnSubmit([this](const QString &) { _loadCustomers(); });
    connect(m_customerField, &CustomSearchFieldState::controllerTextChanged, this,
            &InvoicePaymentPageState::customerTextEdited);
}

QCoro::Task<std::vector<Json>> InvoicePaymentPageState::customerFieldEntries(QPointer<InvoicePaymentPageState> self,
                                                                              QString lowerQuery, int limit)
{
    if (!self)
        co_return std::vector<Json>{};
    // An empty query is answered from the customers already loaded, without a request. With 40
    // rows and a limit of 8 the first 8 are given, and a negative limit gives none.
    if (lowerQuery.isEmpty()) {
        const auto &rows = self->m_customers->rows();
        const std::size_t n = std::min(rows.size(), std::size_t(std::max(limit, 0)));
        co_return std::vector<Json>(rows.begin(), rows.begin() + std::ptrdiff_t(n));
    }
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<void(bool)> busy = [self](bool waiting) {
        if (!self)
            return;
        // A count and not a flag, because lookups can overlap: the first one to finish must not
        // hide that another is still waiting.
        self->m_customerSearchesWaiting += waiting ? 1 : -1;
        emit self->loadingChanged();
    };
    co_return co_await customerChoices(self->m_customerTerm, std::move(lowerQuery), limit, std::move(busy));
}

void InvoicePaymentPageState::afterFirstFrame()
{
    // A payment a stopped program left unknown is asked about before the next one.
    settlePendingInvoicePayments();
    // Started in this order, none waiting for another.
    _loadCustomers();
    _loadPaymentMethods();
    _loadSalesReps();
}

// ------------------------------------------------------------------ loaders

QCoro::Task<void> InvoicePaymentPageState::_loadPaymentMethods()
{
    QPointer<InvoicePaymentPageState> self(this);
    const std::vector<PaymentMethodRecord> methods = co_await fetchPaymentMethods();
    if (!stillShown(self))
        co_return;
    m_paymentMethods.clear();
    for (const PaymentMethodRecord &m : methods) {
        // Discount methods get no field here, so they never enter the payment sum.
        if (m.traits().discount)
            continue;
        m_paymentMethods.push_back(m);
        // An existing field is reused, so a reload keeps the text typed in it and does not connect
        // its signal twice.
        if (!paymentField(m.id)) {
            auto *field = new TextController(this);
            connect(field, &TextController::textChanged, this, &InvoicePaymentPageState::paymentsChanged);
            m_paymentControllers.emplace_back(m.id, field);
        }
    }
    // A method that is no longer listed keeps its controller but gets no row. paymentFields also
    // goes by m_paymentMethods, so its text is not counted.
    std::vector<std::pair<PaymentMethodRecord, TextController *>> rows;
    for (const PaymentMethodRecord &m : m_paymentMethods)
        if (TextController *field = paymentField(m.id))
            rows.emplace_back(m, field);
    m_paymentRows->reset(std::move(rows));
    m_loadingPaymentMethods = false;
    emit loadingChanged();
    emit paymentsChanged();
}

QCoro::Task<void> InvoicePaymentPageState::_loadSalesReps()
{
    QPointer<InvoicePaymentPageState> self(this);
    // While this is set, processing is held back and the warning about a missing representative
    // stays silent.
    m_loadingSalesReps = true;
    emit loadingChanged();
    std::vector<SalesRepRecord> reps = co_await fetctSalesRep();
    if (!stillShown(self))
        co_return;
    m_salesReps = std::move(reps);
    std::vector<Json> repRows;
    for (const SalesRepRecord &r : m_salesReps)
        repRows.push_back(r.toJson());
    m_salesRepsModel->reset(std::move(repRows));
    // The default choice and the lowered flag are both in place before the signals go out, so the
    // warning does not flash for a representative about to be chosen. A reload replaces the user's
    // choice with the default.
    m_selectedSalesRepId = _defaultSalesRepId();
    m_loadingSalesReps = false;
    emit salesRepsChanged();
    emit loadingChanged();
}

QCoro::Task<void> InvoicePaymentPageState::_loadCustomers()
{
    QPointer<InvoicePaymentPageState> self(this);
    // The text is taken before the wait, because the user can go on typing. The rows are later
    // filed under this term, not under whatever the field holds by then.
    const QString text = m_customerSearch->text().trimmed();
    m_loadingCustomers = true;
    emit loadingChanged();
    std::vector<Json> found = co_await fetchBPartner(text, std::size_t(CustomSearchFieldState::kMaxSuggestions));
    if (!stillShown(self))
        co_return;
    // Passed as a copy, since the result is still needed below to pick a single match.
    m_customers->reset(found);
    m_customerTerm = text;
    m_loadingCustomers = false;
    emit loadingChanged();
    // One hit for a typed text counts as the choice. An empty text chooses nobody, even when the
    // list holds a single customer.
    if (!text.isEmpty() && found.size() == 1)
        co_await _selectCustomer(found.front());
}

// Loads like _loadCustomers but hands the result back to the search field and chooses nobody.
QCoro::Task<std::vector<Json>> InvoicePaymentPageState::_searchCustomers(QString text)
{
    QPointer<InvoicePaymentPageState> self(this);
    m_loadingCustomers = true;
    emit loadingChanged();
    std::vector<Json> found = co_await fetchBPartner(text.trimmed(), std::size_t(CustomSearchFieldState::kMaxSuggestions));
    // The caller still gets its result when the page is no longer shown; only the page's own state
    // is left untouched.
    if (!stillShown(self))
        co_return found;
    m_customers->reset(found);
    m_customerTerm = text.trimmed();
    m_loadingCustomers = false;
    emit loadingChanged();
    co_return found;
}

// The customer is taken by value because selectCustomerById passes a row of m_customers, which a
// reload can replace while this coroutine waits.
QCoro::Task<void> InvoicePaymentPageState::_selectCustomer(Json customer)
{
    const auto id = jsonRefId(customer, "id");
    if (!id)
        co_return;
    // The customer already chosen (Enter on its name, its suggestion picked again): the invoices
    // chosen and the amounts typed for it stay. Only a failed load of its invoices is retried.
    if (m_selectedCustomerId == *id) {
        // Without the error check, picking the same customer again would go through
        // loadInvoicesFor and wipe the selection and the typed amounts.
        if (m_invoiceError)
            co_await loadInvoicesFor(*id);
        co_return;
    }
    m_selectedCustomerId = *id;
    m_selectedCustomerName = textMember(customer, "name");
    m_selectedCustomerTaxId = textMember(customer, "TaxID");
    m_selectedCustomerAddress = textMember(customer, "locationName");
    // Set before the text so that the text the selection sets never clears it.
    m_customerSearch->setText(*m_selectedCustomerName);
    co_await loadInvoicesFor(*id);
}

QCoro::Task<void> InvoicePaymentPageState::reloadInvoices()
{
    // A reload goes through loadInvoicesFor, so the chosen invoices and the typed amounts are
    // dropped along with the old list.
    if (!m_selectedCustomerId)
        co_return;
    co_await loadInvoicesFor(*m_selectedCustomerId);
}

QCoro::Task<void> InvoicePaymentPageState::loadInvoicesFor(qint64 customerId)
{
    QPointer<InvoicePaymentPageState> self(this);
    // Everything tied to the previous customer goes before the request starts, so old invoices
    // cannot be paid under the new customer while it loads.
    showNoInvoices(true);
    emptyPaymentFields();
    std::optional<CustomerAccount> account;
    // A failure leaves the account empty, which the code after the wait turns into the error text
    // that also allows a retry.
    try {
        account = co_await fetchCustomerAccount(customerId);
    } catch (const std::exception &) {
    }
    // A later selection, or clearing, wins over this one.
    if (!stillShown(self) || m_selectedCustomerId != customerId)
        co_return;
    if (account) {
        m_invoices->reset(std::move(account->invoices));
        m_customerCreditText = velk::customerCreditText(*account);
    } else {
        m_invoiceError = uiText(u"invoiceLoadError"_s);
    }
    // Reached only by the load that still matches the chosen customer. An overtaken one returned
    // above without touching the flag, which belongs to the newer load or was lowered by the
    // clearing.
    m_loadingInvoices = false;
    emit customerChanged();
    emit loadingChanged();
}

void InvoicePaymentPageState::showNoInvoices(bool loading)
{
    // All the state is emptied before the first page signal, so a listener does not see the old
    // selection beside an empty invoice list.
    m_invoices->reset({});
    m_selection.clear();
    m_selectedModel->reset({});
    m_invoiceError.reset();
    m_customerCreditText.clear();
    m_loadingInvoices = loading;
    emit customerChanged();
    emit selectionChanged();
    emit loadingChanged();
}

void InvoicePaymentPageState::clearCustomerState()
{
    // The id goes before the text is cleared: customerTextEdited reacts to that change and would
    // otherwise start the clearing again from inside itself.
    m_selectedCustomerId.reset();
    m_selectedCustomerName.reset();
    m_selectedCustomerTaxId.reset();
    m_selectedCustomerAddress.reset();
    m_customerSearch->clear();
    showNoInvoices(false);
}

void InvoicePaymentPageState::_clearCustomerSelection()
{
    // The payment fields are emptied separately, because clearCustomerState leaves them to its
    // callers.
    clearCustomerState();
    emptyPaymentFields();
}

void InvoicePaymentPageState::selectCustomerById(qint64 id)
{
    if (inputsLocked())
        return;
    // Only customers in the loaded list can be chosen this way; an unknown id does nothing.
    if (const Json *customer = m_customers->findById(id))
        _selectCustomer(*customer);
}

void InvoicePaymentPageState::clearCustomer()
{
    if (!inputsLocked())
        _clearCustomerSelection();
}

void InvoicePaymentPageState::openInvoice(qint64 id, bool fromSelection)
{
    // The selection holds its own copy of the invoice, so a chosen invoice is opened from there
    // and a listed one from the loaded rows.
    const Json *invoice = fromSelection ? m_selection.find(id) : m_invoices->findById(id);
    if (!invoice)
        return;
    // What it owes is not known: nothing can be paid on it from here.
    if (invoiceAmountsUnreadable(*invoice)) {
        ToastMessage::show(uiText(u"invoiceAmountsUnreadable"_s), ToastType::failure);
        return;
    }
    _showInvoiceDialog(*invoice);
}

QVariant InvoicePaymentPageState::selectedSalesRepValue() const
{
    return m_selectedSalesRepId ? QVariant::fromValue(*m_selectedSalesRepId) : QVariant();
}

QString InvoicePaymentPageState::userName() const
{
    return UserData::name.value_or(QString());
}

QString InvoicePaymentPageState::paymentDifferenceText() const
{
    const InvoicePaymentTotals t = totals();
    // 100 allocated with 80 typed gives "$20.00" still to cover; with 120 typed the result is
    // "-$20.00".
    return invoiceAmountText(t.allocatedValue - t.paymentValue);
}

void InvoicePaymentPageState::customerTextEdited(const QString &text)
{
    if (inputsLocked())
        return;
    // Text equal to the chosen name comes from the selection itself and is ignored. Any other text
    // means the name was edited, so the customer goes together with its invoices and the typed
    // amounts.
    if (m_selectedCustomerId && text != m_selectedCustomerName.value_or(QString()))
        _clearCustomerSelection();
}

// ------------------------------------------------------------------ selection and payments

void InvoicePaymentPageState::selectionEdited()
{
    // The model is refilled before the signal, so the cards and the totals describe the same
    // selection.
    m_selectedModel->reset(m_selection.invoices());
    emit selectionChanged();
}

void InvoicePaymentPageState::storeInvoiceAmount(const Json &invoice, double amount)
{
    // Checked again here because the amount arrives after a dialog, and the page may have been
    // locked while it was open.
    if (inputsLocked())
        return;
    if (m_selection.store(invoice, amount))
        selectionEdited();
}

// The invoice is held by value, since the row or the selection entry it came from can be replaced
// while the dialog is open.
QCoro::Task<void> InvoicePaymentPageState::_showInvoiceDialog(Json invoice)
{
    const auto id = jsonRefId(invoice, "id");
    if (inputsLocked() || !id)
        co_return;
    QPointer<InvoicePaymentPageState> self(this);
    std::optional<double> initialAmount;
    // An invoice already in the selection opens with its stored amount, which also puts the dialog
    // in edit mode; otherwise the field starts empty.
    if (const Json *selected = m_selection.find(*id))
        initialAmount = invoiceScreenMoney(selected->contains("amountToPay") ? (*selected)["amountToPay"] : Json());
    QVariantMap args{{u"invoice"_s, toVariant(invoice)}};
    if (initialAmount)
        args.insert(u"initialAmount"_s, *initialAmount);
    auto *dialog = new InvoicePaymentDialogState(invoice, initialAmount);
    const QVariant answer = co_await Dialogs::instance().custom(u"InvoicePaymentDialog"_s, args, dialog);
    if (!stillShown(self) || !answer.isValid())
        co_return;
    bool ok = false;
    const double amount = answer.toDouble(&ok);
    // The full invoice is stored again with the new amount. An answer that is not a number changes
    // nothing.
    if (ok)
        storeInvoiceAmount(invoice, amount);
}

void InvoicePaymentPageState::removeInvoice(qint64 invoiceId)
{
    if (inputsLocked())
        return;
    if (m_selection.remove(invoiceId))
        selectionEdited();
}

void InvoicePaymentPageState::selectSalesRep(qint64 id)
{
    if (inputsLocked())
        return;
    m_selectedSalesRepId = id;
    emit salesRepsChanged();
}

TextController *InvoicePaymentPageState::paymentField(qint64 methodId) const
{
    for (const auto &[id, field] : m_paymentControllers)
        if (id == methodId)
            return field;
    return nullptr;
}

void InvoicePaymentPageState::emptyPaymentFields()
{
    // Covers the controllers of methods no longer listed too, so an old text cannot come back with
    // its method.
    for (const auto &entry : m_paymentControllers)
        entry.second->clear();
}

std::vector<InvoicePaymentField> InvoicePaymentPageState::paymentFields() const
{
    // The order follows m_paymentMethods, which fixes both the order of the payment lines and
    // which unreadable field is reported first.
    std::vector<InvoicePaymentField> out;
    for (const PaymentMethodRecord &m : m_paymentMethods)
        if (TextController *field = paymentField(m.id))
            out.push_back({m, field->text()});
    return out;
}

void InvoicePaymentPageState::fillWithRemaining(qint64 methodId)
{
    if (inputsLocked())
        return;
    // The fields are a snapshot taken before the write, so the signals set off by setText do not
    // affect the loop.
    const auto fields = paymentFields();
    for (int i = 0; i < int(fields.size()); ++i)
        if (fields[size_t(i)].method.id == methodId)
            paymentField(methodId)->setText(fillWithRemainingText(fields, i, totals().allocatedValue));
}

// ------------------------------------------------------------------ derived values

InvoicePaymentTotals InvoicePaymentPageState::totals() const
{
    return computeInvoicePaymentTotals(m_selection.invoices(), paymentFields());
}

InvoicePaymentConditions InvoicePaymentPageState::conditions() const
{
    InvoicePaymentConditions c;
    // Uses the same lock the editing methods check, so processing is off whenever editing is.
    c.isProcessing = inputsLocked();
    c.loadingSalesReps = m_loadingSalesReps;
    c.salesRepChosen = m_selectedSalesRepId.has_value();
    c.customerSelected = m_selectedCustomerId.has_value();
    c.selectedInvoiceCount = m_selection.size();
    c.hasBankAccount = POS::bankAccountId.has_value();
    return c;
}

QString InvoicePaymentPageState::warningKey() const
{
    // Takes precedence over the other warnings, because the sent batch must be settled before
    // anything in the form matters.
    if (m_outcomeUnknown)
        return u"invoicePaymentOutcomePending"_s;
    return invoicePaymentWarningKey(conditions(), totals()).value_or(QString());
}

std::optional<qint64> InvoicePaymentPageState::_defaultSalesRepId() const
{
    Json reps = Json::array();
    for (const SalesRepRecord &r : m_salesReps)
        reps.push_back(r.toJson());
    // The choice depends on the signed-in user's id, so the same list can give different users
    // different defaults.
    return selectDefaultSalesRepId(reps, UserData::id);
}

QString InvoicePaymentPageState::_selectedSalesRepName() const
{
    // A nameless representative, an id that is not in the list and no choice at all all give the
    // generic word, so the request does not go out with an empty name.
    for (const SalesRepRecord &r : m_salesReps)
        if (m_selectedSalesRepId && r.id == *m_selectedSalesRepId)
            return r.name.isEmpty() ? u"Representante"_s : r.name;
    return u"Representante"_s;
}

// ------------------------------------------------------------------ processing

void InvoicePaymentPageState::setProcessing(bool on)
{
    if (m_isProcessing == on)
        return;
    m_isProcessing = on;
    emit processingChanged();
}

void InvoicePaymentPageState::setOutcomeUnknown(bool unknown)
{
    if (m_outcomeUnknown == unknown)
        return;
    m_outcomeUnknown = unknown;
    emit processingChanged();
}

void InvoicePaymentPageState::setSending(bool on)
{
    // The token doubles as the on/off state, so repeated calls do nothing and each beginProcessing
    // gets exactly one endProcessing.
    if (on == m_sendingToken.has_value())
        return;
    if (on) {
        m_sendingToken = HeldTicketStore::instance().beginProcessing(QString(), HeldTicketStore::Processing::InvoicePayment);
        m_slowReplyTimer.start(paymentSlowReplyNoticeMs);
        return;
    }
    HeldTicketStore::instance().endProcessing(*m_sendingToken);
    m_sendingToken.reset();
    m_slowReplyTimer.stop();
    // The signal is sent only if the notice was up, since stopping the timer by itself changes
    // nothing on screen.
    if (m_slowReply) {
        m_slowReply = false;
        emit processingChanged();
    }
}

QString InvoicePaymentPageState::slowReplyNotice() const
{
    return m_slowReply ? uiText(u"paymentStillSending"_s) : QString();
}

void InvoicePaymentPageState::handleBackRequest()
{
    // A refusal leaves the page open, so a request under way is not abandoned through the back
    // button.
    if (refusedWhileSaleInProgress())
        return;
    m_page.popIfOnTop();
}

QCoro::Task<void> InvoicePaymentPageState::_processPayments()
{
    // A batch whose outcome is unknown is settled by the server, never sent again.
    if (m_outcomeUnknown) {
        // While a settlement is already running, another activation does nothing.
        if (!m_isProcessing)
            co_await settleSentBatch();
        co_return;
    }
    if (!canProcessPayments())
        co_return;
    QPointer<InvoicePaymentPageState> self(this);
    // Raised before the question, so a second activation cannot open a second one.
    setProcessing(true);
    const bool confirmed = co_await Dialogs::instance().confirm(kProcessPaymentsQuestion, uiText(u"process"_s), uiText(u"confirmProcessInvoicePayments"_s),
                                                                uiText(u"confirm"_s), uiText(u"cancel"_s));
    // If the page was left during the question, nothing has been kept or sent yet, so stopping
    // here needs no clean-up.
    if (!stillShown(self))
        co_return;
    const auto organizationId = Token::organizationId;
    // Checked after the question, not only before it, because the session and terminal values can
    // change while it is open. The optionals dereferenced below rely on this test.
    if (!confirmed || !m_selectedCustomerId || !m_selectedSalesRepId || !POS::bankAccountId || !organizationId
        || *organizationId <= 0) {
        setProcessing(false);
        co_return;
    }
    InvoicePaymentRequest request;
    request.customerAddress = m_selectedCustomerAddress.value_or(QString());
    request.customerId = *m_selectedCustomerId;
    request.customerName = m_selectedCustomerName.value_or(u"Cliente"_s);
    request.customerTaxId = m_selectedCustomerTaxId.value_or(QString());
    request.bankAccountId = *POS::bankAccountId;
    request.invoices = readInvoicesToSettle(m_selection.invoices());
    request.organizationId = *organizationId;
    request.paymentLines = buildInvoicePaymentLines(paymentFields());
    request.terminalId = POS::terminalId;
    request.salesRepId = *m_selectedSalesRepId;
    request.salesRepName = _selectedSalesRepName();
    // The same payment sent again goes under the key it went out with: the server holds at most
    // one allocation per key. A changed payment is another one, with a key of its own.
    if (m_sent && m_sent->sameContent(request)) {
        // A batch that failed and is sent again unchanged keeps its key, while raising a payment
        // from 50 to 60 makes it a different batch. m_sent survives a failed outcome for this
        // comparison.
        request.key = m_sent->key;
        request.keySentBefore = true;
    } else {
        // Another payment of this customer whose outcome is not known yet (sent before a restart,
        // or from another screen) may still be recorded: a new one would pay the same debt twice.
        for (const InvoicePaymentRequest &pending : pendingInvoicePayments()) {
            if (pending.customerId != request.customerId)
                continue;
            // The kept record supplies the time shown to the user; without one, the message shows
            // a question mark.
            const std::optional<KeptWrite> kept = WriteJournal::find(pending.key);
            setProcessing(false);
            ToastMessage::show(uiTextWith(u"invoicePaymentPendingForCustomer"_s, u"time"_s,
                                          kept ? formatDateTimeUI(onShopClock(kept->lateUntil())) : u"?"_s),
                               ToastType::failure);
            // Asks for an early check of the pending payment, since this customer stays blocked
            // for as long as it is pending.
            PendingSaleChecks::instance().checkSoon();
            co_return;
        }
        request.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // Kept on this terminal before it leaves: a program stopped on the way asks the server about
    // it at its next start. Not kept, it does not leave.
    try {
        keepPendingInvoicePayment(request);
    } catch (const std::exception &e) {
        // m_sent is not set yet at this point, so a batch that could not be kept is not mistaken
        // later for one that was sent.
        setProcessing(false);
        ToastMessage::show(uiTextWith(u"paymentNotKeptLocally"_s, u"error"_s, localStoreFailureText(e)),
                           ToastType::failure);
        co_return;
    }
    // A copy is needed because the request is moved into the call below, while settling or
    // repeating it requires the same content and key.
    m_sent = request;
    setSending(true);
    InvoicePaymentBatchResult result = co_await postInvoicePaymentBatch(std::move(request));
    // Tested on the pointer alone, ahead of stillShown, so the processing mark also ends for a
    // page that still exists but is no longer shown.
    if (self)
        setSending(false);
    if (!stillShown(self))
        co_return;
    co_await takeOutcome(std::move(result));
}

QCoro::Task<void> InvoicePaymentPageState::settleSentBatch()
{
    if (!m_sent)
        co_return;
    QPointer<InvoicePaymentPageState> self(this);
    setProcessing(true);
    setSending(true);
    // Passes the batch exactly as it was sent, so the question to the server goes under the
    // original key.
    InvoicePaymentBatchResult result = co_await settleInvoicePaymentBatch(*m_sent);
    if (self)
        setSending(false);
    if (!stillShown(self))
        co_return;
    co_await takeOutcome(std::move(result));
}

QCoro::Task<void> InvoicePaymentPageState::takeOutcome(InvoicePaymentBatchResult result)
{
    QPointer<InvoicePaymentPageState> self(this);
    // Known recorded or not: nothing of it is left for a later start to ask about.
    if (!result.outcome.isUnknown() && m_sent)
        forgetPendingInvoicePayment(m_sent->key);
    // Both failure cases leave m_sent in place: an unknown batch is settled through it, and one
    // known not recorded can be repeated under the same key.
    if (!result.outcome.isBooked()) {
        // Unknown, the screen stays as the batch was sent; known not recorded, it may change.
        setOutcomeUnknown(result.outcome.isUnknown());
        setProcessing(false);
        ToastMessage::show(result.outcome.sentence(), ToastType::failure);
        co_return;
    }
    // Dropped once the batch is booked, so that an identical payment made later counts as a new
    // one and gets a new key.
    m_sent.reset();
    setOutcomeUnknown(false);
    const auto organizationId = Token::organizationId;

    // Without a receipt there is nothing to store or print, and the form is simply reset.
    if (result.receipt) {
        try {
            co_await OrderHistoryRepository::instance().upsertReceipt(*result.receipt, organizationId);
        } catch (const std::exception &e) {
            // The payment is already booked, so a failed local save is logged as a warning and
            // does not turn the outcome into a failure.
            CurrentLogMessage::add(u"El pago se completó, pero no se pudo guardar el recibo en el historial local: "_s
                                       + QString::fromUtf8(e.what()),
                                   u"upsertInvoicePaymentReceipt"_s, u"WARNING"_s);
        }
        if (!stillShown(self))
            co_return;
        const std::optional<bool> print = co_await _confirmPrintReceipt();
        if (!stillShown(self))
            co_return;
        // A dismissed question counts as no.
        if (print.value_or(false)) {
            try {
                co_await _printReceipt(*result.receipt);
            } catch (const std::exception &e) {
                // A printing error is shown but does not stop the reset below, because the payment
                // itself went through.
                if (stillShown(self))
                    ToastMessage::show(receiptNotPrintedText(QString::fromUtf8(e.what())),
                                       ToastType::failure);
            }
            if (!stillShown(self))
                co_return;
        }
    }

    // The form is emptied before the lock is lifted, so the paid invoices and amounts cannot be
    // edited or sent again in between.
    clearCustomerState();
    m_selectedSalesRepId = _defaultSalesRepId();
    emit salesRepsChanged();
    emptyPaymentFields();
    setProcessing(false);
    // A booked batch whose reply was lost shows its own sentence as a warning in place of the
    // usual success message.
    if (result.outcome.replyLost())
        ToastMessage::show(result.outcome.sentence(), ToastType::warning);
    else
        ToastMessage::show(uiText(u"invoicePaymentsCreated"_s), ToastType::success);
}

QCoro::Task<std::optional<bool>> InvoicePaymentPageState::_confirmPrintReceipt()
{
    QVariantMap args;
    args.insert(u"title"_s, uiText(u"confirmPrintReceiptTitle"_s));
    args.insert(u"message"_s, uiText(u"confirmPrintReceiptBody"_s));
    args.insert(u"confirmText"_s, uiText(u"yes"_s));
    args.insert(u"cancelText"_s, uiText(u"no"_s));
    const QVariant answer = co_await Dialogs::instance().ask(u"ConfirmDialog"_s, kPrintReceiptQuestion.asked(args));
    // Closing the dialog without an answer is kept apart from "no", although takeOutcome treats
    // both alike.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<void> InvoicePaymentPageState::_printReceipt(InvoicePaymentReceipt receipt)
{
    const QString fileName = printFileName(PrintJobKind::PaymentReceipt, receipt.displayDocumentNo());
    // Outside point-of-sale mode errors are left to the caller, which shows them. In point-of-sale
    // mode they are caught below and only logged.
    if (!POS::isPOS) {
        const QByteArray bytes = co_await generateInvoicePaymentReceipt(receipt);
        co_await _openInvoicePaymentPrintDialog(receipt, bytes);
        co_return;
    }
    bool done = false;
    try {
        const QByteArray pdf = co_await generateInvoicePaymentPOSTicket(receipt);
        const PrintOutcome outcome = co_await PrintService::instance().printOrShare(pdf, fileName, fileName,
                                                                                    uiText(u"noPrintersAvailable"_s));
        // Any outcome other than Failed counts as done, so the second attempt does not hand out
        // the receipt twice.
        done = outcome.kind != PrintOutcome::Kind::Failed;
        if (!done)
            qCDebug(lcInvoice).noquote() << u"Recibo no impreso ni compartido: "_s + outcome.error;
    } catch (const std::exception &e) {
        qCDebug(lcInvoice).noquote() << u"Recibo no generado: "_s + QString::fromUtf8(e.what());
    }
    if (done)
        co_return;
    // One more try, straight to the share function; its failure is not reported.
    try {
        // The ticket is generated again because the first one existed only inside its own try
        // block and may never have been produced.
        const QByteArray pdf = co_await generateInvoicePaymentPOSTicket(receipt);
        co_await PrintService::instance().sharePdf(pdf, fileName);
    } catch (const std::exception &e) {
        qCDebug(lcInvoice).noquote() << u"Recibo no compartido: "_s + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> InvoicePaymentPageState::_openInvoicePaymentPrintDialog(InvoicePaymentReceipt receipt, QByteArray bytes)
{
    // The job carries the same name that the point-of-sale path gives its file, built from the
    // receipt's document number.
    const QString jobName = printFileName(PrintJobKind::PaymentReceipt, receipt.displayDocumentNo());
    // A dialog the user cancels is no failure.
    co_await PrintService::instance().printWithDialog(bytes, jobName);
}

} // namespace velk
