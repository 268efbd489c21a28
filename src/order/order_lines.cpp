/*
 * Keeps the lines of the order on the screen and carries out each change to them, whether from the
 * line dialog, a quick add, the product picker or a deletion. Those changes go through
 * _passLineGate, which checks the line rules, queues for a single turn, refuses while a sale is
 * processed and lets the payment card have its say. Only then are the lines written, followed by
 * the summary and the form. Lines priced from the cache get a background price check, and
 * _ensurePricesValid waits for these checks. Since the lines or the screen can change at each
 * co_await, code looks up lines again by key and tests the screen first.
 */
#include "order/order_lines.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "cache/product_repository.h"
#include "order/line_dialog_state.h"
#include "order/money.h"
#include "order/order_lookups.h"
#include "order/payment_card_state.h"
#include "order/product_suggestions.h"
#include "order/order_totals.h"
#include "order/product_selection_popup.h"
#include "order/quantities.h"
#include "platform/json_members.h"
#include "platform/json_optional.h"

#include <QScopeGuard>

#include <qcoro/qcorofuture.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

using money::r2;

OrderLines::OrderLines(OrderLinesScreen &screen) : m_screen(screen) {}

// Building this does not take the turn: _passLineGate builds it only after _awaitLineChangeTurn
// has granted one, so that each turn granted is ended once.
LineChangeTurn::LineChangeTurn(OrderLines &lines, QObject &screen) : m_screen(&screen), m_lines(lines) {}

// Destroying the object is what ends the turn, so a holder that leaves early through co_return
// still lets the next change in. With the screen gone, the lines are not touched.
LineChangeTurn::~LineChangeTurn()
{
    if (m_screen)
        m_lines._endLineChange();
}

// The pointer goes straight into the vector, so an insert or erase can leave it dangling. Keep the
// key across a co_await and call this again afterwards; null means the line has been removed
// meanwhile.
OrderEntryLine *OrderLines::lineByKey(quint64 key)
{
    for (auto &line : _invoiceLines)
        if (line.key == key)
            return &line;
    return nullptr;
}

int OrderLines::positionOfKey(quint64 key) const
{
    for (std::size_t i = 0; i < _invoiceLines.size(); ++i)
        if (_invoiceLines[i].key == key)
            return int(i);
    return -1;
}

// Gives the line a fresh key whatever key it came with. A position from 0 up to and including the
// size is used; a missing or out-of-range one appends. The returned reference holds only until the
// vector next changes.
OrderEntryLine &OrderLines::_insertLine(OrderEntryLine line, std::optional<int> position)
{
    line.key = m_nextLineKey++;
    if (position && *position >= 0 && *position <= int(_invoiceLines.size()))
        return *_invoiceLines.insert(_invoiceLines.begin() + *position, std::move(line));
    _invoiceLines.push_back(std::move(line));
    return _invoiceLines.back();
}

std::vector<LineCard> OrderLines::lineCards() const
{
    std::vector<LineCard> out;
    out.reserve(_invoiceLines.size());
    const QString noTax = uiText(u"noTax"_s);
    const QString serverPriceChanged = uiText(u"serverPriceChanged"_s);
    const LineRuleContext rules = lineRules();
    for (const auto &line : _invoiceLines) {
        // A line without a tax and a tax without a readable rate both show the "no tax" text, so a
        // card never shows a bare percent sign.
        const TaxRecord *tax = velk::taxOfLine(line, m_screen.lookups().taxes());
        const auto rate = tax ? jsonAsText(tax->rate) : std::nullopt;
        const QString taxText = rate ? *rate + u"%"_s : noTax;
        LineCard card;
        card.key = line.key;
        card.name = line.name;
        card.description = line.description;
        card.detail = quantityText(line.quantity) + u" x "_s + formatMoney(line.price) + u" + "_s + taxText;
        card.priceChanged = line.priceCheck == PriceCheck::Changed;
        // Filled in for each card, with 0 standing in when no server price is known. priceChanged
        // tells whether the text matters.
        card.serverPriceText = serverPriceChanged + u": "_s + formatMoney(r2(line.serverPrice.value_or(0.0)));
        if (const std::optional<LineFault> fault = lineFault(line, rules))
            card.fault = fault->text(m_screen.lookups().taxes());
        out.push_back(std::move(card));
    }
    return out;
}

// Opens the dialog for a new line. The setup carries a product but no lineKey, and that absence is
// how _submitLineDialog later knows to insert instead of overwrite.
QCoro::Task<void> OrderLines::_showQuantityDialog(ProductRecord product)
{
    if (m_screen._refuseWhileProcessing() || m_screen._refuseNewLineOnRefund())
        co_return;
    // A product the price list gives no price is refused before any line is made of it.
    if (!product.price) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
        co_return;
    }
    LineDialogState::Setup setup;
    setup.product = std::move(product);
    co_await showLineDialog(std::move(setup));
}

