#include "closing/close_cash_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/server_page.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "api/write_subjects.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "closing/close_cash_dates.h"
#include "platform/cents.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QUuid>

#include <algorithm>
#include <cmath>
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

// The sentence of a request that threw, logged under `tag`.
QString failureSentence(const std::exception &e, const QString &tag)
{
    CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), tag, kErrorLevel);
    return u"Excepción inesperada: "_s + requestFailureText(e);
}

// A write that left and got no answer it takes for done: Refused on the server's plain refusal,
// Unknown after anything else.
WriteResult notBooked(WriteFate fate, QString sentence = {})
{
    if (fate == WriteFate::Refused)
        return WriteResult::refused(std::move(sentence));
    return WriteResult::unknown(std::move(sentence));
}

// A sentence set inside another, in parentheses: without its own final stop.
QString inner(QString sentence)
{
    sentence = sentence.trimmed();
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    return sentence;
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

// The read of one closing by its id, with its lines.
QCoro::Task<http::Response> getClosing(qint64 id)
{
    co_return co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8),
                                 listQuery(u"id eq "_s + QString::number(id)));
}

bool isCompleted(const Json &row)
{
    const Json status = statusOf(row);
    return jsonBoolStrict(valueOf(&row, "Processed")).value_or(false) || status == Json("CO") || status == Json("CL");
}

std::optional<qint64> instantOf(const Json &row, std::string_view key)
{
    const auto text = jsonString(row, key);
    const auto moment = text ? readShopInstant(*text) : std::nullopt;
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
    const QString filter = u"DocStatus eq 'CO' and "_s + sameReference(row, "C_POS_ID") + u" and "_s
        + sameReference(row, "SalesRep_ID") + u" and id neq "_s + QString::number(id);
    for (qint64 skip = 0;; skip += kServerPageRows) {
        const http::Query query{{u"$filter"_s, filter}, {u"$orderby"_s, u"DateTrx desc"_s}, {u"$select"_s, u"DateFrom,DateTrx"_s},
                                {u"$top"_s, QString::number(kServerPageRows)}, {u"$skip"_s, QString::number(skip)}};
        const http::Response r = co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8), query);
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
        if (records->size() < size_t(kServerPageRows) || skip + kServerPageRows >= jsonInt(body, "row-count").value_or(0))
            co_return std::nullopt;
    }
}

// The key of the draft that follows a terminal's and representative's closings so far: the
// same for every terminal and press that asks before one of those closings is completed,
// voided or deleted, so that the server's unique index on the key ("QVT_CloseCash_UU")
// takes one draft and refuses every other. Throws when the closings cannot be counted.
QCoro::Task<QString> nextDraftKey(qint64 terminalId, std::optional<qint64> salesRepId)
{
    const QString filter = u"C_POS_ID eq "_s + QString::number(terminalId) + u" and SalesRep_ID eq "_s
        + (salesRepId ? QString::number(*salesRepId) : u"null"_s) + u" and DocStatus neq 'DR'"_s;
    const http::Query query{{u"$filter"_s, filter}, {u"$select"_s, u"DocStatus"_s}, {u"$top"_s, u"1"_s}};
    const http::Response r = co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200) {
        qCDebug(lcClosing).noquote() << QString::number(r.status) + u", "_s + r.text();
        throw OperationFailure(fillPlaceholders(uiText(u"closeCashLookupRefused"_s), {{u"code"_s, QString::number(r.status)}}));
    }
    const Json body = r.json();
    const std::optional<qint64> closed = jsonInt(body, "row-count");
    if (!closed)
        throw UnreadableReply(u"La respuesta del servidor no dice cuántos cierres hay."_s);
    static const QUuid kNamespace(u"{3b0f6f52-9d0c-4c41-8f0e-2a7d6c1e5b90}"_s);
    const QString name = u"closing draft/terminal "_s + QString::number(terminalId) + u"/representative "_s
        + (salesRepId ? QString::number(*salesRepId) : u"none"_s) + u"/after "_s + QString::number(*closed);
    co_return QUuid::createUuidV5(kNamespace, name).toString(QUuid::WithoutBraces);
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
    const http::Response r = co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJson), query);
    if (r.status != 200) {
        // Whether a draft exists is unknown: nothing may be created on a guess.
        qCDebug(lcClosing).noquote() << QString::number(r.status) + u", "_s + r.text();
        throw OperationFailure(fillPlaceholders(uiText(u"closeCashLookupRefused"_s), {{u"code"_s, QString::number(r.status)}}));
    }
    const std::optional<Json> draft = firstClosing(r.json());
    co_return draft ? jsonInt(*draft, "id") : std::nullopt;
}

