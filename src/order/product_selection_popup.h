#pragma once
// The product picker of order entry.
namespace velk {

struct ProductSelectionPopup {
    // Drops the product cache's memory for a change of session (the picker keeps none of its own).
    static void clearGlobalCache();
};

} // namespace velk