QCoro::Task<void> OrderLines::_showQuantityDialog(int index)
{
    if (m_screen._refuseWhileProcessing() || index < 0 || index >= int(_invoiceLines.size()))
        co_return;
    LineDialogState::Setup setup;
    // The index is good only at this moment, because lines can move or go while the dialog is
    // open. The key finds the line again on submit, and the copy gives the dialog its starting
    // values.
    setup.lineKey = _invoiceLines[std::size_t(index)].key;
    setup.line = _invoiceLines[std::size_t(index)];
    co_await showLineDialog(std::move(setup));
}

QCoro::Task<void> OrderLines::showLineDialog(LineDialogState::Setup setup)
{
    const auto self = watch(m_screen);
    const OrderEntryLine opened = setup.line ? *setup.line : _lineFromProductRecord(setup.product.value_or(ProductRecord()), 1);
    // A line's tax changes only where its price may be typed, and never on a return of a sale.
    const LineRuleContext rules = lineRules();
    setup.priceEditable = rules.pricesEditable;
    if (rules.refundOfSale)
        setup.taxFixedReason = u"taxFixedOnReturn"_s;
    else if (!rules.pricesEditable)
        setup.taxFixedReason = u"taxFixedAtTerminal"_s;
    setup.fixedTax = fixedTaxOf(opened, rules);
    setup.taxes = m_screen.lookups().taxes();
    setup.selectedTaxId = m_screen.lookups().selectedTax() ? m_screen.lookups().selectedTax()->taxId() : std::nullopt;
    auto *dialog = new LineDialogState(std::move(setup));
    const QPointer<LineDialogState> dialogRef(dialog);
    // The screen object is the connection's context, so the handler, which captures this, is no
    // longer called once the screen is destroyed. The guarded pointer covers the dialog itself,
    // which can close while a submit is still waiting at the gate.
    QObject::connect(dialog, &LineDialogState::submitRequested, &m_screen.screenObject(), [this, dialogRef] { _submitLineDialog(dialogRef); });
    const QString kind = u"LineDialog"_s;
    const QVariantMap args;
    const QVariant result = co_await Dialogs::instance().custom(kind, args, dialog);
    if (!stillShown(self))
        co_return;
    // A submit that went through has already cleared the product field. Here it is cleared for a
    // dialog that was dismissed, or answered false because its line had gone.
    if (!(result.isValid() && result.toBool()))
        m_screen.productController()->clear();
}

