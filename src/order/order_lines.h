#pragma once
// The order's lines on the order-entry screen: the lines themselves with their handles, the
// doors that change them (the line dialog, a scan, the picker, a deletion), the turns those
// changes take, the gate every change passes, and the server's price checks of the lines.
#include "cache/product_record.h"
#include "order/line_dialog_state.h"
#include "order/line_rules.h"
#include "order/order_lines_model.h"
#include "order/order_part_screen.h"
#include "order/order_records.h"
#include "order/refund_limits.h"
#include "platform/json.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velk {

class LineChangeTurn;
class LineDialogState;
class OrderLookups;
class PaymentCardState;
class ProductSuggestions;
class TextController;
struct ProductSelectionResult;

// What the lines read of the order's screen and what they ask of it.
class OrderLinesScreen : public OrderPartScreen {
public:
    // The taxes a line may take and the one chosen for new lines.
    virtual const OrderLookups &lookups() const = 0;
    // The product field's categories, which the picker changes and loads the products for.
    virtual ProductSuggestions &products() = 0;
    // The customer's own price list, which the server's price checks and the picker read.
    virtual std::optional<qint64> customerPriceListId() const = 0;
    // The payment card, whose payments a change of the lines resets first.
    virtual PaymentCardState *paymentCard() const = 0;
    // The product field: emptied after a line is taken, and given the keyboard for the next scan.
    virtual TextController *productController() const = 0;
    virtual void wantProductFocus() = 0;
    // What the screen was opened for: a return, and a return of an existing sale.
    virtual bool isRefund() const = 0;
    virtual bool _isRefundOfSale() const = 0;
    // True, with a notice, while the order may not change, or for a new line on a return of a sale.
    virtual bool _refuseWhileProcessing() = 0;
    virtual bool _refuseNewLineOnRefund() = 0;
    // The totals are counted again; the sale is checked again.
    virtual void _recalculateSummary() = 0;
    virtual void _validateForm() = 0;

protected:
    ~OrderLinesScreen() = default;
};

// What merging a picker result into the lines did.
struct SelectionMerge {
    // The products already in the order whose quantity changed (or that left it).
    std::set<qint64> changedProducts;
    // A chosen product the price list gives no price: it was left out.
    bool unpriced = false;
};
// Merges a picker result into `lines`. A product whose chosen quantity equals the quantity the
// order held is left as it is; a changed product's lines keep their own keys and only their
// quantities follow, with their decimals (1.25 lb and one more is 2.25 lb); a product new to the
// order comes as a line `newLine` makes of its record and quantity, at the end and with no
// handle yet (key 0).
SelectionMerge mergeSelection(std::vector<OrderEntryLine> &lines, const ProductSelectionResult &result,
                              const std::function<OrderEntryLine(const ProductRecord &, double)> &newLine);

class OrderLines {
public:
    // Part of the screen whose order the lines are.
    explicit OrderLines(OrderLinesScreen &screen);

    std::vector<OrderEntryLine> &all() { return _invoiceLines; }
    const std::vector<OrderEntryLine> &all() const { return _invoiceLines; }
    // The line with that handle, or null when it has left the order.
    OrderEntryLine *lineByKey(quint64 key);
    int positionOfKey(quint64 key) const;
    // Appends or inserts a line and gives it its handle.
    OrderEntryLine &_insertLine(OrderEntryLine line, std::optional<int> position = std::nullopt);
    // The lines' cards, one per line, as the screen's line model shows them.
    std::vector<LineCard> lineCards() const;

    // --- the doors ---
    // The line dialog for a new line of the product, or for the line at position `index`.
    QCoro::Task<void> _showQuantityDialog(ProductRecord product);
    QCoro::Task<void> _showQuantityDialog(int index);
    // The line dialog of a setup whose product or line is set.
    QCoro::Task<void> showLineDialog(LineDialogState::Setup setup);
    // The line dialog's submit (its confirm button).
    QCoro::Task<void> _submitLineDialog(QPointer<LineDialogState> dialog);
    // A product picked in the product field: added at quantity 1 while a terminal id is
    // configured, otherwise through the line dialog.
    QCoro::Task<void> _onProductSelected(ProductRecord product);
    QCoro::Task<void> _quickAddProduct(ProductRecord product);
    QCoro::Task<void> _deleteLine(int position);
    // The multiple-selection button: the product picker, then the merge of its result.
    QCoro::Task<void> _showProductSelectionPopup();
    // Merges a picker result into the lines (mergeSelection) and gives the handles of the lines
    // it created.
    std::vector<quint64> _mergeProductSelection(const ProductSelectionResult &result);
    // A new line of `quantity` units of `product` (the line dialog, the quick add and the
    // picker): at the product's price, under its tax (the screen's tax for new lines when it has
    // none), its price check not asked yet.
    OrderEntryLine _lineFromProductRecord(const ProductRecord &product, double quantity) const;
    // The picker's new line of a product, its price check state set.
    std::function<OrderEntryLine(const ProductRecord &, double)> newLineMaker() const;

