#pragma once
// What the order detail screen shows of an order record, apart from the screen: the line rows,
// the payment rows, the summary of taxes and totals, the status pill and the actions it offers.
// Amounts are written as formatMoney writes them; the figures are the document's, worked out by
// the order's money rules (soldDocumentFigures), never here.
#include "cache/booked_order.h"
#include "platform/json.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace velk {

struct OrderDetailLine {
    QString name;
    QString quantity;      // "2", "1.50"
    QString priceLine;     // quantity + " x $" + the unit price
    double discount = 0;   // a percentage
    QString discountText;  // "Desc: 20%", empty when the discount is not above 0
    QString total;         // "$" + the net amount with the line's own tax
    QString taxLabel;      // "ITBMS (7%)"
};

// The discount of a line: its own when it states one, else worked out from its list price
// (else the price it sold at) when that is above 0, else 0.
double orderDetailLineDiscount(const BookedLine &line);
// A quantity without decimals when it is whole, with two otherwise.
QString orderDetailQuantity(double quantity);
OrderDetailLine orderDetailLine(const BookedLine &line);

// A payment's row: its tender's name ("---" without one) and its amount (0 without one).
struct OrderDetailPayment {
    QString tender;
    double amount = 0;
};
OrderDetailPayment orderDetailPayment(const BookedPayment &payment);

struct OrderDetailTaxRow {
    QString label;
    QString amount;
};
struct OrderDetailSummary {
    QString grossTotal;                   // the document's net amount ("TotalLines")
    std::vector<OrderDetailTaxRow> taxes; // one row per tax, each rounded once, in their order
    QString finalTotal;                   // the order's "GrandTotal"
    // What closes the line totals onto the final total (the taxes rounded once per tax, not
    // per line); empty when they already add up.
    QString rounding;
};
OrderDetailSummary orderDetailSummary(const BookedOrder &order);

struct OrderDetailStatus {
    QString label; // empty: no pill
    QColor color;  // invalid: the theme's main colour
    QString icon;
};
// The status pill of "DocStatus", labelled in the UI language; no pill when missing or empty.
OrderDetailStatus orderDetailStatus(const BookedOrder &order);

// The actions offered, as the icon buttons show them from 600 pixels ("share", "duplicate",
// "convert", "complete", "refund", "arc", "printTicket") or, narrower, as the "more" menu lists
// them ("share", "printTicket", "duplicate", "convert", "complete", "refund", "arc").
// Refund and credit memo need a completed order that is no return and has an invoice; refund in
// point-of-sale mode (also after earlier returns: its check takes what they left), credit memo
// otherwise and only with no active return.
QStringList orderDetailActions(const BookedOrder &order, bool pointOfSale, bool wide);

// The app bar's title: the document type's name, " #" and "DocumentNo".
QString orderDetailTitle(const BookedOrder &order);

} // namespace velk
