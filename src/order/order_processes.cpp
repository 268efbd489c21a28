#include "order/order_processes.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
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

// One POST of a process whose result is a DocumentProcessResult.
QCoro::Task<DocumentProcessResult> runProcess(QString url, Json body, QString refusal, QString logPrefix, QString tag)
{
    try {
        const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const QByteArray bytes = bodyOf(body);
        const http::Response r = co_await http::post(url, headers, bytes);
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
    }
    DocumentProcessResult failed = Json::object();
    failed["success"] = false;
    co_return failed;
}

} // namespace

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
    co_return co_await runProcess(url, body, refusal, logPrefix, tag);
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

QCoro::Task<bool> createCreditMemo(qint64 invoiceId)
{
    const std::optional<qint64> docType = co_await _fetchCreditDocType();
    try {
        const std::string today = ustr(QDate::currentDate().toString(Qt::ISODate));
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
        const http::Response r = co_await http::post(url, headers, bytes);
        if (r.status != 200 && r.status != 201)
            throw ProcessFailure(u"Error al ejecutar proceso Crear Nota Crédito: "_s + QString::number(r.status));
        // The process answers 200 also when it ran and failed: that is no credit memo.
        Json reply;
        try {
            reply = r.json();
        } catch (const std::exception &) {
            co_return true; // not the process's JSON answer: nothing says it failed
        }
        const Json *isError = member(reply, "isError");
        if (isError && *isError == Json(true)) {
            const auto summary = jsonString(reply, "summary");
            throw ProcessFailure(summary ? *summary : u"El servidor no pudo crear la nota de crédito."_s);
        }
        co_return true;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Error al ejecutar proceso Crear Nota Crédito:"_s + requestFailureText(e), u"createCreditMemo"_s,
                               u"ERROR"_s);
    }
    co_return false;
}

} // namespace velk