QCoro::Task<WriteResult> refreshCloseCash(qint64 id)
{
    try {
        Json body = Json::object();
        body["QVT_CloseCash_ID"] = id;
        const http::Response r = co_await http::post(Processes::qvtCloseCashProcess(), http::withAuth(Token::auth, http::kJson),
                                                    dumpJsonBytes(body));
        Json reply = parseJsonOrDiscarded(std::string_view(r.body.constData(), size_t(r.body.size())));
        const bool haveReply = reply.is_object();
        const Json *isError = haveReply ? member(reply, "isError") : nullptr;
        if (r.status != 200 || (isError && isError->is_boolean() && isError->get<bool>())) {
            const QString fallback = r.status == 200
                ? u"El proceso no pudo calcular el cierre de caja."_s
                : u"Error al ejecutar el proceso de cierre de caja (HTTP "_s + QString::number(r.status) + u")."_s;
            CurrentLogMessage::add(u"Error al actualizar el cierre de caja: "_s + r.text(), u"refreshCloseCash"_s, kErrorLevel);
            QString sentence = _processErrorMessage(haveReply ? &reply : nullptr, fallback);
            // the process's own error is its plain refusal
            if (r.status == 200)
                co_return WriteResult::refused(std::move(sentence));
            co_return notBooked(outcomeOfReply(r), std::move(sentence));
        }
        co_return WriteResult::booked(haveReply ? jsonString(reply, "summary").value_or(QString()) : QString());
    } catch (const std::exception &e) {
        co_return notBooked(outcomeOfFailure(e, true), failureSentence(e, u"refreshCloseCash"_s));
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

namespace {

// The closing the server holds under a creation's key; none when it holds none. Throws when it
// cannot be asked or its answer read.
QCoro::Task<std::optional<FoundRecord>> closingUnderKey(QString key)
{
    // a key this terminal made: anything else is no key of a closing
    const QUuid uuid = QUuid::fromString(key);
    if (uuid.isNull())
        co_return std::nullopt;
    const http::Query query{{u"$filter"_s, u"QVT_CloseCash_UU eq '"_s + uuid.toString(QUuid::WithoutBraces) + u"'"_s},
                            {u"$select"_s, u"DocStatus"_s}};
    const http::Response r = co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8), query);
    if (r.status != 200)
        throw OperationFailure(fillPlaceholders(uiText(u"closeCashLookupRefused"_s), {{u"code"_s, QString::number(r.status)}}));
    const std::optional<Json> found = firstClosing(r.json());
    const std::optional<qint64> id = found ? jsonInt(*found, "id") : std::nullopt;
    if (!id)
        co_return std::nullopt;
    co_return FoundRecord{QString::number(*id)};
}



} // namespace

const KeyedWrite kClosingWrite = declareWrite(u"closing"_s, closingUnderKey);

namespace {

// A closing's completion: the closing it completed, once the server shows it completed.
QCoro::Task<std::optional<FoundRecord>> completedClosingUnder(QString key)
{
    const std::optional<qint64> id = WriteSubjects::recordOf(key);
    if (!id)
        co_return std::nullopt;
    const http::Response r = co_await getClosing(*id);
    if (r.status != 200)
        throw OperationFailure(fillPlaceholders(uiText(u"closeCashReadRefused"_s), {{u"code"_s, QString::number(r.status)}}));
    const std::optional<Json> row = firstClosing(r.json());
    if (!row || !isCompleted(*row))
        co_return std::nullopt;
    co_return FoundRecord{QString::number(*id)};
}

} // namespace

const KeyedWrite kClosingCompletionWrite = declareWrite(u"closingCompletion"_s, completedClosingUnder);

std::optional<KeptWrite> keptClosingCompletion(qint64 id)
{
    return WriteSubjects::keptFor(kClosingCompletionWrite, id);
}

