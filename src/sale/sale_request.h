#pragma once
// The sale as it goes to the server and what became of it: its lines, payments and header
// choices, the terminal's set-up the body is built with, and the outcome of sending it.
#include "api/write_outcome.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

// A part of a discount line's base and the tax it comes off under.
struct DiscountShare {
    qint64 taxId = 0;
    double base = 0;
    bool operator==(const DiscountShare &) const = default;
};

// One computed discount line: the pre-tax base the sale sends, its effect on the total and
// the discount tender type that produced it.
struct DiscountLine {
    double amount = 0;          // "Amount"
    double effectiveAmount = 0; // "EffectiveAmount"
    qint64 methodId = 0;        // "MethodId"
    // Where its base comes off, tax by tax, when not all of it under the terminal's discount tax
    // (a discount beyond the goods of that tax); empty: all of it under the discount tax. The
    // sale sends one charge line per part.
    std::vector<DiscountShare> shares;

    Json toJson() const;
    static std::optional<DiscountLine> fromJson(const Json &value);
};

// The terminal's discount charge, the tax its lines carry and that tax's rate.
struct DiscountSettings {
    std::optional<qint64> chargeId;
    std::optional<qint64> taxId;
    std::optional<double> taxRate;

    // Discounts exist only with all three.
    bool configured() const { return chargeId && taxId && taxRate; }
};

// A quantity as a line keeps it: whole numbers as integers, anything else as it is.
Json quantityJson(double quantity);

// One product line of the sale, its prices to the cent.
struct SaleLine {
    std::optional<qint64> productId;
    double price = 0;
    double listPrice = 0;
    std::optional<double> quantity;
    std::optional<qint64> taxId;
    QString description;
};

// One payment of the sale: the change already taken off, never a discount.
struct SalePayment {
    qint64 tenderTypeId = 0;
    double amount = 0;
    // The Yappy transaction an open Yappy payment is sent with.
    std::optional<QString> routingNo;
};

// What the completion of a sale hands to postSale.
struct SaleRequest {
    qint64 customerId = 0;                    // 0 when the screen has none
    std::vector<DiscountLine> discountLines;  // only "Amount" is sent
    QString docAction;                        // "CO", "PR", "DR", ...
    std::optional<qint64> docTypeId;          // the document type the screen was opened for
    std::vector<SaleLine> lines;
    bool isRefund = false;
    std::vector<SalePayment> payments;
    std::optional<qint64> bpartnerPriceListId;
    std::optional<qint64> salesRepId;
    std::optional<qint64> sourceOrderId;
    // The mode (POS.isPOS) the screen computed the order with; the token renewal may reload the
    // terminal setup, and a request built for the other mode is refused. None: not checked.
    std::optional<bool> expectedPOSMode;
    // The sale's own key, made once for the order and sent as its "C_Order_UU": the server keeps
    // it as the order's uid and its unique index refuses a second order with the same key.
    std::optional<QString> orderKey;
};

// What the body of a sale reads of the session and the terminal.
struct TerminalSetup {
    std::optional<qint64> organizationId;
    std::optional<qint64> warehouseId;
    bool isPOS = false;
    // The till the sale is made at (point-of-sale mode): its cash closing counts the sale.
    std::optional<qint64> terminalId;
    bool multiplePayments = false;
    std::optional<qint64> priceListId;
    std::optional<qint64> paymentTermId;
    std::optional<qint64> salesDocTypeId;
    std::optional<qint64> refundDocTypeId;
    std::optional<qint64> discountChargeId;
    std::optional<qint64> discountTaxId;
    std::optional<double> discountTaxRate;

    // The session's values as they stand now.
    static TerminalSetup current();
    // Discount lines can be sent: the discount charge, its tax and the rate are all set.
    bool discountsConfigured() const
    {
        return DiscountSettings{discountChargeId, discountTaxId, discountTaxRate}.configured();
    }
};

// What became of a sale sent to the server.
struct SaleOutcome {
    // Booked: the server holds the order (replyLost: found by the sale's key once its reply went
    // missing). Refused or NotSent: why, as the cashier reads it (after a lost answer whose order
    // the server, asked by the sale's key, does not hold, the sentence says so). Unknown: the
    // request left and no clear answer came back, so the order may exist all the same and only a
    // look-up by its key can tell; its lateUntil, when the server may still be working on it (its
    // answer did not come within the wait, or a gateway's wait): until then a look-up that does
    // not find the sale proves nothing.
    WriteResult outcome;
    // Booked: the order's id; none when the server's reply carried no usable id.
    std::optional<qint64> orderId;
    // Booked, and its reply came but could not be read (an object naming its id twice): which
    // order it is, only the sale's key tells.
    bool replyUnreadable = false;
    // Booked: the order's document number, when the server said it.
    QString documentNo;
    // Unknown, not run: refused for a session that the request layer has renewed since. Looked
    // up by its key all the same, and sent again under it.
    bool sessionRenewed = false;

    static SaleOutcome bookedAs(std::optional<qint64> orderId, bool replyLost = false);
    static SaleOutcome failed(WriteResult outcome);
};

} // namespace velk
