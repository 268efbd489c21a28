/*
 * Works out what the history shows of its orders and receipts: their merged order by date, the
 * pager's figures, a card's status, sums and menu, and the sentence about money already paid on an
 * invoice. The functions take their input as values and keep nothing between calls but two
 * constants built on first use. Missing or unknown input gets a fallback instead of an error: a
 * date becomes the epoch, a status a neutral row, a sum zero. The pager's result feeds the range
 * text, and the card's return mark decides part of its menu.
 */
#include "history/history_rules.h"

#include "api/shop_clock.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "order/money.h"

#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QDateTime &epoch()
{
    static const QDateTime start = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return start;
}

} // namespace

// A text that gives no instant counts as 1970, which puts the order at the end of a newest-first
// list instead of failing the merge.
QDateTime historyDateOfCreated(const QString &created)
{
    return readShopInstant(created).value_or(epoch());
}

QDateTime _historyDate(const HistoryEntry &entry)
{
    if (const auto *receipt = std::get_if<InvoicePaymentReceipt>(&entry))
        return receipt->date.isValid() ? receipt->date : epoch();
    // std::get throws when the entry holds another type, so a further kind of entry needs its own
    // branch above.
    return historyDateOfCreated(std::get<BookedOrder>(entry).created());
}

std::vector<HistoryEntry> mergeHistoryEntries(const std::vector<BookedOrder> &orders,
                                              const std::vector<InvoicePaymentReceipt> &receipts)
{
    // Each date is worked out once here, so the sort compares ready values and does not read the
    // texts again.
    std::vector<std::pair<QDateTime, HistoryEntry>> dated;
    dated.reserve(orders.size() + receipts.size());
    for (const BookedOrder &o : orders)
        dated.emplace_back(_historyDate(o), o);
    for (const auto &r : receipts)
        dated.emplace_back(_historyDate(r), r);
    // Newest first. The sort is stable and orders were added first, so on equal dates orders
    // precede receipts and each kind keeps its given order.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<HistoryEntry> out;
    out.reserve(dated.size());
    for (auto &d : dated)
        out.push_back(std::move(d.second));
    return out;
}

const std::vector<DocStatusInfo> &_docStatusTable()
{
    static const std::vector<DocStatusInfo> table{
        {u"DR"_s, u"statusDraft"_s, QColor(0xFF9E9E9E), u"edit"_s},
        {u"CO"_s, u"statusCompleted"_s, QColor(0xFF4CAF50), u"check_circle"_s},
        {u"CL"_s, u"statusClosed"_s, QColor(0xFF607D8B), u"lock"_s},
        {u"VO"_s, u"statusVoided"_s, QColor(0xFFF44336), u"close"_s},
        {u"RE"_s, u"statusReversed"_s, QColor(0xFFF44336), u"undo"_s},
        {u"IP"_s, u"statusInProgress"_s, QColor(0xFFFF9800), u"refresh"_s},
        {u"PR"_s, u"statusPrepared"_s, QColor(0xFFFF9800), u"refresh"_s},
        {u"WC"_s, u"statusWaitingCompletion"_s, QColor(0xFFFFAB40), u"refresh"_s},
        {u"AP"_s, u"statusApproved"_s, QColor(0xFF2196F3), u"check"_s},
        {u"RJ"_s, u"statusRejected"_s, QColor(0xFFFF5252), u"close"_s},
    };
    return table;
}

DocStatusInfo docStatusInfo(const QString &code)
{
    for (const auto &row : _docStatusTable())
        if (row.code == code)
            return row;
    // An unknown code comes back with an empty text and an invalid colour, which a caller can test
    // for.
    return {code, QString(), QColor(), u"info"_s};
}

// A page takes up to 50 orders and 50 receipts, so the longer kind sets the page count. With 120
// orders and 30 receipts there are 3 pages; page 1 (counted from 0) has 50 + 30 = 80 entries
// before it, and its 50 loaded orders read 81 to 130.
HistoryPaging historyPaging(int page, const HistoryTotals &totals, int orders, int receipts, bool isPageLoading)
{
    constexpr qint64 kOfAKind = 50;
    // Without a separate order count the whole total stands for orders and receipts count as none,
    // so nothing is counted twice.
    const qint64 orderRows = totals.orders.value_or(totals.total);
    const qint64 receiptRows = totals.orders ? totals.receipts.value_or(0) : 0;
    // Rounds up: 50 rows make one page, 51 make two.
    const auto pagesOf = [](qint64 rows) { return (rows + kOfAKind - 1) / kOfAKind; };
    HistoryPaging p;
    // At least one page, and never fewer than the page shown needs, even when the totals have
    // shrunk since.
    p.pageCount = int(std::max({qint64(1), pagesOf(orderRows), pagesOf(receiptRows), qint64(page) + 1}));
    const qint64 offset = qint64(page) * kOfAKind;
    const qint64 before = std::min(offset, orderRows) + std::min(offset, receiptRows);
    const qint64 loaded = orders + receipts;
    // Held to the total, so rows loaded beyond a lower count don't push the range past it; an
    // empty page reads 0 to 0.
    p.start = loaded == 0 ? 0 : std::min(before + 1, totals.total);
    p.end = loaded == 0 ? 0 : std::min(before + loaded, totals.total);
    p.canPrevious = page > 0 && !isPageLoading;
    p.canNext = !isPageLoading && page + 1 < p.pageCount;
    return p;
}

