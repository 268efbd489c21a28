#pragma once
// A sale being sent and completed holds the cashier on its screen: whatever would take them
// elsewhere meanwhile is refused at once, with the reason, and is not carried out later.

namespace velk {

// True, after telling the user, while a sale is being processed; false otherwise.
bool refusedWhileSaleInProgress();
// Tells the user that what they asked waits for no sale and is refused.
void tellSaleInProgress();

} // namespace velk
