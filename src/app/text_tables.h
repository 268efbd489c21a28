#pragma once
// The two UI text tables (Spanish and English) with the same keys, in table order.
#include <cstddef>

namespace velk {

struct UiTextRow {
    const char *key;
    const char *es;
    const char *en;
};

// Every row, in table order.
const UiTextRow *uiTextRows();
std::size_t uiTextRowCount();

} // namespace velk
