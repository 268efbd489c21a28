#pragma once
// A booked order as the history stores it and the screens, the papers, a return and a copy read
// it: the order's record (an OrderRecord map, kept as it came for the history's stored text) with
// its header, payments and lines read once, when the record comes in, into typed members. Each thing an order or a line is asked (its
// number, its customer, whether it is a return, how many a line sold, its name, whether it takes
// money off the document) is answered here and nowhere else.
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

// The order's document type ("doctypetarget").
struct BookedDocType {
    std::optional<qint64> id;
    std::optional<QString> name;
    // The sales subtype's code ("subtype", a code or a list reference): "RM" for a return.
    std::optional<QString> subtype;
    // Whether it is a return's: its subtype is "RM", or it is the terminal's return type.
    bool isReturn() const;
};

// The order's customer: its "bpartner" map, else the "C_BPartner_ID" reference (its id and
// "identifier" as the name).
struct BookedPartner {
    std::optional<qint64> id;
    std::optional<QString> name;
    QString taxId;      // "taxID"
    QString taxIdType;  // "taxIdType": what the tax id is ("RUC", "Cédula", ...)
    QString location;   // the billing address
    QString phone;
};

// A payment of the order.
struct BookedPayment {
    std::optional<qint64> tenderId;
    // The tender's display text: the reference's "identifier", else its "name"; a bare value as
    // text; none without a tender.
    std::optional<QString> tenderName;
    // "PayAmt", else "Amount"; none when neither is a number.
    std::optional<double> amount;
};

class BookedOrder {
public:
    BookedOrder() = default;
    // What is wrong with a list member that is there but is not a list of maps.
    enum class ListFault { none, notAList, notAMap };

    // Reads the record's "C_OrderLine" once. An entry that is not a map is no line; a member that
    // is not a list, or such an entry, is remembered (linesFault) for a paper to refuse.
    explicit BookedOrder(Json record);

    // The record as it came (with the active return mark set since), for what stores it or hands
    // it on whole (the history, a screen's argument).
    const Json &record() const { return m_record; }
    const std::vector<BookedLine> &lines() const { return m_lines; }
    ListFault linesFault() const { return m_linesFault; }

    // Its id: "id", else "C_Order_ID"; `idOf` reads a stored record's by the same rule.
    std::optional<qint64> id() const { return m_id; }
    static std::optional<qint64> idOf(const Json &record);
    // The organisation it was booked in ("AD_Org_ID").
    std::optional<qint64> organizationId() const { return m_organizationId; }
    const QString &documentNo() const { return m_documentNo; }
    // The status code ("CO", "DR", ...; a list reference's "id"); empty without one.
    const QString &docStatus() const { return m_docStatus; }
    // When it was made ("Created") and its document date ("DateOrdered"), as the server writes them.
    const QString &created() const { return m_created; }
    const QString &dateOrdered() const { return m_dateOrdered; }
    const BookedDocType &docType() const { return m_docType; }
    const BookedPartner &partner() const { return m_partner; }
    // The seller ("SalesRep_ID"): its id, and its "name" (empty without one).
    std::optional<qint64> salesRepId() const { return m_salesRepId; }
    const QString &salesRepName() const { return m_salesRepName; }
    // The document's totals as the server keeps them ("TotalLines", "GrandTotal").
    std::optional<double> totalLines() const { return m_totalLines; }
    std::optional<double> grandTotal() const { return m_grandTotal; }
    // The sale a return was made from ("refOrderId").
    std::optional<qint64> refOrderId() const { return m_refOrderId; }
    // Whether a return or a credit memo was found for it ("hasActiveReturn" holding true).
    bool hasActiveReturnMark() const { return m_hasActiveReturn; }
    // Marks whether a return or a credit memo was found for it, in the record too, so the history
    // stores the mark with it.
    void markActiveReturn(bool found);
    bool isReturn() const { return m_docType.isReturn(); }

    // Its invoices ("C_Invoice") as the server listed them; an empty list when it lists none.
    const Json &invoices() const { return m_invoices; }
    bool hasInvoice() const { return !m_invoices.empty(); }
    // The id of its first invoice ("id", else "C_Invoice_ID"), the one a credit memo credits.
    std::optional<qint64> firstInvoiceId() const { return m_firstInvoiceId; }
    // Whether one of its invoices is an active credit memo of another (a "RelatedInvoice_ID" on
    // an invoice neither voided nor reversed).
    bool hasCreditMemoInvoice() const { return m_hasCreditMemoInvoice; }

    // Its payments: "payments", else "C_POSPayment"; an entry that is not a map is no payment.
    const std::vector<BookedPayment> &payments() const { return m_payments; }

    // What is wrong with a member a paper needs in its shape: "payments" (not a list, or an entry
    // that is not a map), "bpartner" or "SalesRep_ID" there but not maps.
    ListFault paymentsFault() const { return m_paymentsFault; }
    bool partnerNotAMap() const { return m_partnerNotAMap; }
    bool salesRepNotAMap() const { return m_salesRepNotAMap; }

private:
    void readHeader();

    Json m_record = Json::object();
    std::vector<BookedLine> m_lines;
    ListFault m_linesFault = ListFault::none;
    std::optional<qint64> m_id;
    std::optional<qint64> m_organizationId;
    QString m_documentNo;
    QString m_docStatus;
    QString m_created;
    QString m_dateOrdered;
    BookedDocType m_docType;
    BookedPartner m_partner;
    std::optional<qint64> m_salesRepId;
    QString m_salesRepName;
    std::optional<double> m_totalLines;
    std::optional<double> m_grandTotal;
    std::optional<qint64> m_refOrderId;
    bool m_hasActiveReturn = false;
    Json m_invoices = Json::array();
    std::optional<qint64> m_firstInvoiceId;
    bool m_hasCreditMemoInvoice = false;
    std::vector<BookedPayment> m_payments;
    ListFault m_paymentsFault = ListFault::none;
    bool m_partnerNotAMap = false;
    bool m_salesRepNotAMap = false;
};

} // namespace velk