// Reads the whole dialog before the first wait, as the dialog may be gone afterwards. It then
// passes the gate with the line as it would be written and finally writes over the line as it
// stands at that time. A refused figure returns early and leaves the dialog open with what was
// typed.
QCoro::Task<void> OrderLines::_submitLineDialog(QPointer<LineDialogState> dialog)
{
    const auto self = watch(m_screen);
    // The submitting flag is set for as long as the gate is awaited, so a second press during that
    // wait does not add the line twice.
    if (!dialog || dialog->submitting())
        co_return;
    const QString quantityText = dialog->quantityField()->text();
    const QString priceText = dialog->priceField()->text();
    const QString discountText = dialog->discountField()->text();
    const QString description = dialog->descriptionField()->text();
    const std::optional<qint64> chosenTax = dialog->taxId();
    const std::optional<quint64> lineKey = dialog->lineKey();
    // A new line starts as the line the product makes; an edit works on the line as it stands.
    const OrderEntryLine opened = dialog->line() ? *dialog->line() : _lineFromProductRecord(dialog->product().value_or(ProductRecord()), 1);
    const double listPrice = dialog->listPrice();
    const double openingPrice = dialog->openingPrice();
    const bool priceEditable = dialog->priceEditable();

    // Each figure is read as typed or refused with its reason: none becomes another number.
    const QuantityReading quantity = readQuantity(quantityText, dialog->quantityPrecision());
    if (!quantity.ok()) {
        ToastMessage::show(quantityRefusalText(quantity), ToastType::warning);
        co_return;
    }
    const money::MoneyReading typedPrice = money::readMoney(priceText);
    if (!typedPrice.ok()) {
        ToastMessage::show(uiText(typedPrice.refusal), ToastType::warning);
        co_return;
    }
    const money::MoneyReading typedDiscount = money::readPercent(discountText);
    if (!typedDiscount.ok()) {
        // The general "no digits" refusal is swapped for a text that names the discount; the other
        // refusals keep their own. The typed percent is only checked here: the discount stored on
        // the line is worked out from the price.
        const QString refusal = typedDiscount.refusal == u"amountRefusedNoDigits" ? u"lineDiscountUnreadable"_s
                                                                                  : typedDiscount.refusal;
        ToastMessage::show(uiText(refusal), ToastType::warning);
        co_return;
    }

    // The line as the dialog writes it over `line` (the line as it stands, or the product's new line).
    const double price = typedPrice.amount();
    // Used twice: first to show the gate what would be written, then after the gate on the line as
    // it stands by then. It changes only the dialog's figures, so other fields of the line pass
    // through untouched.
    const auto written = [&](OrderEntryLine line) {
        line.quantity = quantity.value();
        line.price = price;
        // With no tax chosen in the dialog the order's selected tax applies, and with neither the
        // line is left without a tax.
        std::optional<qint64> taxId = chosenTax;
        if (!taxId && m_screen.lookups().selectedTax())
            taxId = m_screen.lookups().selectedTax()->taxId();
        line.taxId = taxId;
        line.description = description;
        line.listPrice = r2(listPrice);
        // What the price takes off the list price, as the sale's documents will carry it.
        line.discount = r2(lineDiscountPercent(r2(listPrice), price));
        // Set once and kept through later edits: _validateProductPrice compares the server's price
        // with this one, so a price typed by hand is not mistaken for a price change.
        if (!line.catalogPriceAtAdd)
            line.catalogPriceAtAdd = openingPrice;
        // Once true, a later edit does not clear it. Opened at 5.00 and typed as 4.50, the line is
        // marked; typed back to 5.00 in a second edit, it stays marked. _acceptServerPrice reads
        // the mark to decide whether the typed price survives.
        if (!line.manualPriceOverride && priceEditable)
            line.manualPriceOverride = r2(price) != r2(openingPrice);
        return line;
    };
    const OrderEntryLine *current = lineKey ? lineByKey(*lineKey) : nullptr;
    std::vector<OrderEntryLine> changed{written(current ? *current : opened)};

    dialog->setSubmitting(true);
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(changed));
    if (!self)
        co_return;
    // The gate refused the change, so the dialog is released and the figures can be corrected and
    // submitted again.
    if (!turn) {
        if (dialog)
            dialog->setSubmitting(false);
        co_return;
    }

    // An edit works on the line as it stands now; it is found by its handle, not its position.
    OrderEntryLine base = opened;
    std::optional<int> position;
    if (lineKey) {
        const int at = positionOfKey(*lineKey);
        // The line was deleted while this edit waited for its turn. The edit is dropped and the
        // dialog closed, since inserting it would bring back a line that was taken out.
        if (at < 0) {
            if (dialog)
                Dialogs::instance().answer(dialog->handle(), false);
            co_return;
        }
        position = at;
        base = _invoiceLines[std::size_t(at)];
    }
    OrderEntryLine line = written(std::move(base));
    OrderEntryLine *stored = nullptr;
    if (position) {
        stored = &_invoiceLines[std::size_t(*position)];
        *stored = std::move(line);
    } else {
        stored = &_insertLine(std::move(line));
    }
    m_screen.partChanged();
    // Must come while `stored` still points at the line, that is before anything else inserts or
    // erases lines.
    _startPriceValidation(*stored);
    m_screen._recalculateSummary();
    m_screen.productController()->clear();
    m_screen._validateForm();
    if (dialog) {
        dialog->setSubmitting(false);
        Dialogs::instance().answer(dialog->handle(), true);
    }
}

// With a terminal set, the product goes in at once with quantity 1, which suits scanning one item
// after another. Without one, the dialog asks for the figures first.
QCoro::Task<void> OrderLines::_onProductSelected(ProductRecord product)
{
    if (POS::terminalId)
        co_await _quickAddProduct(std::move(product));
    else
        co_await _showQuantityDialog(std::move(product));
}

QCoro::Task<void> OrderLines::_quickAddProduct(ProductRecord product)
{
    const auto self = watch(m_screen);
    // The scanned code (or the product's name) leaves the field, taken or refused: the next
    // scan starts on an empty field that has the keyboard.
    m_screen.productController()->clear();
    // Runs on whichever way the coroutine ends, so a refused product or a closed gate also gives
    // the keyboard back to the product field, provided the screen is still shown.
    const auto nextScan = qScopeGuard([self] {
        if (stillShown(self))
            self->wantProductFocus();
    });
    if (!product.price) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
        co_return;
    }
    OrderEntryLine line = _lineFromProductRecord(product, 1);
    // Built in its own statement: GCC 12 mishandles braced temporaries inside a co_await.
    std::vector<OrderEntryLine> changed{line};
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(changed));
    if (!self || !turn)
        co_return;

    OrderEntryLine &stored = _insertLine(std::move(line));
    m_screen.partChanged();
    _startPriceValidation(stored);
    m_screen._recalculateSummary();
    m_screen.productController()->clear();
    m_screen._validateForm();
}

