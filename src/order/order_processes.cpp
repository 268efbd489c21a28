#include "order/order_processes.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/request_failure.h"
#include "platform/http.h"

#include <QDate>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A failure these operations raise themselves (a refused status, an empty answer).
class ProcessFailure : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
};

QByteArray bodyOf(const Json &body)
{
    return QByteArray::fromStdString(body.dump());
}

// The reply as a JSON object; throws when it is none.
Json replyObject(const http::Response &r)
{
    Json body = r.json();
    if (!body.is_object())
        throw ProcessFailure(u"La respuesta del servidor no es un objeto JSON."_s);
    return body;
}

Json memberOrNull(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? *m : Json();
}

// Whether a write that left got no clear answer: no status, a status other than a 4xx refusal,
// or a reply that could not be read.
bool answerUnclear(bool sent, int status)
{
    return sent && !(status >= 400 && status < 500);
}

// One POST of a process whose result is a DocumentProcessResult.
QCoro::Task<DocumentProcessResult> runProcess(QString url, Json body, QString refusal, QString logPrefix, QString tag)
{
    bool sent = false;
    int status = 0;
    try {
        const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const QByteArray bytes = bodyOf(body);
        sent = true;
        const http::Response r = co_await http::post(url, headers, bytes);
        status = r.status;
        if (r.status != 200)
            throw ProcessFailure(refusal + QString::number(r.status));
        const Json reply = replyObject(r);
        DocumentProcessResult result = Json::object();
        result["success"] = true;
        result["isError"] = memberOrNull(reply, "isError");
        result["summary"] = memberOrNull(reply, "summary");
        co_return result;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(logPrefix + requestFailureText(e), tag, u"ERROR"_s);
        sent = sent && http::mayHaveReachedServer(e);
    }
    DocumentProcessResult failed = Json::object();
    failed["success"] = false;
    if (answerUnclear(sent, status))
        failed["uncertain"] = true;
    co_return failed;
}

// A list value's code ("CO") from its reference form or as a bare text.
std::optional<QString> listCode(const Json &value)
{
    if (value.is_object())
        return jsonString(value, "id");
    return jsonString(value);
}

// The order's document status as the server holds it; throws when it cannot be read.
QCoro::Task<std::optional<QString>> orderStatus(qint64 orderId)
{
    const QString url = EndPoints::cOrder() + QStringLiteral("/") + QString::number(orderId);
    const http::Query query{{QStringLiteral("$select"), QStringLiteral("DocStatus")}};
    const http::Response r = co_await http::get(url, http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200)
        throw ProcessFailure(u"No se pudo leer el estado de la orden: "_s + QString::number(r.status));
    const Json reply = replyObject(r);
    co_return listCode(memberOrNull(reply, "DocStatus"));
}

// Whether the server holds a completed credit memo of the invoice; throws when it cannot tell.
QCoro::Task<bool> completedCreditMemoOf(qint64 invoiceId)
{
    const QString filter = QStringLiteral("RelatedInvoice_ID eq %1 and DocStatus eq 'CO'").arg(invoiceId);
    const http::Query query{{QStringLiteral("$filter"), filter}, {QStringLiteral("$select"), QStringLiteral("DocumentNo")}};
    const http::Response r = co_await http::get(EndPoints::cInvoice(), http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200)
        throw ProcessFailure(u"No se pudieron leer las notas de crédito: "_s + QString::number(r.status));
    const Json reply = replyObject(r);
    const Json *records = member(reply, "records");
    co_return records && records->is_array() && !records->empty();
}

} // namespace

bool processReplyLost(const DocumentProcessResult &result)
{
    const Json *lost = member(result, "replyLost");
    return lost && *lost == Json(true);
}

bool processSucceeded(const DocumentProcessResult &result)
{
    const Json *success = member(result, "success");
    const Json *isError = member(result, "isError");
    return success && *success == Json(true) && !(isError && *isError == Json(true));
}

std::optional<QString> processSummary(const DocumentProcessResult &result)
{
    return jsonString(result, "summary");
}

