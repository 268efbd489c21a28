#pragma once
// The electronic-invoice data of an order as the printed documents and the order detail read
// it, the rule for optional header values and the legend of the authorised provider (PAC).
#include "platform/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The public page of the tax authority where an invoice is looked up by its CUFE.
inline const QString kDgiInvoiceLookupUrl = QStringLiteral("https://dgi-fep.mef.gob.pa/Consultas/FacturasPorCUFE");

struct ElectronicInvoiceInfo {
    QString responseCode;
    QString responseMessage;
    QString cufe; // untrimmed
    QString protocolo;
    QString url;  // what the QR code of a document encodes
    std::optional<qint64> cInvoiceID;
    Json invoice; // the chosen C_Invoice record as the server sent it

    // The map form {"responseCode", "responseMessage", "cufe", "protocolo", "url", "cInvoiceID", "invoice"}.
    Json toJson() const;
};

// The invoices of the order with their response logs; none when there is no invoice, no log
// row, or any failure (logged with tag "FE").
QCoro::Task<std::optional<ElectronicInvoiceInfo>> fetchElectronicInvoiceInfo(qint64 orderId);
// The info from a C_Invoice reply body ({"records": [...]}); none when there is no invoice or
// the chosen invoice has no log row.
std::optional<ElectronicInvoiceInfo> electronicInvoiceInfoFromReply(const Json &reply);

// True when the organisation has electronic invoicing and the info carries a non-blank URL.
bool hasPrintableFE(const std::optional<ElectronicInvoiceInfo> &info);
// The CUFE to print: the info's own, else the invoice's fiscal number, else "" (untrimmed).
QString electronicInvoiceCUFE(const ElectronicInvoiceInfo &info);

// An optional document line is printed only when its value, as text and trimmed, is neither
// empty nor "?"; null fails.
bool _hasHeaderValue(const Json &value);
bool _hasHeaderValue(const std::optional<QString> &value);

// The provider legend lines: none when no provider value is known; the Spanish legend, then
// the English one when the UI language is English. Logs the missing values on every call.
QStringList buildPACFooter();

} // namespace velk
