/*
 * Turns typed discounts into pre-tax bases, and typed payments into coverage, change and the rows
 * to send. The core is a simulation: discountBaseByTax splits a base among the tax groups,
 * _simulatedTotalForDiscountBase recomputes taxes and total from that split, and a discount's
 * effect is the difference between two simulated totals. The base searches try candidates against
 * that simulation, and _buildDiscountLines runs them discount by discount, each on top of the
 * bases already applied. netTotalAmount takes the resulting lines and gives what remains to pay.
 * The plan's methods are const and keep nothing between calls; the free functions work only on the
 * rows and amounts passed in.
 */
#include "order/payment_plan.h"

#include "order/money.h"

#include <algorithm>
#include <cmath>

namespace velk {

using money::r2;

namespace {

// The base one tax takes among `shares`; 0 when it takes none.
double shareOf(const std::vector<DiscountShare> &shares, qint64 taxId)
{
    for (const DiscountShare &share : shares)
        if (share.taxId == taxId)
            return share.base;
    return 0;
}

} // namespace

std::vector<DiscountShare> discountBaseByTax(const std::vector<std::pair<qint64, TaxGroup>> &groups,
                                             std::optional<qint64> discountTaxId, double base)
{
    std::vector<DiscountShare> out;
    // The split is done in whole cents so that the parts add up to the base exactly; doubles come
    // back only in the shares handed out.
    const std::int64_t wanted = money::cents(base);
    if (!discountTaxId || wanted == 0)
        return out;
    std::int64_t own = 0; // the base of the discount tax's goods
    std::vector<std::pair<qint64, std::int64_t>> others; // the other taxes with goods, in order
    for (const auto &[id, g] : groups) {
        // A group with a negative base counts as having no goods: it adds nothing to `own` and is
        // not listed among the others.
        const std::int64_t groupBase = money::cents(g.base);
        if (id == *discountTaxId)
            own += std::max<std::int64_t>(groupBase, 0);
        else if (groupBase > 0)
            others.emplace_back(id, groupBase);
    }
    // A negative base (a return's carried discount taken back) stays with the discount tax.
    const std::int64_t underOwn = wanted < 0 ? wanted : std::min(wanted, own);
    std::int64_t rest = wanted - underOwn;
    std::int64_t othersBase = 0;
    for (const auto &[id, b] : others)
        othersBase += b;
    // Example: 10.00 wanted, 6.00 of goods under the discount tax and two other groups of 3.00.
    // 6.00 stays under the discount tax and 4.00 is spread, 2.00 to each. Had 13.00 been wanted,
    // 6.00 would be spread and the last 1.00 would stay in `rest`.
    const std::int64_t spread = std::min(rest, othersBase);
    rest -= spread;
    // Each other tax's proportional part, rounded down; the cents the rounding leaves go one by
    // one to the largest remainders.
    std::vector<std::int64_t> parts(others.size(), 0);
    std::vector<std::pair<__int128, std::size_t>> remainders;
    std::int64_t given = 0;
    // Testing `spread` first also keeps the division away from a zero othersBase, since a positive
    // spread needs goods under the other taxes.
    for (std::size_t i = 0; spread > 0 && i < others.size(); ++i) {
        // The product of two cent amounts may not fit in 64 bits, so it is taken in 128.
        const __int128 scaled = __int128(spread) * others[i].second;
        parts[i] = std::int64_t(scaled / othersBase);
        given += parts[i];
        remainders.emplace_back(scaled % othersBase, i);
    }
    // The sort must be stable: equal remainders keep group order, so the first group wins a tie.
    // With 1.00 spread over three groups of 1.00, each gets 33 cents with remainder 100, and the
    // first one takes the cent left over.
    std::stable_sort(remainders.begin(), remainders.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Fewer cents are left over than there are groups, because each remainder is below othersBase,
    // so no group gets more than one extra cent.
    for (std::size_t k = 0; given < spread && k < remainders.size(); ++k, ++given)
        ++parts[remainders[k].second];

    // The discount tax's part first, then the others in the order of their groups.
    const std::int64_t underDiscountTax = underOwn + rest;
    if (underDiscountTax != 0)
        out.push_back(DiscountShare{*discountTaxId, double(underDiscountTax) / 100.0});
    for (std::size_t i = 0; i < others.size(); ++i)
        if (parts[i] != 0)
            out.push_back(DiscountShare{others[i].first, double(parts[i]) / 100.0});
    return out;
}

PaymentPlan::PaymentPlan(std::vector<std::pair<qint64, TaxGroup>> taxGroups, double subtotal, double total,
                         bool hasLines, DiscountSettings discount)
    : m_groups(std::move(taxGroups)), m_subtotal(subtotal), m_total(total), m_hasLines(hasLines),
      m_discount(discount)
{
}

PaymentPlan PaymentPlan::of(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                            const OrderSummary &summary, DiscountSettings discount)
{
    return PaymentPlan(_productTaxGroups(lines, taxes), summary.subtotal, summary.total, !lines.empty(), discount);
}

double PaymentPlan::_simulatedTotalForDiscountBase(double base) const
{
    // The split is made once for the whole base, then each group is taxed on what its share
    // leaves. Without a discount tax the split is empty: the base still comes off the subtotal,
    // but the taxes stay as they were.
    const std::vector<DiscountShare> taken = discountBaseByTax(m_groups, m_discount.taxId, base);
    double taxes = 0;
    bool discountGroupSeen = false;
    for (const auto &[id, g] : m_groups) {
        double rate = g.rate;
        if (m_discount.taxId && id == *m_discount.taxId) {
            // Each group once, whatever number of its lines: the first one carries the share.
            const double share = discountGroupSeen ? 0.0 : shareOf(taken, id);
            discountGroupSeen = true;
            // A configured rate replaces the group's own for the discount tax, so the totals
            // before and after a discount are both computed at the same rate.
            if (m_discount.taxRate)
                rate = *m_discount.taxRate;
            taxes += taxOnBase(r2(g.base - share), rate);
            continue;
        }
        taxes += taxOnBase(r2(g.base - shareOf(taken, id)), rate);
    }
    // Without a line under the discount tax its group starts at nothing.
    if (m_discount.taxId && !discountGroupSeen)
        taxes += taxOnBase(0.0 - shareOf(taken, *m_discount.taxId), m_discount.taxRate.value_or(0.0));
    taxes = r2(taxes);
    return r2(m_subtotal - base + taxes);
}

double PaymentPlan::_effectiveDiscountForBase(double base, double already) const
{
    // Taking the difference of two rounded totals includes the tax rounding, so the effects of
    // successive bases add up to the whole reduction.
    return r2(_simulatedTotalForDiscountBase(already) - _simulatedTotalForDiscountBase(already + base));
}

// Bisects over cents: `low` is a base whose effect fits within `gross`, `high` one taken to be
// past it, and the loop ends when they are neighbours. For 10.70 at 7 % on enough goods the range
// starts at 0 to 2141 and closes on 1000.
std::int64_t PaymentPlan::reachOf(double gross, double already) const
{
    const double before = _simulatedTotalForDiscountBase(already);
    const auto effectOf = [&](std::int64_t cents) {
        return r2(before - _simulatedTotalForDiscountBase(already + double(cents) / 100.0));
    };
    // A base never takes off much less than itself: twice the amount and a cent is past it.
    std::int64_t low = 0;
    std::int64_t high = 2 * money::cents(gross) + 1;
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (effectOf(middle) <= gross)
            low = middle;
        else
            high = middle;
    }
    return low;
}

double PaymentPlan::_baseDiscountForGross(double gross, double already) const
{
    if (gross <= 0 || !m_discount.taxRate)
        return 0;
    const double rate = *m_discount.taxRate;
    // The plain inverse of adding the tax, in cents: 10.70 at 7 % gives about 1000. The floor of a
    // floating-point quotient can land a cent low, which the ten cents tried on either side
    // absorb.
    const auto start = static_cast<std::int64_t>(std::floor(gross / (rate / 100 + 1) * 100));
    // Near the start the discount tax's goods carry the base; where it reaches beyond them the
    // other taxes' rates take over, and the base that reaches `gross` lies elsewhere.
    const std::int64_t reach = reachOf(gross, already);
    const double before = _simulatedTotalForDiscountBase(already);
    // Not every amount can be reached. With 100.00 of goods at 7 %, a base of 0.07 takes 0.07 off
    // and one of 0.08 already takes 0.09, because the tax drops a cent; a request for 0.08
    // therefore gets base 0.07. If no candidate has a positive effect within `gross`, the result
    // is 0.
    double bestEffect = 0;
    double bestBase = 0;
    const std::int64_t first = std::min(start, reach) - 10;
    const std::int64_t last = std::max(start, reach) + 10;
    for (std::int64_t i = first; i <= last; ++i) {
        // When the two centres lie far apart, the candidates between their windows are skipped, so
        // the number of simulations stays small whatever the distance.
        if (i < 0 || (std::abs(i - start) > 10 && std::abs(i - reach) > 10))
            continue;
        const double candidate = r2(double(i) / 100.0);
        const double effect = r2(before - _simulatedTotalForDiscountBase(already + candidate));
        if (effect <= gross && effect > bestEffect) {
            bestEffect = effect;
            bestBase = candidate;
        }
    }
    return bestBase;
}

double PaymentPlan::_normalizedDiscountAmount(double amount) const
{
    if (!m_discount.configured() || amount <= 0)
        return 0;
    // Goes from amount to base and back, so the figure returned is one that a discount line can
    // really produce.
    return _effectiveDiscountForBase(_baseDiscountForGross(amount, 0), 0);
}

double PaymentPlan::retireDiscountAmount() const
{
    return _normalizedDiscountAmount(r2(m_total * 0.25));
}

std::vector<DiscountLine> PaymentPlan::_buildDiscountLines(const std::vector<std::pair<qint64, double>> &requested,
                                                            double carriedBase) const
{
    std::vector<DiscountLine> lines;
    if (!m_discount.configured() || !m_hasLines)
        return lines;
    double applied = 0;
    carriedBase = r2(carriedBase);
    // The carried base is taken as it is, not searched for, and it counts as applied before the
    // requested discounts are measured.
    if (carriedBase > 0) {
        const double effect = _effectiveDiscountForBase(carriedBase, 0);
        lines.push_back(DiscountLine{carriedBase, effect, kSaleDiscountLine});
        applied = carriedBase;
    }
    for (const auto &[methodId, amount] : requested) {
        if (amount <= 0)
            continue;
        const double base = _baseDiscountForGross(amount, applied);
        if (base <= 0)
            continue;
        // The effect is measured from the total the earlier lines leave, so the order of the
        // requests matters: a later one may reach goods with another rate.
        const double before = _simulatedTotalForDiscountBase(applied);
        applied += base;
        const double effect = r2(before - _simulatedTotalForDiscountBase(applied));
        lines.push_back(DiscountLine{base, effect, methodId});
        applied = r2(applied);
    }
    // Beyond the discount tax's goods: the lines, in their order, take the taxes' parts in theirs.
    std::vector<DiscountShare> parts = discountBaseByTax(m_groups, m_discount.taxId, applied);
    // If the whole base sits under the discount tax, the lines keep their shares empty. The tax id
    // is read only when there are parts, which requires a discount tax.
    if (parts.empty() || (parts.size() == 1 && parts.front().taxId == *m_discount.taxId))
        return lines;
    std::size_t part = 0;
    std::int64_t leftInPart = money::cents(parts.front().base);
    for (DiscountLine &line : lines) {
        std::int64_t owed = money::cents(line.amount);
        while (owed > 0 && part < parts.size()) {
            const std::int64_t taken = std::min(owed, leftInPart);
            if (taken > 0)
                line.shares.push_back(DiscountShare{parts[part].taxId, double(taken) / 100.0});
            owed -= taken;
            leftInPart -= taken;
            if (leftInPart == 0 && ++part < parts.size())
                leftInPart = money::cents(parts[part].base);
        }
    }
    return lines;
}

double PaymentPlan::netTotalAmount(const std::vector<DiscountLine> &discountLines) const
{
    // Simulated afresh from the summed bases rather than by subtracting the lines' effects.
    const double simulated = _simulatedTotalForDiscountBase(discountBases(discountLines));
    return r2(std::max(0.0, std::min(simulated, m_total)));
}

PaymentCoverage paymentCoverage(const std::vector<TypedPayment> &payments, double toPay)
{
    PaymentCoverage c;
    for (const auto &p : payments) {
        if (!p.traits().discount)
            c.paid += p.amount;
        if (p.traits().givesChange)
            c.cash += p.amount;
    }
    c.paid = r2(c.paid);
    c.cash = r2(c.cash);
    c.toPay = toPay;
    // To pay 8.00 with 5.00 by card and 5.00 in cash leaves an excess of 2.00, which the cash
    // covers, so the change is 2.00. With 10.00 by card alone, the amount is covered but
    // cashCoversChange is false and the change stays 0.
    const double excess = r2(c.paid - toPay);
    c.covered = c.paid >= toPay;
    c.cashCoversChange = excess > 0 ? c.cash >= excess : true;
    c.change = c.covered && c.cashCoversChange && excess > 0 ? excess : 0.0;
    return c;
}

bool unpaidYappyAmount(const std::vector<TypedPayment> &payments, bool transactionHeld)
{
    return std::any_of(payments.begin(), payments.end(), [transactionHeld](const TypedPayment &p) {
        return p.traits().needsService && p.amount > 0 && !(p.locked && transactionHeld);
    });
}

bool amountNotPayableOnReturn(const std::vector<TypedPayment> &payments)
{
    return std::any_of(payments.begin(), payments.end(),
                       [](const TypedPayment &p) { return !p.traits().usableOnReturn && p.amount > 0; });
}

double discountRoom(double total, double otherDiscounts)
{
    // std::clamp requires its lower bound not to exceed the upper one, hence the max for a
    // negative total. Other discounts above the total leave 0.
    return r2(std::clamp(total - otherDiscounts, 0.0, std::max(0.0, total)));
}

double maximumFill(double toPay, double otherPayments)
{
    return r2(std::clamp(toPay - r2(otherPayments), 0.0, std::max(0.0, toPay)));
}

double sumOfDiscounts(const std::vector<TypedPayment> &payments, std::optional<qint64> except)
{
    double sum = 0;
    // An empty `except` equals no id, so every discount row counts; a given one leaves out each
    // row of that tender type.
    for (const auto &p : payments)
        if (p.traits().discount && p.tenderTypeId != except)
            sum += p.amount;
    return r2(sum);
}

double sumOfPayments(const std::vector<TypedPayment> &payments, std::optional<qint64> except)
{
    double sum = 0;
    for (const auto &p : payments)
        if (!p.traits().discount && p.tenderTypeId != except)
            sum += p.amount;
    return r2(sum);
}

double discountRoomFor(const std::vector<TypedPayment> &payments, qint64 discountId, double total)
{
    return discountRoom(total, sumOfDiscounts(payments, discountId));
}

bool paymentsExceedWithDiscount(const std::vector<TypedPayment> &payments, qint64 discountId, double discountAmount,
                                double total)
{
    // With a total of 100.00, this discount at 25.00 and others at 10.00, payments above 65.00
    // exceed the room.
    return sumOfPayments(payments) > discountRoom(total, discountAmount + sumOfDiscounts(payments, discountId));
}

std::vector<std::pair<qint64, double>> globalDiscountCuts(const std::vector<TypedPayment> &payments, double total)
{
    // The program discounts are added up first, wherever their rows stand, so they have priority
    // over the typed ones.
    double taken = 0;
    for (const auto &p : payments)
        if (p.traits().programDiscount())
            taken += p.amount;
    taken = r2(taken);
    std::vector<std::pair<qint64, double>> cuts;
    for (const auto &p : payments) {
        if (!p.traits().typedDiscount())
            continue;
        const double room = discountRoom(total, taken);
        if (p.amount > room)
            cuts.emplace_back(p.tenderTypeId, room);
        // A row that is cut counts only for the room it gets. Total 50.00 with 12.50 of program
        // discounts and typed rows of 30.00 and 20.00: the first fits in 37.50, the second is cut
        // to 7.50.
        taken = r2(taken + std::clamp(p.amount, 0.0, room));
    }
    return cuts;
}

double discountTaken(const std::vector<DiscountLine> &lines, qint64 tenderTypeId)
{
    double sum = 0;
    for (const auto &line : lines)
        if (line.methodId == tenderTypeId)
            sum += line.effectiveAmount;
    return r2(sum);
}

double discountBases(const std::vector<DiscountLine> &lines)
{
    double sum = 0;
    for (const auto &line : lines)
        sum += line.amount;
    return r2(sum);
}

std::vector<SalePayment> salePayments(const std::vector<TypedPayment> &payments, double change,
                                      const std::optional<QString> &yappyTransactionId)
{
    std::vector<SalePayment> out;
    change = r2(change);
    for (const auto &p : payments) {
        if (p.traits().discount)
            continue;
        double amount = p.amount;
        if (amount <= 0)
            continue;
        // The change comes off the cash payments, in their order, until it is used up.
        if (p.traits().givesChange && change > 0) {
            const double part = std::min(amount, change);
            amount = r2(amount - part);
            change = r2(change - part);
        }
        // A cash row that the change uses up is not sent: cash of 5.00 and 20.00 with 6.00 of
        // change becomes a single row of 19.00.
        if (r2(amount) <= 0)
            continue;
        SalePayment row;
        row.tenderTypeId = p.tenderTypeId;
        row.amount = r2(amount);
        if (p.traits().needsService && yappyTransactionId && !yappyTransactionId->isEmpty())
            row.routingNo = *yappyTransactionId;
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace velk