    // --- turns: line changes that wait for the payment reset run one at a time, in the order
    // they were asked for, so that a position read before the wait is still the same line after it ---
    QCoro::Task<void> _awaitLineChangeTurn();
    void _endLineChange();
    bool lineChangeRunning() const { return m_lineChangeRunning; }

    // --- the lines' gate: every door of the order's lines passes it ---
    // What the line rules read of this order.
    LineRuleContext lineRules() const;
    // The first line of the order that breaks a line rule; none when they all hold.
    std::optional<LineFault> _faultOfLines() const;
    // Says the fault, when there is one, as a notice; true when there was one.
    bool _sayLineFault(const std::optional<LineFault> &fault) const;
    // The gate of every change of the lines (the line dialog, a scan, the picker, a deletion):
    // `changed` are the lines the change would write, as they would stand. A line that breaks a
    // line rule is refused with the reason before anything waits or is voided; then the change
    // takes its turn, is refused while a sale is processed, and the payments are reset (a Yappy
    // payment the customer made is voided only when the cashier agrees). Gives the turn the
    // change then holds, or null when the change may not happen. The doors that put lines on
    // the screen as they stand (the copy of an order, a resumed ticket) say the first faulty
    // line, and the completion refuses it (_faultOfLines).
    // `resetPayments` false leaves the payments as they are (the picker without a terminal).
    QCoro::Task<std::unique_ptr<LineChangeTurn>> _passLineGate(std::vector<OrderEntryLine> changed, bool resetPayments = true);

    // A return of a sale that earlier returns gave back part of: each line may give back only
    // what they left of its sale's line (its sold quantity and its quantity become that), and a
    // line with nothing left goes.
    void limitReturnTo(const ReturnedSoFar &returned);

    // --- price checks ---
    // Takes the server's price for the line whose check ended "changed".
    void _acceptServerPrice(OrderEntryLine &line);
    // The same for the line with that handle, once the change has passed the lines' gate (the
    // payments' side of it: a Yappy payment received is voided only when the cashier agrees).
    QCoro::Task<void> _acceptServerPriceAfterGate(quint64 key);
    // Marks a line "pending" and starts the server's price check of its product, or marks it
    // "valid" when it needs none.
    void _startPriceValidation(OrderEntryLine &line);
    QCoro::Task<void> _validateProductPrice(qint64 productId);
    // True when every line's price is confirmed; otherwise shows why and gives false. Lines
    // whose check failed, and lines left "pending" by a check that no longer runs (a resumed
    // parked sale), are checked again first.
    QCoro::Task<bool> _ensurePricesValid();
    bool hasChangedPrice() const;
    // product id -> the running server price check
    const std::map<qint64, QFuture<void>> &pendingPriceChecks() const { return _pendingPriceChecks; }

private:
    QCoro::Task<void> runPriceCheck(qint64 productId, std::shared_ptr<QPromise<void>> done);

    OrderLinesScreen &m_screen;
    std::vector<OrderEntryLine> _invoiceLines;
    std::map<qint64, QFuture<void>> _pendingPriceChecks;
    quint64 m_nextLineKey = 1;
    bool m_lineChangeRunning = false;
    std::deque<std::shared_ptr<QPromise<void>>> m_lineChangeWaiters;
};

// Holds one turn of the line changes and hands it on when it goes.
class LineChangeTurn {
public:
    // The turn of `lines`, which go with `screen`.
    LineChangeTurn(OrderLines &lines, QObject &screen);
    ~LineChangeTurn();
    LineChangeTurn(const LineChangeTurn &) = delete;
    LineChangeTurn &operator=(const LineChangeTurn &) = delete;

private:
    QPointer<QObject> m_screen;
    OrderLines &m_lines;
};

} // namespace velk
