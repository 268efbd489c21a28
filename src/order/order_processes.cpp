#include "order/order_processes.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_subjects.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "platform/http.h"

#include <QDate>
#include <QUuid>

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
    return sent && !(status >= 400 && status < 500 && status != 408);
}

// One POST of a process: booked when it ran and reported no error, refused when it reported one
// (its summary the sentence) or the server refused it, unknown when no clear answer came back.
QCoro::Task<WriteResult> runProcess(QString url, Json body, QString refusal, QString logPrefix, QString tag)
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
        QString summary = jsonString(reply, "summary").value_or(QString());
        const Json *isError = member(reply, "isError");
        if (isError && *isError == Json(true))
            co_return WriteResult::refused(std::move(summary));
        co_return WriteResult::booked(std::move(summary));
    } catch (const std::exception &e) {
        CurrentLogMessage::add(logPrefix + requestFailureText(e), tag, u"ERROR"_s);
        sent = sent && http::mayHaveReachedServer(e);
    }
    if (answerUnclear(sent, status))
        co_return WriteResult::unknown();
    co_return WriteResult::refused();
}

// A list value's code ("CO") from its reference form or as a bare text.
std::optional<QString> listCode(const Json &value)
{
    if (value.is_object())
        return jsonString(value, "id");
    return jsonString(value);
}

// The number of a completed credit memo of the invoice the server holds; none when it holds
// none; throws when it cannot tell.
QCoro::Task<std::optional<QString>> completedCreditMemoOf(qint64 invoiceId)
{
    const QString filter = QStringLiteral("RelatedInvoice_ID eq %1 and DocStatus eq 'CO'").arg(invoiceId);
    const http::Query query{{QStringLiteral("$filter"), filter}, {QStringLiteral("$select"), QStringLiteral("DocumentNo")}};
    const http::Response r = co_await http::get(EndPoints::cInvoice(), http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200)
        throw ProcessFailure(u"No se pudieron leer las notas de crédito: "_s + QString::number(r.status));
    const Json reply = replyObject(r);
    const Json *records = member(reply, "records");
    if (!records || !records->is_array() || records->empty())
        co_return std::nullopt;
    co_return jsonAsText(records->front(), "DocumentNo").value_or(QString::number(invoiceId));
}

} // namespace

namespace {

// The order's document number and status as the server holds them; throws when they cannot be read.
struct OrderState {
    QString documentNo;
    std::optional<QString> status;
};

QCoro::Task<OrderState> orderState(qint64 orderId)
{
    const QString url = EndPoints::cOrder() + QStringLiteral("/") + QString::number(orderId);
    const http::Query query{{QStringLiteral("$select"), QStringLiteral("DocumentNo,DocStatus")}};
    const http::Response r = co_await http::get(url, http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200)
        throw ProcessFailure(u"No se pudo leer el estado de la orden: "_s + QString::number(r.status));
    const Json reply = replyObject(r);
    co_return OrderState{jsonAsText(reply, "DocumentNo").value_or(QString::number(orderId)), listCode(memberOrNull(reply, "DocStatus"))};
}

// A completion's record: the order it completed, once the server shows it completed (or
// waiting for its prepayment, how a completed prepay order stands).
QCoro::Task<std::optional<FoundRecord>> completedOrderUnder(QString key)
{
    const std::optional<qint64> orderId = WriteSubjects::recordOf(key);
    if (!orderId)
        co_return std::nullopt;
    const OrderState state = co_await orderState(*orderId);
    if (state.status == u"CO"_s || state.status == u"CL"_s || state.status == u"WP"_s)
        co_return FoundRecord{state.documentNo};
    co_return std::nullopt;
}

WriteResult completedWithLostReply(const QString &key)
{
    return WriteResult::booked({}, true).withKey(key);
}

} // namespace

const KeyedWrite kOrderCompletionWrite = declareWrite(u"orderCompletion"_s, completedOrderUnder);

std::optional<KeptWrite> keptCompletionOf(qint64 orderId)
{
    return WriteSubjects::keptFor(kOrderCompletionWrite, orderId);
}

QCoro::Task<WriteResult> docComplete(qint64 orderId, QString key)
{
    const QString tag = u"docComplete"_s;
    // A completion of this order sent before whose outcome is unknown goes again under its own
    // key, once the server has been asked about it.
    std::optional<KeptWrite> before = key.isEmpty() ? keptCompletionOf(orderId) : WriteJournal::find(key);
    if (before) {
        key = before->key;
        const LookUpResult asked = co_await lookUpKept(*before);
        if (asked.outcome == WriteFate::Booked) {
            CurrentLogMessage::add(u"La orden ya figura completada en el servidor; no se envía otra vez."_s, tag, u"WARNING"_s);
            WriteSubjects::settle(key);
            co_return completedWithLostReply(key);
        }
    }
    if (key.isEmpty())
        key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        WriteSubjects::keep(kOrderCompletionWrite, key, orderId);
    } catch (const std::exception &e) {
        co_return WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)));
    }
    Json body = Json::object();
    body["DocAction"] = "CO";
    body["C_Order_ID"] = orderId;
    const QString url = Processes::orderExecuteDocAction();
    const QString refusal = u"Error al completar documento: "_s;
    const QString logPrefix = u"Error al completar documento:"_s;
    WriteResult result = co_await runProcess(url, body, refusal, logPrefix, tag);
    result.withKey(key);
    if (!result.isUnknown()) {
        // A refusal of a completion sent before may be the server holding the first one.
        const std::optional<KeptWrite> sent = before && !result.isBooked() ? WriteJournal::find(key) : std::nullopt;
        if (sent) {
            const LookUpResult first = co_await lookUpKept(*sent);
            if (first.outcome == WriteFate::Booked) {
                WriteSubjects::settle(key);
                co_return completedWithLostReply(key);
            }
        }
        WriteSubjects::settle(key);
        co_return result;
    }
    // The answer went missing: the order itself says whether the completion happened; until the
    // server's late window has passed, an order not completed yet proves nothing.
    const std::optional<KeptWrite> kept = WriteJournal::find(key);
    LookUpResult asked;
    if (kept)
        asked = co_await lookUpKept(*kept);
    if (asked.outcome == WriteFate::Booked) {
        CurrentLogMessage::add(u"La respuesta del servidor se perdió; la orden figura completada."_s, tag, u"WARNING"_s);
        WriteSubjects::settle(key);
        co_return completedWithLostReply(key);
    }
    if (asked.outcome == WriteFate::Refused) {
        WriteSubjects::settle(key);
        co_return WriteResult::refused().withKey(key);
    }
    co_return WriteResult::unknown({}, asked.lateUntil).withKey(key);
}

