#pragma once
// The gift invoice: a copy of a sales order without any money on it, on the 75 mm roll or on
// A4 pages, with the captions in the user's language.
#include "cache/booked_order.h"
#include "printing/pdf_kit.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velk {

// The ten captions of the gift invoice, all given when it is built and never changed.
struct GiftInvoiceLabels {
    GiftInvoiceLabels(QString title, QString orderNumber, QString date, QString servedBy, QString identification,
                      QString customer, QString address, QString phone, QString product, QString quantity);

    const QString title;          // document title
    const QString orderNumber;    // caption of the order number
    const QString date;           // caption of the order date
    const QString servedBy;       // caption of the sales representative
    const QString identification; // caption of the customer's tax id
    const QString customer;       // caption of the customer's name
    const QString address;        // caption of the customer's address
    const QString phone;          // caption of the merchant's and the customer's phone
    const QString product;        // header of the table's first column
    const QString quantity;       // header of the table's second column
};

// The gift invoice of a booked order: one roll page as tall as its content, or
// flowing A4 pages. Throws when "C_OrderLine" is not a list of maps or "SalesRep_ID" or
// "bpartner" is neither a map nor null.
pdf::PdfDoc _generateGiftInvoice(const BookedOrder &order, bool roll, const GiftInvoiceLabels &labels);
// The PDF bytes of the roll layout.
QCoro::Task<QByteArray> generateGiftPOSTicket(BookedOrder order, GiftInvoiceLabels labels);
// The PDF bytes of the A4 layout.
QCoro::Task<QByteArray> generateGiftOrderTicket(BookedOrder order, GiftInvoiceLabels labels);

} // namespace velk
