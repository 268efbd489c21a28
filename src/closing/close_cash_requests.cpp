#include "closing/close_cash_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "closing/close_cash_dates.h"
#include "platform/http.h"
#include "platform/iso_date.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"

#include <QDebug>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kErrorLevel = u"ERROR"_s;

[[noreturn]] void throwNoList()
{
    throw UnreadableReply(u"La respuesta del servidor no trae una lista de cierres."_s);
}

// A reference member: an object, or none when absent or null; anything else is malformed.
const Json *reference(const Json &row, std::string_view key)
{
    const Json *m = member(row, key);
    if (!m || m->is_null())
        return nullptr;
    if (!m->is_object())
        throw UnreadableReply(u"El cierre de caja trae una referencia "_s + QString::fromUtf8(key) + u" que no es un objeto."_s);
    return m;
}

// A count: an integer, 0 when absent or null; anything else is malformed.
qint64 count(const Json &row, std::string_view key)
{
    const Json *m = member(row, key);
    if (!m || m->is_null())
        return 0;
    if (!m->is_number_integer())
        throw UnreadableReply(u"El cierre de caja trae una cantidad "_s + QString::fromUtf8(key) + u" que no es un número entero."_s);
    return m->get<qint64>();
}

// An amount in its JSON number type; 0 when absent or null.
Json amount(const Json &row, std::string_view key)
{
    const Json *m = member(row, key);
    return m && !m->is_null() ? *m : Json(0);
}

Json lines(const Json &row)
{
    const Json *m = member(row, "QVT_CloseCash_Line");
    if (!m || m->is_null())
        return Json::array();
    if (!m->is_array())
        throw UnreadableReply(u"Las líneas del cierre de caja no son una lista."_s);
    for (const Json &line : *m)
        if (!line.is_object())
            throw UnreadableReply(u"Una línea del cierre de caja no es un objeto."_s);
    return *m;
}

Json idName(const Json *ref)
{
    Json r = Json::object();
    r["id"] = valueOf(ref, "id");
    r["name"] = valueOf(ref, "identifier");
    return r;
}

Json idIdentifier(const Json *ref)
{
    Json r = Json::object();
    r["id"] = valueOf(ref, "id");
    r["identifier"] = valueOf(ref, "identifier");
    return r;
}

Json statusOf(const Json &row)
{
    const Json *status = reference(row, "DocStatus");
    return valueOf(status, "id");
}

Json result(bool success, std::optional<QString> message = std::nullopt)
{
    Json r = Json::object();
    r["success"] = success;
    if (message)
        r["message"] = ustr(*message);
    return r;
}

Json failure(const std::exception &e, const QString &tag)
{
    CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), tag, kErrorLevel);
    return result(false, u"Excepción inesperada: "_s + requestFailureText(e));
}

// The first record of a closing read's "records"; none when there is none.
std::optional<Json> firstClosing(const Json &body)
{
    const Json *records = member(body, "records");
    if (!records || records->is_null() || (records->is_array() && records->empty()))
        return std::nullopt;
    if (!records->is_array())
        throwNoList();
    return (*records)[0];
}

// The options of both closing reads: the filter, newest first, with the lines.
http::Query listQuery(const QString &filter)
{
    return {{u"$filter"_s, filter}, {u"$orderby"_s, u"DateTrx desc"_s}, {u"$expand"_s, u"QVT_CloseCash_Line"_s}};
}

Json idObject(qint64 id)
{
    Json o = Json::object();
    o["id"] = id;
    return o;
}

QString oneClosing(qint64 id)
{
    return EndPoints::qvtCloseCash() + u'/' + QString::number(id);
}

// A closing request's reply; every one tells the server's clock.
http::Response noted(http::Response r)
{
    noteServerClock(r.date);
    return r;
}

// The read of one closing by its id, with its lines.
QCoro::Task<http::Response> getClosing(qint64 id)
{
    co_return noted(co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8),
                                       listQuery(u"id eq "_s + QString::number(id))));
}

bool isCompleted(const Json &row)
{
    const Json status = statusOf(row);
    return jsonBoolStrict(valueOf(&row, "Processed")).value_or(false) || status == Json("CO") || status == Json("CL");
}

