/*
 * Fetches the invoices of an order and reduces them to the one ElectronicInvoiceInfo that
 * documents print, and words the provider legend. The fetch asks for the invoices with their
 * response logs and passes the body to electronicInvoiceInfoFromReply, which does no input or
 * output: it chooses an invoice, then that invoice's newest log row. A failed fetch ends as a log
 * entry and an empty result, so a document can still be printed without this data. The legend is
 * independent of that path and reads only the stored provider values and the UI language.
 */
#include "printing/electronic_invoice.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "app/localization.h"
#include "platform/http.h"
#include "platform/json_members.h"

#include <algorithm>
#include <exception>

namespace velk {

namespace {

const QString kTag = QStringLiteral("FE");
const QString kWarning = QStringLiteral("WARNING");

bool relatedInvoiceMissing(const Json &record)
{
    return !has(record, "RelatedInvoice_ID");
}

const Json &responseLog(const Json &record)
{
    // One shared empty array lets the function return a reference even when the log is absent or
    // no list; otherwise the reference points into `record`, which must stay alive.
    static const Json empty = Json::array();
    const Json *log = member(record, "FE_InvoiceResponseLog");
    return log && log->is_array() ? *log : empty;
}

} // namespace

Json ElectronicInvoiceInfo::toJson() const
{
    Json j = Json::object();
    j["responseCode"] = ustr(responseCode);
    j["responseMessage"] = ustr(responseMessage);
    j["cufe"] = ustr(cufe);
    j["protocolo"] = ustr(protocolo);
    j["url"] = ustr(url);
    // An absent id becomes a JSON null, so the map has the same keys for any info.
    j["cInvoiceID"] = cInvoiceID ? Json(*cInvoiceID) : Json();
    j["invoice"] = invoice;
    return j;
}

std::optional<ElectronicInvoiceInfo> electronicInvoiceInfoFromReply(const Json &reply)
{
    const Json *recordsPtr = member(reply, "records");
    if (!recordsPtr || !recordsPtr->is_array() || recordsPtr->empty())
        return std::nullopt;
    const Json &records = *recordsPtr;

    // The order's own invoice (no related invoice) with log rows, else the order's own
    // invoice, else the first one: a credit memo never hides the invoice it corrects.
    const Json *chosen = nullptr;
    // With a credit memo that has log rows, an own invoice without rows and an own invoice with
    // rows, this pass takes the third. Without that third record the next loop takes the second,
    // and the result is none, although the credit memo has rows.
    for (const Json &r : records) {
        if (relatedInvoiceMissing(r) && !responseLog(r).empty()) {
            chosen = &r;
            break;
        }
    }
    if (!chosen) {
        for (const Json &r : records) {
            if (relatedInvoiceMissing(r)) {
                chosen = &r;
                break;
            }
        }
    }
    if (!chosen)
        chosen = &records.front();

    const Json &log = responseLog(*chosen);
    if (log.empty())
        return std::nullopt;
    // Pointers are sorted because the reply is const and its rows need no copying.
    std::vector<const Json *> rows;
    for (const Json &row : log)
        rows.push_back(&row);
    // Highest id first; a row without a numeric id counts as 0, and equal ids keep the reply's
    // order. Ids 4, 9 and none come out as 9, 4, none.
    std::stable_sort(rows.begin(), rows.end(), [](const Json *a, const Json *b) {
        return jsonNumber(*a, "id").value_or(0) > jsonNumber(*b, "id").value_or(0);
    });
    const Json &newest = *rows.front();

    ElectronicInvoiceInfo info;
    info.responseCode = textOf(newest, "FE_ResponseCode");
    info.responseMessage = textOf(newest, "FE_ResponseMessage");
    // A newest CUFE that is blank or "?" gives way to the chosen invoice's fiscal number; older
    // log rows are not searched.
    const Json *cufe = member(newest, "FE_ResponseCUFE");
    info.cufe = cufe && _hasHeaderValue(*cufe) ? textOf(newest, "FE_ResponseCUFE")
                                              : textOf(*chosen, "FE_FiscalInvoiceNumber");
    info.protocolo = textOf(newest, "FE_NroProtocoloAutorizacion");
    info.url = textOf(newest, "FE_ResponseQR");
    info.cInvoiceID = jsonRefId(*chosen, "id");
    info.invoice = *chosen;
    return info;
}

QCoro::Task<std::optional<ElectronicInvoiceInfo>> fetchElectronicInvoiceInfo(qint64 orderId)
{
    try {
        const http::Headers headers = http::withAuth(Token::auth);
        http::Query query;
        query.emplace_back(QStringLiteral("$filter"), QStringLiteral("C_Order_ID eq %1").arg(orderId));
        query.emplace_back(QStringLiteral("$expand"), QStringLiteral("FE_InvoiceResponseLog"));
        const http::Response reply = co_await http::get(EndPoints::cInvoice(), headers, std::move(query));
        if (reply.status != 200) {
            CurrentLogMessage::add(QStringLiteral("FE query HTTP %1").arg(reply.status), kTag, kWarning);
            co_return std::nullopt;
        }
        // Parsing stays inside the try, so an exception from a malformed body is logged like a
        // failed request.
        co_return electronicInvoiceInfoFromReply(reply.json());
    } catch (const std::exception &e) {
        CurrentLogMessage::add(QStringLiteral("FE_InvoiceResponseLog: ") + QString::fromUtf8(e.what()), kTag, kWarning);
    }
    co_return std::nullopt;
}

bool hasPrintableFE(const std::optional<ElectronicInvoiceInfo> &info)
{
    // The order of the tests matters: `info` must be known to hold a value before its URL is read.
    return hasFEConfig && info && !info->url.trimmed().isEmpty();
}

QString electronicInvoiceCUFE(const ElectronicInvoiceInfo &info)
{
    // The info's own field can still hold "?" when it was filled from the fiscal number; both
    // tests then fail and the result is "".
    if (_hasHeaderValue(std::optional<QString>(info.cufe)))
        return info.cufe;
    if (info.invoice.is_object()) {
        const Json *fiscal = member(info.invoice, "FE_FiscalInvoiceNumber");
        if (fiscal && _hasHeaderValue(*fiscal))
            return jsonAsText(*fiscal).value_or(QString());
    }
    return QString();
}

bool _hasHeaderValue(const Json &value)
{
    return _hasHeaderValue(jsonAsText(value));
}

bool _hasHeaderValue(const std::optional<QString> &value)
{
    if (!value)
        return false;
    // Trimmed before the comparison, so " ? " counts as no value too.
    const QString t = value->trimmed();
    return !t.isEmpty() && t != u"?";
}

QStringList buildPACFooter()
{
    // Only an absent value is missing; one that is present but empty is still worked into the
    // legend.
    QStringList missing;
    if (!fePacLegalName)
        missing << QStringLiteral("FE_LegalName");
    if (!fePacTaxId)
        missing << QStringLiteral("TaxID");
    if (!fePacResolution)
        missing << QStringLiteral("FE_Resolution");
    if (!fePacResolutionDate)
        missing << QStringLiteral("FE_ResolutionDate");
    if (!missing.isEmpty())
        CurrentLogMessage::add(QStringLiteral("PAC missing: ") + missing.join(QStringLiteral(", ")), kTag, kWarning);

    // The stored date's own day, month and year.
    const QString date = fePacResolutionDate ? fePacResolutionDate->date().toString(QStringLiteral("dd/MM/yyyy"))
                                             : QString();
    // 4 is the number of checks above and must change with them. The return comes after the
    // logging, so the gap is recorded even when no legend is printed.
    if (missing.size() == 4)
        return {};

    auto fill = [&](QString tpl) {
        return fillPlaceholders(std::move(tpl), {{QStringLiteral("name"), fePacLegalName.value_or(QString())},
                                                 {QStringLiteral("taxId"), fePacTaxId.value_or(QString())},
                                                 {QStringLiteral("resolution"), fePacResolution.value_or(QString())},
                                                 {QStringLiteral("date"), date}});
    };
    // The single full sentence is used only when all four values are known. With just the legal
    // name and the resolution, the parts are pacValidatedBy, pacQualifiedProvider and
    // pacResolutionNumber, joined by ", " and closed with a full stop.
    auto legend = [&](bool spanish) {
        auto tpl = [spanish](const char *key) {
            return spanish ? uiTextEs(QString::fromLatin1(key)) : uiText(QString::fromLatin1(key));
        };
        if (missing.isEmpty())
            return fill(tpl("pacValidationLegend"));
        QStringList parts;
        if (fePacLegalName)
            parts << fill(tpl("pacValidatedBy"));
        if (fePacTaxId)
            parts << fill(tpl("pacTaxId"));
        // Added whatever is missing, since it takes no value.
        parts << tpl("pacQualifiedProvider");
        if (fePacResolution)
            parts << fill(tpl("pacResolutionNumber"));
        if (fePacResolutionDate)
            parts << fill(tpl("pacResolutionDate"));
        return parts.join(QStringLiteral(", ")) + u'.';
    };

    QStringList lines{legend(true)};
    if (Localization::instance().language() == u"en")
        lines << legend(false);
    return lines;
}

} // namespace velk