// The position is turned into a key before the wait. If the line at position 2 has key 7 and a
// change ahead in the queue removes position 0, key 7 is found at position 1 and the right line
// goes. A second request for a line already deleted finds nothing and ends quietly.
QCoro::Task<void> OrderLines::_deleteLine(int position)
{
    const auto self = watch(m_screen);
    if (position < 0 || position >= int(_invoiceLines.size()))
        co_return;
    const quint64 key = _invoiceLines[std::size_t(position)].key;
    // Taking a line out adds no line: only the payments' side of the gate applies.
    std::vector<OrderEntryLine> none;
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(none));
    if (!self || !turn)
        co_return;
    const int at = positionOfKey(key);
    if (at < 0)
        co_return;
    _invoiceLines.erase(_invoiceLines.begin() + at);
    m_screen._recalculateSummary();
    m_screen._validateForm();
}

QCoro::Task<void> OrderLines::_showProductSelectionPopup()
{
    const auto self = watch(m_screen);
    std::vector<Json> lines;
    for (const auto &l : _invoiceLines)
        lines.push_back(l.toJson());
    // Called while the picker is still open, each time its categories change, so it checks the
    // screen itself before touching it.
    std::function<void(std::vector<qint64>)> onCategories = [self](std::vector<qint64> ids) {
        if (!stillShown(self))
            return;
        IdSet chosen;
        for (qint64 id : ids)
            chosen.insert(id);
        self->products().setSelectedCategories(std::move(chosen));
        self->partChanged();
        self->products()._loadProduct(false, true);
    };
    // At a terminal every product shows at the terminal's price list whoever the customer is, so
    // the picker (and the favourites kept per price list) follows that list.
    const std::optional<ProductSelectionResult> result = co_await ProductSelectionPopup::show(
        m_screen.products().selectedCategories().ids(), std::move(lines), m_screen.productController()->text().trimmed(), onCategories,
        POS::isPOS ? POS::priceListId : m_screen.customerPriceListId());
    if (!stillShown(self) || !result)
        co_return;
    IdSet chosen;
    for (qint64 id : result->selectedCategories)
        chosen.insert(id);
    // The categories are kept even if the gate then refuses the change of lines.
    m_screen.products().setSelectedCategories(std::move(chosen));

    // What the merge would write, through the lines' gate before anything is reset.
    std::vector<OrderEntryLine> preview = _invoiceLines;
    const SelectionMerge planned = mergeSelection(preview, *result, newLineMaker());
    std::vector<OrderEntryLine> changed;
    for (const OrderEntryLine &line : preview) {
        if (line.key == 0 || (line.productId && planned.changedProducts.count(*line.productId)))
            changed.push_back(line);
    }
    // Without a terminal the picker's result leaves the payments as they are.
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(changed), POS::terminalId.has_value());
    if (!self || !turn)
        co_return;
    // Merged again from the picker's result instead of storing the preview, because another change
    // may have altered the lines while this one waited for its turn. Only the new lines then have
    // their price checked.
    const std::vector<quint64> created = _mergeProductSelection(*result);
    m_screen.partChanged();
    for (quint64 key : created)
        if (OrderEntryLine *line = lineByKey(key))
            _startPriceValidation(*line);
    m_screen._recalculateSummary();
    // Also without a terminal: the totals and the process button must follow the merge now.
    m_screen._validateForm();
}

// Merges into the order itself and turns the key 0 of new lines into real keys, which it returns.
// The notice about unpriced products is given here and not at the preview, so it appears once
// however many products were left out.
std::vector<quint64> OrderLines::_mergeProductSelection(const ProductSelectionResult &result)
{
    const SelectionMerge merge = mergeSelection(_invoiceLines, result, newLineMaker());
    std::vector<quint64> created;
    for (OrderEntryLine &line : _invoiceLines)
        if (line.key == 0) {
            line.key = m_nextLineKey++;
            created.push_back(line.key);
        }
    if (merge.unpriced)
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
    return created;
}

