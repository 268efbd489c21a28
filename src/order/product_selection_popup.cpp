#include "order/product_selection_popup.h"

namespace velk {

void ProductSelectionPopup::clearGlobalCache()
{
}

} // namespace velk
