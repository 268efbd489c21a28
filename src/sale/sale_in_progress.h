#pragma once
// A sale being sent and completed, or an invoice payment on its way to the server, holds the
// cashier on its screen: whatever would take them elsewhere meanwhile is refused at once, with
// the reason, and is not carried out later.

namespace velk {

// After how long without an answer a payment on its way is said on its screen to be still sent.
inline int paymentSlowReplyNoticeMs = 20000;

// True, after telling the user, while a sale (or a payment) is being processed; false otherwise.
bool refusedWhileSaleInProgress();
// Tells the user that what they asked waits for no sale (or payment) and is refused.
void tellSaleInProgress();
// The same, when the window was asked to close.
void tellSaleInProgressOnClose();

} // namespace velk
