/*
 * Converts invoice-payment receipts to JSON and back, and derives the number and the total shown
 * for them. The receipt delegates its two lists to the toJson and fromJson of their entries, with
 * entriesOf doing the walk when reading. Missing ids, texts and dates get defaults, while an
 * amount or a list of the wrong type throws through the whole read, so a damaged amount cannot
 * pass for zero. A new member has to be added to both directions, or it is lost on the first round
 * trip.
 */
#include "invoice_payment_receipt.h"

#include "platform/iso_date.h"

#include <stdexcept>

namespace velk {

namespace {

// A missing id and one that jsonRefId cannot read both become 0. The receipt's posId is read
// without this helper, so that "no terminal" stays distinct from an id.
qint64 intOrZero(const Json &map, std::string_view key)
{
    return jsonRefId(map, key).value_or(0);
}

QString textOrEmpty(const Json &map, std::string_view key)
{
    return jsonAsText(map, key).value_or(QString());
}

// An amount: 0 when absent or null; any other value that is not a number fails the read.
double amountOf(const Json &map, std::string_view key)
{
    const Json *m = member(map, key);
    if (!m || m->is_null())
        return 0;
    // A number in quotes, such as "12.50", is a string here and fails too.
    if (!m->is_number())
        throw std::runtime_error("Recibo ilegible: \"" + std::string(key) + "\" no es un número.");
    return m->get<double>();
}

// The object entries of a list member; absent or null is an empty list, another value fails.
template<typename T>
std::vector<T> entriesOf(const Json &map, std::string_view key)
{
    std::vector<T> out;
    const Json *list = member(map, key);
    if (!list || list->is_null())
        return out;
    if (!list->is_array())
        throw std::runtime_error("Recibo ilegible: \"" + std::string(key) + "\" no es una lista.");
    for (const auto &entry : *list) {
        // Entries that are not objects are skipped: a list holding one object, a 5 and a null
        // gives one item. An exception from T::fromJson is not caught, so one bad amount fails the
        // whole list.
        if (entry.is_object())
            out.push_back(T::fromJson(entry));
    }
    return out;
}

} // namespace

Json InvoicePaymentReceiptInvoice::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["documentNo"] = ustr(documentNo);
    j["originalAmount"] = originalAmount;
    j["appliedAmount"] = appliedAmount;
    return j;
}

InvoicePaymentReceiptInvoice InvoicePaymentReceiptInvoice::fromJson(const Json &map)
{
    InvoicePaymentReceiptInvoice i;
    i.id = intOrZero(map, "id");
    i.documentNo = textOrEmpty(map, "documentNo");
    i.originalAmount = amountOf(map, "originalAmount");
    i.appliedAmount = amountOf(map, "appliedAmount");
    return i;
}

Json InvoicePaymentReceiptPayment::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["documentNo"] = ustr(documentNo);
    j["methodName"] = ustr(methodName);
    j["amount"] = amount;
    return j;
}

InvoicePaymentReceiptPayment InvoicePaymentReceiptPayment::fromJson(const Json &map)
{
    InvoicePaymentReceiptPayment p;
    p.id = intOrZero(map, "id");
    p.documentNo = textOrEmpty(map, "documentNo");
    p.methodName = textOrEmpty(map, "methodName");
    p.amount = amountOf(map, "amount");
    return p;
}

QString InvoicePaymentReceipt::displayDocumentNo() const
{
    // A number made only of spaces counts as none: " A-7 " shows "A-7", while "  " with allocation
    // 1042 shows "1042".
    const QString trimmed = documentNo.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QString::number(allocationId) : trimmed;
}

double InvoicePaymentReceipt::totalApplied() const
{
    // Binary doubles drift: 0.1 and 0.2 add up to 0.30000000000000004, so round before comparing
    // the result with another amount. No invoices give 0.
    double total = 0;
    for (const auto &invoice : invoices)
        total += invoice.appliedAmount;
    return total;
}

Json InvoicePaymentReceipt::toJson() const
{
    Json j = Json::object();
    j["allocationId"] = allocationId;
    j["documentNo"] = documentNo ? Json(ustr(*documentNo)) : Json();
    // With its offset: a date the server wrote keeps the server's clock on any machine.
    j["date"] = ustr(isoTextWithOffset(date));
    j["customerId"] = customerId;
    j["customerName"] = ustr(customerName);
    j["customerTaxId"] = ustr(customerTaxId);
    j["customerAddress"] = ustr(customerAddress);
    j["customerPhone"] = ustr(customerPhone);
    j["salesRepId"] = salesRepId;
    j["salesRepName"] = ustr(salesRepName);
    j["posId"] = posId ? Json(*posId) : Json();
    j["posName"] = ustr(posName);
    j["hasTraceConflict"] = hasTraceConflict;
    Json invoiceList = Json::array();
    for (const auto &invoice : invoices)
        invoiceList.push_back(invoice.toJson());
    j["invoices"] = std::move(invoiceList);
    Json paymentList = Json::array();
    for (const auto &payment : payments)
        paymentList.push_back(payment.toJson());
    j["payments"] = std::move(paymentList);
    return j;
}

InvoicePaymentReceipt InvoicePaymentReceipt::fromJson(const Json &map)
{
    InvoicePaymentReceipt r;
    r.allocationId = intOrZero(map, "allocationId");
    // Read without textOrEmpty, so a missing number stays an empty optional and toJson writes it
    // back as null rather than as "".
    r.documentNo = jsonAsText(map, "documentNo");
    const auto dateText = jsonAsText(map, "date");
    // Missing text and text that does not parse end alike: the receipt still loads, dated at the
    // epoch in the machine's local time.
    const auto date = dateText ? parseIsoDateTimeKeepingOffset(*dateText) : std::nullopt;
    r.date = date ? *date : QDateTime::fromMSecsSinceEpoch(0);
    r.customerId = intOrZero(map, "customerId");
    r.customerName = textOrEmpty(map, "customerName");
    r.customerTaxId = textOrEmpty(map, "customerTaxId");
    r.customerAddress = textOrEmpty(map, "customerAddress");
    r.customerPhone = textOrEmpty(map, "customerPhone");
    r.salesRepId = intOrZero(map, "salesRepId");
    r.salesRepName = textOrEmpty(map, "salesRepName");
    r.posId = jsonRefId(map, "posId");
    r.posName = textOrEmpty(map, "posName");
    const Json *conflict = member(map, "hasTraceConflict");
    // Only a real JSON true counts; 1 or "true" reads as false. The type check must come before
    // get<bool>(), which throws on another type.
    r.hasTraceConflict = conflict && conflict->is_boolean() && conflict->get<bool>();
    r.invoices = entriesOf<InvoicePaymentReceiptInvoice>(map, "invoices");
    r.payments = entriesOf<InvoicePaymentReceiptPayment>(map, "payments");
    return r;
}

} // namespace velk
