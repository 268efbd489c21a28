/*
 * Reads a customer's completed sales invoices from the server and reduces them to what is still
 * owed and what credit is open. fetchCustomerAccount pages through the rows and splits them by
 * document type: credit memos are summed into the account's credit, the rest go through
 * normalizeOutstandingCustomerInvoices. Both kinds get their figures from
 * normalizeCompletedCustomerInvoice, which marks a record whose amounts cannot be read instead of
 * guessing. fetchCustomerInvoice uses the same normalization for a single invoice, whether or not
 * it is still owed.
 */
#include "invoice/open_invoices.h"
#include "api/server_page.h"
#include "invoice/invoice_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "platform/http.h"

#include <algorithm>
#include <cmath>

namespace velk {

// ---------------------------------------------------------------- open invoices

namespace {

CustomerInvoiceLine normalizeLine(const Json &line)
{
    const Json &product = memberOrNull(line, "M_Product_ID");
    CustomerInvoiceLine out = Json::object();
    out["id"] = memberOrNull(line, "id");
    // The reference may come as an object or as a bare value; a bare one serves as the id, and the
    // name then falls back to the generic label of _cleanIdentifier.
    out["productId"] = product.is_object() ? memberOrNull(product, "id") : product;
    out["productName"] = ustr(_cleanIdentifier(product.is_object() ? firstPresent(product, {"identifier", "Name", "name"}) : Json()));
    // A quantity or price that cannot be read (or beyond a money column) is no 0: the line says
    // its figures are unreadable.
    const std::optional<double> quantity = _readAmount(memberOrNull(line, "QtyEntered"));
    const std::optional<double> price = _readAmount(memberOrNull(line, "PriceEntered"));
    out["quantity"] = quantity ? Json(*quantity) : Json();
    out["price"] = price ? Json(*price) : Json();
    if (!quantity || !price)
        out["unreadable"] = true;
    return out;
}

// A credit memo's type, read through the expanded document type (or its bare code).
bool isCreditMemo(const Json &row)
{
    const Json &type = memberOrNull(row, "C_DocType_ID");
    // Without the expanded object there is no base type to read, so the row counts as an ordinary
    // invoice.
    if (!type.is_object())
        return false;
    const Json &base = memberOrNull(type, "DocBaseType");
    const Json &code = base.is_object() ? memberOrNull(base, "id") : base;
    return code.is_string() && code.get<std::string>() == "ARC";
}

constexpr int kInvoicePage = kServerPageRows;

// The normalizers below depend on these fields. An allocation amount left out of the expansion
// would read as 0 without marking the record unreadable, and the invoice would show more debt than
// it has.
const QString kInvoiceExpand =
    QStringLiteral("C_InvoiceLine($select=M_Product_ID,QtyEntered,PriceEntered),C_AllocationLine($select=Amount,DiscountAmt,WriteOffAmt),"
                   "C_DocType_ID($select=DocBaseType)");
const QString kInvoiceSelect = QStringLiteral("DocumentNo,Description,GrandTotal,AD_Client_ID,AD_Org_ID,C_Currency_ID");

// One page of the customer's completed sales invoices, with lines, allocations and type.
http::Query openInvoicesQuery(qint64 customerId, qint64 skip)
{
    // Paging by "$skip" needs the stable "$orderby": without it a row could appear on two pages or
    // on none.
    return {
        {QStringLiteral("$filter"), QStringLiteral("IsSOTrx eq true and C_BPartner_ID eq %1 and DocStatus eq 'CO'").arg(customerId)},
        {QStringLiteral("$expand"), kInvoiceExpand},
        {QStringLiteral("$select"), kInvoiceSelect},
        {QStringLiteral("$orderby"), QStringLiteral("C_Invoice_ID")},
        {QStringLiteral("$top"), QString::number(kInvoicePage)},
        {QStringLiteral("$skip"), QString::number(skip)},
    };
}

} // namespace

QString _cleanIdentifier(const Json &value)
{
    const QString text = valueTextForm(value).trimmed();
    if (text.isEmpty())
        return QStringLiteral("Producto");
    // Only the part after the first underscore is kept, and later underscores become spaces:
    // "100_Blue_Shirt" gives "Blue Shirt". A text without an underscore stays whole.
    const qsizetype underscore = text.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return text;
    return text.mid(underscore + 1).split(QLatin1Char('_')).join(QLatin1Char(' '));
}

CustomerInvoiceRecord normalizeCompletedCustomerInvoice(const Json &row)
{
    // An amount that cannot be read makes the invoice's figures unknown, never a 0 that would
    // show it wholly owed (or paid).
    bool readable = true;
    // Once one amount fails, `readable` stays false through the later calls; the 0 returned for it
    // merely lets the sums continue and is not published.
    const auto amount = [&readable](const Json &value) {
        const std::optional<double> read = _readAmount(value);
        readable = readable && read.has_value();
        return read.value_or(0.0);
    };
    const Json &total = memberOrNull(row, "GrandTotal");
    // A missing total needs its own test because _readAmount takes null as 0. This assignment must
    // come before the first call of `amount`, or it would erase a failure already noted.
    readable = !total.is_null();
    const double grandTotal = _roundMoney(amount(total));
    // What settled the invoice so far: the amount of each allocation line and the discount and
    // write-off it granted, which lower the debt as much as money received.
    double paid = 0;
    const Json &allocations = memberOrNull(row, "C_AllocationLine");
    if (allocations.is_array())
        for (const Json &a : allocations)
            if (a.is_object())
                paid += amount(memberOrNull(a, "Amount")) + amount(memberOrNull(a, "DiscountAmt"))
                    + amount(memberOrNull(a, "WriteOffAmt"));
    const double totalPaid = _roundMoney(paid);
    Json lines = Json::array();
    const Json &rawLines = memberOrNull(row, "C_InvoiceLine");
    if (rawLines.is_array())
        for (const Json &l : rawLines)
            if (l.is_object())
                lines.push_back(normalizeLine(l));

    CustomerInvoiceRecord out = Json::object();
    out["id"] = memberOrNull(row, "id");
    const auto intOrNull = [](std::optional<qint64> v) { return v ? Json(*v) : Json(); };
    out["clientId"] = intOrNull(jsonRefId(memberOrNull(row, "AD_Client_ID")));
    out["organizationId"] = intOrNull(jsonRefId(memberOrNull(row, "AD_Org_ID")));
    out["currencyId"] = intOrNull(jsonRefId(memberOrNull(row, "C_Currency_ID")));
    const Json &number = firstPresent(row, {"DocumentNo", "id"});
    out["documentNo"] = ustr(valueTextForm(number));
    out["description"] = ustr(valueTextForm(memberOrNull(row, "Description")).trimmed());
    if (readable) {
        out["grandTotal"] = grandTotal;
        out["totalPaid"] = totalPaid;
        // A total of 100 with an allocation of 60 and a discount of 5 gives 65 paid, 35 owed and a
        // progress of 0.65. Overpayment leaves a debt of 0, and a total of 0 or less skips the
        // division.
        out["outstandingDebt"] = _roundMoney(std::max(grandTotal - totalPaid, 0.0));
        out["paymentProgress"] = grandTotal > 0 ? std::clamp(totalPaid / grandTotal, 0.0, 1.0) : 0.0;
    } else {
        out["grandTotal"] = Json();
        out["totalPaid"] = Json();
        out["outstandingDebt"] = Json();
        out["paymentProgress"] = 0.0;
        out["amountsUnreadable"] = true;
    }
    out["lines"] = std::move(lines);
    return out;
}

bool invoiceAmountsUnreadable(const Json &invoice)
{
    const Json &mark = memberOrNull(invoice, "amountsUnreadable");
    return mark.is_boolean() && mark.get<bool>();
}

std::vector<CustomerInvoiceRecord> normalizeOutstandingCustomerInvoices(const Json &rows)
{
    std::vector<CustomerInvoiceRecord> out;
    if (!rows.is_array())
        return out;
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        // The unreadable test must stay first: such a record holds null as its debt, and reading
        // that as a double would throw.
        CustomerInvoiceRecord record = normalizeCompletedCustomerInvoice(row);
        // One whose figures cannot be read may be owed: it is listed, marked, never dropped.
        if (invoiceAmountsUnreadable(record) || record["outstandingDebt"].get<double>() > 0)
            out.push_back(std::move(record));
    }
    return out;
}