QString historyRangeText(const HistoryPaging &paging, qint64 totalCount, int visible, int loaded, bool filtered)
{
    // A filtered page has gaps, so it tells how many of the loaded entries are visible instead of
    // a start and an end.
    if (filtered)
        return fillPlaceholders(uiText(u"showingFilteredHistory"_s), {{u"visible"_s, QString::number(visible)},
                                                                       {u"loaded"_s, QString::number(loaded)},
                                                                       {u"total"_s, QString::number(totalCount)}});
    return fillPlaceholders(uiText(u"showingHistory"_s), {{u"start"_s, QString::number(paging.start)},
                                                          {u"end"_s, QString::number(paging.end)},
                                                          {u"total"_s, QString::number(totalCount)}});
}

OrderCardFigures orderCardFigures(const BookedOrder &order)
{
    OrderCardFigures f;
    f.subtotal = order.totalLines().value_or(0.0);
    f.total = order.grandTotal().value_or(0.0);
    // Taken as the difference, so the card's three figures agree: 100 of lines and 116 in total
    // give 16. An unset amount counts as 0, and nothing is rounded here.
    f.taxes = f.total - f.subtotal;
    return f;
}

bool orderCardActiveReturn(const BookedOrder &order)
{
    // A return that carries the mark itself is not shown as a returned sale.
    return !order.isReturn() && order.hasActiveReturnMark();
}

QStringList orderMenuActions(const BookedOrder &order, bool isPOS)
{
    const QString &code = order.docStatus();
    const bool completed = code == u"CO"_s;
    const bool isReturnOrder = order.isReturn();
    const bool activeReturn = orderCardActiveReturn(order);
    const bool hasInvoice = order.hasInvoice();
    // Gates the gift invoice and the credit note, but not the refund: a completed, invoiced sale
    // with an active return still offers "refund" on a POS, and no "arc" elsewhere.
    const bool returnable = completed && !isReturnOrder && !activeReturn;

    QStringList actions{u"printTicket"_s};
    if (returnable)
        actions << u"printGiftInvoice"_s;
    actions << u"duplicate"_s << u"convert"_s;
    if (code == u"DR"_s)
        actions << u"docComplete"_s;
    // A return takes what earlier returns left of the sale (its check says when nothing is
    // left); a credit note credits the whole invoice, so only a sale with no return takes one.
    if (isPOS && completed && !isReturnOrder && hasInvoice)
        actions << u"refund"_s;
    else if (!isPOS && returnable && hasInvoice)
        actions << u"arc"_s;
    return actions;
}

QString activeReturnLabel(bool creditMemo)
{
    return uiText(creditMemo ? u"creditMemoGenerated"_s : u"refundGenerated"_s);
}

QString creditMemoPaidText(const Json &invoice)
{
    const std::optional<double> total = jsonNumber(invoice, "grandTotal");
    const std::optional<double> paid = jsonNumber(invoice, "totalPaid");
    // Says nothing when either amount is missing or the paid one comes to no cents.
    if (!total || !paid || money::cents(*paid) <= 0)
        return {};
    // An overpaid invoice owes 0, not a negative sum: 120 paid of 100 reads as paid whole, 40 of
    // 100 as paid in part with 60 owed. Testing cents keeps a floating-point remainder from
    // counting as a debt.
    const double owed = money::r2(std::max(*total - *paid, 0.0));
    return fillPlaceholders(uiText(money::cents(owed) > 0 ? u"creditMemoPaidPart"_s : u"creditMemoPaidWhole"_s),
                            {{u"invoice"_s, jsonAsText(invoice, "documentNo").value_or(QString())},
                             {u"paid"_s, formatMoney(*paid)},
                             {u"total"_s, formatMoney(*total)},
                             {u"owed"_s, formatMoney(owed)}});
}

} // namespace velk
