#pragma once
// The business rules of the simulated server's documents: line amounts and header totals on
// every save, and the document engine behind "doc-action" (orders with their invoices and POS
// payments, invoices with their electronic-invoice log, payments, allocations).
#include "sim_writes.h"

#include <optional>
#include <string>

namespace velksim {

// What the electronic-invoice provider answers for an invoice: code "200" accepts it (the
// log row then carries the CUFE, the protocol number and the QR address), any other code
// rejects it with the message.
struct FiscalReply {
    std::string code;
    std::string message;
};

class Documents {
public:
    explicit Documents(Database &db) : m_db(db) {}

    // The provider's answer to every invoice completed or sent again; none: it does not answer
    // (no log row is written, the invoice stays without CUFE).
    std::optional<FiscalReply> fiscalReply = FiscalReply{"200", "Autorizado el uso de la Factura Electrónica"};

    // WriteContext hooks and the document engine (a DocActionHandler).
    void beforeSave(WriteContext &ctx, Table &table, Row &row, bool isNew);
    void afterSave(WriteContext &ctx, Table &table, Row &row);
    void docAction(WriteContext &ctx, Table &table, Row &row, const std::string &action);

    // The price of a product on the newest version of a price list valid on `date`
    // ("yyyy-MM-dd") that has the product.
    struct Price {
        double list = 0;
        double standard = 0;
        double limit = 0;
    };
    std::optional<Price> productPrice(qint64 productId, qint64 priceListId, const std::string &date) const;
    // The sales tax of a product's (or charge's) tax category; the exempt tax for a tax-exempt partner.
    std::optional<qint64> salesTax(qint64 productId, qint64 chargeId, qint64 bpartnerId, const std::string &date) const;

    // A credit memo for a completed invoice, with its lines copied, run through `action`, and
    // allocated against the invoice when asked. Throws ApiError.
    Row &createCreditMemo(WriteContext &ctx, Row &invoice, qint64 docTypeId, qint64 dateInvoicedMs,
                          const std::string &dateAcct, const std::string &action, bool allocate);
    // Sends a completed invoice to the provider again; gives its answer, none when it did not answer.
    std::optional<FiscalReply> sendToProvider(WriteContext &ctx, Row &invoice);

private:
    void orderAction(WriteContext &ctx, Table &orders, Row &order, const std::string &action);
    void invoiceAction(WriteContext &ctx, Table &invoices, Row &invoice, const std::string &action);
    void paymentAction(WriteContext &ctx, Table &payments, Row &payment, const std::string &action);
    void allocationAction(WriteContext &ctx, Table &allocations, Row &allocation, const std::string &action);

    void orderDefaults(WriteContext &ctx, Table &orders, Row &order);
    void lineAmounts(WriteContext &ctx, Table &lines, Row &line, bool isNew, const char *headerTable, const char *qtyColumn);
    void updateTotals(Table &headers, Row &header, const char *lineTable);
    void completeOrder(WriteContext &ctx, Table &orders, Row &order);
    Row &createInvoice(WriteContext &ctx, Table &orders, Row &order, const Row &docType);
    void createPayments(WriteContext &ctx, Row &order, Row &invoice, bool receipt);
    std::optional<FiscalReply> fiscalLog(WriteContext &ctx, Row &invoice);
    void markPaid(Row &invoice);
    // A completed payment made for an invoice settles it through an automatic allocation
    // (IsManual false) with one line; a payment out (a refund) gives a negative line.
    void allocateToInvoice(WriteContext &ctx, Row &payment);
    double paidAmount(const Row &invoice);

    Database &m_db;
};

} // namespace velksim
