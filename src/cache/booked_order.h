#pragma once
// A booked order as the screens, the papers, a return and a copy read it: the order's record (an
// OrderRecord map, as the history stores and hands it on) with its lines read once, when the
// record comes in, into typed lines. Each thing a line is asked (how many it sold, its name,
// whether it takes money off the document) is answered here and nowhere else.
#include "platform/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk {

struct BookedLine {
    // The product sold; none for a line on a charge.
    std::optional<qint64> productId;
    // What the product reference shows: its "identifier" ("value_name"), its expanded "Name".
    std::optional<QString> productIdentifier;
    std::optional<QString> productName;
    // Whether the line is on a charge, and the charge's display text.
    bool onCharge = false;
    std::optional<QString> chargeName;
    std::optional<QString> description;
    // How many the line sold: its "QtyOrdered", else its "QtyEntered" (a number or a numeric
    // text); 0 for a line that states neither.
    double quantity = 0;
    // The unit price it sold at ("PriceActual"), 0 without one.
    double price = 0;
    std::optional<double> listPrice;   // "PriceList"
    std::optional<double> discount;    // "Discount", a percentage
    std::optional<double> netAmount;   // "LineNetAmt"
    // The tax: its id, and the expanded record's "Name" and "Rate" (0 without a record).
    std::optional<qint64> taxId;
    QString taxName;
    double taxRate = 0;
    // The decimals of the line's unit ("C_UOM_ID" expanded with its precision); none when the
    // unit is not known.
    std::optional<qint64> unitPrecision;
    // The line's own id, when it is a number.
    std::optional<qint64> id;

    // Whether the line takes money off the document rather than selling something, as the sale
    // books its discount lines: a charge without a product, at a quantity of -1 (cut to a whole
    // number), whose net amount (without one, quantity × price) is below zero. A charge that adds
    // (freight, a service) is sold like goods.
    bool isDiscount() const;
    // What a discount line takes off before tax: its quantity × price, turned positive; 0 for
    // any other line.
    double discountBase() const;
    // The name documents and screens show: the product's (what follows the first "_" of its
    // identifier), else the charge's, else the description, else "Cargo".
    QString name() const;
};

class BookedOrder {
public:
    BookedOrder() = default;
    // What is wrong with a record's "C_OrderLine" that is there but is not a list of maps.
    enum class LinesFault { none, notAList, notAMap };

    // Reads the record's "C_OrderLine" once. An entry that is not a map is no line; a member that
    // is not a list, or such an entry, is remembered (linesFault) for a paper to refuse.
    explicit BookedOrder(Json record);

    // The record as it came: its header, invoices and payments, and what the history stores.
    const Json &record() const { return m_record; }
    const std::vector<BookedLine> &lines() const { return m_lines; }
    LinesFault linesFault() const { return m_linesFault; }

private:
    Json m_record = Json::object();
    std::vector<BookedLine> m_lines;
    LinesFault m_linesFault = LinesFault::none;
};

} // namespace velk