std::optional<qint64> instantOf(const Json &row, std::string_view key)
{
    const auto text = jsonString(row, key);
    const auto moment = text ? parseIsoDateTime(*text) : std::nullopt;
    return moment ? std::optional<qint64>(moment->toMSecsSinceEpoch()) : std::nullopt;
}

// "<column> eq <id>" for the record's reference in that column, "<column> eq null" without one.
QString sameReference(const Json &row, std::string_view key)
{
    const auto id = jsonInt(valueOf(reference(row, key), "id"));
    return QString::fromUtf8(key) + (id ? u" eq "_s + QString::number(*id) : u" eq null"_s);
}

// A completed closing of the same terminal and representative whose period, from its "DateFrom"
// to its "DateTrx", shares a moment with (from, to]; none when there is none. Every such closing
// is read (page by page, whatever order the server keeps); one whose start cannot be read counts
// as covering. Throws on any failure.
QCoro::Task<std::optional<Json>> coveringClosing(const Json &row, qint64 id, qint64 from, qint64 to)
{
    constexpr int kPage = 100;
    const QString filter = u"DocStatus eq 'CO' and "_s + sameReference(row, "C_POS_ID") + u" and "_s
        + sameReference(row, "SalesRep_ID") + u" and id neq "_s + QString::number(id);
    for (qint64 skip = 0;; skip += kPage) {
        const http::Query query{{u"$filter"_s, filter}, {u"$orderby"_s, u"DateTrx desc"_s}, {u"$select"_s, u"DateFrom,DateTrx"_s},
                                {u"$top"_s, QString::number(kPage)}, {u"$skip"_s, QString::number(skip)}};
        const http::Response r = noted(co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8), query));
        if (r.status != 200) {
            CurrentLogMessage::add(u"Error al consultar los cierres completados: "_s + r.text(), u"updateCloseCashStatus"_s, kErrorLevel);
            throw OperationFailure(fillPlaceholders(uiText(u"closeCashCheckRefused"_s), {{u"code"_s, QString::number(r.status)}}));
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array())
            throwNoList();
        for (const Json &other : *records) {
            const auto end = instantOf(other, "DateTrx");
            if (!end)
                throw UnreadableReply(u"Un cierre de caja completado no trae una fecha legible."_s);
            const auto start = instantOf(other, "DateFrom");
            if (*end > from && (!start || *start < to))
                co_return other;
        }
        // "row-count" is how many match in all; a server that ignores "$skip" ends here too
        if (records->size() < size_t(kPage) || skip + kPage >= jsonInt(body, "row-count").value_or(0))
            co_return std::nullopt;
    }
}

} // namespace

Json toCloseCashPaymentLine(const Json &line)
{
    Json p = Json::object();
    p["C_POSTenderType_ID"] = idIdentifier(reference(line, "C_POSTenderType_ID"));
    p["PayAmt"] = amount(line, "PayAmt");
    p["C_DocType_ID"] = idIdentifier(reference(line, "C_DocType_ID"));
    return p;
}

