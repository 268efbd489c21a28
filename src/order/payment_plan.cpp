#include "order/payment_plan.h"

#include "order/money.h"

#include <algorithm>
#include <cmath>

namespace velk {

using money::r2;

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
    double taxes = 0;
    bool discountGroupSeen = false;
    for (const auto &[id, g] : m_groups) {
        double groupBase = g.base;
        double rate = g.rate;
        if (m_discount.taxId && id == *m_discount.taxId) {
            discountGroupSeen = true;
            groupBase = r2(groupBase - base);
            if (m_discount.taxRate)
                rate = *m_discount.taxRate;
        }
        taxes += taxOnBase(groupBase, rate);
    }
    // Without a line under the discount tax its group starts at nothing.
    if (m_discount.taxId && !discountGroupSeen)
        taxes += taxOnBase(0.0 - base, m_discount.taxRate.value_or(0.0));
    taxes = r2(taxes);
    return r2(m_subtotal - base + taxes);
}

double PaymentPlan::_effectiveDiscountForBase(double base, double already) const
{
    return r2(_simulatedTotalForDiscountBase(already) - _simulatedTotalForDiscountBase(already + base));
}

double PaymentPlan::_baseDiscountForGross(double gross, double already) const
{
    if (gross <= 0 || !m_discount.taxRate)
        return 0;
    const double rate = *m_discount.taxRate;
    const auto start = static_cast<std::int64_t>(std::floor(gross / (rate / 100 + 1) * 100));
    const double before = _simulatedTotalForDiscountBase(already);
    double bestEffect = 0;
    double bestBase = 0;
    for (std::int64_t i = start - 10; i <= start + 10; ++i) {
        if (i < 0)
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
        const double before = _simulatedTotalForDiscountBase(applied);
        applied += base;
        const double effect = r2(before - _simulatedTotalForDiscountBase(applied));
        lines.push_back(DiscountLine{base, effect, methodId});
        applied = r2(applied);
    }
    return lines;
}

double PaymentPlan::netTotalAmount(const std::vector<DiscountLine> &discountLines) const
{
    const double simulated = _simulatedTotalForDiscountBase(discountBases(discountLines));
    return r2(std::max(0.0, std::min(simulated, m_total)));
}

PaymentCoverage paymentCoverage(const std::vector<TypedPayment> &payments, double toPay)
{
    PaymentCoverage c;
    for (const auto &p : payments) {
        if (!p.isDiscount)
            c.paid += p.amount;
        if (p.isCash)
            c.cash += p.amount;
    }
    c.paid = r2(c.paid);
    c.cash = r2(c.cash);
    c.toPay = toPay;
    const double excess = r2(c.paid - toPay);
    c.covered = c.paid >= toPay;
    c.cashCoversChange = excess > 0 ? c.cash >= excess : true;
    c.change = c.covered && c.cashCoversChange && excess > 0 ? excess : 0.0;
    return c;
}

bool unpaidYappyAmount(const std::vector<TypedPayment> &payments, bool transactionHeld)
{
    return std::any_of(payments.begin(), payments.end(), [transactionHeld](const TypedPayment &p) {
        return p.isYappy && p.amount > 0 && !(p.locked && transactionHeld);
    });
}

double discountRoom(double total, double otherDiscounts)
{
    return r2(std::clamp(total - otherDiscounts, 0.0, std::max(0.0, total)));
}

double maximumFill(double toPay, double otherPayments)
{
    return r2(std::clamp(toPay - r2(otherPayments), 0.0, std::max(0.0, toPay)));
}

double sumOfDiscounts(const std::vector<TypedPayment> &payments, std::optional<qint64> except)
{
    double sum = 0;
    for (const auto &p : payments)
        if (p.isDiscount && p.tenderTypeId != except)
            sum += p.amount;
    return r2(sum);
}

double sumOfPayments(const std::vector<TypedPayment> &payments, std::optional<qint64> except)
{
    double sum = 0;
    for (const auto &p : payments)
        if (!p.isDiscount && p.tenderTypeId != except)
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
    return sumOfPayments(payments) > discountRoom(total, discountAmount + sumOfDiscounts(payments, discountId));
}

std::vector<std::pair<qint64, double>> globalDiscountCuts(const std::vector<TypedPayment> &payments, double total)
{
    double taken = 0;
    for (const auto &p : payments)
        if (p.isRetireDiscount)
            taken += p.amount;
    taken = r2(taken);
    std::vector<std::pair<qint64, double>> cuts;
    for (const auto &p : payments) {
        if (!p.isGlobalDiscount)
            continue;
        const double room = discountRoom(total, taken);
        if (p.amount > room)
            cuts.emplace_back(p.tenderTypeId, room);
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
        if (p.isDiscount)
            continue;
        double amount = p.amount;
        if (amount <= 0)
            continue;
        // The change comes off the cash payments, in their order, until it is used up.
        if (p.isCash && change > 0) {
            const double part = std::min(amount, change);
            amount = r2(amount - part);
            change = r2(change - part);
        }
        if (r2(amount) <= 0)
            continue;
        SalePayment row;
        row.tenderTypeId = p.tenderTypeId;
        row.amount = r2(amount);
        if (p.isYappy && yappyTransactionId && !yappyTransactionId->isEmpty())
            row.routingNo = *yappyTransactionId;
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace velk
