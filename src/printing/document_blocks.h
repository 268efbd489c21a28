#pragma once
// What the printed sales documents share: reading the members of an order record (failing
// with a readable text on a malformed one), label lines, the company lines under the logo and
// the electronic-invoice heading and notes, each document giving its own sizes.
#include "cache/booked_order.h"
#include "platform/json.h"
#include "printing/electronic_invoice.h"
#include "printing/pdf_kit.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <string_view>
#include <vector>

namespace velk::print {

// The UI text of a key in the current language.
QString uiLabel(const char *key);
// The order's lines; a record whose "C_OrderLine" is not a list of maps makes the order
// unreadable (std::runtime_error with a Spanish text).
const std::vector<BookedLine> &linesOf(const BookedOrder &order);
// The order's payments, the same way: a "payments" that is not a list of maps makes it unreadable.
const std::vector<BookedPayment> &paymentsOf(const BookedOrder &order);
// A gift invoice's heading needs its seller and customer as maps: either there as anything else
// makes the order unreadable.
void requireHeadingMaps(const BookedOrder &order);

// What the sales-order documents print of an order above its lines; "" where the order has no
// value.
struct OrderHeading {
    QString docTypeName;
    QString documentNo;
    QString date; // formatted for the documents
    QString salesRep;
    QString customer; // the cash customer's caption when the order has no customer name
    QString taxId;
    // What the customer's tax id is called: its type's name ("RUC", "Cédula"), else the
    // ticket's general caption.
    QString taxIdCaption;
    QString address;
    QString phone;
    bool isReturn = false; // a return: its payments were paid out to the customer
};
OrderHeading orderHeading(const BookedOrder &order);


// Caption, ": ", value; left-aligned.
pdf::Block labelLine(const QString &caption, const QString &value, const pdf::TextStyle &style);
pdf::Block labelLine(const char *key, const QString &value, const pdf::TextStyle &style);
pdf::Block centred(const QString &value, const pdf::TextStyle &style);
// The bytes of a file or resource; empty when it cannot be read.
QByteArray assetBytes(const QString &path);

// The organisation's lines that have a value, centred: name, address, "RUC: " tax id, "DV: "
// check digit, the phone after `phoneCaption` + ": ", e-mail and, when asked, header 1 to 4.
std::vector<pdf::Block> companyLines(const QString &phoneCaption, const pdf::TextStyle &style, bool withHeaders);

// The tax authority's seal with the auxiliary title in Spanish under it, and in English too
// when the UI speaks English.
struct AuxiliaryTitleSizes {
    double sealWidth;
    double gapUnderSeal;
    pdf::TextStyle spanish;
    pdf::TextStyle english;
};
std::vector<pdf::Block> electronicInvoiceHeading(const AuxiliaryTitleSizes &sizes);

// Divider, title and the lookup notes of an electronic invoice: the protocol when known, where
// to look the invoice up and, when there is one, the CUFE to use.
struct ElectronicInvoiceNoteSizes {
    double gapOverTitle;
    pdf::TextStyle title;
    double gapUnderTitle;
    pdf::TextStyle notes;
};
std::vector<pdf::Block> electronicInvoiceNotes(const ElectronicInvoiceInfo &fe, const ElectronicInvoiceNoteSizes &sizes);

// The electronic invoice of an order with an id; none without one or on any failure.
QCoro::Task<std::optional<ElectronicInvoiceInfo>> electronicInvoiceOf(std::optional<qint64> orderId);

} // namespace velk::print
