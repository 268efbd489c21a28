/*
 * Backs a dialog that shows one invoice and takes the amount to pay on it. The typed text lives in
 * a text controller; submitting passes it, with the invoice, to the amount check shared with the
 * screen's rules, and a refusal becomes an error text that the next edit clears. The invoice is
 * kept as JSON and read on request, so a missing member comes out as 0, an empty text or an empty
 * list.
 */
#include "invoice/invoice_payment_dialog_state.h"

#include "app/localization.h"
#include "invoice/invoice_payment_page_rules.h"
#include "order/money.h"

using namespace Qt::StringLiterals;

namespace velk {

InvoicePaymentDialogState::InvoicePaymentDialogState(Json invoice, std::optional<double> initialAmount, QObject *parent)
    : QObject(parent), m_invoice(std::move(invoice)), m_initialAmount(initialAmount),
      _amountController(new TextController(invoiceAmountInitialText(initialAmount), this))
{
    // Typing clears the message of a refused amount.
    connect(_amountController, &TextController::textChanged, this, [this] {
        if (_errorText) {
            _errorText.reset();
            emit errorTextChanged();
        }
    });
}

std::optional<double> InvoicePaymentDialogState::_submit()
{
    const auto amount = checkInvoicePaymentAmount(_amountController->text(), m_invoice);
    if (!amount) {
        // A text that is no amount says why; an amount out of range, the range.
        const money::MoneyReading typed = money::readMoney(_amountController->text());
        _errorText = uiText(typed.ok() ? u"invalidInvoicePaymentAmount"_s : typed.refusal);
        emit errorTextChanged();
    }
    return amount;
}

QVariant InvoicePaymentDialogState::submit()
{
    // An invalid QVariant means refused; the page tests isValid before it stores an amount.
    const auto amount = _submit();
    return amount ? QVariant(*amount) : QVariant();
}

double InvoicePaymentDialogState::amount(const char *key) const
{
    // A missing key is passed on as null, which invoiceScreenMoney reads as 0.
    return invoiceScreenMoney(m_invoice.is_object() && m_invoice.contains(key) ? m_invoice[key] : Json());
}

QString InvoicePaymentDialogState::documentNo() const
{
    const Json v = m_invoice.is_object() && m_invoice.contains("documentNo") ? m_invoice["documentNo"] : Json();
    // A number is shown as its JSON text, so 1042 gives "1042", while null gives an empty text.
    return v.is_string() ? qstr(v.get<std::string>()) : v.is_null() ? QString() : qstr(v.dump());
}

QString InvoicePaymentDialogState::grandTotalText() const
{
    return invoiceAmountText(amount("grandTotal"));
}

QString InvoicePaymentDialogState::outstandingDebtText() const
{
    return invoiceAmountText(amount("outstandingDebt"));
}

QString InvoicePaymentDialogState::money(double value) const
{
    return invoiceAmountText(value);
}

QVariantList InvoicePaymentDialogState::lines() const
{
    QVariantList out;
    const Json rows = m_invoice.is_object() && m_invoice.contains("lines") ? m_invoice["lines"] : Json();
    // Lines that are missing or not an array leave the table empty.
    if (!rows.is_array())
        return out;
    for (const Json &line : rows) {
        const InvoiceLineCells cells = invoiceLineCells(line);
        out << QVariantMap{{u"product"_s, cells.product},
                           {u"quantity"_s, cells.quantity},
                           {u"price"_s, cells.price},
                           {u"subtotal"_s, cells.subtotal}};
    }
    return out;
}

} // namespace velk