QCoro::Task<WriteResult> syncFEProcess(qint64 invoiceId)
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

namespace {

// Sends the credit memo once: done, or not done with `unknown` when no clear answer came back.
QCoro::Task<WriteResult> sendCreditMemo(qint64 invoiceId, std::optional<qint64> docType);

// A credit memo's record: the completed credit memo of the invoice it was made for.
QCoro::Task<std::optional<FoundRecord>> creditMemoUnder(QString key)
{
    const std::optional<qint64> invoiceId = WriteSubjects::recordOf(key);
    if (!invoiceId)
        co_return std::nullopt;
    const std::optional<QString> number = co_await completedCreditMemoOf(*invoiceId);
    if (!number)
        co_return std::nullopt;
    co_return FoundRecord{*number};
}

} // namespace

const KeyedWrite kCreditMemoWrite = declareWrite(u"creditMemo"_s, creditMemoUnder);

std::optional<KeptWrite> keptCreditMemoOf(qint64 invoiceId)
{
    return WriteSubjects::keptFor(kCreditMemoWrite, invoiceId);
}

QCoro::Task<WriteResult> createCreditMemo(qint64 invoiceId, QString key)
{
    // A credit memo of the invoice sent before whose outcome is unknown: the server is asked
    // first; still unknown, it goes again under its key (the server credits an invoice once).
    const std::optional<KeptWrite> before = key.isEmpty() ? keptCreditMemoOf(invoiceId) : WriteJournal::find(key);
    if (before) {
        const LookUpResult asked = co_await lookUpKept(*before);
        if (asked.outcome == WriteFate::Booked) {
            WriteSubjects::settle(before->key);
            co_return WriteResult::booked({}, true).withKey(before->key);
        }
        key = before->key;
        if (asked.outcome == WriteFate::Refused)
            WriteSubjects::settle(key);
    }
    if (key.isEmpty())
        key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<qint64> docType = co_await _fetchCreditDocType();
    try {
        WriteSubjects::keep(kCreditMemoWrite, key, invoiceId);
    } catch (const std::exception &e) {
        co_return WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)));
    }
    WriteResult sentNow = co_await sendCreditMemo(invoiceId, docType);
    sentNow.withKey(key);
    if (!sentNow.isUnknown()) {
        // a refusal of a memo sent before may be the server holding the first one
        const std::optional<KeptWrite> sent = before && !sentNow.isBooked() ? WriteJournal::find(key) : std::nullopt;
        LookUpResult first;
        if (sent)
            first = co_await lookUpKept(*sent);
        WriteSubjects::settle(key);
        if (first.outcome == WriteFate::Booked)
            co_return WriteResult::booked({}, true).withKey(key);
        co_return sentNow;
    }
    // The answer went missing: a completed credit memo of the invoice says the process ran; none
    // while the server may still make it proves nothing.
    LookUpResult asked;
    if (const std::optional<KeptWrite> kept = WriteJournal::find(key))
        asked = co_await lookUpKept(*kept);
    if (asked.outcome != WriteFate::Unknown)
        WriteSubjects::settle(key);
    if (asked.outcome == WriteFate::Booked) {
        CurrentLogMessage::add(u"La respuesta del servidor se perdió; la nota de crédito figura creada."_s, u"createCreditMemo"_s,
                               u"WARNING"_s);
        co_return WriteResult::booked({}, true).withKey(key);
    }
    if (asked.outcome == WriteFate::Unknown)
        co_return WriteResult::unknown({}, asked.lateUntil).withKey(key);
    co_return WriteResult::refused().withKey(key);
}

namespace {

QCoro::Task<WriteResult> sendCreditMemo(qint64 invoiceId, std::optional<qint64> docType)
{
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
            co_return WriteResult::booked(); // not the process's JSON answer: nothing says it failed
        }
        const Json *isError = member(reply, "isError");
        if (isError && *isError == Json(true)) {
            sent = false; // a clear answer: the process ran and made nothing
            const auto summary = jsonString(reply, "summary");
            throw ProcessFailure(summary ? *summary : u"El servidor no pudo crear la nota de crédito."_s);
        }
        co_return WriteResult::booked();
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Error al ejecutar proceso Crear Nota Crédito:"_s + requestFailureText(e), u"createCreditMemo"_s,
                               u"ERROR"_s);
        sent = sent && http::mayHaveReachedServer(e);
    }
    if (answerUnclear(sent, status))
        co_return WriteResult::unknown();
    co_return WriteResult::refused();
}

} // namespace

} // namespace velk
