/*
 * Keeps the payment side of an open order: a text field per tender type, the set of locked rows
 * and a Yappy transaction that may be open or already paid. Amounts are not stored apart but read
 * back from the fields whenever discounts, net total or coverage are worked out. Typing, filling
 * or charging a tender is put to PaymentGuard first, so that money received is not overwritten,
 * and accepted changes end in the order's validation. coversSale has to run after a change and
 * before paymentMessage and salePayments, because it stores the message key and the change they
 * use. Methods that wait check afterwards that the card still exists before they touch it.
 */
#include "order/payment_card_state.h"

#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/page_lifetime.h"
#include "app/toast_message.h"
#include "order/money.h"
#include "order/order_requests.h"
#include "order/yappy_requests.h"
#include "platform/detached_task.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"

#include <QPointer>

#include <set>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// This text is later read back by money::typedAmount, so its format must stay one that function
// can read.
QString twoDecimals(double amount)
{
    return formatAmountUngrouped(amount);
}

} // namespace

TenderKind parkedTenderKind(const Json &detail)
{
    // A parked payment stores id, name and amount but no kind, so the kind has to be told from the
    // name; a null name is passed on as an empty one.
    return tenderKindOf(std::nullopt, jsonAsText(detail, "name").value_or(QString()));
}

std::optional<TicketYappyPayment> ticketYappyPayment(const Json &data, const std::function<bool(qint64)> &isYappyTender)
{
    const std::optional<QString> transaction = jsonString(data, "yappyTransactionId");
    if (!transaction || transaction->isEmpty())
        return std::nullopt;
    TicketYappyPayment payment;
    payment.transactionId = *transaction;
    const Json *locked = member(data, "lockedPayments");
    // A transaction without a list of locked rows is still reported, only without tender and
    // amount, because the caller must know that it exists.
    if (!locked || !locked->is_array())
        return payment;
    for (const Json &entry : *locked) {
        const std::optional<qint64> id = jsonRefId(entry);
        if (!id || !isYappyTender(*id))
            continue;
        // The first locked row that is a Yappy tender wins. With lockedPayments [5] and payments
        // {"5": "12.50"} the result is tender 5 and 12.50; without a text under "5" the amount is
        // 0.
        payment.tenderTypeId = id;
        const Json *payments = member(data, "payments");
        const Json *typed = payments ? member(*payments, std::to_string(*id)) : nullptr;
        payment.amount = typed ? money::typedAmount(jsonAsText(*typed).value_or(QString())) : 0.0;
        break;
    }
    return payment;
}

void dropTicketYappyPayment(Json &data)
{
    if (!data.is_object())
        return;
    data["yappyTransactionId"] = nullptr;
    // Filled from paymentDetails, the one part that carries the names needed to tell a Yappy row.
    // The locks and the typed amounts below are cleaned by these ids, so this pass has to come
    // first.
    std::set<qint64> yappyRows;
    if (data.contains("paymentDetails") && data["paymentDetails"].is_array()) {
        Json kept = Json::array();
        for (const Json &detail : data["paymentDetails"]) {
            const std::optional<qint64> id = jsonRefId(detail, "id");
            if (id && tenderTraits(parkedTenderKind(detail)).needsService)
                yappyRows.insert(*id);
            else
                kept.push_back(detail);
        }
        data["paymentDetails"] = std::move(kept);
    }
    if (data.contains("lockedPayments") && data["lockedPayments"].is_array()) {
        Json kept = Json::array();
        for (const Json &entry : data["lockedPayments"])
            if (const std::optional<qint64> id = jsonRefId(entry); !id || !yappyRows.count(*id))
                kept.push_back(entry);
        data["lockedPayments"] = std::move(kept);
    }
    // The key stays and its text is emptied: restoreFromTicket skips absent keys, so a removed one
    // would leave the field with whatever it held before.
    if (data.contains("payments") && data["payments"].is_object())
        for (qint64 id : yappyRows)
            if (data["payments"].contains(std::to_string(id)))
                data["payments"][std::to_string(id)] = "";
}

// --- PaymentControllers ---

TextController *PaymentControllers::field(qint64 id) const
{
    for (const auto &[key, field] : m_entries)
        if (key == id)
            return field;
    return nullptr;
}

TextController *PaymentControllers::add(qint64 id, QObject *owner)
{
    // An id keeps its first field, so loading the tender types again neither loses typed amounts
    // nor changes the pointers the rows hold.
    if (TextController *existing = field(id))
        return existing;
    auto *created = new TextController(owner);
    m_entries.emplace_back(id, created);
    return created;
}

// --- the tender types ---

