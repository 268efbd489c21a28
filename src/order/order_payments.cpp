// Payments, discounts, the server price checks and Yappy QR payments of the order-entry screen.
#include "order/order_new_page_state.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/yappy_qr_dialog_state.h"
#include "order/yappy_requests.h"
#include "platform/detached_task.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace Qt::StringLiterals;

namespace velk {

using money::r2;

namespace {


QString twoDecimals(double amount)
{
    return QString::number(amount, 'f', 2);
}

// The amount as the service is asked for it: written with two decimals and read back.
double throughTwoDecimals(double amount)
{
    return twoDecimals(amount).toDouble();
}

} // namespace

// --- discounts ---

DiscountSettings OrderNewPageState::discountSettings()
{
    return DiscountSettings{POS::discountChargeId, POS::discountTaxId, POS::discountTaxRate};
}

bool OrderNewPageState::discountsConfigured()
{
    return discountSettings().configured();
}

double OrderNewPageState::retireDiscountAmount() const
{
    return paymentPlan().retireDiscountAmount();
}

// Writes the retiree discount into its row and cuts the global discounts to match. If the payments
// would then exceed the total, an open Yappy transaction is voided first and the other payments go
// to zero. No field is touched before the void succeeds, so a refusal leaves the form as it was.
QCoro::Task<void> OrderNewPageState::_applyRetireDiscount(qint64 methodId)
{
    QPointer<OrderNewPageState> self(this);
    const double retiree = retireDiscountAmount();
    const bool paymentsExceed = paymentsExceedWithDiscount(typedPayments(), methodId, retiree, _total);

    if (paymentsExceed && _yappyTransactionId) {
        // A copy, because the member may change while the coroutine is suspended.
        const QString transaction = *_yappyTransactionId;
        const bool voided = co_await cancelYappyTransaction(transaction);
        // The page can be destroyed during the wait. Until this test has passed, no member may be
        // read or written.
        if (!self)
            co_return;
        if (!voided) {
            if (isShown())
                ToastMessage::show(uiText(u"yappyNotVoidedNoDiscount"_s), ToastType::failure);
            co_return;
        }
    }
    if (!isShown())
        co_return;

    // The retiree amount goes in first, and typedPayments() is read again for the cuts. The range
    // of the loop is evaluated once, so writing one cut does not change the next.
    if (TextController *field = _paymentControllers.field(methodId))
        field->setText(twoDecimals(retiree));
    for (const auto &[id, cut] : globalDiscountCuts(typedPayments(), _total))
        _paymentControllers.field(id)->setText(twoDecimals(cut));
    if (paymentsExceed) {
        // Discount rows keep their amounts. The other rows lose their lock along with their money,
        // because a transaction that could have locked one was voided above.
        for (const auto &[id, field] : _paymentControllers.entries()) {
            if (_isDiscountMethod(_paymentMethod(id)))
                continue;
            field->setText(u"0.00"_s);
            _lockedPayments.remove(id);
        }
        _yappyTransactionId.reset();
    }
    // From here _fillWithMaximum leaves the row alone, until _clearRetireDiscount takes the lock
    // off again.
    _lockedPayments.insert(methodId);
    setState();
    _validateForm();
}

// Corrects a typed global discount in two steps: first down to the room left for it, then to the
// amount the discount lines really reach. The form is validated afterwards even if nothing was
// corrected.
void OrderNewPageState::_clampGlobalDiscount(qint64 methodId, const QString &typed)
{
    TextController *field = _paymentControllers.field(methodId);
    // With room for 10 and 12 typed, the field is rewritten as "10.00".
    const double room = discountRoomFor(typedPayments(), methodId, _total);
    if (field && _controllerAmount(methodId) > room)
        field->setText(twoDecimals(room));

    // The second correction waits for two decimals, since rewriting the field earlier would
    // disturb someone still typing. "3,50" becomes "3.50" and splits into "3" and "50", so it
    // qualifies; "3.5" and "3" do not.
    QString normalised = typed;
    normalised.replace(u',', u'.');
    const QStringList parts = normalised.split(u'.');
    if (field && parts.size() == 2 && parts[1].size() >= 2 && _controllerAmount(methodId) > 0) {
        // If the lines carry 9.99 of a typed 10.00, the field is set to "9.99", so the row shows
        // what is really taken off.
        const double reached = discountTaken(_buildDiscountLines(), methodId);
        if (reached != _controllerAmount(methodId))
            field->setText(twoDecimals(reached));
    }
    _validateForm();
}

// Empties and unlocks this one row. Payments that _applyRetireDiscount set to zero, and global
// discounts it cut, are not brought back.
void OrderNewPageState::_clearRetireDiscount(qint64 methodId)
{
    if (TextController *field = _paymentControllers.field(methodId))
        field->setText(u"0.00"_s);
    _lockedPayments.remove(methodId);
    setState();
    _validateForm();
}

void OrderNewPageState::_fillWithMaximum(qint64 methodId)
{
    // A locked row holds what was already paid (a Yappy payment): it is never rewritten.
    if (_lockedPayments.contains(methodId))
        return;
    // The result replaces whatever the row held; it is not added to it.
    const double value = maximumFill(netTotalAmount(), sumOfPayments(typedPayments(), methodId));
    if (TextController *field = _paymentControllers.field(methodId))
        field->setText(twoDecimals(value));
    _validateForm();
}

std::vector<std::pair<QString, double>> OrderNewPageState::specialDiscountSummary() const
{
    std::vector<std::pair<QString, double>> rows;
    for (const DiscountSummaryRow &row : discountSummaryRows())
        rows.emplace_back(row.name, row.amount);
    return rows;
}

// Gives one row for each discount method that really takes something off, in the order of
// _orderedDiscountMethods(). The lines are built once and shared by all the methods, so the
// amounts and bases come from the same calculation.
std::vector<OrderNewPageState::DiscountSummaryRow> OrderNewPageState::discountSummaryRows() const
{
    std::vector<DiscountSummaryRow> rows;
    const std::vector<DiscountLine> lines = _buildDiscountLines();
    for (const auto &method : _orderedDiscountMethods()) {
        const double amount = discountTaken(lines, method.id);
        if (amount <= 0)
            continue;
        // A method can own several lines, so its base is worked out from all of them together.
        std::vector<DiscountLine> own;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(own),
                     [&method](const DiscountLine &line) { return line.methodId == method.id; });
        rows.push_back({method.name.isEmpty() ? uiText(u"discount"_s) : method.name, amount, discountBases(own)});
    }
    return rows;
}

