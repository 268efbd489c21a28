/*
 * Turns the state of the session and of the order screen into the plain values a sale is made of.
 * The terminal's setup is copied at one moment, so later changes to the session do not alter the
 * copy. Lines and payments are rounded to cents here, and the change is taken off the cash before
 * the payments go out.
 */
#include "order/sale_request.h"

#include "api/session.h"
#include "order/money.h"

#include <algorithm>

namespace velk {

using money::r2;

TerminalSetup TerminalSetup::current()
{
    TerminalSetup t;
    t.organizationId = Token::organizationId;
    t.warehouseId = Token::warehouseId;
    t.isPOS = POS::isPOS;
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
    o.booked = true;
    o.orderId = orderId;
    o.replyLost = replyLost;
    return o;
}

SaleOutcome SaleOutcome::failed(const QString &message, bool uncertain)
{
    SaleOutcome o;
    o.message = message;
    o.uncertain = uncertain;
    return o;
}

SaleLine saleLineOf(const OrderEntryLine &line)
{
    const Json &v = line.values;
    SaleLine l;
    // A missing price becomes 0, while a missing quantity stays empty, so the two cases can still
    // be told apart in the result.
    l.productId = jsonRefId(v, "id");
    l.price = r2(jsonNumber(v, "price").value_or(0.0));
    l.listPrice = r2(line.listPrice());
    l.quantity = jsonNumber(v, "quantity");
    l.taxId = jsonRefId(v, "C_Tax_ID");
    l.description = jsonAsText(v, "Description").value_or(QString());
    return l;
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
            // With a change of 5 and cash payments of 3 and 10, the first falls to 0 and is left
            // out, 2 of the change remain, and the second goes out as 8. Payments that are not
            // cash keep their full amount.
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
