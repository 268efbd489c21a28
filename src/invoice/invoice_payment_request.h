#pragma once
// What the payment screen hands to the invoice-payment batch, read once into typed records:
// the payment lines, the invoices to settle and the request that carries them.
#include "invoice/open_invoices.h"
#include "order/order_records.h"
#include "platform/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk {

// One payment line: a tender type of the terminal with the amount received in it.
struct InvoicePaymentLine {
    qint64 id = 0;          // the C_POSTenderType id; 0 when it does not read as one
    QString tenderTypeCode; // the tender type's code ("X" cash), trimmed; empty without one
    QString methodName;     // what the receipt calls it
    double amount = 0;

    // The amount in the integer cents of the allocation.
    qint64 cents() const;
    // The terminal's tender type with the amount typed for it.
    static InvoicePaymentLine of(const PaymentMethodRecord &method, double amount);
    // From a payment-line map: "id", "tenderTypeID", "amount", and "name", "Name" or
    // "identifier" ("Pago" without any), read as leniently as the server's values.
    static InvoicePaymentLine fromJson(const Json &line);
    // The map fromJson reads.
    Json toJson() const;
    bool operator==(const InvoicePaymentLine &) const = default;
};
// The maps of a list, in order; anything but a list gives no line.
std::vector<InvoicePaymentLine> readInvoicePaymentLines(const Json &lines);

// One invoice to settle: a customer's open invoice with the amount chosen to pay on it.
struct InvoiceToSettle {
    std::optional<qint64> id;
    std::optional<qint64> organizationId;
    std::optional<qint64> currencyId;
    QString documentNo; // "documentNo", else "DocumentNo", else the id, as text
    double grandTotal = 0;
    double outstandingDebt = 0;
    double amountToPay = 0;

    static InvoiceToSettle fromJson(const CustomerInvoiceRecord &invoice);
    // The map fromJson reads.
    Json toJson() const;
    bool operator==(const InvoiceToSettle &) const = default;
};
std::vector<InvoiceToSettle> readInvoicesToSettle(const std::vector<CustomerInvoiceRecord> &invoices);

// One payment as the screen hands it over: the customer, the terminal's bank account, the
// invoices in the order they are settled, the payment lines in the order they are spent, the
// terminal and the sales representative, and the key the batch carries.
struct InvoicePaymentRequest {
    QString customerAddress;
    qint64 customerId = 0;
    QString customerName;
    QString customerTaxId;
    qint64 bankAccountId = 0;
    std::vector<InvoiceToSettle> invoices;
    qint64 organizationId = 0;
    std::vector<InvoicePaymentLine> paymentLines;
    std::optional<qint64> terminalId;
    qint64 salesRepId = 0;
    QString salesRepName;
    // The batch's key, sent as its allocation's "C_AllocationHdr_UU": the server holds at most
    // one allocation under it, and a batch whose reply says nothing clear is looked up by it.
    // Made when empty.
    QString key;
    // The key went out before (the server then said it held nothing under it): a refusal of
    // this batch may be the server refusing a key it took meanwhile, so it is looked up too.
    bool keySentBefore = false;

    // The same payment: everything but the key.
    bool sameContent(const InvoicePaymentRequest &other) const;
    // As kept on this terminal while its outcome is unknown; fromJson gives none for a map
    // without a key.
    Json toJson() const;
    static std::optional<InvoicePaymentRequest> fromJson(const Json &value);
};

} // namespace velk