std::optional<double> creditMemoOpenAmount(const Json &row)
{
    const CustomerInvoiceRecord memo = normalizeCompletedCustomerInvoice(row);
    if (invoiceAmountsUnreadable(memo))
        return std::nullopt;
    // A memo's allocation lines take its amount away: they are written negative.
    const double applied = std::abs(memo["totalPaid"].get<double>());
    // A memo of 80 with allocation lines of -30 has 50 left. Its "outstandingDebt" cannot be used
    // here, since subtracting the negative sum would give 110.
    return _roundMoney(std::max(memo["grandTotal"].get<double>() - applied, 0.0));
}

QString customerCreditText(const CustomerAccount &account)
{
    if (account.openCredit <= 0)
        return {};
    return fillPlaceholders(uiText(QStringLiteral("customerCreditBalance")),
                            {{QStringLiteral("amount"), formatMoneyUngrouped(account.openCredit)},
                             {QStringLiteral("memos"), account.creditMemos.join(QStringLiteral(", "))}});
}

QCoro::Task<std::vector<CustomerInvoiceRecord>> fetchCompletedCustomerInvoices(qint64 customerId)
{
    // Settled invoices are not in this list: the account keeps those with debt left or with
    // unreadable figures.
    co_return (co_await fetchCustomerAccount(customerId)).invoices;
}

