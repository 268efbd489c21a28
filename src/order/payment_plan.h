#pragma once
// From the order's figures and the amounts typed in the payment card to what the sale sends:
// the discount lines (a pre-tax base per discount that takes the typed amount off the total),
// what remains to pay, whether the payments cover it, the change and the payments themselves.
// Plain values in and out: the discount configuration is passed in, nothing reads the session.
#include "order/order_records.h"
#include "order/order_totals.h"
#include "platform/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velk {

// The method of the discount line a return carries from its sale: no tender type has this id.
inline constexpr qint64 kSaleDiscountLine = 0;

// One amount field of the payment card: its tender type, the amount read to cents and the
// tender type's kind.
struct TypedPayment {
    qint64 tenderTypeId = 0;
    double amount = 0;
    TenderKind kind = TenderKind::Other;
    bool locked = false; // its amount may no longer change (an applied retiree discount, a paid QR)

    const TenderTraits &traits() const { return tenderTraits(kind); }
};

// The payment card against what there is to pay.
struct PaymentCoverage {
    double paid = 0;   // every payment that is not a discount
    double cash = 0;   // the cash payments among them
    double toPay = 0;
    bool covered = false;
    // Change is given in cash only: whatever exceeds the total must be there in cash.
    bool cashCoversChange = true;
    double change = 0;
};

// Where a discount's pre-tax base comes off, tax by tax (the discount tax first, the others in
// the order of their groups): under the discount tax as far as the goods of that tax carry it (the case the terminal is configured
// for); what goes beyond them, off the other taxes' goods in proportion to their bases, to the
// cent (a cent left over by the rounding goes to the largest remainder, the first group on a
// tie); what goes beyond every good, under the discount tax again. So no tax of the document
// falls below zero while the discount stays within the goods. Without a discount tax, none.
std::vector<DiscountShare> discountBaseByTax(const std::vector<std::pair<qint64, TaxGroup>> &groups,
                                             std::optional<qint64> discountTaxId, double base);

class PaymentPlan {
public:
    // The tax groups and the summary of the order's lines; `hasLines` false for an empty order.
    PaymentPlan(std::vector<std::pair<qint64, TaxGroup>> taxGroups, double subtotal, double total, bool hasLines,
                DiscountSettings discount);
    static PaymentPlan of(const std::vector<OrderEntryLine> &lines, const std::vector<TaxRecord> &taxes,
                          const OrderSummary &summary, DiscountSettings discount);

    double total() const { return m_total; }
    const DiscountSettings &discount() const { return m_discount; }

    // The grand total once a pre-tax discount base leaves the discount tax's group.
    double _simulatedTotalForDiscountBase(double base) const;
    // What a base takes off the total on top of the bases already applied.
    double _effectiveDiscountForBase(double base, double already) const;
    // The largest base whose effect stays within `gross`: searched near gross / (1 + rate) and
    // near where the effect reaches `gross` (a discount beyond the discount tax's goods takes
    // the other taxes' rates).
    double _baseDiscountForGross(double gross, double already) const;
    // The largest reduction of the total, not above `amount`, that a first discount line reaches.
    double _normalizedDiscountAmount(double amount) const;
    // 25 % of the total with taxes, made reachable.
    double retireDiscountAmount() const;
    // One line per requested discount (tender type id, amount) with an effect, in the order given.
    // A return of a discounted sale carries its share of the sale's discount as a pre-tax base:
    // that line comes first (method kSaleDiscountLine), the requested ones on top of it. When
    // the bases go beyond the discount tax's goods, each line says where its base comes off
    // (its shares): the lines in their order take the parts of discountBaseByTax in theirs.
    std::vector<DiscountLine> _buildDiscountLines(const std::vector<std::pair<qint64, double>> &requested,
                                                  double carriedBase = 0) const;
    // What remains to pay once the discount lines are applied, never below 0 nor above the total.
    double netTotalAmount(const std::vector<DiscountLine> &discountLines) const;

private:
    // The largest base in cents whose effect stays within `gross`: the effect grows with the base.
    std::int64_t reachOf(double gross, double already) const;

    std::vector<std::pair<qint64, TaxGroup>> m_groups;
    double m_subtotal = 0;
    double m_total = 0;
    bool m_hasLines = false;
    DiscountSettings m_discount;
};

// The coverage and change rule of the payment card.
PaymentCoverage paymentCoverage(const std::vector<TypedPayment> &payments, double toPay);
// What a discount may still take off a total once the other discounts have: 0 to the total.
double discountRoom(double total, double otherDiscounts);
// Whether a Yappy row holds an amount that no paid QR code stands behind: a Yappy amount counts
// as received only while its row is locked as paid and the transaction is held for the sale.
bool unpaidYappyAmount(const std::vector<TypedPayment> &payments, bool transactionHeld);
// Whether a row holds an amount that a return cannot pay back through the card (a Yappy
// payment: nothing would pay it out).
bool amountNotPayableOnReturn(const std::vector<TypedPayment> &payments);
// What a payment row takes to complete what remains to pay after the other payments.
double maximumFill(double toPay, double otherPayments);
// The discount rows' amounts, and the other rows' amounts, in cents; `except` leaves one row out.
double sumOfDiscounts(const std::vector<TypedPayment> &payments, std::optional<qint64> except = std::nullopt);
double sumOfPayments(const std::vector<TypedPayment> &payments, std::optional<qint64> except = std::nullopt);
// What the discount row `discountId` may take off the total next to the other discounts typed.
double discountRoomFor(const std::vector<TypedPayment> &payments, qint64 discountId, double total);
// Whether the ordinary payments exceed what remains to pay once `discountId` takes
// `discountAmount` off the total next to the other discounts typed.
bool paymentsExceedWithDiscount(const std::vector<TypedPayment> &payments, qint64 discountId, double discountAmount,
                                double total);
// The global discounts, in row order, cut to what the retiree discounts and the global discounts
// before them leave of the total: (tender type id, amount) of each one that no longer fits.
std::vector<std::pair<qint64, double>> globalDiscountCuts(const std::vector<TypedPayment> &payments, double total);
// What the discount lines of one tender type take off the total, in cents.
double discountTaken(const std::vector<DiscountLine> &lines, qint64 tenderTypeId);
// The discount lines' pre-tax bases added up, in cents.
double discountBases(const std::vector<DiscountLine> &lines);

// The payments the sale sends: the discounts and empty rows left out, the change taken off the
// cash payments in their order, the Yappy row carrying its transaction id.
std::vector<SalePayment> salePayments(const std::vector<TypedPayment> &payments, double change,
                                      const std::optional<QString> &yappyTransactionId);

} // namespace velk