PaymentCardState::PaymentCardState(PaymentCardOrder order, QObject *parent)
    : QObject(parent)
    , m_order(std::move(order))
{
    m_paymentRows = new OrderPaymentRowsModel(this);
    // YappyPayment gets the card as callbacks that read the state at the time of each call. Plain
    // values would be useless here, as no tender type is loaded yet when the card is built.
    YappyPaymentCard card;
    card.field = [this](qint64 id) { return _paymentControllers.field(id); };
    card.isLocked = [this](qint64 id) { return _lockedPayments.contains(id); };
    card.lock = [this](qint64 id) { _lockedPayments.insert(id); };
    card.unlock = [this](qint64 id) { _lockedPayments.remove(id); };
    card.yappyTender = [this] { return yappyTender(); };
    card.shown = [this] { return isShown(); };
    card.documentNo = [this] { return m_order.documentNo(); };
    card.changed = [this] { m_order.changed(); };
    card.validate = [this] { m_order.validate(); };
    m_yappy = new YappyPayment(std::move(card), this);
}

QCoro::Task<void> PaymentCardState::_loadPayment()
{
    // The card can be destroyed while the request runs; the guarded pointer then turns null,
    // whereas `this` would dangle.
    QPointer<PaymentCardState> self(this);
    _isLoadingPayments = true;
    m_order.changed();
    try {
        std::vector<PaymentMethodRecord> methods = co_await fetchPaymentMethods();
        if (!stillShown(self))
            co_return;
        _paymentMethods = std::move(methods);
        // Keeps the rule that each loaded tender type has a field. takeSalePaymentsForReturn
        // depends on it when it writes to the cash field without testing the pointer.
        for (const auto &m : _paymentMethods)
            _paymentControllers.add(m.id, this);
        _isLoadingPayments = false;
        m_order.changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _isLoadingPayments = false;
        m_order.changed();
        qCInfo(lcOrder).noquote() << u"Error al cargar métodos de pago: "_s + QString::fromUtf8(e.what());
    }
}

QVariantList PaymentCardState::paymentMethodsList() const
{
    QVariantList out;
    for (const auto &m : _paymentMethods)
        out.append(toVariant(m.toJson()));
    return out;
}

// --- discounts ---

DiscountSettings PaymentCardState::discountSettings()
{
    return DiscountSettings{POS::discountChargeId, POS::discountTaxId, POS::discountTaxRate};
}

bool PaymentCardState::discountsConfigured()
{
    return discountSettings().configured();
}

double PaymentCardState::retireDiscountAmount() const
{
    return m_order.plan().retireDiscountAmount();
}

// Discounts of a program come before typed ones. The same order is used for the requests given to
// the plan, for the summary and for the rows on screen, so a change here shows in all three.
std::vector<PaymentMethodRecord> PaymentCardState::_orderedDiscountMethods() const
{
    std::vector<PaymentMethodRecord> out;
    for (const auto &m : _paymentMethods)
        if (m.traits().programDiscount())
            out.push_back(m);
    for (const auto &m : _paymentMethods)
        if (m.traits().typedDiscount())
            out.push_back(m);
    return out;
}

std::vector<DiscountLine> PaymentCardState::_buildDiscountLines() const
{
    std::vector<std::pair<qint64, double>> requested;
    for (const auto &method : _orderedDiscountMethods())
        requested.emplace_back(method.id, _controllerAmount(method.id));
    return m_order.plan()._buildDiscountLines(requested, carriedDiscountBase());
}

double PaymentCardState::carriedDiscountBase() const
{
    return m_order.carriedDiscountBase ? m_order.carriedDiscountBase() : 0.0;
}

double PaymentCardState::discountableTotal() const
{
    const PaymentPlan plan = m_order.plan();
    // Without any requests the plan yields just the discount carried over from the sale being
    // returned. A total of 50.00 with 5.00 carried leaves 45.00 for new discounts.
    const double carried = discountTaken(plan._buildDiscountLines({}, carriedDiscountBase()), kSaleDiscountLine);
    return carried > 0 ? money::r2(std::max(0.0, plan.total() - carried)) : plan.total();
}

double PaymentCardState::netTotalAmount() const
{
    return m_order.plan().netTotalAmount(_buildDiscountLines());
}

double PaymentCardState::netTotalWith(qint64 methodId, double amount) const
{
    std::vector<std::pair<qint64, double>> requested;
    // A trial run: one method's amount is replaced and the others are read from their fields, with
    // nothing written. The guard can thus judge a discount before it is applied. A method that is
    // not a discount changes nothing in the result.
    for (const auto &method : _orderedDiscountMethods())
        requested.emplace_back(method.id, method.id == methodId ? amount : _controllerAmount(method.id));
    const PaymentPlan plan = m_order.plan();
    return plan.netTotalAmount(plan._buildDiscountLines(requested, carriedDiscountBase()));
}

PaymentGuard::Change PaymentCardState::guardChange(PaymentGuard::Door door) const
{
    PaymentGuard::Change change;
    change.door = door;
    change.transactionId = yappyTransactionId();
    change.yappyTender = yappyTender();
    // Either `received` or `charged` is filled, not both: a paid transaction reports what came in,
    // or its row's amount when that is not known, and an unpaid one what its code charges. Tender,
    // amount and what is left after the change are for the caller to add.
    if (const std::optional<qint64> received = receivedYappyPayment())
        change.received = m_yappy->receivedAmount().value_or(_controllerAmount(*received));
    else
        change.charged = m_yappy->chargedAmount();
    return change;
}

