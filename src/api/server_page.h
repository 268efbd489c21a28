#pragma once
// How many rows the server answers at most for one request of a model query: every reader that
// goes page by page (the caches' downloads, the order history, open invoices, the paged reads)
// asks for pages of this size.

namespace velk {

inline constexpr int kServerPageRows = 100;

} // namespace velk

namespace velk {

// Whether rows stand after page `pageIndex` (counted from 0) of a read that counts `rowCount`
// rows in all, read `pageSize` rows a page.
inline constexpr bool morePagesAfter(long long pageIndex, long long rowCount, int pageSize = kServerPageRows)
{
    return pageIndex * pageSize + pageSize < rowCount;
}

} // namespace velk