QCoro::Task<std::optional<QString>> closingCompletionPending(qint64 id)
{
    const std::optional<KeptWrite> kept = keptClosingCompletion(id);
    if (!kept)
        co_return std::nullopt;
    const LookUpResult asked = co_await lookUpKept(*kept);
    if (asked.outcome != WriteFate::Unknown) {
        WriteSubjects::settle(kept->key);
        co_return std::nullopt;
    }
    co_return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
}

QCoro::Task<CloseCashCreation> postNewCloseCash(QString dateText, std::optional<qint64> salesRepId, qint64 terminalId, QString key)
{
    const QString tag = u"postNewCloseCash"_s;
    co_await usuarioAuth();
    try {
        const QString date = formatCloseCashDateForApi(dateText);
        Json body = Json::object();
        if (salesRepId)
            body["SalesRep_ID"] = idObject(*salesRepId);
        body["C_POS_ID"] = idObject(terminalId);
        body["DateTrx"] = ustr(date);
        // One draft at a time: a second one asked for at the same moment (another press, another
        // computer at the same till) carries the same key and is refused; it is then found below.
        if (key.isEmpty())
            key = co_await nextDraftKey(terminalId, salesRepId);
        body["QVT_CloseCash_UU"] = ustr(key);
        // A creation of this terminal under another key whose outcome is not known yet: no other
        // closing is made until the server has shown whether it made that one.
        const std::optional<KeptWrite> other = co_await otherWriteStillUnknown(kClosingWrite, key);
        if (other)
            co_return CloseCashCreation{WriteResult::notSent(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s,
                                                                        formatDateTimeUI(onShopClock(other->lateUntil())))),
                                        std::nullopt};
        const bool sentBefore = WriteJournal::find(key).has_value();
        try {
            WriteJournal::keep(kClosingWrite, key);
        } catch (const std::exception &e) {
            co_return CloseCashCreation{WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e))),
                                        std::nullopt};
        }
        std::optional<qint64> id;
        // Why the creation's outcome is not known; empty when the answer says it.
        QString unknown;
        try {
            const http::Response r = co_await http::post(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJson),
                                                        dumpJsonBytes(body));
            if (r.status == 201) {
                const Json reply = parseJsonOrDiscarded(std::string_view(r.body.constData(), size_t(r.body.size())));
                id = reply.is_object() ? jsonInt(reply, "id") : std::nullopt;
                if (!id)
                    unknown = u"El servidor creó el cierre sin devolver su identificador."_s;
            } else {
                CurrentLogMessage::add(u"Error al crear y completar el cierre de caja: "_s + r.text(), tag, kErrorLevel);
                // Only the server's own refusal says it did not take it; after anything else it may hold it.
                if (outcomeOfReply(r) == WriteFate::Refused) {
                    // sent before, the refusal may be the server holding the first one
                    std::optional<FoundRecord> first;
                    if (sentBefore)
                        first = co_await closingUnderKey(key);
                    WriteJournal::settle(key);
                    if (!first)
                        co_return CloseCashCreation{WriteResult::refused(u"Error al crear y completar el cierre de caja."_s), std::nullopt};
                    id = first->label.toLongLong();
                } else {
                    unknown = requestFailureText(r);
                }
            }
        } catch (const std::exception &e) {
            if (outcomeOfFailure(e, true) == WriteFate::Refused) {
                WriteJournal::settle(key);
                throw;
            }
            CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), tag, kErrorLevel);
            unknown = requestFailureText(e);
        }
        if (id) {
            WriteJournal::settle(key);
        } else {
            // The closing may have been made all the same: the server is asked for it by its key
            // before anything else (a second closing over the same period must never be made).
            // (another press of this terminal under the same key may have settled it meanwhile:
            // the server is asked all the same)
            const KeptWrite kept = WriteJournal::find(key).value_or(KeptWrite{kClosingWrite.name, key, Clock::now()});
            const LookUpResult asked = co_await lookUpKept(kept);
            if (asked.outcome == WriteFate::Refused) {
                const QString sentence = fillPlaceholders(uiText(u"closeCashNotCreatedAfterLoss"_s), {{u"why"_s, inner(unknown)}});
                CurrentLogMessage::add(sentence, tag, kErrorLevel);
                co_return CloseCashCreation{WriteResult::refused(sentence), std::nullopt};
            }
            if (asked.outcome == WriteFate::Unknown) {
                const QString sentence = fillPlaceholders(uiText(u"closeCashCreationUnknown"_s), {{u"why"_s, inner(unknown)}});
                CurrentLogMessage::add(sentence, tag, kErrorLevel);
                co_return CloseCashCreation{WriteResult::unknown(sentence, asked.lateUntil).withKey(key), std::nullopt};
            }
            id = asked.label.toLongLong();
            CurrentLogMessage::add(fillPlaceholders(uiText(u"closeCashCreatedAfterLoss"_s), {{u"number"_s, QString::number(*id)}}),
                                   tag, u"WARNING"_s);
        }
        WriteResult computed = co_await refreshCloseCash(*id);
        if (computed.isBooked())
            co_return CloseCashCreation{WriteResult::booked(), id};
        // made, not computed: the computation's outcome, with the closing's id
        computed.withSentence(computed.sentenceOr(u"El cierre fue creado, pero no se pudo calcular."_s));
        co_return CloseCashCreation{std::move(computed), id};
    } catch (const std::exception &e) {
        co_return CloseCashCreation{WriteResult::refused(failureSentence(e, tag)), std::nullopt};
    }
}

