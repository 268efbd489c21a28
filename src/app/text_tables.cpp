/*
 * Holds the interface texts in one static table, its row count computed from the array.
 */
#include "app/text_tables.h"

namespace velk {

static const UiTextRow kRows[] = {
    {"continueKey", "Continuar", "Continue"},
};

const UiTextRow *uiTextRows() { return kRows; }
std::size_t uiTextRowCount() { return sizeof(kRows) / sizeof(kRows[0]); }

} // namespace velk
