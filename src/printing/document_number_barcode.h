#pragma once
// The Code 128 block of a document number printed near the end of every sales document.
#include "printing/pdf_kit.h"

#include <QString>

namespace velk {

// Space, the centred barcode with the number beneath it, space; compact on roll documents.
// A blank number gives an empty block (no spacing either).
pdf::Block documentNumberBarcode(const QString &documentNo, bool compact);

} // namespace velk
