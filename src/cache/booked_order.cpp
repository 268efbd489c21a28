/*
 * Reads an order's JSON record once, at construction, into typed members, so later questions about
 * the order, its lines or its payments need not search the JSON again. The constructor keeps the
 * record, has the header read from it, then the lines; payments are read at the end of the header
 * pass through the same list template as the lines. Missing members become empty values, while
 * wrongly shaped ones are noted in separate fault flags instead of stopping the read. Marking an
 * active return later changes both the typed flag and the kept record, so the two agree.
 */
#include "cache/booked_order.h"

#include "api/session.h"
#include "cache/product_record.h"

#include <algorithm>
#include <cmath>

namespace velk {

namespace {

bool isBlankOrNull(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// A reference's display text ("identifier", else "Name", else "name"); a bare id has none.
std::optional<QString> referenceName(const Json *value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    // A blank or "null" text does not end the search: an "identifier" of "null" with a "Name" of
    // "Box" gives "Box".
    for (const char *key : {"identifier", "Name", "name"})
        if (auto text = jsonAsText(*value, key); text && !isBlankOrNull(*text))
            return text;
    return std::nullopt;
}

// A member holding JSON null counts as absent, just like one that is not there.
bool present(const Json *value)
{
    return value && !value->is_null();
}

BookedLine readLine(const Json &row)
{
    BookedLine line;
    const Json *product = member(row, "M_Product_ID");
    line.productId = product ? jsonRefId(*product) : std::nullopt;
    line.productIdentifier = referenceName(product);
    if (product && product->is_object())
        line.productName = jsonAsText(*product, "Name");
    const Json *charge = member(row, "C_Charge_ID");
    line.onCharge = present(charge);
    line.chargeName = referenceName(charge);
    line.description = jsonAsText(row, "Description");
    // The entered quantity is used only when the ordered one gives no number; an ordered 0 stays
    // 0.
    line.quantity = jsonNumber(row, "QtyOrdered").value_or(jsonNumber(row, "QtyEntered").value_or(0));
    line.price = jsonNumber(row, "PriceActual").value_or(0);
    line.listPrice = jsonNumber(row, "PriceList");
    line.discount = jsonNumber(row, "Discount");
    // Kept optional because isDiscount treats a net amount of 0 (not a discount) differently from
    // none at all (quantity × price decides).
    line.netAmount = jsonNumber(row, "LineNetAmt");
    if (const Json *tax = member(row, "C_Tax_ID")) {
        line.taxId = jsonRefId(*tax);
        if (tax->is_object()) {
            line.taxName = jsonAsText(*tax, "Name").value_or(QString());
            line.taxRate = jsonNumber(*tax, "Rate").value_or(0);
        }
    }
    if (const Json *unit = member(row, "C_UOM_ID"))
        line.unitPrecision = productUnitPrecision(*unit);
    line.id = jsonRefId(row, "id");
    return line;
}

std::optional<QString> textOf(const Json &obj, std::string_view key)
{
    return jsonAsText(obj, key);
}

QString plainText(const Json &obj, std::string_view key)
{
    return jsonAsText(obj, key).value_or(QString());
}

BookedPayment readPayment(const Json &row)
{
    BookedPayment payment;
    payment.tenderId = jsonRefId(row, "C_POSTenderType_ID");
    if (const Json *tender = member(row, "C_POSTenderType_ID"); present(tender)) {
        if (tender->is_object()) {
            payment.tenderName = textOf(*tender, "identifier");
            // Only a missing "identifier" falls back to "name"; unlike in referenceName, a blank
            // one is kept.
            if (!payment.tenderName)
                payment.tenderName = textOf(*tender, "name");
        } else {
            payment.tenderName = jsonAsText(*tender);
        }
    }
    payment.amount = jsonNumber(row, "PayAmt");
    if (!payment.amount)
        payment.amount = jsonNumber(row, "Amount");
    return payment;
}

// A list member of maps read into `out`, an entry that is not a map left out; what is wrong with
// it, when it is there but is not a list of maps.
template <typename Entry>
BookedOrder::ListFault readList(const Json *list, std::vector<Entry> &out, Entry (*read)(const Json &))
{
    // An absent or null list is no fault and leaves `out` as it was.
    if (!present(list))
        return BookedOrder::ListFault::none;
    if (!list->is_array())
        return BookedOrder::ListFault::notAList;
    BookedOrder::ListFault fault = BookedOrder::ListFault::none;
    // A bad entry does not stop the reading: a map, a 5 and another map give two entries and the
    // fault notAMap.
    for (const Json &row : *list) {
        if (row.is_object())
            out.push_back(read(row));
        else
            fault = BookedOrder::ListFault::notAMap;
    }
    return fault;
}

// Whether an invoice of the order is an active credit memo: one that relates to another invoice
// and is neither voided nor reversed.
bool isActiveCreditMemo(const Json &invoice)
{
    if (!invoice.is_object())
        return false;
    const Json *related = member(invoice, "RelatedInvoice_ID");
    const Json *status = member(invoice, "DocStatus");
    const QString code = status ? jsonListCode(*status).value_or(QString()) : QString();
    // An invoice without a status has an empty code, which passes both comparisons, so it counts
    // as active when it names a related invoice.
    return related && jsonRefId(*related) && code != u"VO" && code != u"RE";
}

BookedDocType readDocType(const Json &record)
{
    BookedDocType docType;
    const Json *type = member(record, "doctypetarget");
    if (!type || !type->is_object())
        return docType;
    docType.id = jsonRefId(*type, "id");
    docType.name = textOf(*type, "name");
    if (const Json *subtype = member(*type, "subtype"))
        docType.subtype = subtype->is_object() ? textOf(*subtype, "id") : jsonAsText(*subtype);
    return docType;
}

bool activeReturnMarked(const Json &record)
{
    const Json *mark = member(record, "hasActiveReturn");
    // Only a JSON true counts; a text "true" or a number 1 leaves the order unmarked.
    return mark && mark->is_boolean() && mark->get<bool>();
}

bool listsActiveCreditMemo(const Json &record)
{
    const Json *invoices = member(record, "C_Invoice");
    if (!invoices || !invoices->is_array())
        return false;
    return std::any_of(invoices->begin(), invoices->end(), isActiveCreditMemo);
}

} // namespace

bool BookedLine::isDiscount() const
{
    // Truncation goes toward zero, so -1.5 passes as -1, while -0.5 becomes 0 and is refused.
    if (productId || !onCharge || std::trunc(quantity) != -1)
        return false;
    if (netAmount)
        return *netAmount < 0;
    return quantity * price < 0;
}

double BookedLine::discountBase() const
{
    // Uses the quantity as booked, not cut: -1 at a price of 5 gives 5, and -1.5 at 10 gives 15.
    return isDiscount() ? -(quantity * price) : 0;
}

QString BookedLine::name() const
{
    if (productIdentifier) {
        const qsizetype underscore = productIdentifier->indexOf(u'_');
        // An underscore at the very end has no name after it, so "100_" is shown whole;
        // "100_Big_Box" gives "Big_Box".
        if (underscore >= 0 && underscore < productIdentifier->size() - 1)
            return productIdentifier->mid(underscore + 1).trimmed();
        return *productIdentifier;
    }
    if (chargeName)
        return *chargeName;
    if (description && !isBlankOrNull(*description))
        return description->trimmed();
    return QStringLiteral("Cargo");
}

BookedOrder::BookedOrder(Json record)
    : m_record(std::move(record))
{
    // Both reads take their data from m_record, so they run in the body, once it and the members'
    // defaults are set.
    readHeader();
    m_linesFault = readList(member(m_record, "C_OrderLine"), m_lines, readLine);
}

bool BookedDocType::isReturn() const
{
    if (subtype == u"RM")
        return true;
    // The terminal's type is tested first, so an unset one matches no order, not even one without
    // a type id.
    return POS::refundDocTypeId && id == POS::refundDocTypeId;
}

std::optional<qint64> BookedOrder::idOf(const Json &record)
{
    if (const auto id = jsonRefId(record, "id"))
        return id;
    return jsonRefId(record, "C_Order_ID");
}

void BookedOrder::markActiveReturn(bool found)
{
    m_hasActiveReturn = found;
    // A record that is not an object cannot hold the mark; then only the typed flag changes.
    if (m_record.is_object())
        m_record["hasActiveReturn"] = found;
}

void BookedOrder::readHeader()
{
    const Json &r = m_record;
    m_id = idOf(r);
    m_organizationId = jsonRefId(r, "AD_Org_ID");
    m_documentNo = plainText(r, "DocumentNo");
    m_docStatus = jsonListCode(r, "DocStatus").value_or(QString());
    m_created = plainText(r, "Created");
    m_dateOrdered = plainText(r, "DateOrdered");
    m_totalLines = jsonNumber(r, "TotalLines");
    m_grandTotal = jsonNumber(r, "GrandTotal");
    m_refOrderId = jsonRefId(r, "refOrderId");
    // Picks up a mark that markActiveReturn wrote into the record before it was stored.
    m_hasActiveReturn = activeReturnMarked(r);
    m_docType = readDocType(r);

    const Json *partner = member(r, "bpartner");
    m_partnerNotAMap = present(partner) && !partner->is_object();
    // A "bpartner" map wins whole: a field it lacks is not filled from "C_BPartner_ID". The
    // reference is also used when "bpartner" has the wrong shape, with the fault flag still set.
    if (partner && partner->is_object()) {
        m_partner.id = jsonRefId(*partner, "id");
        m_partner.name = textOf(*partner, "name");
        m_partner.taxId = plainText(*partner, "taxID");
        m_partner.taxIdType = plainText(*partner, "taxIdType");
        m_partner.location = plainText(*partner, "location");
        m_partner.phone = plainText(*partner, "phone");
    } else if (const Json *ref = member(r, "C_BPartner_ID"); ref && ref->is_object()) {
        m_partner.id = jsonRefId(*ref, "id");
        m_partner.name = textOf(*ref, "identifier");
    }

    const Json *rep = member(r, "SalesRep_ID");
    m_salesRepNotAMap = present(rep) && !rep->is_object();
    // A bare id still gives the seller's id, although the flag above is set and the name stays
    // empty.
    m_salesRepId = rep ? jsonRefId(*rep) : std::nullopt;
    if (rep && rep->is_object())
        m_salesRepName = plainText(*rep, "name");

    if (const Json *invoices = member(r, "C_Invoice"); invoices && invoices->is_array()) {
        m_invoices = *invoices;
        m_hasCreditMemoInvoice = listsActiveCreditMemo(r);
        if (!invoices->empty()) {
            const Json &first = invoices->front();
            m_firstInvoiceId = jsonRefId(first, "id");
            if (!m_firstInvoiceId)
                m_firstInvoiceId = jsonRefId(first, "C_Invoice_ID");
        }
    }

    const Json *payments = member(r, "payments");
    // A null "payments" also falls back to "C_POSPayment"; an empty list does not, and means no
    // payments.
    if (!present(payments))
        payments = member(r, "C_POSPayment");
    m_paymentsFault = readList(payments, m_payments, readPayment);
}

} // namespace velk