Json toCloseCashRecord(const Json &row)
{
    if (!row.is_object())
        throw UnreadableReply(u"El cierre de caja no es un objeto."_s);
    const Json *pos = reference(row, "C_POS_ID");
    const Json *rep = reference(row, "SalesRep_ID");
    if (!rep)
        rep = reference(row, "CreatedBy");
    const qint64 orders = count(row, "QVT_QtyOrder");
    const qint64 returns = count(row, "QVT_QtyRefund");
    const Json lineRecords = lines(row);

    Json r = Json::object();
    r["id"] = valueOf(&row, "id");
    r["Created"] = valueOf(&row, "Created");
    r["DateFrom"] = valueOf(&row, "DateFrom");
    r["DateTrx"] = valueOf(&row, "DateTrx");
    const Json active = valueOf(&row, "IsActive");
    r["IsActive"] = active.is_boolean() ? active : Json(true);
    const Json processed = valueOf(&row, "Processed");
    r["Processed"] = processed.is_boolean() ? processed : Json(false);
    r["GrandTotal"] = amount(row, "GrandTotal");
    r["QtyOrders"] = orders;
    r["QtyReturns"] = returns;
    r["TotalOrders"] = orders + returns;
    r["TaxBaseAmt"] = amount(row, "QVT_TaxBaseAmt");
    r["TaxAmt"] = amount(row, "QVT_TaxAmt");
    r["ExemptAmt"] = amount(row, "QVT_TotalExemptOrders");
    r["TotalOrdersAmt"] = has(row, "QVT_TotalOrders") ? amount(row, "QVT_TotalOrders") : amount(row, "GrandTotal");
    r["ReturnTaxBaseAmt"] = amount(row, "QVT_TaxBaseAmtRefund");
    r["ReturnTaxAmt"] = amount(row, "QVT_TaxAmtRefund");
    r["ReturnExemptAmt"] = amount(row, "QVT_TotalExemptRefund");
    r["TotalReturnsAmt"] = amount(row, "QVT_TotalRefund");
    r["C_POS_ID"] = idName(pos);
    r["SalesRep_ID"] = idName(rep);
    r["DocStatus"] = statusOf(row);
    r["QVT_CloseCash_Line"] = lineRecords;
    Json payments = Json::array();
    for (const Json &line : lineRecords)
        payments.push_back(toCloseCashPaymentLine(line));
    r["payments"] = std::move(payments);
    return r;
}

Json toCloseCashListRow(const Json &row)
{
    if (!row.is_object())
        throw UnreadableReply(u"El cierre de caja no es un objeto."_s);
    Json r = Json::object();
    r["id"] = valueOf(&row, "id");
    r["Created"] = valueOf(&row, "Created");
    r["DateFrom"] = valueOf(&row, "DateFrom");
    r["DateTrx"] = valueOf(&row, "DateTrx");
    r["GrandTotal"] = valueOf(&row, "GrandTotal");
    r["TotalOrders"] = count(row, "QVT_QtyOrder") + count(row, "QVT_QtyRefund");
    r["C_POS_ID"] = idName(reference(row, "C_POS_ID"));
    r["SalesRep_ID"] = idName(reference(row, "SalesRep_ID"));
    r["QVT_CloseCash_Line"] = lines(row);
    r["DocStatus"] = statusOf(row);
    return r;
}

QCoro::Task<std::optional<qint64>> currentCloseCash()
{
    co_await usuarioAuth();
    QString filter = u"DocStatus eq 'DR' and SalesRep_ID eq "_s + (UserData::id ? QString::number(*UserData::id) : u"null"_s);
    // A draft of another terminal is that terminal's register: never taken up here.
    if (POS::terminalId)
        filter += u" and C_POS_ID eq "_s + QString::number(*POS::terminalId);
    http::Query query;
    query.emplace_back(u"$filter"_s, filter);
    const http::Response r = noted(co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJson), query));
    if (r.status != 200) {
        // Whether a draft exists is unknown: nothing may be created on a guess.
        qCDebug(lcClosing).noquote() << QString::number(r.status) + u", "_s + r.text();
        throw OperationFailure(fillPlaceholders(uiText(u"closeCashLookupRefused"_s), {{u"code"_s, QString::number(r.status)}}));
    }
    const std::optional<Json> draft = firstClosing(r.json());
    co_return draft ? jsonInt(*draft, "id") : std::nullopt;
}

QCoro::Task<Json> refreshCloseCash(qint64 id)
{
    try {
        Json body = Json::object();
        body["QVT_CloseCash_ID"] = id;
        const http::Response r = noted(co_await http::post(Processes::qvtCloseCashProcess(), http::withAuth(Token::auth, http::kJson),
                                                           dumpJsonBytes(body)));
        Json reply = parseJsonOrDiscarded(std::string_view(r.body.constData(), size_t(r.body.size())));
        const bool haveReply = reply.is_object();
        const Json *isError = haveReply ? member(reply, "isError") : nullptr;
        if (r.status != 200 || (isError && isError->is_boolean() && isError->get<bool>())) {
            const QString fallback = r.status == 200
                ? u"El proceso no pudo calcular el cierre de caja."_s
                : u"Error al ejecutar el proceso de cierre de caja (HTTP "_s + QString::number(r.status) + u")."_s;
            CurrentLogMessage::add(u"Error al actualizar el cierre de caja: "_s + r.text(), u"refreshCloseCash"_s, kErrorLevel);
            co_return result(false, _processErrorMessage(haveReply ? &reply : nullptr, fallback));
        }
        Json out = result(true);
        const Json summary = haveReply ? valueOf(&reply, "summary") : Json();
        out["message"] = summary;
        co_return out;
    } catch (const std::exception &e) {
        co_return failure(e, u"refreshCloseCash"_s);
    }
}