QCoro::Task<void> PaymentCardState::_applyRetireDiscount(qint64 methodId)
{
    QPointer<PaymentCardState> self(this);
    const double retiree = retireDiscountAmount();
    // Judged on the payments as they stand before any wait, and before the discount is written to
    // its field; the answer is used again further down to decide whether the rows are emptied.
    const bool paymentsExceed =
        paymentsExceedWithDiscount(typedPayments(), methodId, retiree, discountableTotal());

    // A Yappy payment received is voided only when the discount would leave less to pay than
    // it, and then only after the cashier agrees (the payment guard's question names it).
    PaymentGuard::Change change = guardChange(PaymentGuard::Door::RetireeDiscount);
    change.tender = methodId;
    change.amount = retiree;
    change.leftAfter = netTotalWith(methodId, retiree);
    const PaymentGuard::Decision decision = PaymentGuard::decide(change);
    // What the received payment still covers stays: the discount empties only the rows that
    // now pay more than is left.
    std::optional<qint64> keptReceived = decision.step == PaymentGuard::Step::Pass ? receivedYappyPayment() : std::nullopt;
    if (decision.step != PaymentGuard::Step::Pass) {
        const bool voided = co_await PaymentGuard::pass(change);
        if (!self || !voided)
            co_return;
    } else if (paymentsExceed && yappyTransactionId() && !keptReceived) {
        // Here the guard had no objection and no payment has been received, so the open code is
        // voided without a question. Left open, it could still be paid for more than the
        // discounted order costs.
        const QString transaction = *yappyTransactionId();
        const bool voided = co_await YappyTransactions::instance().voidTransaction(transaction);
        if (!self)
            co_return;
        if (!voided) {
            if (isShown())
                YappyTransactions::instance().sayNotVoided(transaction, u"yappyNotVoidedNoDiscount"_s);
            co_return;
        }
    }
    // Voiding can take a while, and the cashier may have left the page; the fields are then left
    // as they are.
    if (!isShown())
        co_return;
    if (keptReceived && receivedYappyPayment() != keptReceived)
        keptReceived.reset();

    // The retiree amount has to be in its field before the loop below, because globalDiscountCuts
    // reads the typed payments and must find it among them.
    if (TextController *field = _paymentControllers.field(methodId))
        field->setText(twoDecimals(retiree));
    // the order's total as it stands now: the lines may have changed during the wait
    for (const auto &[id, cut] : globalDiscountCuts(typedPayments(), discountableTotal()))
        _paymentControllers.field(id)->setText(twoDecimals(cut));
    if (paymentsExceed) {
        for (const auto &[id, field] : _paymentControllers.entries()) {
            // Discount rows keep their amounts, and so does a received payment that still fits;
            // every other row goes back to zero and loses its lock.
            if (_isDiscountMethod(_paymentMethod(id)) || id == keptReceived)
                continue;
            field->setText(u"0.00"_s);
            _lockedPayments.remove(id);
        }
        if (!keptReceived)
            m_yappy->forget();
    }
    // The lock marks the discount as applied: the row is drawn locked and fillRemaining passes it
    // by until _clearRetireDiscount takes it off.
    _lockedPayments.insert(methodId);
    changedAndValidated();
}

void PaymentCardState::_clampGlobalDiscount(qint64 methodId, const QString &typed)
{
    // A new text makes the amount remembered for the old one meaningless, so it goes before
    // anything is compared.
    m_snappedDiscounts.erase(methodId);
    TextController *field = _paymentControllers.field(methodId);
    const double room = discountRoomFor(typedPayments(), methodId, discountableTotal());
    if (field && _controllerAmount(methodId) > room)
        field->setText(twoDecimals(room));

    // A decimal comma counts as a point, so "2,50" and "2.50" split into the same two parts.
    QString normalised = typed;
    normalised.replace(u',', u'.');
    const QStringList parts = normalised.split(u'.');
    // The amount is adjusted only once two decimals are typed. At "1.5" the cashier may still be
    // on the way to "1.55", and rewriting the field would get in the way.
    if (field && parts.size() == 2 && parts[1].size() >= 2 && _controllerAmount(methodId) > 0) {
        const double reached = discountTaken(_buildDiscountLines(), methodId);
        if (reached != _controllerAmount(methodId)) {
            // what was typed is remembered while the field shows what it reaches, for the summary
            const double asked = _controllerAmount(methodId);
            field->setText(twoDecimals(reached));
            // Stores the field's new text next to the amount asked for. If 1.55 was typed and the
            // lines reach 1.54, the pair is "1.54" and 1.55, and discountSummaryRows can explain
            // the difference for as long as the field still reads "1.54".
            m_snappedDiscounts[methodId] = {field->text(), asked};
        }
    }
    // A Yappy payment received is never exceeded: the discount goes as far as it leaves to pay,
    // and the refusal says how to go further (void the payment first).
    PaymentGuard::Change change = guardChange(PaymentGuard::Door::GlobalDiscount);
    change.tender = methodId;
    change.leftAfter = netTotalAmount();
    const PaymentGuard::Decision decision = PaymentGuard::decide(change);
    if (field && decision.step == PaymentGuard::Step::Refuse && decision.refusal != u"yappyLimitsDiscount") {
        // the payment is being voided: no discount until the service has answered
        field->setText(u"0.00"_s);
        m_snappedDiscounts.erase(methodId);
        PaymentGuard::say(change, decision);
    } else if (field && decision.step == PaymentGuard::Step::Refuse && change.received) {
        // With 30.00 received and only 27.00 left to pay, the discount is 3.00 too high; if it
        // takes 5.00 now, it may take 2.00 at most.
        const double over = money::r2(*change.received - *change.leftAfter);
        double most = money::r2(std::max(0.0, discountTaken(_buildDiscountLines(), methodId) - over));
        field->setText(twoDecimals(most));
        // what its line really takes, never more than the room left
        const double reached = discountTaken(_buildDiscountLines(), methodId);
        if (reached != most)
            field->setText(twoDecimals(reached));
        m_snappedDiscounts.erase(methodId);
        PaymentGuard::say(change, decision);
    }
    m_order.validate();
}

