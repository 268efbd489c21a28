#pragma once
// The customer's open invoices: completed sales invoices with a debt, read page by page and
// normalised for the payment screen.
#include "invoice/invoice_values.h"
#include "platform/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

// A completed customer invoice with its open debt: {"id", "clientId", "organizationId",
// "currencyId", "documentNo", "description", "grandTotal", "totalPaid", "outstandingDebt",
// "paymentProgress", "lines"}; the payment screen adds "amountToPay".
using CustomerInvoiceRecord = Json;
// {"id", "productId", "productName", "quantity", "price"}; a quantity or price that cannot be
// read is null, with "unreadable" true.
using CustomerInvoiceLine = Json;

// A product reference's identifier ("1001_Agua_Mineral") as a name ("Agua Mineral").
QString _cleanIdentifier(const Json &value);
// An invoice whose total or an allocation amount cannot be read has "amountsUnreadable" true and
// null for "grandTotal", "totalPaid" and "outstandingDebt": what it owes is not known.
CustomerInvoiceRecord normalizeCompletedCustomerInvoice(const Json &row);
bool invoiceAmountsUnreadable(const Json &invoice);
// The objects among the rows, normalised, those with a debt above 0 or amounts that cannot be
// read, in order.
std::vector<CustomerInvoiceRecord> normalizeOutstandingCustomerInvoices(const Json &rows);
// The customer's completed sales invoices with an open debt, read page by page; credit
// memos are left out. Throws InvoicePaymentFailure after logging it.
QCoro::Task<std::vector<CustomerInvoiceRecord>> fetchCompletedCustomerInvoices(qint64 customerId);

// What a customer has with the shop: the invoices it owes (as above) and the credit its credit
// memos hold that no invoice took (a memo of an invoice that was partly paid leaves the paid part
// to the customer), with the memos' numbers. A memo whose figures cannot be read counts no credit.
struct CustomerAccount {
    std::vector<CustomerInvoiceRecord> invoices;
    double openCredit = 0;
    QStringList creditMemos;
};
// Throws as fetchCompletedCustomerInvoices.
QCoro::Task<CustomerAccount> fetchCustomerAccount(qint64 customerId);
// The sentence of the customer's open credit ("Saldo a favor del cliente: $50.00 ..."); "" when
// it has none.
QString customerCreditText(const CustomerAccount &account);
// The credit a completed credit memo (read as the invoices are) still holds: its total less what
// it was applied to; none when its figures cannot be read.
std::optional<double> creditMemoOpenAmount(const Json &creditMemoRow);

// One customer invoice, read as the open invoices are (its total and what was paid on it); none
// when the server has no such invoice. Throws when it cannot be read.
QCoro::Task<std::optional<CustomerInvoiceRecord>> fetchCustomerInvoice(qint64 invoiceId);

} // namespace velk