QCoro::Task<DocumentProcessResult> docComplete(qint64 orderId)
{
    Json body = Json::object();
    body["DocAction"] = "CO";
    body["C_Order_ID"] = orderId;
    const QString url = Processes::orderExecuteDocAction();
    const QString refusal = u"Error al completar documento: "_s;
    const QString logPrefix = u"Error al completar documento:"_s;
    const QString tag = u"docComplete"_s;
    DocumentProcessResult result = co_await runProcess(url, body, refusal, logPrefix, tag);
    if (!result.contains("uncertain"))
        co_return result;
    // The answer went missing: the order itself says whether the completion happened.
    try {
        const std::optional<QString> status = co_await orderStatus(orderId);
        if (status == u"CO"_s) {
            CurrentLogMessage::add(u"La respuesta del servidor se perdió; la orden figura completada."_s, tag, u"WARNING"_s);
            DocumentProcessResult done = Json::object();
            done["success"] = true;
            done["isError"] = false;
            done["summary"] = nullptr;
            done["replyLost"] = true;
            co_return done;
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la orden quedó completada: "_s + requestFailureText(e), tag, u"ERROR"_s);
    }
    co_return result;
}

QCoro::Task<DocumentProcessResult> syncFEProcess(qint64 invoiceId)
{
    Json body = Json::object();
    body["C_Invoice_ID"] = invoiceId;
    const QString url = Processes::syncFE();
    const QString refusal = u"Error al sincronizar factura electrónica: "_s;
    const QString logPrefix = u"Error al sincronizar factura electrónica:"_s;
    const QString tag = u"syncFE"_s;
    co_return co_await runProcess(url, body, refusal, logPrefix, tag);
}

QCoro::Task<std::optional<qint64>> _fetchCreditDocType()
{
    const QString prefix = u"Error al cargar Tipo de Documento de Nota Crédito: "_s;
    try {
        const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
        // The customer credit memos of sales, as the active-return check counts them; the
        // default type first, then a stable order.
        const http::Query query = {
            {u"$filter"_s, u"DocBaseType eq 'ARC' and IsSOTrx eq true"_s},
            {u"$orderby"_s, u"IsDefault desc,C_DocType_ID"_s},
            {u"$select"_s, u"Name"_s},
        };
        const QString url = EndPoints::cDocType();
        const http::Response r = co_await http::get(url, headers, query);
        if (r.status != 200)
            throw ProcessFailure(prefix + QString::number(r.status));
        const Json body = replyObject(r);
        const Json *records = member(body, "records");
        const Json *first = records && records->is_array() && !records->empty() ? &records->front() : nullptr;
        const auto id = first && first->is_object() ? jsonRefId(memberOrNull(*first, "id")) : std::nullopt;
        if (!id)
            throw ProcessFailure(u"El servidor no tiene un tipo de documento de nota de crédito para ventas."_s);
        co_return id;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(prefix + requestFailureText(e), u"_fetchCreditDocType"_s, u"ERROR"_s);
    }
    co_return std::nullopt;
}

std::optional<qint64> creditMemoInvoiceId(const Json &order)
{
    const Json *invoices = member(order, "C_Invoice");
    if (!invoices || !invoices->is_array() || invoices->empty())
        return std::nullopt;
    const Json &first = invoices->front();
    if (const auto id = jsonRefId(first, "id"))
        return id;
    return jsonRefId(first, "C_Invoice_ID");
}

QCoro::Task<WriteOutcome> createCreditMemo(qint64 invoiceId)
{
    const std::optional<qint64> docType = co_await _fetchCreditDocType();
    bool sent = false;
    int status = 0;
    try {
        const std::string today = ustr(shopToday().toString(Qt::ISODate));
        Json body = Json::object();
        body["C_Invoice_ID"] = invoiceId;
        body["C_DocType_ID"] = docType ? Json(*docType) : Json();
        body["DateInvoiced"] = today;
        body["DateAcct"] = today;
        body["DocAction"] = "CO";
        body["IsCreateAllocation"] = true;
        const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const QString url = Processes::createCreditMemo();
        const QByteArray bytes = bodyOf(body);
        sent = true;
        const http::Response r = co_await http::post(url, headers, bytes);
        status = r.status;
        if (r.status != 200 && r.status != 201)
            throw ProcessFailure(u"Error al ejecutar proceso Crear Nota Crédito: "_s + QString::number(r.status));
        // The process answers 200 also when it ran and failed: that is no credit memo.
        Json reply;
        try {
            reply = r.json();
        } catch (const std::exception &) {
            co_return WriteOutcome{true, false}; // not the process's JSON answer: nothing says it failed
        }
        const Json *isError = member(reply, "isError");
        if (isError && *isError == Json(true)) {
            sent = false; // a clear answer: the process ran and made nothing
            const auto summary = jsonString(reply, "summary");
            throw ProcessFailure(summary ? *summary : u"El servidor no pudo crear la nota de crédito."_s);
        }
        co_return WriteOutcome{true, false};
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Error al ejecutar proceso Crear Nota Crédito:"_s + requestFailureText(e), u"createCreditMemo"_s,
                               u"ERROR"_s);
        sent = sent && http::mayHaveReachedServer(e);
    }
    if (!answerUnclear(sent, status))
        co_return WriteOutcome{};
    // The answer went missing: a completed credit memo of the invoice says the process ran.
    try {
        if (co_await completedCreditMemoOf(invoiceId)) {
            CurrentLogMessage::add(u"La respuesta del servidor se perdió; la nota de crédito figura creada."_s,
                                   u"createCreditMemo"_s, u"WARNING"_s);
            co_return WriteOutcome{true, true};
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo comprobar si la nota de crédito quedó creada: "_s + requestFailureText(e),
                               u"createCreditMemo"_s, u"ERROR"_s);
    }
    co_return WriteOutcome{};
}

} // namespace velk
