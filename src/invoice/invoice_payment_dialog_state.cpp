#include "invoice/invoice_payment_dialog_state.h"

#include "app/localization.h"
#include "invoice/invoice_payment_page_rules.h"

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
        _errorText = uiText(u"invalidInvoicePaymentAmount"_s);
        emit errorTextChanged();
    }
    return amount;
}

QVariant InvoicePaymentDialogState::submit()
{
    const auto amount = _submit();
    return amount ? QVariant(*amount) : QVariant();
}

bool InvoicePaymentDialogState::acceptsText(const QString &text) const
{
    return acceptsInvoiceAmountText(text);
}

} // namespace velk
