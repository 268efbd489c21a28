/*
 * Turns loosely typed invoice JSON and typed payment texts into the figures, checks and texts of
 * the payment screen. The functions keep no state of their own; the one stateful type is the
 * ordered selection, whose copies carry the amount to pay. That selection and the payment fields
 * are summed into totals, and the totals together with the page's conditions decide both whether
 * processing is allowed and which warning is shown. Unreadable stored amounts count as 0, while
 * unreadable typed amounts are reported and block processing.
 */
#include "invoice/invoice_payment_page_rules.h"

#include "app/formatters.h"
#include "app/localization.h"
#include "invoice/invoice_values.h"
#include "order/money.h"
#include "printing/print_format.h"


#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QString textOf(const Json &value)
{
    if (value.is_string())
        return qstr(value.get<std::string>());
    return qstr(value.dump());
}

} // namespace

// "1,50" becomes "1.50" and reads as 1.5, but "1,234.50" becomes "1.234.50", which does not parse
// and gives 0.
double invoiceScreenMoney(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0.0;
    QString text = textOf(value).trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// Differs from invoiceScreenMoney in leaving commas alone: "1,50" does not parse here and gives 0.
double invoiceCardMoney(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0.0;
    bool ok = false;
    const double d = textOf(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// ------------------------------------------------------------------ the selection

const Json *InvoiceSelection::find(qint64 invoiceId) const
{
    for (const auto &[id, invoice] : m_entries)
        if (id == invoiceId)
            return &invoice;
    return nullptr;
}

bool InvoiceSelection::store(const Json &invoice, double amountToPay)
{
    // The id is the key of the selection, so an invoice without one cannot be found or removed
    // later and is turned away.
    const auto id = jsonRefId(invoice, "id");
    if (!id)
        return false;
    Json copy = invoice;
    copy["amountToPay"] = amountToPay;
    for (auto &[key, stored] : m_entries)
        if (key == *id) {
            // Overwriting in place keeps the selection order, and the whole invoice is replaced,
            // not just its amount.
            stored = std::move(copy);
            return true;
        }
    m_entries.emplace_back(*id, std::move(copy));
    return true;
}

bool InvoiceSelection::remove(qint64 invoiceId)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e.first == invoiceId; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

std::vector<Json> InvoiceSelection::invoices() const
{
    std::vector<Json> out;
    out.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        out.push_back(entry.second);
    return out;
}

// ------------------------------------------------------------------ derived values

InvoicePaymentTotals computeInvoicePaymentTotals(const std::vector<Json> &selectedInvoices,
                                                 const std::vector<InvoicePaymentField> &fields)
{
    // Sums the invoices first and the typed fields second, because the match at the end compares
    // the two sums.
    InvoicePaymentTotals t;
    const auto member = [](const Json &o, const char *key) { return o.is_object() && o.contains(key) ? o[key] : Json(); };
    for (const Json &invoice : selectedInvoices) {
        t.selectedValue += invoiceScreenMoney(member(invoice, "grandTotal"));
        t.allocatedValue += invoiceScreenMoney(member(invoice, "amountToPay"));
        t.historicalPaidValue += invoiceScreenMoney(member(invoice, "totalPaid"));
        t.outstandingDebtValue += invoiceScreenMoney(member(invoice, "outstandingDebt"));
    }
    // The guard avoids dividing by zero, and the clamp keeps the progress within 0 to 1: 40 paid
    // of 100 gives 0.4, 130 of 100 gives 1.
    t.historicalPaymentProgress =
        t.selectedValue <= 0 ? 0.0 : std::clamp(t.historicalPaidValue / t.selectedValue, 0.0, 1.0);
    for (const InvoicePaymentField &field : fields) {
        const money::MoneyReading typed = money::readMoney(field.text);
        // The first refusal is kept, so with two bad fields the warning names the upper one.
        if (!typed.ok() && t.unreadablePayment.isEmpty())
            t.unreadablePayment = typed.refusal;
        const double amount = typed.amount();
        t.paymentValue += amount;
        if (amount > 0) {
            t.usedPaymentMethods.push_back(field.method);
            // A method without a tender type matters only once an amount is typed for it; an
            // unused one does not block processing.
            if (!field.method.tenderTypeID || field.method.tenderTypeID->trimmed().isEmpty())
                t.usedMethodsHaveTenderType = false;
        }
    }
    t.paymentTotalsMatch = invoicePaymentAmountsMatch(t.allocatedValue, t.paymentValue);
    return t;
}

bool canProcessInvoicePayments(const InvoicePaymentConditions &c, const InvoicePaymentTotals &t)
{
    // Some of these conditions, such as no customer or no invoice chosen, have no text in
    // invoicePaymentWarningKey, so processing can be off with no warning shown.
    return !c.isProcessing && !c.loadingSalesReps && c.salesRepChosen && c.customerSelected
           && c.selectedInvoiceCount > 0 && t.allocatedValue > 0 && t.paymentValue > 0 && t.paymentTotalsMatch
           && c.hasBankAccount && t.usedMethodsHaveTenderType && t.unreadablePayment.isEmpty();
}

std::optional<QString> invoicePaymentWarningKey(const InvoicePaymentConditions &c, const InvoicePaymentTotals &t)
{
    // Also when the list came back empty: nothing can be processed without a representative.
    if (!c.loadingSalesReps && !c.salesRepChosen)
        return u"salesRepRequired"_s;
    if (!c.hasBankAccount)
        return u"paymentBankAccountRequired"_s;
    // Comes before the mismatch test because an unreadable field counts as 0 and would otherwise
    // be reported as totals that differ.
    if (!t.unreadablePayment.isEmpty())
        return t.unreadablePayment;
    // Requiring a typed amount keeps the mismatch warning away while the payment fields are still
    // empty.
    if (t.paymentValue > 0 && !t.paymentTotalsMatch)
        return u"invoicePaymentTotalsMismatch"_s;
    if (!t.usedPaymentMethods.empty() && !t.usedMethodsHaveTenderType)
        return u"paymentTenderTypeRequired"_s;
    return std::nullopt;
}

// ------------------------------------------------------------------ the amount dialog

std::optional<double> checkInvoicePaymentAmount(const QString &text, const Json &invoice)
{
    const money::MoneyReading typed = money::readMoney(text);
    if (!typed.ok())
        return std::nullopt;
    const double amount = typed.amount();
    const Json debtValue = invoice.is_object() && invoice.contains("outstandingDebt") ? invoice["outstandingDebt"] : Json();
    const double debt = invoiceScreenMoney(debtValue);
    // With a debt of 50.25, 50.25 passes and 50.26 is refused. A missing or unreadable debt reads
    // as 0, so no amount passes.
    if (amount <= 0 || money::cents(amount) <= 0 || amount > debt)
        return std::nullopt;
    return amount;
}

QString invoiceAmountInitialText(std::optional<double> initialAmount)
{
    // An amount of 0 is still written out; an absent one leaves the field empty.
    return initialAmount ? formatAmountUngrouped(*initialAmount) : QString();
}

// ------------------------------------------------------------------ the batch's input

std::vector<InvoicePaymentLine> buildInvoicePaymentLines(const std::vector<InvoicePaymentField> &fields)
{
    std::vector<InvoicePaymentLine> lines;
    for (const InvoicePaymentField &field : fields) {
        const double amount = money::typedAmount(field.text);
        if (amount > 0)
            lines.push_back(InvoicePaymentLine::of(field.method, amount));
    }
    return lines;
}

QString fillWithRemainingText(const std::vector<InvoicePaymentField> &fields, int index, double allocatedValue)
{
    // The field being filled is left out, so its old text does not count: with 100 allocated and
    // 30 and 20 in the others, it gets 50.
    std::vector<double> others;
    for (int i = 0; i < int(fields.size()); ++i)
        if (i != index)
            others.push_back(money::typedAmount(fields[size_t(i)].text));
    return formatAmountUngrouped(calculateRemainingInvoicePayment(others, allocatedValue));
}

QString invoiceAmountText(double amount)
{
    return formatMoneyUngrouped(amount);
}

InvoiceLineCells invoiceLineCells(const Json &line)
{
    const auto member = [&](const char *key) { return line.is_object() && line.contains(key) ? line[key] : Json(); };
    const Json name = member("productName");
    QString product = name.is_string() ? qstr(name.get<std::string>()).trimmed() : QString();
    if (product.isEmpty())
        product = u"Producto"_s;
    const Json unreadable = member("unreadable");
    // The flag replaces the three figures with a text, so that unreadable amounts are not shown as
    // zeros.
    if (unreadable.is_boolean() && unreadable.get<bool>()) {
        const QString shown = uiText(u"amountUnreadable"_s);
        return {product, shown, shown, shown};
    }
    const double quantity = invoiceCardMoney(member("quantity"));
    const double price = invoiceCardMoney(member("price"));
    // The subtotal uses the unrounded price: 3 at 2.5 gives "3.00", "$2.50" and "$7.50".
    return {product, print::fixed2(quantity), invoiceAmountText(price), invoiceAmountText(quantity * price)};
}

} // namespace velk
