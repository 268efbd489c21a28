#pragma once
// The rules of the order history list, apart from its screen: merging and sorting orders with
// payment receipts, the paging arithmetic, the status table, the card figures and the menu
// entries of an order card.
#include "cache/booked_order.h"
#include "cache/invoice_payment_receipt.h"
#include "platform/json.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace velk {

// One entry of the list: a booked order (read once from the OrderRecord map the history stores)
// or an invoice-payment receipt.
using HistoryEntry = std::variant<BookedOrder, InvoicePaymentReceipt>;

// The matching rows of a search on the server: both kinds together, and each kind apart when
// known (a page stored by an earlier version of the program knows only the sum).
struct HistoryTotals {
    qint64 total = 0;
    std::optional<qint64> orders;
    std::optional<qint64> receipts;
};

// One loaded page: its entries, newest first, and the matching rows of both kinds on the server.
struct UnifiedHistoryPage {
    std::vector<HistoryEntry> items;
    qint64 totalCount = 0;
    std::optional<qint64> orderCount;
    std::optional<qint64> receiptCount;
    HistoryTotals totals() const { return {totalCount, orderCount, receiptCount}; }
};

// The sort date: a receipt's date; an order's "Created" read as ISO 8601; the epoch otherwise.
QDateTime _historyDate(const HistoryEntry &entry);
// The sort date of an order's "Created" text (the epoch when it cannot be read).
QDateTime historyDateOfCreated(const QString &created);
// The orders followed by the receipts, sorted by date, latest first.
std::vector<HistoryEntry> mergeHistoryEntries(const std::vector<BookedOrder> &orders,
                                              const std::vector<InvoicePaymentReceipt> &receipts);

// One row of the document status table.
struct DocStatusInfo {
    QString code;
    QString labelKey;
    QColor color; // invalid: the theme's main colour
    QString icon;
};
// The table, in the order the search lists it.
const std::vector<DocStatusInfo> &_docStatusTable();
// The row of a code; a code outside the table shows as itself with the main colour and a flag.
DocStatusInfo docStatusInfo(const QString &code);

// The pagination of the shown page. Orders and receipts are paged apart, 50 of each a page at
// the same offset, so page n holds orders and receipts from n × 50 on: the page count is that of
// the longer kind, and the range counts the entries of the pages before and of this one (with
// 275 orders and no receipts: six pages, the second "51–100"). When only the sum is known it
// counts as orders, so no page is out of reach.
struct HistoryPaging {
    int pageCount = 1;    // as the bar shows it
    qint64 start = 0;
    qint64 end = 0;
    bool canPrevious = false;
    bool canNext = false;
};
HistoryPaging historyPaging(int page, const HistoryTotals &totals, int orders, int receipts, bool isPageLoading);
// The range text under the list: the filtered form while a local filter is on, else the plain form.
QString historyRangeText(const HistoryPaging &paging, qint64 totalCount, int visible, int loaded, bool filtered);

// The figures of an order card: the order's totals (else 0), the taxes their difference.
struct OrderCardFigures {
    double subtotal = 0;
    double taxes = 0;
    double total = 0;
};
OrderCardFigures orderCardFigures(const BookedOrder &order);
// The card's active-return mark: never on a return order, else its mark of an active return.
bool orderCardActiveReturn(const BookedOrder &order);
// What that mark says: "Nota de crédito generada" when one of the order's invoices is an active
// credit memo of another of them (BookedOrder::hasCreditMemoInvoice), else "Devolución generada"
// (a return order).
QString activeReturnLabel(bool creditMemo);
// The action codes of an order card's menu, in their order.
QStringList orderMenuActions(const BookedOrder &order, bool isPOS);

// What the credit-note question says of the money already paid on the invoice it credits (a
// CustomerInvoiceRecord): what was paid and what becomes of it, the credit memo settling what is
// still owed and leaving the rest to the customer as credit; "" when nothing was paid or its
// figures cannot be read.
QString creditMemoPaidText(const Json &invoice);

} // namespace velk