void PaymentCardState::_clearRetireDiscount(qint64 methodId)
{
    if (TextController *field = _paymentControllers.field(methodId))
        field->setText(u"0.00"_s);
    _lockedPayments.remove(methodId);
    changedAndValidated();
}

void PaymentCardState::fillRemaining(qint64 methodId)
{
    // A locked row holds what was already paid (a Yappy payment): it is never rewritten.
    PaymentGuard::Change change = guardChange(PaymentGuard::Door::TenderFill);
    change.tender = methodId;
    if (const PaymentGuard::Decision decision = PaymentGuard::decide(change); decision.step != PaymentGuard::Step::Pass) {
        PaymentGuard::say(change, decision);
        return;
    }
    // The guard has already spoken about Yappy; a row locked for another reason, such as an
    // applied retiree discount, is passed over without a message.
    if (_lockedPayments.contains(methodId))
        return;
    // The row's own amount is left out of the sum, so filling twice gives the same result: with
    // 50.00 to pay and 20.00 in other rows, the field gets 30.00 whatever it held.
    const double value = maximumFill(netTotalAmount(), sumOfPayments(typedPayments(), methodId));
    if (TextController *field = _paymentControllers.field(methodId))
        field->setText(twoDecimals(value));
    m_order.validate();
}

std::vector<std::pair<QString, double>> PaymentCardState::specialDiscountSummary() const
{
    std::vector<std::pair<QString, double>> rows;
    for (const DiscountSummaryRow &row : discountSummaryRows())
        rows.emplace_back(row.name, row.amount);
    return rows;
}

std::vector<PaymentCardState::DiscountSummaryRow> PaymentCardState::discountSummaryRows() const
{
    std::vector<DiscountSummaryRow> rows;
    const std::vector<DiscountLine> lines = _buildDiscountLines();
    // The discount carried over from the returned sale has no tender type and no field, so it gets
    // its row here, ahead of the methods and without a note.
    for (const DiscountLine &line : lines)
        if (line.methodId == kSaleDiscountLine)
            rows.push_back({uiText(u"saleDiscountOnReturn"_s), line.effectiveAmount, line.amount});
    for (const auto &method : _orderedDiscountMethods()) {
        const double amount = discountTaken(lines, method.id);
        // A method whose discount takes nothing gets no row, even when its field holds an amount.
        if (amount <= 0)
            continue;
        std::vector<DiscountLine> own;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(own),
                     [&method](const DiscountLine &line) { return line.methodId == method.id; });
        // The amount typed (cut to what the other discounts leave) that no base reaches exactly;
        // a field the snap rewrote still counts what was typed into it.
        double typed = std::min(_controllerAmount(method.id), discountRoomFor(typedPayments(), method.id, discountableTotal()));
        // The remembered amount counts only while the field still shows the text the adjustment
        // wrote. Once something else has rewritten the field, its current content is what was
        // asked for.
        if (const auto snapped = m_snappedDiscounts.find(method.id);
            snapped != m_snappedDiscounts.end() && _paymentControllers.field(method.id)->text() == snapped->second.first)
            typed = snapped->second.second;
        QString note;
        // Compared as whole cents, so that binary residue in the doubles cannot raise a note: 1.55
        // asked and 1.54 taken does, two amounts that print alike do not.
        if (money::cents(typed) > money::cents(amount))
            note = fillPlaceholders(uiText(u"discountNotReachable"_s),
                                    {{u"typed"_s, formatMoney(typed)}, {u"taken"_s, formatMoney(amount)}});
        rows.push_back({method.name.isEmpty() ? uiText(u"discount"_s) : method.name, amount, discountBases(own), note});
    }
    return rows;
}

// --- amounts and coverage ---