// Looks only for "changed". Lines in "error" or "pending" are judged separately in
// _ensurePricesValid.
bool OrderNewPageState::hasChangedPrice() const
{
    return std::any_of(_invoiceLines.begin(), _invoiceLines.end(),
                       [](const OrderEntryLine &l) { return l.priceSyncState() == u"changed"; });
}

// --- price checks ---

QCoro::Task<bool> OrderNewPageState::_ensurePricesValid()
{
    // Restarts the checks that need it, waits for those under way, then judges the lines. The
    // result is true only if the page is still shown and no line is left changed, failed or
    // pending.
    QPointer<OrderNewPageState> self(this);
    // Lines that failed, and lines still "pending" although no check of their product runs any
    // more (a parked sale resumed while its check was under way), are checked again; one check
    // decides every line of a product.
    std::vector<quint64> retry;
    for (const auto &line : _invoiceLines) {
        const QString state = line.priceSyncState();
        const auto product = line.productId();
        if (!product)
            continue;
        // A pending line whose check is still running is not restarted, because that check is
        // waited for below.
        if (state == u"error" || (state == u"pending" && !_pendingPriceChecks.count(*product)))
            retry.push_back(line.key);
    }
    std::set<qint64> started;
    // Keys are kept instead of pointers, so each line is looked up afresh and one that has gone is
    // skipped.
    for (quint64 key : retry) {
        OrderEntryLine *line = lineByKey(key);
        if (!line)
            continue;
        const qint64 product = *line->productId();
        const bool cached = line->values.value("fromCache", Json(false)) == Json(true);
        // With two cached lines of product 7, the first starts the check and the second is only
        // marked pending to share its result. A line that is not cached starts its own.
        if (cached && started.count(product)) {
            line->values["priceSyncState"] = "pending";
            continue;
        }
        _startPriceValidation(*line);
        if (cached)
            started.insert(product);
    }
    if (!retry.empty())
        setState();

    // The futures are copied out first: the map may change while this coroutine is suspended, and
    // that would break a loop running over it.
    std::vector<QFuture<void>> running;
    for (const auto &[product, check] : _pendingPriceChecks)
        running.push_back(check);
    for (auto &check : running) {
        co_await check;
        if (!self)
            co_return false;
    }
    if (!isShown())
        co_return false;
    if (hasChangedPrice()) {
        ToastMessage::show(uiText(u"priceValidationRequired"_s), ToastType::warning);
        co_return false;
    }
    // This case is part of the "error" state tested next, so it has to come first or its more
    // exact message would never be shown.
    const bool unpriced = std::any_of(_invoiceLines.begin(), _invoiceLines.end(), [](const OrderEntryLine &l) {
        return l.priceSyncState() == u"error" && l.values.value("serverPriceMissing", Json(false)) == Json(true);
    });
    if (unpriced) {
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::failure);
        co_return false;
    }
    // A line still pending after the waits counts as unconfirmed, just like a failed one.
    const bool unconfirmed = std::any_of(_invoiceLines.begin(), _invoiceLines.end(), [](const OrderEntryLine &l) {
        const QString state = l.priceSyncState();
        return state == u"error" || state == u"pending";
    });
    if (unconfirmed) {
        ToastMessage::show(uiText(u"priceValidationFailed"_s), ToastType::failure);
        co_return false;
    }
    co_return true;
}