QString _processErrorMessage(const Json *reply, const QString &fallback)
{
    if (!reply || !reply->is_object())
        return fallback;
    const auto textOf = [](const Json &obj, std::string_view key) -> QString {
        const auto t = jsonAsText(obj, key);
        return t ? t->trimmed() : QString();
    };
    for (const char *key : {"summary", "message", "error"}) {
        const QString t = textOf(*reply, key);
        if (!t.isEmpty())
            return t;
    }
    const Json *logs = member(*reply, "logs");
    if (logs && logs->is_array()) {
        for (auto it = logs->rbegin(); it != logs->rend(); ++it) {
            if (!it->is_object())
                continue;
            for (const char *key : {"message", "msg", "summary"}) {
                const QString t = textOf(*it, key);
                if (!t.isEmpty())
                    return t;
            }
        }
    }
    return fallback;
}

QCoro::Task<Json> postNewCloseCash(QString dateText, std::optional<qint64> salesRepId, qint64 terminalId)
{
    co_await usuarioAuth();
    try {
        const QString date = formatCloseCashDateForApi(dateText);
        Json body = Json::object();
        if (salesRepId)
            body["SalesRep_ID"] = idObject(*salesRepId);
        body["C_POS_ID"] = idObject(terminalId);
        body["DateTrx"] = ustr(date);
        const http::Response r = noted(co_await http::post(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJson),
                                                           dumpJsonBytes(body)));
        if (r.status != 201) {
            CurrentLogMessage::add(u"Error al crear y completar el cierre de caja: "_s + r.text(), u"postNewCloseCash"_s, kErrorLevel);
            co_return result(false, u"Error al crear y completar el cierre de caja."_s);
        }
        const std::optional<qint64> id = jsonInt(r.json(), "id");
        if (!id)
            co_return result(false, u"El servidor creó el cierre sin devolver su identificador."_s);
        const Json computed = co_await refreshCloseCash(*id);
        if (jsonBoolStrict(valueOf(&computed, "success")).value_or(false)) {
            Json out = result(true);
            out["Record_ID"] = *id;
            co_return out;
        }
        Json out = Json::object();
        out["success"] = false;
        out["Record_ID"] = *id;
        const auto message = jsonString(computed, "message");
        out["message"] = ustr(message.value_or(u"El cierre fue creado, pero no se pudo calcular."_s));
        co_return out;
    } catch (const std::exception &e) {
        co_return failure(e, u"postNewCloseCash"_s);
    }
}

QCoro::Task<Json> updateCloseCashDateTrx(qint64 id)
{
    try {
        Json body = Json::object();
        body["DateTrx"] = ustr(closeCashNowForApi());
        const http::Response r = noted(co_await http::put(oneClosing(id), http::withAuth(Token::auth, http::kJson), dumpJsonBytes(body)));
        if (r.status == 200)
            co_return result(true);
        CurrentLogMessage::add(r.text(), u"updateCloseCashDateTrx"_s, kErrorLevel);
        co_return result(false);
    } catch (const std::exception &e) {
        co_return failure(e, u"updateCloseCashDateTrx"_s);
    }
}

QCoro::Task<Json> updateCloseCashStatus(qint64 id)
{
    try {
        Json body = Json::object();
        body["DocStatus"] = "CO";
        body["Processed"] = true;
        const http::Response r = noted(co_await http::put(oneClosing(id), http::withAuth(Token::auth, http::kJson), dumpJsonBytes(body)));
        if (r.status == 200)
            co_return result(true);
        CurrentLogMessage::add(u"Error al cerrar el cierre de caja: "_s + r.text(), u"updateCloseCashStatus"_s, kErrorLevel);
        co_return result(false, u"Error al cerrar el cierre de caja."_s);
    } catch (const std::exception &e) {
        co_return failure(e, u"updateCloseCashStatus"_s);
    }
}