QCoro::Task<WriteResult> updateCloseCashDateTrx(qint64 id)
{
    try {
        Json body = Json::object();
        body["DateTrx"] = ustr(closeCashNowForApi());
        // The start its last computation wrote belongs to the period that ended before: until it
        // is computed again, the draft holds no figures of its new period.
        body["DateFrom"] = nullptr;
        const http::Response r = co_await http::put(oneClosing(id), http::withAuth(Token::auth, http::kJson), dumpJsonBytes(body));
        if (r.status == 200)
            co_return WriteResult::booked();
        CurrentLogMessage::add(r.text(), u"updateCloseCashDateTrx"_s, kErrorLevel);
        co_return notBooked(outcomeOfReply(r));
    } catch (const std::exception &e) {
        co_return notBooked(outcomeOfFailure(e, true), failureSentence(e, u"updateCloseCashDateTrx"_s));
    }
}

QCoro::Task<WriteResult> updateCloseCashStatus(qint64 id)
{
    try {
        Json body = Json::object();
        body["DocStatus"] = "CO";
        body["Processed"] = true;
        const http::Response r = co_await http::put(oneClosing(id), http::withAuth(Token::auth, http::kJson), dumpJsonBytes(body));
        if (r.status == 200)
            co_return WriteResult::booked();
        CurrentLogMessage::add(u"Error al cerrar el cierre de caja: "_s + r.text(), u"updateCloseCashStatus"_s, kErrorLevel);
        co_return notBooked(outcomeOfReply(r), u"Error al cerrar el cierre de caja."_s);
    } catch (const std::exception &e) {
        co_return notBooked(outcomeOfFailure(e, true), failureSentence(e, u"updateCloseCashStatus"_s));
    }
}

namespace {

// The figures of a closing as the comparison reads them: its two ends as instants, its counts,
// its amounts and its payment lines in cents.
struct Figures {
    std::optional<qint64> from, to;
    std::vector<qint64> counts;
    std::vector<std::optional<qint64>> amounts;
    std::vector<std::pair<QString, std::optional<qint64>>> payments;
    bool operator==(const Figures &) const = default;
};

std::optional<qint64> cents(const Json *value)
{
    const std::optional<double> n = value ? jsonNumber(*value) : std::nullopt;
    return n ? std::optional<qint64>(money::cents(*n)) : std::nullopt;
}

Figures figuresOf(const Json &record)
{
    Figures f;
    f.from = instantOf(record, "DateFrom");
    f.to = instantOf(record, "DateTrx");
    for (const char *key : {"QtyOrders", "QtyReturns"})
        f.counts.push_back(jsonInt(record, key).value_or(-1));
    for (const char *key : {"TaxBaseAmt", "TaxAmt", "ExemptAmt", "TotalOrdersAmt", "ReturnTaxBaseAmt", "ReturnTaxAmt",
                            "ReturnExemptAmt", "TotalReturnsAmt", "GrandTotal"})
        f.amounts.push_back(cents(member(record, key)));
    if (const Json *lines = member(record, "payments"); lines && lines->is_array())
        for (const Json &line : *lines)
            f.payments.emplace_back(jsonAsText(valueOf(member(line, "C_POSTenderType_ID"), "id")).value_or(QString()),
                                    cents(member(line, "PayAmt")));
    std::sort(f.payments.begin(), f.payments.end());
    return f;
}

CloseCashCompletion completionRefused(QString sentence, CloseCashRefusal why = CloseCashRefusal::Other)
{
    return CloseCashCompletion{WriteResult::refused(std::move(sentence)), why};
}

CloseCashCompletion completionBooked()
{
    return CloseCashCompletion{WriteResult::booked()};
}

} // namespace