// --- Yappy ---

QCoro::Task<void> OrderNewPageState::_showYappyQRDialog(qint64 tenderTypeId, double subTotal, double total)
{
    // Requests a QR code, records its transaction and keeps the dialog open until it is closed.
    // The loading flag makes openYappyQR refuse a second request meanwhile, so each exit on which
    // the page still exists has to clear it.
    QPointer<OrderNewPageState> self(this);
    _isYappyLoading = true;
    setState();
    // Rounds through text: 10.456 is requested as 10.46. The dialog receives the same rounded
    // total.
    const double sub = throughTwoDecimals(subTotal);
    const double whole = throughTwoDecimals(total);
    const YappyQRResult result = co_await showYappyQR(_nextDocumentNo, sub, whole, 0.0);
    if (!stillShown(self)) {
        // The screen closed meanwhile: nobody will show this code, so it is not left open.
        if (result.success)
            cancelYappyTransaction(result.transactionId);
        if (self)
            _isYappyLoading = false;
        co_return;
    }
    if (!result.success) {
        ToastMessage::show(result.message.isEmpty() ? uiText(u"yappyNoQr"_s) : result.message, ToastType::failure);
        _isYappyLoading = false;
        setState();
        co_return;
    }
    // Stored before the dialog opens, so that openYappyQR refuses another code and
    // _cancelYappyPayment finds this one.
    _yappyTransactionId = result.transactionId;
    _isYappyLoading = false;
    setState();

    auto *dialog = new YappyQRDialogState(this, tenderTypeId, result.hash, result.transactionId, whole);
    // The dialog state may be deleted while the dialog is open, so stop() goes through a guarded
    // pointer. No member of the page is used after that wait.
    const QPointer<YappyQRDialogState> dialogRef(dialog);
    dialog->start();
    // Named locals, not temporaries inside the co_await expression, so they plainly live until the
    // wait is over.
    const QString kind = u"YappyQRDialog"_s;
    const QVariantMap args;
    co_await Dialogs::instance().custom(kind, args, dialog);
    if (dialogRef)
        dialogRef->stop();
}

// Returns true only when the service reports the transaction as paid. The id is taken by value
// because the coroutine still needs it after its waits, when a caller's string may be gone.
QCoro::Task<bool> OrderNewPageState::_endYappyTransaction(qint64 tenderTypeId, QString transactionId)
{
    QPointer<OrderNewPageState> self(this);
    // Nothing was received: the amount leaves the Yappy row with the transaction, so that an
    // unpaid QR code never passes for a payment.
    const auto letGo = [this, &transactionId, tenderTypeId] {
        // The form changes only if it still holds this very transaction, not one that replaced it.
        // The message is shown either way. As this uses the page, it may run only after the self
        // check.
        if (isShown() && _yappyTransactionId == transactionId) {
            _yappyTransactionId.reset();
            if (TextController *field = _paymentControllers.field(tenderTypeId))
                field->clear();
            setState();
            _validateForm();
        }
        ToastMessage::show(uiText(u"yappyEnded"_s), ToastType::failure);
    };
    const bool cancelled = co_await cancelYappyTransaction(transactionId);
    if (!self)
        co_return false;
    if (cancelled) {
        letGo();
        co_return false;
    }
    // Refused: the customer may have paid meanwhile (a paid transaction can no longer be
    // reversed), so the service is asked once more before anything is let go.
    const std::optional<QString> status = co_await yappyTransactionStatus(transactionId);
    if (!self)
        co_return false;
    if (status == kYappyCompleted) {
        _yappyPaymentReceived(tenderTypeId);
        co_return true;
    }
    // A missing status or a pending one falls through to the last message: the transaction stays
    // on the form, since it may still be paid.
    if (status && *status != kYappyPending) {
        // Ended without payment on the service's side: nothing is left to void.
        letGo();
        co_return false;
    }
    ToastMessage::show(uiText(u"yappyStillOpen"_s), ToastType::failure);
    co_return false;
}

