#pragma once
// Invoice payments whose outcome is not known: each is kept on this terminal, with its key, from
// just before its batch leaves until the server has said whether it holds it. A program stopped
// meanwhile (killed, a power cut) finds them at its next start and asks the server by their keys
// before anything else, as it does for a sale left in flight.
#include "invoice/invoice_payment_request.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace velk {

// The session context's payments kept so, oldest first.
std::vector<InvoicePaymentRequest> pendingInvoicePayments();
// Keeps the payment (replacing one with the same key). Throws when the store cannot be written:
// the payment must not leave then, as nothing would remember it.
void keepPendingInvoicePayment(const InvoicePaymentRequest &request);
// Forgets the payment of that key once its outcome is known; a store that cannot be written is
// logged (the next start asks the server once more, which books nothing).
void forgetPendingInvoicePayment(const QString &key);

// Asks the server about every payment kept: found, its receipt goes to the history and the
// cashier is told its number; not found, it is forgotten and the cashier told it was not
// recorded; the server not answering, it stays kept. Nothing runs without a session; one check
// at a time.
QCoro::Task<void> settlePendingInvoicePayments();

} // namespace velk
