/*
 * Builds a payment request by fetching the customer's invoices, keeping the first and pairing it
 * with one tender of the same amount; the fetch blocks on run(), so events are processed
 * meanwhile.
 */
#pragma once
// A cash payment of the demo shop's customer Restaurante El Trapiche on its first open invoice.
#include "support/demo.h"
#include "support/test_support.h"

#include "invoice/invoice_payment_request.h"
#include "invoice/open_invoices.h"

namespace velk::test {

inline constexpr qint64 kTrapiche = 1000007; // owes invoice 20867

inline InvoicePaymentRequest trapichePayment(double amount)
{
    std::vector<Json> invoices = run(fetchCompletedCustomerInvoices(kTrapiche));
    if (invoices.size() > 1)
        invoices.resize(1);
    // With no invoice fetched, the request settles nothing but still carries the tender.
    if (!invoices.empty())
        invoices[0]["amountToPay"] = amount;
    // An amount of 25.0 gives amountToPay 25.0 and one line of 25.0; it is not compared here with
    // what the invoice owes.
    const Json tender = Json{{"id", 1000000}, {"name", "Efectivo"}, {"tenderTypeID", "X"}, {"amount", amount}};
    InvoicePaymentRequest request;
    request.customerAddress = QStringLiteral("Calle 50");
    request.customerId = kTrapiche;
    request.customerName = QStringLiteral("Restaurante El Trapiche, S.A.");
    request.customerTaxId = QStringLiteral("155-1-2");
    request.bankAccountId = 1000000;
    request.invoices = readInvoicesToSettle(invoices);
    request.organizationId = demo::kBellaVista;
    request.paymentLines = readInvoicePaymentLines(Json::array({tender}));
    request.terminalId = demo::kTerminal;
    request.salesRepId = demo::kUser;
    request.salesRepName = QStringLiteral("Demo Vendedor");
    return request;
}

} // namespace velk::test
