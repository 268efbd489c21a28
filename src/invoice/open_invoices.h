#pragma once
// The customer's open invoices: completed sales invoices with a debt, read page by page and
// normalised for the payment screen.
#include "invoice/invoice_values.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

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

} // namespace velk
