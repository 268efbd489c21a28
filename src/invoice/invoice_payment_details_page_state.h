#pragma once
// One past invoice payment shown as a read-only receipt card, printed or shared as a PDF.
#include "invoice/invoice_payment_receipt.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>
#include <qqmlintegration.h>

#include <optional>

namespace velk {

// The information rows of the card, {"label", "value", "emphasized"} in order: the receipt's
// number, the customer, the tax id when there is one, the representative, and the terminal
// (its name, else its id) when the receipt names one.
QVariantList invoicePaymentDetailRows(const InvoicePaymentReceipt &receipt);
// One row per invoice: {"title": "Factura " + number, "detail": "Valor: " + its total, "amount"}.
QVariantList invoicePaymentDetailInvoices(const InvoicePaymentReceipt &receipt);
// One row per payment: {"title": method, "detail": "Pago " + number, "amount"}.
QVariantList invoicePaymentDetailPayments(const InvoicePaymentReceipt &receipt);
// "Recibo_Pago_" ("Payment_Receipt_") + the receipt's number, made safe as a file name, + ".pdf".
QString invoicePaymentReceiptFileName(const InvoicePaymentReceipt &receipt);

class InvoicePaymentDetailsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the navigator")
    Q_PROPERTY(QString title READ title CONSTANT)
    // The session's logo, encoded; the view decodes it (ImageView).
    Q_PROPERTY(QByteArray logoBytes READ logoBytes CONSTANT)
    Q_PROPERTY(QString organizationName READ organizationName CONSTANT)
    Q_PROPERTY(QString taxIdText READ taxIdText CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    Q_PROPERTY(bool hasTraceConflict READ hasTraceConflict CONSTANT)
    Q_PROPERTY(QVariantList invoices READ invoices CONSTANT)
    Q_PROPERTY(QVariantList payments READ payments CONSTANT)
    Q_PROPERTY(QString totalApplied READ totalApplied CONSTANT)
    // False when the stored form could not be read: the page says so and offers no print or share.
    Q_PROPERTY(bool readable READ readable CONSTANT)
    Q_PROPERTY(QString unreadableText READ unreadableText CONSTANT)
public:
    // args: "receipt", the receipt in its stored form (a map or its JSON text).
    explicit InvoicePaymentDetailsPageState(const QVariantMap &args, QObject *parent = nullptr);
    explicit InvoicePaymentDetailsPageState(InvoicePaymentReceipt receipt, QObject *parent = nullptr);

    const InvoicePaymentReceipt &receipt() const { return m_receipt; }

    // "B/." and the amount with two decimals.
    static QString _money(double amount);

    // The roll ticket in point-of-sale mode, the Letter document otherwise.
    QCoro::Task<QByteArray> _pdf();
    // true for "Sí", false for "No", none when dismissed.
    QCoro::Task<std::optional<bool>> _printConfirmation();
    // After the confirmation: the default (else the first) printer, else the PDF shared.
    // Failures end it silently.
    QCoro::Task<void> _print();
    // The PDF offered as a file; a failure shown in a notice while the page is shown. Neither
    // runs for a receipt that could not be read.
    QCoro::Task<void> _share();

    Q_INVOKABLE void print();
    Q_INVOKABLE void share();

    QString title() const;
    QByteArray logoBytes() const;
    QString organizationName() const;
    QString taxIdText() const;
    QVariantList rows() const { return invoicePaymentDetailRows(m_receipt); }
    bool hasTraceConflict() const { return m_receipt.hasTraceConflict; }
    QVariantList invoices() const { return invoicePaymentDetailInvoices(m_receipt); }
    QVariantList payments() const { return invoicePaymentDetailPayments(m_receipt); }
    QString totalApplied() const { return _money(m_receipt.totalApplied()); }
    bool readable() const { return m_readable; }
    QString unreadableText() const;

private:
    InvoicePaymentReceipt m_receipt;
    bool m_readable = true;
};

} // namespace velk