// Locks the paid row so that its amount is not refilled. The transaction id stays set, which keeps
// openYappyQR from asking for a second code. The message appears even if the page is no longer
// shown.
void OrderNewPageState::_yappyPaymentReceived(qint64 tenderTypeId)
{
    if (isShown()) {
        _lockedPayments.insert(tenderTypeId);
        setState();
        _validateForm();
    }
    ToastMessage::show(uiText(u"yappyPaid"_s), ToastType::success);
}

// Asks the user, then the service. Only a void that succeeded, or a status saying the transaction
// ended unpaid, removes it from the form.
QCoro::Task<void> OrderNewPageState::_cancelYappyPayment(qint64 tenderTypeId)
{
    QPointer<OrderNewPageState> self(this);
    const QString title = uiText(u"cancelYappyTransaction"_s);
    const QString confirmText = uiText(u"confirm"_s);
    const QString cancelText = uiText(u"cancel"_s);
    const bool confirmed = co_await Dialogs::instance().confirm(title, QString(), confirmText, cancelText);
    // The transaction is tested after the dialog because it can end while the question is still
    // open.
    if (!self || !confirmed || !_yappyTransactionId)
        co_return;
    const QString transaction = *_yappyTransactionId;
    const bool voided = co_await cancelYappyTransaction(transaction);
    if (!self)
        co_return;
    if (voided) {
        if (!isShown())
            co_return;
        if (TextController *field = _paymentControllers.field(tenderTypeId))
            field->setText(u"0.0"_s);
        if (_yappyTransactionId == transaction)
            _yappyTransactionId.reset();
        setState();
        _validateForm();
        ToastMessage::show(uiText(u"yappyVoided"_s), ToastType::help);
        co_return;
    }
    // Refused: a transaction that ended unpaid on the service's side holds nothing to void and
    // is let go; one that was paid meanwhile is kept, locked as paid. Otherwise nothing changes.
    const std::optional<QString> status = co_await yappyTransactionStatus(transaction);
    // Without an answer nothing can be concluded, and an answer about a transaction the form no
    // longer holds must not touch the current one.
    if (!stillShown(self) || _yappyTransactionId != transaction || !status)
        co_return;
    if (*status == kYappyCompleted) {
        // A row that is already locked was reported as paid before, so the message is not
        // repeated.
        if (!_lockedPayments.contains(tenderTypeId))
            _yappyPaymentReceived(tenderTypeId);
    } else if (*status != kYappyPending) {
        // The transaction is dropped in either case, but a locked row keeps its amount.
        _yappyTransactionId.reset();
        if (!_lockedPayments.contains(tenderTypeId))
            if (TextController *field = _paymentControllers.field(tenderTypeId))
                field->clear();
        setState();
        _validateForm();
    }
}

// --- what the payment rows draw and do ---