// Builds a line without placing it in the order: its key comes later, on insertion. A product
// without a price would give a line at 0, so the paths that add products turn such a product away
// first.
OrderEntryLine OrderLines::_lineFromProductRecord(const ProductRecord &product, double quantity) const
{
    OrderEntryLine line;
    line.productId = product.id;
    line.name = product.name;
    line.value = product.value;
    line.sku = product.sku;
    line.upc = product.upc;
    line.productTaxId = jsonRefId(product.tax);
    line.uomPrecision = product.uomPrecision;
    line.qtyAvailable = product.qtyAvailable;
    line.fromCache = product.fromCache;
    line.quantity = quantity;
    line.price = r2(product.price.value_or(0.0));
    // The product's own tax comes first; the order's selected tax only fills the gap.
    line.taxId = line.productTaxId;
    if (!line.taxId && m_screen.lookups().selectedTax())
        line.taxId = m_screen.lookups().selectedTax()->taxId();
    line.listPrice = r2(product.priceList);
    line.discount = r2(lineDiscountPercent(line.listPrice, line.price));
    line.catalogPriceAtAdd = line.price;
    return line;
}

std::function<OrderEntryLine(const ProductRecord &, double)> OrderLines::newLineMaker() const
{
    return [this](const ProductRecord &product, double quantity) {
        OrderEntryLine line = _lineFromProductRecord(product, quantity);
        // Gives the preview lines the same state _startPriceValidation will set, so the gate
        // judges them as they will stand in the order.
        line.priceCheck = product.fromCache ? PriceCheck::Pending : PriceCheck::Valid;
        return line;
    };
}

// A free turn is taken at once, with nothing between the test and the flag that could suspend.
// Otherwise a promise joins the back of the queue, so changes run in the order they arrived, one
// at a time.
QCoro::Task<void> OrderLines::_awaitLineChangeTurn()
{
    if (!m_lineChangeRunning) {
        m_lineChangeRunning = true;
        co_return;
    }
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    m_lineChangeWaiters.push_back(turn);
    QFuture<void> handedOver = turn->future();
    co_await handedOver;
}

// The flag drops only when nobody waits. During a handover it stays true, so a newcomer joins the
// queue instead of overtaking the waiter just called.
void OrderLines::_endLineChange()
{
    if (m_lineChangeWaiters.empty()) {
        m_lineChangeRunning = false;
        return;
    }
    // The turn passes straight to the next waiter: nothing can slip in between.
    auto next = m_lineChangeWaiters.front();
    // Taken off the queue before it is finished, so that a waiter that ran and ended its turn
    // straight away would find the next one and not itself.
    m_lineChangeWaiters.pop_front();
    next->finish();
}

// Worked out anew for each use, since it depends on the screen and the terminal settings. The two
// refund flags exclude each other and are both false on an ordinary order. Away from a point of
// sale, prices are editable; at one, modifyPrice decides.
LineRuleContext OrderLines::lineRules() const
{
    LineRuleContext rules;
    rules.refundOfSale = m_screen._isRefundOfSale();
    rules.refundWithoutSale = m_screen.isRefund() && !m_screen._isRefundOfSale();
    rules.pricesEditable = POS::isPOS ? POS::modifyPrice : true;
    return rules;
}

std::optional<LineFault> OrderLines::_faultOfLines() const
{
    return linesFault(_invoiceLines, lineRules());
}

// Returns true when there was a fault and it has been shown, which callers take as the signal to
// stop.
bool OrderLines::_sayLineFault(const std::optional<LineFault> &fault) const
{
    if (!fault)
        return false;
    ToastMessage::show(fault->text(m_screen.lookups().taxes()), ToastType::warning);
    return true;
}

// Returns the turn when the change may go ahead, or null when it was refused or the screen has
// gone. The caller must hold the result until its change is written, because destroying it lets
// the next change in. An empty `changed` skips the line rules, as a deletion does.
QCoro::Task<std::unique_ptr<LineChangeTurn>> OrderLines::_passLineGate(std::vector<OrderEntryLine> changed,
                                                                                bool resetPayments)
{
    const auto self = watch(m_screen);
    const LineRuleContext rules = lineRules();
    // Checked before queuing, so a line that breaks a rule is refused at once and never reaches
    // the payments.
    for (const OrderEntryLine &line : changed)
        if (_sayLineFault(lineFault(line, rules)))
            co_return std::unique_ptr<LineChangeTurn>();
    co_await _awaitLineChangeTurn();
    if (!self)
        co_return std::unique_ptr<LineChangeTurn>();
    // Built right after the turn is gained, so each refusal below ends the turn simply by
    // returning.
    auto turn = std::make_unique<LineChangeTurn>(*this, m_screen.screenObject());
    // A change still waiting for its turn when the sale went out is refused, not applied later.
    if (m_screen._refuseWhileProcessing())
        co_return std::unique_ptr<LineChangeTurn>();
    if (!resetPayments)
        co_return std::move(turn);
    // Awaited while the turn is held: no other change can pass the gate until the payment card has
    // answered.
    const bool mayChange = co_await m_screen.paymentCard()->_resetPaymentsForProductChange();
    if (!self || !mayChange)
        co_return std::unique_ptr<LineChangeTurn>();
    co_return std::move(turn);
}

