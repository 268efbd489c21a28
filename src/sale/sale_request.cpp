/*
 * Builds the values a sale is sent with and reports back: a snapshot of the terminal's set-up, the
 * sale's outcome, and the JSON form of discount lines and quantities. Discount lines are written
 * and read back under the same names, so toJson and fromJson must change together.
 */
#include "sale/sale_request.h"

#include "api/session.h"

#include <cmath>

namespace velk {

TerminalSetup TerminalSetup::current()
{
    TerminalSetup t;
    t.organizationId = Token::organizationId;
    t.warehouseId = Token::warehouseId;
    t.isPOS = POS::isPOS;
    // Outside point-of-sale mode a terminal id still held by the session is left out.
    t.terminalId = POS::isPOS ? POS::terminalId : std::nullopt;
    t.multiplePayments = POS::multiplePaymentsOn();
    t.priceListId = POS::priceListId;
    t.paymentTermId = POS::paymentTermId;
    t.salesDocTypeId = POS::salesDocTypeId;
    t.refundDocTypeId = POS::refundDocTypeId;
    t.discountChargeId = POS::discountChargeId;
    t.discountTaxId = POS::discountTaxId;
    t.discountTaxRate = POS::discountTaxRate;
    return t;
}

SaleOutcome SaleOutcome::bookedAs(std::optional<qint64> orderId, bool replyLost)
{
    SaleOutcome o;
    o.outcome = WriteResult::booked({}, replyLost);
    o.orderId = orderId;
    return o;
}

SaleOutcome SaleOutcome::failed(WriteResult outcome)
{
    SaleOutcome o;
    o.outcome = std::move(outcome);
    return o;
}

Json DiscountLine::toJson() const
{
    Json m = Json::object();
    m["Amount"] = amount;
    m["EffectiveAmount"] = effectiveAmount;
    m["MethodId"] = methodId;
    // "Shares" is written only when there are parts; fromJson reads its absence as an empty list.
    if (!shares.empty()) {
        Json parts = Json::array();
        for (const DiscountShare &share : shares)
            parts.push_back(Json{{"C_Tax_ID", share.taxId}, {"Amount", share.base}});
        m["Shares"] = std::move(parts);
    }
    return m;
}

std::optional<DiscountLine> DiscountLine::fromJson(const Json &value)
{
    const auto amount = jsonNumber(value, "Amount");
    const auto effective = jsonNumber(value, "EffectiveAmount");
    const auto method = jsonRefId(value, "MethodId");
    if (!amount || !effective || !method)
        return std::nullopt;
    DiscountLine line{*amount, *effective, *method, {}};
    if (const Json *parts = member(value, "Shares"); parts && parts->is_array()) {
        for (const Json &part : *parts) {
            const auto tax = jsonRefId(part, "C_Tax_ID");
            const auto base = jsonNumber(part, "Amount");
            // One unreadable part rejects the whole line, since dropping it would leave shares
            // that no longer add up to what was stored.
            if (!tax || !base)
                return std::nullopt;
            line.shares.push_back(DiscountShare{*tax, *base});
        }
    }
    return line;
}

Json quantityJson(double quantity)
{
    // Below 9e15 a double holds whole numbers exactly (the limit is 2^53, about 9.007e15), so the
    // cast loses nothing: 3.0 becomes 3, while 2.5 stays 2.5. Checking for finite values first
    // keeps infinity and NaN away from the integer cast, which is undefined for them.
    if (std::isfinite(quantity) && quantity == std::trunc(quantity) && std::fabs(quantity) < 9e15)
        return Json(qint64(quantity));
    return Json(quantity);
}

} // namespace velk
