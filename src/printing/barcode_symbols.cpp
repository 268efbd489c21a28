/*
 * Turns text into a matrix of dark and light modules through zint, with one shared routine behind
 * the QR and Code 128 entry points.
 */
#include "printing/barcode_symbols.h"

#include <zint.h>

#include <memory>

namespace velk::pdf {

namespace {

// Lets unique_ptr free the zint symbol on the early returns as well as at the end.
struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

std::optional<SymbolMatrix> encode(int symbology, int option1, const QString &data)
{
    const QByteArray utf8 = data.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        return std::nullopt;
    symbol->symbology = symbology;
    symbol->input_mode = UNICODE_MODE;
    // Zero leaves zint's own default for the symbology in place, as Code 128 does here.
    if (option1 > 0)
        symbol->option_1 = option1;
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()),
                                   int(utf8.size()));
    // Codes below ZINT_ERROR are warnings that still come with a usable symbol, so they are
    // accepted.
    if (rc >= ZINT_ERROR || symbol->rows <= 0 || symbol->width <= 0)
        return std::nullopt;

    SymbolMatrix m;
    m.rows = symbol->rows;
    m.columns = symbol->width;
    m.dark.resize(std::size_t(m.rows) * std::size_t(m.columns));
    // zint keeps one bit per module, eight modules to a byte, lowest bit first.
    for (int r = 0; r < m.rows; ++r) {
        // Column 10 is read from byte 10 >> 3 = 1, bit 10 & 7 = 2. In a matrix 25 columns wide,
        // row 2, column 3 lands at 2 * 25 + 3 = 53.
        for (int c = 0; c < m.columns; ++c)
            m.dark[std::size_t(r) * std::size_t(m.columns) + std::size_t(c)] =
                (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
    }
    return m;
}

} // namespace

std::optional<SymbolMatrix> encodeQr(const QString &data)
{
    // zint numbers the QR levels L, M, Q and H from 1 to 4.
    constexpr int kLevelM = 2;
    return encode(BARCODE_QRCODE, kLevelM, data);
}

std::optional<SymbolMatrix> encodeCode128(const QString &data)
{
    return encode(BARCODE_CODE128, 0, data);
}

} // namespace velk::pdf