// Cuts a return down to what may still be returned. With 3 left of 5 sold, a line at 5 becomes 3
// and a line at 1 stays at 1; a line with nothing left is dropped. The sold quantity is
// overwritten too, so a second call would start from the already reduced figure.
void OrderLines::limitReturnTo(const ReturnedSoFar &returned)
{
    std::vector<ReturnableLine> sold;
    // One entry per line, dropped lines included, so that left[i] belongs to line i below.
    for (const OrderEntryLine &line : _invoiceLines)
        sold.push_back(ReturnableLine{line.productId, line.sold ? line.sold->quantity : line.quantity});
    const std::vector<double> left = quantitiesLeftToReturn(sold, returned);
    std::vector<OrderEntryLine> kept;
    for (std::size_t i = 0; i < _invoiceLines.size(); ++i) {
        if (left[i] <= 0)
            continue;
        OrderEntryLine line = std::move(_invoiceLines[i]);
        if (line.sold)
            line.sold->quantity = left[i];
        line.quantity = std::min(line.quantity, left[i]);
        kept.push_back(std::move(line));
    }
    _invoiceLines = std::move(kept);
    m_screen.partChanged();
}

// Takes a key and not a line, because a reference might not survive the wait at the gate. A line
// deleted meanwhile is skipped.
QCoro::Task<void> OrderLines::_acceptServerPriceAfterGate(quint64 key)
{
    const auto self = watch(m_screen);
    std::vector<OrderEntryLine> none;
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(none));
    if (!self || !turn)
        co_return;
    if (OrderEntryLine *line = lineByKey(key))
        _acceptServerPrice(*line);
}

// Makes the server's price the line's reference price and ends its check. With 4.50 typed by hand
// and 6.00 from the server, the price stays 4.50 where prices are editable, while the reference
// becomes 6.00; otherwise the price itself becomes 6.00. The discount is worked out after that
// choice.
void OrderLines::_acceptServerPrice(OrderEntryLine &line)
{
    const double serverPrice = r2(line.serverPrice.value_or(line.price));
    const double serverList = r2(line.serverPriceList.value_or(serverPrice));
    const bool priceEditable = !POS::isPOS || POS::modifyPrice;
    const bool typedStays = line.manualPriceOverride && priceEditable;
    if (!typedStays)
        line.price = serverPrice;
    line.listPrice = serverList;
    line.catalogPriceAtAdd = serverPrice;
    line.discount = r2(lineDiscountPercent(serverList, r2(line.price)));
    line.priceCheck = PriceCheck::Valid;
    // No longer counted as a cached price, so _startPriceValidation will not send it to the server
    // again.
    line.fromCache = false;
    m_screen.partChanged();
    m_screen._recalculateSummary();
    m_screen._validateForm();
}

// Only a cached line with a product id needs the server; others count as valid straight away. The
// check runs in the background, and its outcome applies to all lines of that product.
void OrderLines::_startPriceValidation(OrderEntryLine &line)
{
    const auto productId = line.productId;
    if (productId && line.fromCache) {
        line.priceCheck = PriceCheck::Pending;
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        // Entered before the check starts, because the check removes its own entry when it ends. A
        // newer check of the same product replaces the entry of an older one.
        _pendingPriceChecks[*productId] = done->future();
        runPriceCheck(*productId, done);
    } else {
        line.priceCheck = PriceCheck::Valid;
    }
}

// Nobody awaits this task, so it swallows exceptions, and it finishes the promise in either case:
// _ensurePricesValid would otherwise wait on it for ever.
QCoro::Task<void> OrderLines::runPriceCheck(qint64 productId, std::shared_ptr<QPromise<void>> done)
{
    const auto self = watch(m_screen);
    try {
        co_await _validateProductPrice(productId);
    } catch (...) {
        // the check marks its lines itself
    }
    done->finish();
    // A later check of the same product may have taken the entry over: it stays until that one
    // ends. Only a finished check's entry is this one's, since a check removes its entry as
    // soon as it finishes.
    if (self) {
        const auto entry = _pendingPriceChecks.find(productId);
        if (entry != _pendingPriceChecks.end() && entry->second.isFinished())
            _pendingPriceChecks.erase(entry);
    }
}

