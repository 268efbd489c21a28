#pragma once
// Module matrices of the symbols the documents print, encoded with zint; the PDF kit draws
// them as rectangles.
#include <QString>

#include <optional>
#include <vector>

namespace velk::pdf {

struct SymbolMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<bool> dark; // row-major, rows x columns

    bool at(int r, int c) const { return dark[std::size_t(r) * std::size_t(columns) + std::size_t(c)]; }
};

// QR code of the UTF-8 text with error correction level M; none when zint refuses it.
std::optional<SymbolMatrix> encodeQr(const QString &data);
// Code 128 of the text (one row of bars), code sets switched automatically; none when zint
// refuses it (characters outside Latin-1, too long).
std::optional<SymbolMatrix> encodeCode128(const QString &data);

} // namespace velk::pdf
