/*
 * Builds the typed records of a payment from the screen's data and from the JSON kept on the
 * terminal, and writes them back to JSON. The line and invoice readers serve both sources, which
 * is why they accept several spellings of a member while toJson writes a single one. Only a
 * request that is no object or has no key is refused; a request id that does not read becomes 0,
 * or empty where the field is optional. A new request field belongs in toJson, fromJson and
 * sameContent together.
 */
#include "invoice/invoice_payment_request.h"
#include "invoice/invoice_requests.h"
#include "invoice/invoice_values.h"

#include "order/money.h"

namespace velk {

qint64 InvoicePaymentLine::cents() const
{
    // For example 12.34 gives 1234. Totals over several lines are exact in these integers, unlike
    // sums of the doubles.
    return money::cents(amount);
}

InvoicePaymentLine InvoicePaymentLine::of(const PaymentMethodRecord &method, double amount)
{
    // The values follow the declaration order of the fields; code and name are both texts, so
    // swapping them would still compile. The code is trimmed as in fromJson, so a line made here
    // equals the same line read back.
    return {method.id, method.tenderTypeID.value_or(QString()).trimmed(), method.name, amount};
}

InvoicePaymentLine InvoicePaymentLine::fromJson(const Json &line)
{
    InvoicePaymentLine out;
    out.id = jsonRefId(memberOrNull(line, "id")).value_or(0);
    out.tenderTypeCode = valueTextForm(memberOrNull(line, "tenderTypeID")).trimmed();
    const Json &name = firstPresent(line, {"name", "Name", "identifier"});
    // The fallback becomes part of the line: toJson stores "Pago" under "name" as if it had been
    // given.
    out.methodName = name.is_null() ? QStringLiteral("Pago") : valueTextForm(name);
    out.amount = _asDouble(memberOrNull(line, "amount"));
    return out;
}

Json InvoicePaymentLine::toJson() const
{
    return Json{{"id", id}, {"tenderTypeID", ustr(tenderTypeCode)}, {"name", ustr(methodName)}, {"amount", amount}};
}

std::vector<InvoicePaymentLine> readInvoicePaymentLines(const Json &lines)
{
    std::vector<InvoicePaymentLine> out;
    // The check comes first because looping over a JSON object would walk its member values as if
    // they were lines.
    if (lines.is_array())
        for (const Json &line : lines)
            out.push_back(InvoicePaymentLine::fromJson(line));
    return out;
}

InvoiceToSettle InvoiceToSettle::fromJson(const CustomerInvoiceRecord &invoice)
{
    InvoiceToSettle out;
    // The ids stay optional instead of falling to 0, so a missing organization or currency can be
    // told from a real one.
    out.id = jsonRefId(memberOrNull(invoice, "id"));
    out.organizationId = jsonRefId(memberOrNull(invoice, "organizationId"));
    out.currencyId = jsonRefId(memberOrNull(invoice, "currencyId"));
    // An invoice with id 1000045 and no number is called "1000045", and toJson then stores that
    // text as its document number.
    out.documentNo = valueTextForm(firstPresent(invoice, {"documentNo", "DocumentNo", "id"}));
    out.grandTotal = _asDouble(firstPresent(invoice, {"grandTotal", "GrandTotal"}));
    out.outstandingDebt = _asDouble(memberOrNull(invoice, "outstandingDebt"));
    out.amountToPay = _asDouble(memberOrNull(invoice, "amountToPay"));
    return out;
}

Json InvoiceToSettle::toJson() const
{
    const auto optional = [](const std::optional<qint64> &v) { return v ? Json(*v) : Json(); };
    return Json{{"id", optional(id)},
                {"organizationId", optional(organizationId)},
                {"currencyId", optional(currencyId)},
                {"documentNo", ustr(documentNo)},
                {"grandTotal", grandTotal},
                {"outstandingDebt", outstandingDebt},
                {"amountToPay", amountToPay}};
}

Json InvoicePaymentRequest::toJson() const
{
    Json invoiceList = Json::array();
    for (const InvoiceToSettle &i : invoices)
        invoiceList.push_back(i.toJson());
    Json lines = Json::array();
    for (const InvoicePaymentLine &l : paymentLines)
        lines.push_back(l.toJson());
    // keySentBefore is not written, as fromJson sets it on each request it reads.
    return Json{{"key", ustr(key)},
                {"customerId", customerId},
                {"customerName", ustr(customerName)},
                {"customerTaxId", ustr(customerTaxId)},
                {"customerAddress", ustr(customerAddress)},
                {"bankAccountId", bankAccountId},
                {"organizationId", organizationId},
                {"terminalId", terminalId ? Json(*terminalId) : Json()},
                {"salesRepId", salesRepId},
                {"salesRepName", ustr(salesRepName)},
                {"invoices", std::move(invoiceList)},
                {"paymentLines", std::move(lines)}};
}

std::optional<InvoicePaymentRequest> InvoicePaymentRequest::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    InvoicePaymentRequest r;
    r.key = valueTextForm(memberOrNull(value, "key")).trimmed();
    // The key is what a kept payment is looked up, replaced and removed by, so an entry without
    // one is of no use. It is trimmed above, so a key of spaces is refused too.
    if (r.key.isEmpty())
        return std::nullopt;
    r.customerId = jsonRefId(memberOrNull(value, "customerId")).value_or(0);
    r.customerName = valueTextForm(memberOrNull(value, "customerName"));
    r.customerTaxId = valueTextForm(memberOrNull(value, "customerTaxId"));
    r.customerAddress = valueTextForm(memberOrNull(value, "customerAddress"));
    r.bankAccountId = jsonRefId(memberOrNull(value, "bankAccountId")).value_or(0);
    r.organizationId = jsonRefId(memberOrNull(value, "organizationId")).value_or(0);
    r.terminalId = jsonRefId(memberOrNull(value, "terminalId"));
    r.salesRepId = jsonRefId(memberOrNull(value, "salesRepId")).value_or(0);
    r.salesRepName = valueTextForm(memberOrNull(value, "salesRepName"));
    const Json &invoiceList = memberOrNull(value, "invoices");
    if (invoiceList.is_array())
        for (const Json &i : invoiceList)
            r.invoices.push_back(InvoiceToSettle::fromJson(i));
    r.paymentLines = readInvoicePaymentLines(memberOrNull(value, "paymentLines"));
    // A kept request may have left before the program stopped, so its key is taken as already
    // sent.
    r.keySentBefore = true;
    return r;
}

bool InvoicePaymentRequest::sameContent(const InvoicePaymentRequest &other) const
{
    // Lists compare entry by entry and amounts exactly: the same invoices in another order are a
    // different payment, since the order decides how they are settled. keySentBefore is left out
    // along with the key.
    return customerAddress == other.customerAddress && customerId == other.customerId
        && customerName == other.customerName && customerTaxId == other.customerTaxId
        && bankAccountId == other.bankAccountId && invoices == other.invoices && organizationId == other.organizationId
        && paymentLines == other.paymentLines && terminalId == other.terminalId && salesRepId == other.salesRepId
        && salesRepName == other.salesRepName;
}

std::vector<InvoiceToSettle> readInvoicesToSettle(const std::vector<CustomerInvoiceRecord> &invoices)
{
    // One result per input, in the same order; an invoice without a readable id is not dropped but
    // carries an empty one.
    std::vector<InvoiceToSettle> out;
    out.reserve(invoices.size());
    for (const CustomerInvoiceRecord &invoice : invoices)
        out.push_back(InvoiceToSettle::fromJson(invoice));
    return out;
}

} // namespace velk
