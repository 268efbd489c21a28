#include "invoice/invoice_payment_request.h"
#include "invoice/invoice_requests.h"
#include "invoice/invoice_values.h"

#include "order/money.h"

namespace velk {

qint64 InvoicePaymentLine::cents() const
{
    return money::_moneyToCents(amount);
}

InvoicePaymentLine InvoicePaymentLine::of(const PaymentMethodRecord &method, double amount)
{
    return {method.id, method.tenderTypeID.value_or(QString()).trimmed(), method.name, amount};
}

InvoicePaymentLine InvoicePaymentLine::fromJson(const Json &line)
{
    InvoicePaymentLine out;
    out.id = _asInt(memberOrNull(line, "id")).value_or(0);
    out.tenderTypeCode = valueTextForm(memberOrNull(line, "tenderTypeID")).trimmed();
    const Json &name = firstPresent(line, {"name", "Name", "identifier"});
    out.methodName = name.is_null() ? QStringLiteral("Pago") : valueTextForm(name);
    out.amount = _asDouble(memberOrNull(line, "amount"));
    return out;
}

std::vector<InvoicePaymentLine> readInvoicePaymentLines(const Json &lines)
{
    std::vector<InvoicePaymentLine> out;
    if (lines.is_array())
        for (const Json &line : lines)
            out.push_back(InvoicePaymentLine::fromJson(line));
    return out;
}

InvoiceToSettle InvoiceToSettle::fromJson(const CustomerInvoiceRecord &invoice)
{
    InvoiceToSettle out;
    out.id = _asInt(memberOrNull(invoice, "id"));
    out.organizationId = _asInt(memberOrNull(invoice, "organizationId"));
    out.currencyId = _asInt(memberOrNull(invoice, "currencyId"));
    out.documentNo = valueTextForm(firstPresent(invoice, {"documentNo", "DocumentNo", "id"}));
    out.grandTotal = _asDouble(firstPresent(invoice, {"grandTotal", "GrandTotal"}));
    out.outstandingDebt = _asDouble(memberOrNull(invoice, "outstandingDebt"));
    out.amountToPay = _asDouble(memberOrNull(invoice, "amountToPay"));
    return out;
}

bool InvoicePaymentRequest::sameContent(const InvoicePaymentRequest &other) const
{
    return customerAddress == other.customerAddress && customerId == other.customerId
        && customerName == other.customerName && customerTaxId == other.customerTaxId
        && bankAccountId == other.bankAccountId && invoices == other.invoices && organizationId == other.organizationId
        && paymentLines == other.paymentLines && terminalId == other.terminalId && salesRepId == other.salesRepId
        && salesRepName == other.salesRepName;
}

std::vector<InvoiceToSettle> readInvoicesToSettle(const std::vector<CustomerInvoiceRecord> &invoices)
{
    std::vector<InvoiceToSettle> out;
    out.reserve(invoices.size());
    for (const CustomerInvoiceRecord &invoice : invoices)
        out.push_back(InvoiceToSettle::fromJson(invoice));
    return out;
}

} // namespace velk