QCoro::Task<void> OrderLines::_validateProductPrice(qint64 productId)
{
    const auto self = watch(m_screen);
    std::optional<ProductRecord> answered;
    bool failed = false;
    try {
        answered = co_await ProductRepository::instance().refreshProduct(m_screen.customerPriceListId(), productId);
    } catch (...) {
        failed = true;
    }
    // Leaves the lines Pending with no check running for them, a state _ensurePricesValid
    // recognises and checks again.
    if (!stillShown(self))
        co_return;
    const auto ofProduct = [productId](const OrderEntryLine &l) { return l.productId == productId; };
    // A product the server lists without a price fails its check: it is never sold at 0.
    if (failed || !answered || !answered->price) {
        for (auto &line : _invoiceLines)
            if (ofProduct(line)) {
                line.priceCheck = PriceCheck::Failed;
                // Tells a product the server knows but does not price from one it gave no answer
                // about; _ensurePricesValid words its refusal accordingly.
                line.serverPriceMissing = answered.has_value();
            }
        m_screen.partChanged();
        m_screen._validateForm();
        co_return;
    }
    const double serverPrice = r2(*answered->price);
    const double serverList = r2(answered->priceList);
    for (auto &line : _invoiceLines) {
        if (!ofProduct(line))
            continue;
        // Compares against the price at which the product was added, not the price now on the
        // line. Added at 5.00 and typed as 4.50, the line is Valid if the server says 5.00 and
        // Changed if it says 5.25. Both sides are rounded by r2, which is what makes the plain ==
        // usable.
        const double catalog = r2(line.catalogPriceAtAdd.value_or(line.price));
        line.serverPriceMissing = false;
        line.serverPrice = serverPrice;
        line.serverPriceList = serverList;
        const bool valid = catalog == serverPrice;
        line.priceCheck = valid ? PriceCheck::Valid : PriceCheck::Changed;
        // A Changed line keeps its cached mark and its price until _acceptServerPrice settles it.
        if (valid) {
            line.fromCache = false;
            line.qtyAvailable = answered->qtyAvailable;
        }
    }
    m_screen.partChanged();
    m_screen._validateForm();
}

// Returns true only when no line is left Changed, Failed or Pending. It restarts checks that need
// it, waits for those running, then refuses with the message that fits. False also means the
// screen has gone or is not shown.
QCoro::Task<bool> OrderLines::_ensurePricesValid()
{
    const auto self = watch(m_screen);
    // Lines that failed, and lines still "pending" although no check of their product runs any
    // more (a parked sale resumed while its check was under way), are checked again; one check
    // decides every line of a product.
    std::vector<quint64> retry;
    for (const auto &line : _invoiceLines) {
        const PriceCheck check = line.priceCheck;
        const auto product = line.productId;
        if (!product)
            continue;
        if (check == PriceCheck::Failed || (check == PriceCheck::Pending && !_pendingPriceChecks.count(*product)))
            retry.push_back(line.key);
    }
    std::set<qint64> started;
    for (quint64 key : retry) {
        OrderEntryLine *line = lineByKey(key);
        if (!line)
            continue;
        const qint64 product = *line->productId;
        const bool cached = line->fromCache;
        // With two cached lines of one product, the first starts the check and the second is only
        // set to Pending, since that one answer settles both. A line not from the cache starts no
        // check, so it is not entered in `started`.
        if (cached && started.count(product)) {
            line->priceCheck = PriceCheck::Pending;
            continue;
        }
        _startPriceValidation(*line);
        if (cached)
            started.insert(product);
    }
    if (!retry.empty())
        m_screen.partChanged();

    // The futures are copied out first because a check that ends erases its entry from the map,
    // which would break a loop over the map itself while it is suspended.
    std::vector<QFuture<void>> running;
    for (const auto &[product, check] : _pendingPriceChecks)
        running.push_back(check);
    for (auto &check : running) {
        co_await check;
        if (!self)
            co_return false;
    }
    if (!m_screen.isShown())
        co_return false;
    if (hasChangedPrice()) {
        ToastMessage::show(uiText(u"priceValidationRequired"_s), ToastType::warning);
        co_return false;
    }
    // Asked before the general failure below, since these lines are Failed as well and would
    // otherwise get the less exact message.
    const bool unpriced = std::any_of(_invoiceLines.begin(), _invoiceLines.end(), [](const OrderEntryLine &l) {
        return l.priceCheck == PriceCheck::Failed && l.serverPriceMissing;
    });
    if (unpriced) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::failure);
        co_return false;
    }
    const bool unconfirmed = std::any_of(_invoiceLines.begin(), _invoiceLines.end(), [](const OrderEntryLine &l) {
        const PriceCheck check = l.priceCheck;
        // Pending can still occur here: a check begun during the wait above is not among the
        // futures awaited.
        return check == PriceCheck::Failed || check == PriceCheck::Pending;
    });
    if (unconfirmed) {
        ToastMessage::show(uiText(u"priceValidationFailed"_s), ToastType::failure);
        co_return false;
    }
    co_return true;
}