std::vector<PaymentRow> OrderNewPageState::paymentRowList() const
{
    // Lists the discounts first and then the other tenders, with discountRows as the index where
    // the second group begins. Without a discount setup the first group is empty, and the loop
    // below skips discount methods, so none appear.
    std::vector<PaymentRow> rows;
    std::vector<PaymentMethodRecord> ordered;
    if (discountsConfigured())
        ordered = _orderedDiscountMethods();
    const std::size_t discountRows = ordered.size();
    for (const auto &m : _paymentMethods)
        if (!m.isDiscount)
            ordered.push_back(m);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const PaymentMethodRecord &m = ordered[i];
        PaymentRow row;
        // With two discounts and three tenders, row 0 is headed "discounts" and row 2 gets the
        // payment heading and the space before it. With no discounts, row 0 takes the payment
        // heading and no space.
        if (i == 0 && discountRows > 0)
            row.heading = u"discounts"_s;
        else if (i == discountRows)
            row.heading = isRefund() ? u"refundMethods"_s : u"paymentMethods"_s;
        row.id = m.id;
        row.name = m.name;
        row.field = _paymentControllers.field(m.id);
        row.isDiscount = m.isDiscount;
        row.isRetireDiscount = m.isRetireDiscount;
        row.isGlobalDiscount = m.isGlobalDiscount;
        row.isCash = m.isCash;
        row.isYappy = m.isYappy();
        row.spaceBefore = i == discountRows && discountRows > 0;
        row.locked = _lockedPayments.contains(m.id);
        rows.push_back(std::move(row));
    }
    return rows;
}

QVariantList OrderNewPageState::lockedPaymentsList() const
{
    QVariantList out;
    for (qint64 id : _lockedPayments)
        out.append(QVariant::fromValue<qint64>(id));
    return out;
}

// Without a transaction the variant is invalid, which QML sees as undefined, not as an empty
// string.
QVariant OrderNewPageState::yappyTransactionIdVariant() const
{
    return _yappyTransactionId ? QVariant(*_yappyTransactionId) : QVariant();
}

QVariantList OrderNewPageState::specialDiscountRows() const
{
    QVariantList out;
    for (const DiscountSummaryRow &row : discountSummaryRows())
        out.append(QVariantMap{{u"Name"_s, row.name}, {u"Amount"_s, row.amount}, {u"Base"_s, row.base}});
    return out;
}

double OrderNewPageState::typedAmount(const QString &text) const
{
    return money::typedAmount(text);
}

// An empty result means the text reads as an amount; otherwise it is the reason, in the user's
// language.
QString OrderNewPageState::amountRefusal(const QString &text) const
{
    const money::MoneyReading r = money::readMoney(text);
    return r.ok() ? QString() : uiText(r.refusal);
}

// The public entry points hold the check for a sale being processed; the underscored methods they
// call do not repeat it. Only a global discount is corrected while typed, other rows are just
// validated.
void OrderNewPageState::paymentEdited(qint64 methodId, const QString &text)
{
    if (_refuseWhileProcessing())
        return;
    const auto method = _paymentMethod(methodId);
    if (method && method->isGlobalDiscount)
        _clampGlobalDiscount(methodId, text);
    else
        _validateForm();
}

void OrderNewPageState::applyRetireDiscount(qint64 methodId)
{
    if (_refuseWhileProcessing())
        return;
    // The lambda captures just the id and receives the page as an argument, so it holds no page
    // pointer of its own.
    startDetached(this, u"applyRetireDiscount"_s,
                  [methodId](OrderNewPageState &s) { return s._applyRetireDiscount(methodId); });
}

void OrderNewPageState::removeDiscount(qint64 methodId)
{
    if (_refuseWhileProcessing())
        return;
    _clearRetireDiscount(methodId);
}

void OrderNewPageState::fillWithMaximum(qint64 methodId)
{
    if (_refuseWhileProcessing())
        return;
    _fillWithMaximum(methodId);
}

void OrderNewPageState::openYappyQR(qint64 methodId)
{
    // A return pays back: there is nothing to charge with a QR code.
    if (_isYappyLoading || _yappyTransactionId || m_args.isRefund || _refuseWhileProcessing())
        return;
    // The amount is read now, so typing during the request does not alter what is charged. A
    // missing field counts as "0". The same figure serves as subtotal and total.
    const TextController *field = _paymentControllers.field(methodId);
    const double amount = typedAmount(field ? field->text() : u"0"_s);
    startDetached(this, u"openYappyQR"_s, [methodId, amount](OrderNewPageState &s) {
        return s._showYappyQRDialog(methodId, amount, amount);
    });
}

// Whether there is a transaction to cancel is settled in _cancelYappyPayment, after the user has
// confirmed.
void OrderNewPageState::cancelYappyPayment(qint64 methodId)
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"cancelYappyPayment"_s,
                  [methodId](OrderNewPageState &s) { return s._cancelYappyPayment(methodId); });
}

} // namespace velk
