#pragma once
// One invoice-payment operation as it is shown, stored and printed: the allocation that settled
// the invoices, the customer, the sales representative and terminal, the invoices with the
// amount applied to each, and the payments.
#include "platform/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace velk {

// One settled invoice of a receipt.
struct InvoicePaymentReceiptInvoice {
    qint64 id = 0;
    QString documentNo;
    double originalAmount = 0; // the invoice's grand total
    double appliedAmount = 0;  // the part of this operation applied to it

    // {"id", "documentNo", "originalAmount", "appliedAmount"}
    Json toJson() const;
    // Throws when an amount is present but not a number.
    static InvoicePaymentReceiptInvoice fromJson(const Json &map);
};

// One payment of a receipt, one per tender type.
struct InvoicePaymentReceiptPayment {
    qint64 id = 0;
    QString documentNo;
    QString methodName;
    double amount = 0;

    // {"id", "documentNo", "methodName", "amount"}
    Json toJson() const;
    // Throws when the amount is present but not a number.
    static InvoicePaymentReceiptPayment fromJson(const Json &map);
};

struct InvoicePaymentReceipt {
    qint64 allocationId = 0;            // the C_AllocationHdr id; identifies the receipt
    std::optional<QString> documentNo;
    // When it took place, with the clock it was written in: the server's offset for a receipt
    // read from the server, the terminal's local time for a fresh payment.
    QDateTime date;
    qint64 customerId = 0;
    QString customerName;
    QString customerTaxId;
    QString customerAddress;
    QString customerPhone;
    qint64 salesRepId = 0;              // an AD_User id
    QString salesRepName;
    std::optional<qint64> posId;
    QString posName;
    std::vector<InvoicePaymentReceiptInvoice> invoices;
    std::vector<InvoicePaymentReceiptPayment> payments;
    bool hasTraceConflict = false;

    // The trimmed document number, or the allocation id when there is none.
    QString displayDocumentNo() const;
    // The applied amounts added in list order, not rounded.
    double totalApplied() const;

    // The stored form; note "hasTraceConflict" comes before the two lists there.
    Json toJson() const;
    // Tolerant of missing members (ids 0, texts "", the date at the epoch); throws when
    // "invoices" or "payments" is not a list or an amount is not a number.
    static InvoicePaymentReceipt fromJson(const Json &map);
};

} // namespace velk
