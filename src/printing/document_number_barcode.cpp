/*
 * Builds the barcode block from a trimmed document number, with one flag choosing between two sets
 * of sizes.
 */
#include "printing/document_number_barcode.h"

namespace velk {

pdf::Block documentNumberBarcode(const QString &documentNo, bool compact)
{
    // Trimmed first, so surrounding blanks are not encoded.
    const QString number = documentNo.trimmed();
    if (number.isEmpty())
        return {};
    const QSizeF box = compact ? QSizeF(150, 48) : QSizeF(240, 64);
    const pdf::TextStyle textStyle{.size = compact ? 8.0 : 10.0};
    return pdf::column({pdf::space(compact ? 12 : 18),
                        pdf::code128(number, box, textStyle, compact ? 2 : 4, pdf::Align::Center),
                        pdf::space(compact ? 10 : 14)});
}

} // namespace velk