QCoro::Task<Json> completeCloseCash(qint64 id)
{
    const QString refused = u"Error al cerrar el cierre de caja."_s;
    co_await usuarioAuth();
    try {
        const http::Response r = co_await getClosing(id);
        if (r.status != 200) {
            CurrentLogMessage::add(u"Error al leer el cierre de caja: "_s + r.text(), u"updateCloseCashStatus"_s, kErrorLevel);
            co_return result(false, fillPlaceholders(uiText(u"closeCashReadRefused"_s), {{u"code"_s, QString::number(r.status)}}));
        }
        const std::optional<Json> row = firstClosing(r.json());
        if (!row)
            co_return result(false, refused);
        if (isCompleted(*row))
            co_return result(true);
        const auto from = instantOf(*row, "DateFrom");
        const auto to = instantOf(*row, "DateTrx");
        if (!from || !to)
            co_return result(false, uiText(u"closeCashPeriodUnknown"_s));
        if (const std::optional<Json> covering = co_await coveringClosing(*row, id, *from, *to)) {
            const QString sentence = fillPlaceholders(uiText(u"closeCashPeriodCovered"_s),
                                                      {{u"number"_s, jsonAsText(*covering, "id").value_or(u"?"_s)},
                                                       {u"start"_s, formatCloseCashDateUI(jsonAsText(*covering, "DateFrom").value_or(QString()))},
                                                       {u"end"_s, formatCloseCashDateUI(jsonAsText(*covering, "DateTrx").value_or(QString()))}});
            CurrentLogMessage::add(sentence, u"updateCloseCashStatus"_s, kErrorLevel);
            co_return result(false, sentence);
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), u"updateCloseCashStatus"_s, kErrorLevel);
        co_return result(false, requestFailureText(e));
    }
    if (jsonBoolStrict(valueOf(co_await updateCloseCashStatus(id), "success")).value_or(false))
        co_return result(true);
    // Whatever the answer was (lost, a gateway's error, "processed and cannot be changed" for a
    // completion that went through before), the closing as the server now holds it decides.
    try {
        const http::Response again = co_await getClosing(id);
        const std::optional<Json> row = again.status == 200 ? firstClosing(again.json()) : std::nullopt;
        if (row && isCompleted(*row))
            co_return result(true);
        if (row)
            co_return result(false, refused);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), u"updateCloseCashStatus"_s, kErrorLevel);
    }
    co_return result(false, uiText(u"closeCashOutcomeUnknown"_s));
}

QCoro::Task<std::optional<Json>> fetchCloseCash(qint64 id)
{
    co_await usuarioAuth();
    try {
        const http::Response r = co_await getClosing(id);
        if (r.status != 200) {
            qCDebug(lcClosing).noquote() << u"Error al obtener detalle Cierre de caja: "_s + r.text();
            co_return std::nullopt;
        }
        const std::optional<Json> row = firstClosing(r.json());
        if (!row)
            co_return std::nullopt;
        co_return toCloseCashRecord(*row);
    } catch (const std::exception &e) {
        qCDebug(lcClosing).noquote() << u"Error de red en fetchCloseCashDetailById: "_s + requestFailureLogText(e);
        co_return std::nullopt;
    }
}

QCoro::Task<Json> fetchRecords(bool onlyMine)
{
    co_await usuarioAuth();
    try {
        const QString filter = onlyMine ? u"SalesRep_ID eq "_s + (UserData::id ? QString::number(*UserData::id) : u"null"_s) : QString();
        const http::Response r = noted(co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8),
                                                          listQuery(filter)));
        if (r.status != 200) {
            qCDebug(lcClosing).noquote() << u"Error al obtener Cierre de cajas: "_s + r.text();
            co_return Json::array();
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array())
            throwNoList();
        Json rows = Json::array();
        for (const Json &row : *records)
            rows.push_back(toCloseCashListRow(row));
        co_return rows;
    } catch (const std::exception &e) {
        qCDebug(lcClosing).noquote() << u"Error de red en fetchRecords: "_s + requestFailureLogText(e);
        co_return Json::array();
    }
}

} // namespace velk
