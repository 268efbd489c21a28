#pragma once
// The rules of the invoice payment screen, apart from its state object: the readings of
// amounts, the ordered selection of invoices, the values derived from it and the typed
// amounts, the conditions that enable processing, the warning shown, the amount dialog's
// check, and the payment lines and invoices handed to the batch.
#include "order/order_records.h"
#include "platform/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velk {

// The screen's reading of an amount: a number as is; anything else as text with every ","
// read as "."; 0 when missing, empty or unreadable. No cent step.
double invoiceScreenMoney(const Json &value);
// The reading of the selected invoice cards and the invoice lines table: a number as is; a
// text parsed without replacing commas; 0 otherwise.
double invoiceCardMoney(const Json &value);

// The invoices chosen for payment, in selection order. Storing an amount for an invoice
// already chosen keeps its place; one removed and chosen again moves to the end.
class InvoiceSelection {
public:
    // Stores a copy of the invoice with "amountToPay" set; false without a readable "id".
    bool store(const Json &invoice, double amountToPay);
    bool remove(qint64 invoiceId);
    void clear() { m_entries.clear(); }
    bool contains(qint64 invoiceId) const { return find(invoiceId) != nullptr; }
    const Json *find(qint64 invoiceId) const;
    int size() const { return int(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    // The selected invoices in selection order (the batch's invoices).
    std::vector<Json> invoices() const;
    const std::vector<std::pair<qint64, Json>> &entries() const { return m_entries; }

private:
    std::vector<std::pair<qint64, Json>> m_entries;
};

// One payment field: its method and the text typed in it.
struct InvoicePaymentField {
    PaymentMethodRecord method;
    QString text;
};

// The values derived from the selection and the typed amounts; computed, never stored.
struct InvoicePaymentTotals {
    double selectedValue = 0;
    double allocatedValue = 0;
    double historicalPaidValue = 0;
    double outstandingDebtValue = 0;
    double historicalPaymentProgress = 0;
    double paymentValue = 0;
    std::vector<PaymentMethodRecord> usedPaymentMethods;
    bool usedMethodsHaveTenderType = true;
    bool paymentTotalsMatch = true;
    // The refusal (a UI text key) of the first payment field whose text is no amount; "" when
    // every field reads. Such a field counts as 0 and holds processing back.
    QString unreadablePayment;
};
InvoicePaymentTotals computeInvoicePaymentTotals(const std::vector<Json> &selectedInvoices,
                                                 const std::vector<InvoicePaymentField> &fields);

// What decides whether processing is possible, beside the totals.
struct InvoicePaymentConditions {
    bool isProcessing = false;
    bool loadingSalesReps = true;
    bool salesRepChosen = false;
    bool customerSelected = false;
    int selectedInvoiceCount = 0;
    bool hasBankAccount = false;
};
// The ten conditions, in order.
bool canProcessInvoicePayments(const InvoicePaymentConditions &c, const InvoicePaymentTotals &t);
// The UI text key of the one warning the summary shows, or none.
std::optional<QString> invoicePaymentWarningKey(const InvoicePaymentConditions &c, const InvoicePaymentTotals &t);

// The amount dialog's check: the amount as read when it is above 0 in cents, no more than
// the invoice's "outstandingDebt" (compared exactly) and typed with at most two decimals;
// none otherwise ("invalidInvoicePaymentAmount").
std::optional<double> checkInvoicePaymentAmount(const QString &text, const Json &invoice);
// The dialog's initial text: the amount to 2 decimals, or "" without one.
QString invoiceAmountInitialText(std::optional<double> initialAmount);

// The payment lines of the batch: for each used method in the fields' order, its record with
// "amount" set to the amount read.
Json buildInvoicePaymentLines(const std::vector<InvoicePaymentField> &fields);
// The text the fill button writes into field `index`: what the other fields leave of the
// allocated total, to 2 decimals.
QString fillWithRemainingText(const std::vector<InvoicePaymentField> &fields, int index, double allocatedValue);

// An amount as the screen and the amount dialog show it: "$" and two decimals, no grouping, the
// minus sign first; an amount that rounds to no cents is "$0.00", without a sign.
QString invoiceAmountText(double amount);

// One row of the amount dialog's lines table, read with the card reading: the product
// ("Producto" without one), the quantity to 2 decimals, the price and quantity x price.
struct InvoiceLineCells {
    QString product;
    QString quantity;
    QString price;
    QString subtotal;
};
InvoiceLineCells invoiceLineCells(const Json &line);

} // namespace velk