double PaymentCardState::_controllerAmount(qint64 tenderTypeId) const
{
    // An id without a field reads as an empty text, so callers may ask for tenders that are not
    // loaded.
    const TextController *field = _paymentControllers.field(tenderTypeId);
    return money::typedAmount(field ? field->text() : QString());
}

std::vector<TypedPayment> PaymentCardState::typedPayments() const
{
    std::vector<TypedPayment> out;
    for (const auto &[id, field] : _paymentControllers.entries()) {
        const auto method = _paymentMethod(id);
        // A field whose tender type is not in the loaded list is still counted, as kind Other, so
        // its amount does not vanish from the sums.
        out.push_back(TypedPayment{id, money::typedAmount(field->text()), method ? method->kind : TenderKind::Other,
                                   _lockedPayments.contains(id)});
    }
    return out;
}

std::optional<PaymentMethodRecord> PaymentCardState::_paymentMethod(qint64 tenderTypeId) const
{
    for (const auto &m : _paymentMethods)
        if (m.id == tenderTypeId)
            return m;
    return std::nullopt;
}

bool PaymentCardState::_isDiscountMethod(const std::optional<PaymentMethodRecord> &method)
{
    return method && method->traits().discount;
}

bool PaymentCardState::coversSale(bool orderReady)
{
    const std::vector<TypedPayment> payments = typedPayments();
    const PaymentCoverage coverage = paymentCoverage(payments, netTotalAmount());
    bool covers = orderReady;
    m_paymentMessageKey.clear();
    // Otherwise the order's readiness alone decides and no message is set; the change is worked
    // out below in either case.
    if (POS::isPOS && POS::multiplePaymentsOn()) {
        // The server has tender types: nothing is processed before they are loaded (an empty
        // list here means they are still loading or failed to load).
        QString unreadable;
        for (const auto &[id, field] : _paymentControllers.entries())
            if (const money::MoneyReading r = money::readMoney(field->text()); !r.ok()) {
                unreadable = r.refusal;
                break;
            }
        // A Yappy amount is money received only once its QR code is paid; a return pays
        // back and has no QR code, and nothing pays a Yappy refund out.
        const bool yappyUnpaid = !m_order.isRefund && unpaidYappyAmount(payments, yappyOpen());
        const bool yappyRefund = m_order.isRefund && amountNotPayableOnReturn(payments);
        // No sale goes while a transaction of the order is open (a code the customer may still
        // pay, whatever amount the row holds) or while the service has not yet said what became
        // of a resumed one.
        const bool yappyAwaited = m_yappy->awaitingService();
        // Nor while a void of its transaction is on its way or its outcome is not known: the
        // payment may be reversed under the sale.
        const bool yappyVoiding =
            yappyTransactionId() && YappyTransactions::instance().voidUnderWay(*yappyTransactionId());
        const bool yappyOpenUnpaid = yappyOpen() && !receivedYappyPayment();
        // A return pays out exactly what it returns: more is no change owed to anybody.
        const bool refundAbove = m_order.isRefund && coverage.change > 0;
        covers = !_paymentMethods.empty() && orderReady && coverage.covered && coverage.cashCoversChange
            && unreadable.isEmpty() && !yappyUnpaid && !yappyRefund && !yappyAwaited && !yappyOpenUnpaid && !refundAbove
            && !yappyVoiding;
        if (!covers)
            m_paymentMessageKey = !unreadable.isEmpty() ? unreadable
                : yappyVoiding                          ? u"yappyVoidUnderWay"_s
                : yappyAwaited                          ? u"yappyAskedAfterResume"_s
                : yappyUnpaid                           ? u"yappyNotCollected"_s
                : yappyOpenUnpaid                       ? u"yappyOpenNoSale"_s
                : yappyRefund                           ? u"returnNotByYappy"_s
                : refundAbove                           ? u"refundAboveTotal"_s
                                                        : u"paymentSumMustEqualTotal"_s;
    }
    // A return owes no change; an excess there has already been turned down as `refundAbove` where
    // payments are checked.
    _changeAmount = m_order.isRefund ? 0.0 : coverage.change;
    return covers;
}

QString PaymentCardState::paymentMessage() const
{
    if (m_paymentMessageKey.isEmpty())
        return QString();
    // The total is worked out when the text is asked for, so the message follows the fields even
    // though its key dates from the last coversSale.
    return fillPlaceholders(uiText(m_paymentMessageKey), {{u"total"_s, formatMoney(netTotalAmount())}});
}

bool PaymentCardState::hasAmounts() const
{
    // Discount fields count here as well as payments.
    for (const auto &[id, field] : _paymentControllers.entries())
        if (_controllerAmount(id) != 0)
            return true;
    return false;
}

std::vector<SalePayment> PaymentCardState::salePayments() const
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    return velk::salePayments(typedPayments(), _changeAmount, yappyTransactionId());
}

// --- what the order does to the card ---