QCoro::Task<std::optional<CustomerInvoiceRecord>> fetchCustomerInvoice(qint64 invoiceId)
{
    co_await usuarioAuth();
    // The filter names the id alone, so neither document status nor customer is checked here.
    const http::Query query{{QStringLiteral("$filter"), QStringLiteral("C_Invoice_ID eq %1").arg(invoiceId)},
                            {QStringLiteral("$expand"), kInvoiceExpand},
                            {QStringLiteral("$select"), kInvoiceSelect}};
    const http::Response res = co_await invoiceRequest("GET", EndPoints::cInvoice(), query);
    if (res.status != 200)
        throw InvoicePaymentFailure(QStringLiteral("Error al leer la factura: %1").arg(res.status));
    const Json body = invoiceReplyJson(res);
    const Json &records = memberOrNull(body, "records");
    if (!records.is_array() || records.empty() || !records.front().is_object())
        co_return std::nullopt;
    co_return normalizeCompletedCustomerInvoice(records.front());
}

QCoro::Task<CustomerAccount> fetchCustomerAccount(qint64 customerId)
{
    try {
        // Awaited ahead of the requests, because invoiceRequest throws when no session token is
        // held.
        co_await usuarioAuth();
        // The server answers at most 100 rows, so the list is read page by page in a fixed order.
        Json rows = Json::array();
        CustomerAccount account;
        qint64 read = 0;
        for (qint64 skip = 0;; skip += kInvoicePage) {
            const http::Response res = co_await invoiceRequest("GET", EndPoints::cInvoice(), openInvoicesQuery(customerId, skip));
            if (res.status != 200)
                throw InvoicePaymentFailure(QStringLiteral("Error al cargar facturas: %1").arg(res.status));
            const Json body = invoiceReplyJson(res);
            const Json &records = memberOrNull(body, "records");
            // A page without records ends the reading with what was gathered so far; it is not
            // treated as a failure.
            if (!records.is_array() || records.empty())
                break;
            for (const Json &r : records) {
                if (!isCreditMemo(r)) {
                    rows.push_back(r);
                    continue;
                }
                const std::optional<double> credit = r.is_object() ? creditMemoOpenAmount(r) : std::nullopt;
                // Memos fully applied or with unreadable amounts add neither credit nor a document
                // number. The credit is kept apart and is not deducted from any invoice.
                if (credit && *credit > 0) {
                    account.openCredit = _roundMoney(account.openCredit + *credit);
                    account.creditMemos << valueTextForm(firstPresent(r, {"DocumentNo", "id"}));
                }
            }
            read += qint64(records.size());
            const std::optional<qint64> total = _asInt(memberOrNull(body, "row-count"));
            // The server's count decides when it is given; otherwise a page that is not full is
            // the last. With pages of 100 and a count of 230, the requests skip 0, 100 and 200,
            // then `read` reaches 230.
            if (total ? read >= *total : records.size() < size_t(kInvoicePage))
                break;
        }
        account.invoices = normalizeOutstandingCustomerInvoices(rows);
        co_return account;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(QStringLiteral("Excepción al obtener facturas del tercero: ") + QString::fromStdString(e.what()),
                               QStringLiteral("fetchCompletedCustomerInvoices"), QStringLiteral("ERROR"));
        // Rethrows the same exception, so callers can still catch InvoicePaymentFailure by its
        // type; the account built so far is lost.
        throw;
    }
}

} // namespace velk
