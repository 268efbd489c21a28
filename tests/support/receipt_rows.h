#pragma once
// Past invoice payments inserted straight into the simulator's tables (no document rules run):
// manual allocations with their lines, the payments they name and the payment traces, with ids
// far above the demo seed's so nothing an existing test reads moves.
#include "simulator.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk::test::receipts {

using velksim::Json;

inline constexpr qint64 kAllocationDocType = 1000014; // "Asignación de Pagos" (CMA)
inline constexpr qint64 kReceiptDocType = 1000008;    // "Recibo de Cliente" (ARR)
inline constexpr qint64 kFirstId = 5000000;

struct Payment {
    qint64 id;
    QString documentNo;
    double payAmt;
    qint64 tenderTypeId;     // a C_POSTenderType of the demo
    const char *tenderType;  // its TenderType code
    qint64 customerId;
};

struct Trace {
    qint64 paymentId;
    std::optional<qint64> salesRepId;
    std::optional<qint64> posId;
};

struct Line {
    std::optional<qint64> paymentId;
    std::optional<qint64> invoiceId;
    qint64 customerId;
    double amount;
};

inline void insertPayment(velksim::Simulator &sim, const Payment &p)
{
    sim.table(QStringLiteral("C_Payment"))
        .insert(Json{{"id", p.id},
                     {"AD_Org_ID", 1000000},
                     {"DocumentNo", p.documentNo.toStdString()},
                     {"C_DocType_ID", kReceiptDocType},
                     {"DocStatus", "CO"},
                     {"Processed", true},
                     {"C_BPartner_ID", p.customerId},
                     {"C_BankAccount_ID", 1000000},
                     {"C_Currency_ID", 100},
                     {"TenderType", p.tenderType},
                     {"C_POSTenderType_ID", p.tenderTypeId},
                     {"PayAmt", p.payAmt}});
}

inline void insertTrace(velksim::Simulator &sim, const Trace &t)
{
    Json row{{"AD_Org_ID", 1000000}, {"C_Payment_ID", t.paymentId}};
    if (t.salesRepId)
        row["SalesRep_ID"] = *t.salesRepId;
    if (t.posId)
        row["C_POS_ID"] = *t.posId;
    sim.table(QStringLiteral("QVT_POSPaymentTrace")).insert(row);
}

// A completed manual allocation of the given organisation with its lines; gives its id.
inline qint64 insertAllocation(velksim::Simulator &sim, qint64 id, const QString &documentNo, const QString &created,
                               const std::vector<Line> &lines, qint64 organizationId = 1000000)
{
    sim.table(QStringLiteral("C_AllocationHdr"))
        .insert(Json{{"id", id},
                     {"AD_Org_ID", organizationId},
                     {"Created", created.toStdString()},
                     {"DocumentNo", documentNo.toStdString()},
                     {"C_DocType_ID", kAllocationDocType},
                     {"C_Currency_ID", 100},
                     {"IsManual", true},
                     {"DocStatus", "CO"},
                     {"Processed", true}});
    for (const Line &l : lines) {
        Json row{{"AD_Org_ID", organizationId}, {"C_AllocationHdr_ID", id}, {"C_BPartner_ID", l.customerId},
                 {"Amount", l.amount}};
        if (l.paymentId)
            row["C_Payment_ID"] = *l.paymentId;
        if (l.invoiceId)
            row["C_Invoice_ID"] = *l.invoiceId;
        sim.table(QStringLiteral("C_AllocationLine")).insert(row);
    }
    return id;
}

} // namespace velk::test::receipts