QCoro::Task<bool> PaymentCardState::_resetPaymentsForProductChange(PaymentGuard::Door door)
{
    QPointer<PaymentCardState> self(this);
    // A Yappy payment the customer already made is money received: it is voided only when the
    // cashier agrees (the payment guard), and then only it goes; the other amounts typed stay
    // as they are.
    const std::optional<qint64> received = receivedYappyPayment();
    const PaymentGuard::Change change = guardChange(door);
    if (received || PaymentGuard::decide(change).step != PaymentGuard::Step::Pass) {
        const bool voided = co_await PaymentGuard::pass(change);
        if (!stillShown(self) || !voided)
            co_return false;
    }
    // A transaction still present at this point is a code that nobody has paid, so it is voided
    // without asking. If that fails, false is returned and the caller must leave the lines
    // unchanged, since the customer could still pay the old amount.
    if (yappyTransactionId()) {
        const QString transaction = *yappyTransactionId();
        const bool voided = co_await YappyTransactions::instance().voidTransaction(transaction);
        if (!self)
            co_return false;
        if (!voided) {
            if (isShown())
                YappyTransactions::instance().sayNotVoided(transaction, u"yappyNotVoidedNoChange"_s);
            co_return false;
        }
    }
    if (!isShown())
        co_return false;
    if (received) {
        // The voided payment goes, and the discounts, which were figured on the lines as they
        // were; the other payments stay as typed.
        for (const auto &[id, field] : _paymentControllers.entries())
            if (id == *received || _isDiscountMethod(_paymentMethod(id))) {
                field->setText(u"0.00"_s);
                _lockedPayments.remove(id);
            }
    } else {
        // No payment had been received, so nothing typed is worth keeping against the changed
        // lines: all fields, discounts included, go to zero and all locks are lifted.
        for (const auto &[id, field] : _paymentControllers.entries())
            field->setText(u"0.00"_s);
        _lockedPayments.clear();
    }
    m_yappy->forget();
    changedAndValidated();
    co_return true;
}

std::optional<qint64> PaymentCardState::receivedYappyPayment() const
{
    // Two facts together mean money received: a transaction is open, and the row of a tender that
    // needs the service is locked. An open transaction without that lock is a code still waiting
    // to be paid, which coversSale treats as a reason to refuse.
    if (!yappyOpen())
        return std::nullopt;
    for (qint64 id : _lockedPayments)
        if (const auto method = _paymentMethod(id); method && method->traits().needsService)
            return id;
    return std::nullopt;
}

std::optional<qint64> PaymentCardState::yappyTender() const
{
    for (const auto &m : _paymentMethods)
        if (m.traits().needsService)
            return m.id;
    return std::nullopt;
}

void PaymentCardState::takeSalePaymentsForReturn(const std::vector<std::pair<qint64, double>> &paid)
{
    double yappy = 0;
    std::vector<std::pair<qint64, double>> amounts;
    for (const auto &[id, amount] : paid) {
        const auto method = _paymentMethod(id);
        // A tender that is no longer offered has no field to fill, so its share is not carried
        // over and the cashier has to place it.
        if (!method || !_paymentControllers.contains(id))
            continue;
        // What cannot be paid back by its own tender is collected apart: a sale paid with 10.00
        // cash and 16.60 by Yappy is to be returned as 26.60 cash.
        if (!method->traits().usableOnReturn)
            yappy = money::r2(yappy + amount);
        else
            amounts.emplace_back(id, amount);
    }
    std::optional<qint64> cash;
    for (const auto &m : _paymentMethods)
        if (m.traits().givesChange) {
            cash = m.id;
            break;
        }
    m_paymentNotice.clear();
    if (yappy > 0) {
        // Appended as an entry of its own, so cash may now appear twice. Without a tender that
        // gives change the amount goes to no field, and the notice asks the cashier to choose.
        if (cash)
            amounts.emplace_back(*cash, yappy);
        const QString moved = cash ? fillPlaceholders(uiText(u"returnYappyToCash"_s),
                                                      {{u"amount"_s, formatMoney(yappy)}, {u"tender"_s, _paymentMethod(*cash)->name}})
                                   : fillPlaceholders(uiText(u"returnYappyToChoose"_s), {{u"amount"_s, formatMoney(yappy)}});
        m_paymentNotice = moved;
    }
    // Entries of the same tender are joined first, because writing a field replaces its text:
    // 10.00 followed by 16.60 would otherwise show 16.60 instead of 26.60.
    std::vector<std::pair<qint64, double>> summed;
    for (const auto &[id, amount] : amounts) {
        auto at = std::find_if(summed.begin(), summed.end(), [id = id](const auto &e) { return e.first == id; });
        if (at == summed.end())
            summed.emplace_back(id, money::r2(amount));
        else
            at->second = money::r2(at->second + amount);
    }
    // Shown as money is typed: two decimals ("26.60", never "26.6").
    for (const auto &[id, amount] : summed)
        _paymentControllers.field(id)->setText(twoDecimals(amount));
    changedAndValidated();
}