bool sameCloseCashFigures(const Json &a, const Json &b)
{
    if (!a.is_object() || !b.is_object())
        return false;
    const Figures fa = figuresOf(a);
    return fa.from && fa.to && fa == figuresOf(b);
}

namespace {

// The checks a closing passes before it is completed (see completeCloseCash): the answer that
// ends the completion (a refusal, or Booked for a closing the server holds completed); none when
// it may be completed.
QCoro::Task<std::optional<CloseCashCompletion>> completionChecked(qint64 id, Json shown)
{
    const QString refused = u"Error al cerrar el cierre de caja."_s;
    try {
        // The closing as the server holds it, or the answer that refuses the completion.
        struct Read {
            std::optional<CloseCashCompletion> refusal;
            std::optional<Json> row;
        };
        const auto read = [id]() -> QCoro::Task<Read> {
            const http::Response r = co_await getClosing(id);
            if (r.status != 200) {
                CurrentLogMessage::add(u"Error al leer el cierre de caja: "_s + r.text(), u"updateCloseCashStatus"_s, kErrorLevel);
                co_return Read{completionRefused(fillPlaceholders(uiText(u"closeCashReadRefused"_s), {{u"code"_s, QString::number(r.status)}})),
                               std::nullopt};
            }
            co_return Read{std::nullopt, firstClosing(r.json())};
        };
        const Read first = co_await read();
        if (first.refusal)
            co_return *first.refusal;
        const std::optional<Json> &before = first.row;
        if (!before)
            co_return completionRefused(refused);
        if (isCompleted(*before))
            co_return completionBooked();
        // Completed only with figures computed for the period it now has: its end may have moved
        // after they were computed (a computation that failed after the date was moved), and a
        // sale in between would be in no closing.
        const WriteResult computed = co_await refreshCloseCash(id);
        if (!computed.isBooked()) {
            const QString why = computed.sentenceOr(uiText(u"closeCashNotComputed"_s));
            const QString sentence = fillPlaceholders(uiText(u"closeCashNotComputedForPeriod"_s), {{u"why"_s, inner(why)}});
            CurrentLogMessage::add(sentence, u"updateCloseCashStatus"_s, kErrorLevel);
            co_return completionRefused(sentence, CloseCashRefusal::NotComputed);
        }
        const Read second = co_await read();
        if (second.refusal)
            co_return *second.refusal;
        const std::optional<Json> &row = second.row;
        if (!row)
            co_return completionRefused(refused);
        if (isCompleted(*row))
            co_return completionBooked();
        const auto from = instantOf(*row, "DateFrom");
        const auto to = instantOf(*row, "DateTrx");
        if (!from || !to)
            co_return completionRefused(uiText(u"closeCashPeriodUnknown"_s));
        // The cashier confirmed the figures on screen: new ones are shown before anything is closed.
        if (!sameCloseCashFigures(shown, toCloseCashRecord(*row)))
            co_return completionRefused(uiText(u"closeCashFiguresChanged"_s), CloseCashRefusal::FiguresChanged);
        if (const std::optional<Json> covering = co_await coveringClosing(*row, id, *from, *to)) {
            const QString sentence = fillPlaceholders(uiText(u"closeCashPeriodCovered"_s),
                                                      {{u"number"_s, jsonAsText(*covering, "id").value_or(u"?"_s)},
                                                       {u"start"_s, formatCloseCashDateUI(jsonAsText(*covering, "DateFrom").value_or(QString()))},
                                                       {u"end"_s, formatCloseCashDateUI(jsonAsText(*covering, "DateTrx").value_or(QString()))}});
            CurrentLogMessage::add(sentence, u"updateCloseCashStatus"_s, kErrorLevel);
            co_return completionRefused(sentence);
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), u"updateCloseCashStatus"_s, kErrorLevel);
        co_return completionRefused(requestFailureText(e));
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<CloseCashCompletion> completeCloseCash(qint64 id, Json shown, QString key)
{
    const QString refused = u"Error al cerrar el cierre de caja."_s;
    co_await usuarioAuth();
    // A completion of this closing sent before whose outcome is unknown: the server is asked
    // first; still unknown, it goes again as it was (the same request, under its key).
    const QString fresh = key;
    key.clear();
    if (const std::optional<KeptWrite> before = keptClosingCompletion(id)) {
        const LookUpResult asked = co_await lookUpKept(*before);
        if (asked.outcome == WriteFate::Booked) {
            WriteSubjects::settle(before->key);
            co_return completionBooked();
        }
        if (asked.outcome == WriteFate::Unknown)
            key = before->key;
        else
            WriteSubjects::settle(before->key);
    }
    if (key.isEmpty()) {
        std::optional<CloseCashCompletion> answer = co_await completionChecked(id, std::move(shown));
        if (answer)
            co_return std::move(*answer);
        key = fresh.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : fresh;
    }
    try {
        WriteSubjects::keep(kClosingCompletionWrite, key, id);
    } catch (const std::exception &e) {
        co_return CloseCashCompletion{WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)))};
    }
    const WriteResult put = co_await updateCloseCashStatus(id);
    if (put.isBooked()) {
        WriteSubjects::settle(key);
        co_return completionBooked();
    }
    if (put.isUnknown()) {
        // No clear answer: the closing is asked for; not completed while the server may still
        // complete it proves nothing.
        LookUpResult asked;
        if (const std::optional<KeptWrite> kept = WriteJournal::find(key))
            asked = co_await lookUpKept(*kept);
        if (asked.outcome != WriteFate::Unknown)
            WriteSubjects::settle(key);
        if (asked.outcome == WriteFate::Booked)
            co_return completionBooked();
        if (asked.outcome == WriteFate::Unknown)
            co_return CloseCashCompletion{WriteResult::unknown(uiText(u"closeCashOutcomeUnknown"_s), asked.lateUntil).withKey(key)};
        co_return completionRefused(refused);
    }
    WriteSubjects::settle(key);
    // The server's own answer ("processed and cannot be changed" for a completion that went
    // through before): the closing as the server now holds it decides.
    try {
        const http::Response again = co_await getClosing(id);
        const std::optional<Json> row = again.status == 200 ? firstClosing(again.json()) : std::nullopt;
        if (row && isCompleted(*row))
            co_return completionBooked();
        if (row)
            co_return completionRefused(refused);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción general: "_s + requestFailureLogText(e), u"updateCloseCashStatus"_s, kErrorLevel);
    }
    co_return CloseCashCompletion{WriteResult::unknown(uiText(u"closeCashOutcomeUnknown"_s))};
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
        const http::Response r = co_await http::get(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8),
                                                    listQuery(filter));
        if (r.status != 200) {
            qCDebug(lcClosing).noquote() << u"Error al obtener Cierre de cajas: "_s + r.text();
            co_return Json::array();
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array())
            throwNoList();
        std::vector<std::pair<std::optional<qint64>, Json>> dated;
        for (const Json &row : *records)
            dated.emplace_back(instantOf(row, "DateTrx"), toCloseCashListRow(row));
        // Newest first by the instant: the server's order is by its stored values, which need
        // not follow the instants when closings were sent with different offsets. A closing
        // without a readable date keeps its place after the dated ones.
        std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) {
            return a.first && (!b.first || *a.first > *b.first);
        });
        Json rows = Json::array();
        for (auto &[when, row] : dated)
            rows.push_back(std::move(row));
        co_return rows;
    } catch (const std::exception &e) {
        qCDebug(lcClosing).noquote() << u"Error de red en fetchRecords: "_s + requestFailureLogText(e);
        co_return Json::array();
    }
}

} // namespace velk