bool OrderLines::hasChangedPrice() const
{
    return std::any_of(_invoiceLines.begin(), _invoiceLines.end(),
                       [](const OrderEntryLine &l) { return l.priceCheck == PriceCheck::Changed; });
}

// Applies the picker's quantities to `lines` in place and reports which products changed. It
// touches no order or screen of its own, which lets the same code serve for the preview and for
// the real merge.
SelectionMerge mergeSelection(std::vector<OrderEntryLine> &lines, const ProductSelectionResult &result,
                              const std::function<OrderEntryLine(const ProductRecord &, double)> &newLine)
{
    SelectionMerge merge;
    const auto chosen = [&result](qint64 id) -> std::optional<double> {
        auto it = result.quantities.find(id);
        return it == result.quantities.end() ? std::nullopt : std::optional<double>(it->second);
    };
    const auto initial = [&result](qint64 id) -> double {
        auto it = result.initialQuantities.find(id);
        return it == result.initialQuantities.end() ? 0.0 : it->second;
    };
    const auto lineProduct = [](const OrderEntryLine &line) { return line.productId; };
    // Quantities compared and written at the finest precision a unit takes, without the binary
    // noise of their decimals.
    const auto sameQuantity = [](double a, double b) {
        return quantityWithin(a, b) && quantityWithin(b, a);
    };
    const auto kept = [](double quantity) { return quantityCutTo(quantity, kMaxUnitPrecision); };

    // 1. Products already in the order whose quantity the user changed.
    std::set<qint64> inOrder;
    for (const auto &line : lines)
        if (auto id = lineProduct(line))
            inOrder.insert(*id);
    for (qint64 id : inOrder) {
        const auto q = chosen(id);
        // A product left at its starting quantity in the picker is not touched, so its lines keep
        // whatever they hold now. A product with no initial quantity counts as starting from 0.
        if (!q || sameQuantity(*q, initial(id)))
            continue;
        merge.changedProducts.insert(id);
        if (*q <= 0) {
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [&](const OrderEntryLine &l) { return lineProduct(l) == id; }),
                        lines.end());
            continue;
        }
        // The product's lines keep everything of their own; the total becomes the chosen
        // quantity, added to or taken from the last lines of the product.
        double total = 0;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lineProduct(lines[i]) == id) {
                positions.push_back(i);
                total += lines[i].quantity;
            }
        const double target = *q;
        if (target >= total) {
            OrderEntryLine &last = lines[positions.back()];
            last.quantity = kept(last.quantity + (target - total));
            continue;
        }
        double excess = total - target;
        std::vector<std::size_t> removed;
        // Shrinking works from the last line backwards. With lines of 2 and 3 and a chosen 1, the
        // excess is 4: the line of 3 is removed, and the remaining 1 comes off the line of 2. The
        // 1e-9 keeps rounding residue from leaving a sliver of a line or cutting into one more.
        for (auto it = positions.rbegin(); it != positions.rend() && excess > 1e-9; ++it) {
            OrderEntryLine &line = lines[*it];
            const double q0 = line.quantity;
            if (q0 <= excess + 1e-9) {
                excess -= q0;
                removed.push_back(*it);
            } else {
                line.quantity = kept(q0 - excess);
                excess = 0;
            }
        }
        // Erasing from the highest position down leaves the positions still to be erased unmoved.
        for (std::size_t at : removed) // descending positions
            lines.erase(lines.begin() + std::ptrdiff_t(at));
    }

    // 2. Products that were not in the order: new lines, without a handle yet.
    std::set<qint64> met = inOrder;
    for (const ProductRecord &product : result.products) {
        const std::optional<qint64> id = product.id;
        if (!id || met.count(*id))
            continue;
        const auto q = chosen(*id);
        if (!q || *q <= 0)
            continue;
        // Only this product is left out: the rest are still added, and the caller gives the
        // notice.
        if (!product.price) {
            merge.unpriced = true;
            continue;
        }
        OrderEntryLine line = newLine(product, *q);
        // Key 0 marks a line as new. The preview uses it to pick lines for the gate, and
        // _mergeProductSelection replaces it with a real key.
        line.key = 0;
        lines.push_back(std::move(line));
        met.insert(*id);
    }
    return merge;
}

} // namespace velk