PaymentCardState::TicketPayments PaymentCardState::ticketPayments() const
{
    Json payments = Json::object();
    Json details = Json::array();
    for (const auto &[id, field] : _paymentControllers.entries()) {
        const QString text = field->text();
        // Each field is stored, empty ones too, with its text exactly as typed. JSON keys are
        // strings, hence the id as text, which restoreFromTicket turns back into a number.
        payments[ustr(QString::number(id))] = ustr(text);
        // The details list just the rows with an amount, unlike the map above.
        if (_controllerAmount(id) == 0)
            continue;
        const auto method = _paymentMethod(id);
        Json detail = Json::object();
        detail["id"] = id;
        // A method without a name has no other name of its own: null, which the held-ticket
        // list shows as a payment method (never the tender type's "Desconocido").
        if (method && !method->name.isEmpty())
            detail["name"] = ustr(method->name);
        else
            detail["name"] = nullptr;
        detail["amount"] = ustr(text);
        details.push_back(std::move(detail));
    }
    Json locked = Json::array();
    for (qint64 id : _lockedPayments)
        locked.push_back(id);
    return {std::move(payments), std::move(details), std::move(locked)};
}

void PaymentCardState::restoreFromTicket(const Json &data)
{
    if (const Json *payments = member(data, "payments"); payments && payments->is_object())
        for (const auto &[key, value] : payments->items()) {
            bool ok = false;
            const qint64 id = qstr(key).toLongLong(&ok);
            TextController *field = ok ? _paymentControllers.field(id) : nullptr;
            // Keys that are no number or have no field are skipped. The tender types therefore
            // have to be loaded before a ticket is restored, or its amounts are lost.
            if (!field)
                continue;
            field->setText(value.is_null() ? QString() : jsonAsText(value).value_or(QString()));
        }

    // The ticket's locks replace the present ones instead of joining them; a lock left from the
    // previous order could make a row pass for a received payment.
    _lockedPayments.clear();
    if (const Json *locked = member(data, "lockedPayments"); locked && locked->is_array())
        for (const Json &l : *locked)
            if (const std::optional<qint64> tender = jsonRefId(l))
                _lockedPayments.insert(*tender);

    if (auto yappy = jsonString(data, "yappyTransactionId"); yappy && !yappy->isEmpty()) {
        // The service is asked what became of it before it counts for anything.
        m_yappy->resume(*yappy);
        // Works only in this order: receivedYappyPayment needs the resumed transaction and the
        // restored locks, and the amount held is read from the field filled at the top.
        if (const std::optional<qint64> received = receivedYappyPayment())
            m_yappy->holdReceived(_controllerAmount(*received));
        startDetached(m_yappy, u"confirmResumed"_s, [](YappyPayment &y) { return y.confirmResumed(); });
    }
}

void PaymentCardState::lockFields(bool on)
{
    // This is the lock of the text fields themselves; the set of locked payments is not touched,
    // so lifting it again does not release a received payment.
    for (const auto &[id, field] : _paymentControllers.entries())
        field->setLocked(on);
}

void PaymentCardState::forgetYappyAndLocks()
{
    // The texts stay in the fields. clearAmounts is the counterpart: it empties them and leaves
    // locks and transaction alone.
    m_yappy->forget();
    _lockedPayments.clear();
}

void PaymentCardState::clearAmounts()
{
    for (const auto &[id, field] : _paymentControllers.entries())
        field->clear();
    _changeAmount = 0;
    m_paymentNotice.clear();
}

void PaymentCardState::announce(bool rows, bool figures, bool yappy, bool loading)
{
    if (figures)
        emit coverageChanged();
    if (rows) {
        // The model is brought up to date before the signal, so whoever reacts to it already reads
        // the new rows.
        m_paymentRows->sync(paymentRowList());
        emit paymentsChanged();
    }
    if (loading)
        emit loadingChanged();
    if (yappy)
        emit yappyChanged();
}

void PaymentCardState::changedAndValidated()
{
    m_order.changed();
    m_order.validate();
}

// --- what the payment rows draw and do ---

std::vector<PaymentRow> PaymentCardState::paymentRowList() const
{
    std::vector<PaymentRow> rows;
    std::vector<PaymentMethodRecord> ordered;
    // With no discount charge configured the discount tenders get no row at all, neither here nor
    // among the payment methods below.
    if (discountsConfigured())
        ordered = _orderedDiscountMethods();
    // Also the index of the first payment row. With two discounts and three tenders, row 0 is
    // headed as discounts and row 2 as payment methods with a gap above; without discounts, row 0
    // takes the payment heading and no gap.
    const std::size_t discountRows = ordered.size();
    for (const auto &m : _paymentMethods)
        if (!m.traits().discount)
            ordered.push_back(m);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const PaymentMethodRecord &m = ordered[i];
        PaymentRow row;
        if (i == 0 && discountRows > 0)
            row.heading = u"discounts"_s;
        else if (i == discountRows)
            row.heading = m_order.isRefund ? u"refundMethods"_s : u"paymentMethods"_s;
        row.id = m.id;
        row.name = m.name;
        row.field = _paymentControllers.field(m.id);
        row.kind = m.kind;
        row.spaceBefore = i == discountRows && discountRows > 0;
        // a received payment's row, and an open code's (it charges what the row held)
        row.locked = _lockedPayments.contains(m.id) || (m.traits().needsService && yappyOpen());
        rows.push_back(std::move(row));
    }
    return rows;
}

QVariantList PaymentCardState::lockedPaymentsList() const
{
    QVariantList out;
    for (qint64 id : _lockedPayments)
        out.append(QVariant::fromValue<qint64>(id));
    return out;
}

QVariant PaymentCardState::yappyTransactionIdVariant() const
{
    return yappyTransactionId() ? QVariant(*yappyTransactionId()) : QVariant();
}

QVariantList PaymentCardState::specialDiscountRows() const
{
    QVariantList out;
    for (const DiscountSummaryRow &row : discountSummaryRows())
        out.append(QVariantMap{{u"Name"_s, row.name}, {u"Amount"_s, row.amount}, {u"Base"_s, row.base}, {u"Note"_s, row.note}});
    return out;
}

double PaymentCardState::typedAmount(const QString &text) const
{
    return money::typedAmount(text);
}

QString PaymentCardState::amountRefusal(const QString &text) const
{
    const money::MoneyReading r = money::readMoney(text);
    return r.ok() ? QString() : uiText(r.refusal);
}

void PaymentCardState::paymentEdited(qint64 methodId, const QString &text)
{
    if (m_order.refuseChange())
        return;
    // The row of a received payment keeps its amount: a change of it is refused and undone.
    PaymentGuard::Change change = guardChange(PaymentGuard::Door::TenderAmount);
    change.tender = methodId;
    change.amount = typedAmount(text);
    if (const PaymentGuard::Decision decision = PaymentGuard::decide(change); decision.step != PaymentGuard::Step::Pass) {
        // The text to go back to: the amount received, else the amount the open code charges, else
        // an empty field.
        const QString kept = change.received ? twoDecimals(*change.received)
            : change.charged                 ? twoDecimals(*change.charged)
                                             : QString();
        // Written only when it differs, so a refused edit that already shows the right text does
        // not set the field again.
        if (text != kept)
            if (TextController *field = _paymentControllers.field(methodId))
                field->setText(kept);
        PaymentGuard::say(change, decision);
        return;
    }
    const auto method = _paymentMethod(methodId);
    // Only typed discounts are clamped. _clampGlobalDiscount validates by itself at its end, hence
    // the else.
    if (method && method->traits().typedDiscount())
        _clampGlobalDiscount(methodId, text);
    else
        m_order.validate();
}

void PaymentCardState::applyRetireDiscount(qint64 methodId)
{
    if (m_order.refuseChange())
        return;
    // The id is captured by value, as the task can go on long after this call has returned.
    startDetached(this, u"applyRetireDiscount"_s,
                  [methodId](PaymentCardState &s) { return s._applyRetireDiscount(methodId); });
}

void PaymentCardState::removeDiscount(qint64 methodId)
{
    if (m_order.refuseChange())
        return;
    _clearRetireDiscount(methodId);
}

void PaymentCardState::fillWithMaximum(qint64 methodId)
{
    if (m_order.refuseChange())
        return;
    fillRemaining(methodId);
}

void PaymentCardState::openYappyQR(qint64 methodId)
{
    // A return pays back: there is nothing to charge with a QR code.
    if (isYappyLoading() || m_order.isRefund || m_order.refuseChange())
        return;
    const TextController *field = _paymentControllers.field(methodId);
    const double amount = typedAmount(field ? field->text() : u"0"_s);
    // Never a code for more than is left to pay once the other payments are counted, nor a
    // second code beside a payment received.
    PaymentGuard::Change change = guardChange(PaymentGuard::Door::YappyCode);
    change.tender = methodId;
    change.amount = amount;
    // Counts the other rows without this one: 50.00 to pay with 20.00 in cash leaves room for a
    // code of up to 30.00.
    change.leftAfter = maximumFill(netTotalAmount(), sumOfPayments(typedPayments(), methodId));
    if (const PaymentGuard::Decision decision = PaymentGuard::decide(change); decision.step != PaymentGuard::Step::Pass) {
        PaymentGuard::say(change, decision);
        return;
    }
    // Where the guard lets the change pass although a transaction is open, no second code is
    // started beside it.
    if (yappyOpen())
        return;
    // The amount goes along as the guard checked it; reading the field again later could charge a
    // figure that was never checked.
    startDetached(this, u"openYappyQR"_s, [methodId, amount](PaymentCardState &s) {
        return s.m_yappy->showQR(methodId, amount, amount);
    });
}

void PaymentCardState::cancelYappyPayment(qint64 methodId)
{
    if (m_order.refuseChange())
        return;
    startDetached(this, u"cancelYappyPayment"_s,
                  [methodId](PaymentCardState &s) { return s.m_yappy->voidPayment(methodId); });
}

} // namespace velk
