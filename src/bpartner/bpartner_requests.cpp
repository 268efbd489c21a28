#include "bpartner/bpartner_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/text_search.h"
#include "api/write_outcome.h"
#include "api/write_subjects.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "auth/option_lists.h"
#include "cache/bpartner_repository.h"
#include "cache/history_search_criteria.h"
#include "app/request_failure.h"
#include "platform/batch_reply.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUuid>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A failure of this file's own making, already worded for the user.
class CustomerError : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
};

Json text(const QString &s)
{
    return Json(ustr(s));
}

// The reply's member when it holds a value, else the typed text.
Json replyOr(const Json &reply, std::string_view key, const QString &typed)
{
    const Json *m = member(reply, key);
    return (m && !m->is_null()) ? *m : text(typed);
}

// One request with the token and the Content-Type the request names (built outside the
// coroutines that send it).
http::Request request(const char *method, const QString &url, const char *contentType,
                      std::optional<QByteArray> body = std::nullopt, const QString &filter = {})
{
    http::Request r;
    r.method = method;
    r.url = url;
    if (!filter.isNull())
        r.query.emplace_back(u"$filter"_s, filter);
    r.headers = http::withAuth(Token::auth, contentType);
    r.body = std::move(body);
    return r;
}

// One operation of a transactional batch, {"method", "path", "body", "responseAlias"}: a write
// of a model record (`model`, or `model`/id), its reply kept under `alias`, by which a later
// operation of the batch refers to it.
Json batchOperation(const char *method, const QString &model, Json body, const char *alias)
{
    Json op = Json::object();
    op["method"] = method;
    op["path"] = ustr(u"v1/models/"_s + model);
    op["body"] = std::move(body);
    op["responseAlias"] = alias;
    return op;
}

// The id of the location record the batch creates first, as a later operation names it.
const Json kBatchLocationId = "@location$.id@";

QString recordUrl(const QString &model, qint64 id)
{
    return model + u"/"_s + QString::number(id);
}

void warnCache(qint64 id, const QString &error)
{
    CurrentLogMessage::add(u"No se pudo enriquecer el cliente "_s + QString::number(id) + u" para caché: "_s + error,
                           u"bpartnerCache"_s, u"WARNING"_s);
}

// The record stored in the customer cache after a write the server made. A failure of the cache
// never turns that write into a failure (the user would save again and make a second customer):
// it is logged.
QCoro::Task<void> storeInCache(qint64 id, Json record)
{
    try {
        co_await BPartnerRepository::instance().upsert(std::move(record), true);
    } catch (const std::exception &e) {
        warnCache(id, requestFailureText(e));
    }
}

// The stored record read back from the server after a write; the error text when it failed.
struct ReadBack {
    std::optional<Json> record;
    std::optional<QString> error;
};

QCoro::Task<ReadBack> readBack(qint64 id)
{
    ReadBack out;
    try {
        out.record = co_await BPartnerRepository::instance().refreshById(id);
    } catch (const std::exception &e) {
        out.error = requestFailureText(e);
    }
    co_return out;
}

// The creations whose outcome stayed unknown when their form was left: key and name.
std::vector<std::pair<QString, QString>> &unresolvedCreations()
{
    static std::vector<std::pair<QString, QString>> keys;
    return keys;
}

} // namespace

// --- customer types ---

const Json TipoClienteFE::options = Json::parse(R"([
    {"id": 1, "name": "Contribuyente"},
    {"id": 2, "name": "Consumidor Final"},
    {"id": 3, "name": "Gobierno"},
    {"id": 4, "name": "Extranjero"}
])");

QString TipoClienteFE::code(int id)
{
    return u"0"_s + QString::number(id);
}

int TipoClienteFE::idFromCode(const std::optional<QString> &code)
{
    static const QRegularExpression decimal(u"^[+-]?[0-9]+$"_s);
    const QString c = code.value_or(u"02"_s);
    if (!decimal.match(c).hasMatch())
        return 2;
    bool ok = false;
    const int id = c.toInt(&ok);
    return ok ? id : 2;
}

// --- bodies and filters ---

Json customerCreateBody(const BPartnerInput &in, const Json &location)
{
    Json body = Json::object();
    body["Name"] = text(in.name);
    if (!in.taxId.isEmpty())
        body["TaxID"] = text(in.taxId);
    if (!in.dv.isEmpty())
        body["dv"] = text(in.dv);
    body["IsCustomer"] = true;
    body["LCO_TaxIdType_ID"] = in.taxTypeId;
    body["C_BP_Group_ID"] = in.groupId;
    body["TipoClienteFE"] = text(in.customerTypeCode);
    if (!in.key.isEmpty())
        body["C_BPartner_UU"] = text(in.key);
    Json user = Json::object();
    user["Name"] = text(in.name);
    if (!in.email.isEmpty())
        user["EMail"] = text(in.email);
    user["IsBillTo"] = true;
    body["AD_User"] = Json::array({user});
    // The address's label is not a field of the form: the server names it after its address.
    Json address = Json::object();
    address["C_Location_ID"] = location;
    body["C_BPartner_Location"] = Json::array({address});
    return body;
}

Json customerCreationBatch(const BPartnerInput &in)
{
    Json street = Json::object();
    street["Address1"] = text(in.address);
    return Json::array({batchOperation("POST", u"C_Location"_s, std::move(street), "location"),
                        batchOperation("POST", u"C_BPartner"_s, customerCreateBody(in, kBatchLocationId), "customer")});
}

Json contactCreateBody(qint64 customerId, const BPartnerInput &in)
{
    Json user = Json::object();
    user["C_BPartner_ID"] = customerId;
    user["Name"] = text(in.name);
    user["EMail"] = text(in.email);
    user["IsBillTo"] = true;
    return user;
}

Json customerUpdateBody(const BPartnerInput &in)
{
    Json body = Json::object();
    body["Name"] = text(in.name);
    // What the form shows is saved: a field left empty clears the server's value.
    body["TaxID"] = in.taxId.isEmpty() ? Json() : text(in.taxId);
    body["dv"] = in.dv.isEmpty() ? Json() : text(in.dv);
    body["C_BP_Group_ID"] = Json{{"id", in.groupId}};
    body["LCO_TaxIdType_ID"] = Json{{"id", in.taxTypeId}};
    body["TipoClienteFE"] = text(in.customerTypeCode);
    return body;
}

Json createdFallbackRecord(const Json &reply, qint64 id, const BPartnerInput &in)
{
    Json r = reply.is_object() ? reply : Json::object();
    // The address made holds the typed street: its location record as a read with it gives it.
    if (Json *locations = r.contains("C_BPartner_Location") ? &r["C_BPartner_Location"] : nullptr;
        locations && locations->is_array() && !locations->empty() && locations->front().is_object())
        if (const auto addressId = jsonRefId(locations->front(), "C_Location_ID"))
            locations->front()["C_Location_ID"] = Json{{"id", *addressId}, {"Address1", text(in.address)}};
    r["id"] = id;
    r["name"] = replyOr(reply, "Name", in.name);
    r["TaxID"] = replyOr(reply, "TaxID", in.taxId);
    r["dv"] = replyOr(reply, "dv", in.dv);
    r["email"] = text(in.email);
    r["location"] = text(in.address);
    r["locationName"] = text(in.address);
    r["hasLocation"] = true;
    return r;
}

Json updatedFallbackRecord(const Json &stored, qint64 id, const BPartnerInput &in, bool hasLocation)
{
    Json r = stored.is_object() ? stored : Json::object();
    r["id"] = id;
    r["Name"] = text(in.name);
    r["name"] = text(in.name);
    r["TaxID"] = in.taxId.isEmpty() ? Json() : text(in.taxId);
    r["dv"] = in.dv.isEmpty() ? Json() : text(in.dv);
    r["email"] = text(in.email);
    // The street line changed; the address's label stays as the server holds it.
    r["location"] = text(in.address);
    if (!member(r, "locationName") || r["locationName"].is_null())
        r["locationName"] = text(in.address);
    r["C_BP_Group_ID"] = in.groupId;
    r["LCO_TaxIdType_ID"] = in.taxTypeId;
    r["TipoClienteFE"] = text(in.customerTypeCode);
    r["hasLocation"] = hasLocation;
    return r;
}

// --- operations ---

QCoro::Task<bool> userExists(QString email)
{
    try {
        co_return co_await textValueInUse(EndPoints::adUser(), serverTextEquality(u"EMail"_s, email, true));
    } catch (const ModelReadRefused &e) {
        qCDebug(lcCatalog).noquote() << u"Error al verificar usuario: "_s + QString::number(e.status) + u", "_s + QString::fromUtf8(e.body);
        throw;
    }
}

QCoro::Task<bool> emailInUseByOther(QString email, std::optional<qint64> userId)
{
    try {
        const ServerTextEquality check = serverTextEquality(u"EMail"_s, email, true);
        const QString others = userId ? u" and AD_User_ID neq "_s + QString::number(*userId) : QString();
        co_return co_await textValueInUse(EndPoints::adUser(), check, others);
    } catch (const ModelReadRefused &e) {
        qCDebug(lcCatalog).noquote() << u"Error al verificar usuario: "_s + QString::number(e.status) + u", "_s + QString::fromUtf8(e.body);
        throw;
    }
}

QCoro::Task<std::optional<Json>> partnerWithTaxId(QString taxId, std::optional<qint64> exceptId)
{
    // A passport or a RUC is the same identification in any case.
    const ServerTextEquality check = serverTextEquality(u"TaxID"_s, taxId, true);
    QString filter = check.filter;
    if (exceptId)
        filter += u" and C_BPartner_ID neq "_s + QString::number(*exceptId);
    const http::Query options{{u"$select"_s, u"Name,TaxID,dv"_s}, {u"$filter"_s, filter}};
    const PagedReply reply = co_await readAllPages(EndPoints::cBPartner(), options, kServerPageRows, std::nullopt, http::kJson);
    if (reply.status != 200) {
        qCDebug(lcCatalog).noquote() << u"Error al verificar la identificación: "_s + QString::number(reply.status) + u", "_s
                + QString::fromUtf8(reply.body);
        throw ModelReadRefused(reply.status, reply.body);
    }
    for (const Json &record : reply.records)
        if (check.matches(jsonAsText(record, "TaxID").value_or(QString())))
            co_return record;
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> findCustomerByKey(QString key)
{
    const http::Query options{{u"$select"_s, u"Name"_s},
                              {u"$filter"_s, u"C_BPartner_UU eq '"_s + escapeODataText(key) + u"'"_s}};
    const PagedReply reply = co_await readAllPages(EndPoints::cBPartner(), options, kServerPageRows, qint64(1), http::kJson);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    for (const Json &record : reply.records)
        if (const auto id = jsonInt(record, "id"))
            co_return *id;
    co_return std::nullopt;
}

namespace {

// The look-up of a creation: the customer the server holds under its key, named by its id.
QCoro::Task<std::optional<FoundRecord>> customerUnderKey(QString key)
{
    const std::optional<qint64> id = co_await findCustomerByKey(key);
    if (!id)
        co_return std::nullopt;
    co_return FoundRecord{QString::number(*id)};
}

} // namespace

const KeyedWrite kCustomerWrite = declareWrite(u"customer"_s, customerUnderKey);

void rememberUnresolvedCreation(const QString &key, const QString &name)
{
    auto &keys = unresolvedCreations();
    if (!key.isEmpty() && std::none_of(keys.begin(), keys.end(), [&](const auto &k) { return k.first == key; }))
        keys.emplace_back(key, name);
}

QStringList unresolvedCreationKeys()
{
    QStringList out;
    for (const auto &k : unresolvedCreations())
        out << k.first;
    return out;
}

void forgetUnresolvedCreations()
{
    unresolvedCreations().clear();
}

QString checkFailureText(const std::exception &e, const QString &refusedKey)
{
    if (dynamic_cast<const ModelReadRefused *>(&e))
        return uiText(refusedKey);
    return requestFailureText(e);
}

namespace {

// The customer record of a creation batch's reply (its ids whole numbers); none when the reply
// is not the two records created.
std::optional<Json> createdCustomerOf(const Json &reply)
{
    if (!reply.is_array() || reply.size() != 2)
        return std::nullopt;
    for (const Json &element : reply)
        if (!element.is_object() || jsonRefId(element, "statusCode") != 201)
            return std::nullopt;
    const Json *customer = member(reply[1], "body");
    if (!customer || !customer->is_object())
        return std::nullopt;
    return jsonWithWholeIds(*customer);
}

// The sentence of a creation the server refused: its own answer (4xx) that it took nothing. A
// rolled-back batch names the record it stopped at (the address, or the customer); none when the
// reply says nothing for sure.
std::optional<QString> creationRefusal(const http::Response &r, const Json &reply)
{
    if (r.failedInTransport() || r.status < 400 || r.status >= 500)
        return std::nullopt;
    bool addressRefused = false;
    QByteArray detail = r.body;
    if (reply.is_array() && !reply.empty() && reply.back().is_object()) {
        addressRefused = reply.size() == 1;
        if (const Json *body = member(reply.back(), "body"))
            detail = dumpJsonBytes(*body);
    }
    qCDebug(lcCatalog).noquote() << (addressRefused ? u"Error al crear location: "_s : u"Error al crear el tercero: "_s)
            + QString::number(r.status);
    qCDebug(lcCatalog).noquote() << QString::fromUtf8(detail);
    return uiText(addressRefused ? u"customerAddressNotCreated"_s : u"customerNotCreated"_s);
}

// The created customer, read back into the cache, as a creation's result.
QCoro::Task<BPartnerWriteResult> createdResult(qint64 id, Json reply, BPartnerInput in)
{
    Json record = reply;
    const ReadBack back = co_await readBack(id);
    if (back.error) {
        warnCache(id, *back.error);
        record = createdFallbackRecord(reply, id, in);
        co_await storeInCache(id, record);
    } else if (back.record) {
        record = *back.record;
    }
    co_return BPartnerWriteResult{WriteResult::booked(uiText(u"customerCreated"_s)), record};
}

// The sentence of a creation whose outcome is not known yet: why, and until when the server may
// still make the customer.
BPartnerWriteResult notKnownYet(QString why, const QString &key)
{
    if (why.endsWith(u'.'))
        why.chop(1);
    const std::optional<KeptWrite> kept = WriteJournal::find(key);
    const QDateTime until = kept ? kept->lateUntil() : Clock::now().addMSecs(writeLateWindowMs);
    return BPartnerWriteResult{WriteResult::unknown(fillPlaceholders(uiText(u"customerNotKnownYet"_s),
                                                                     {{u"why"_s, why}, {u"time"_s, formatDateTimeUI(onShopClock(until))}}),
                                                    until)
                                   .withKey(key)};
}

BPartnerWriteResult outcomeUnknown(const std::exception &lookUp, const QString &key)
{
    const QString why = requestFailureText(lookUp);
    qCDebug(lcCatalog).noquote() << u"No se pudo buscar el cliente por su clave: "_s + why;
    return notKnownYet(why, key);
}

// The customer created under the input's key, as the creation's result (`found` says so in the
// log); none when the server has none; the unknown outcome when the look-up cannot be made.
QCoro::Task<std::optional<BPartnerWriteResult>> customerCreatedUnderKey(BPartnerInput in, QString found, QString level)
{
    std::optional<qint64> id;
    try {
        id = co_await findCustomerByKey(in.key);
    } catch (const std::exception &e) {
        co_return outcomeUnknown(e, in.key);
    }
    if (!id)
        co_return std::nullopt;
    CurrentLogMessage::add(found.arg(*id), u"postBPartner"_s, level);
    co_return co_await createdResult(*id, Json::object(), in);
}

// The customer an earlier creation left unresolved made under its key, when it has the name
// asked for now; none otherwise. A key found is forgotten; one that cannot be looked up stays.
QCoro::Task<std::optional<BPartnerWriteResult>> earlierCreationOf(BPartnerInput in)
{
    auto &keys = unresolvedCreations();
    const auto remembered = keys;
    for (const auto &[key, name] : remembered) {
        std::optional<qint64> id;
        try {
            id = co_await findCustomerByKey(key);
        } catch (const std::exception &e) {
            qCDebug(lcCatalog).noquote() << u"No se pudo buscar el cliente por su clave: "_s + requestFailureText(e);
            continue;
        }
        if (!id)
            continue;
        std::erase_if(keys, [&](const auto &k) { return k.first == key; });
        if (searchFolded(name.trimmed()) != searchFolded(in.name.trimmed()))
            continue;
        CurrentLogMessage::add(u"El cliente %1 ya se había creado; no se crea otra vez."_s.arg(*id), u"postBPartner"_s, u"INFO"_s);
        in.key = key;
        co_return co_await createdResult(*id, Json::object(), in);
    }
    co_return std::nullopt;
}

// A creation of this terminal under another key whose outcome is not known yet (a form closed
// while it was, a program stopped meanwhile) is asked about first. Found, and of the name asked
// for now, it is that customer (not made twice); still unknown, no other creation goes until it
// is known. None when nothing stands in the way.
QCoro::Task<std::optional<BPartnerWriteResult>> creationStillPending(BPartnerInput in)
{
    for (const KeptWrite &kept : WriteJournal::kept(kCustomerWrite.name)) {
        if (kept.key == in.key)
            continue;
        const LookUpResult found = co_await lookUpKept(kept);
        if (found.outcome == WriteFate::Unknown)
            co_return BPartnerWriteResult{WriteResult::notSent(
                fillPlaceholders(uiText(u"customerCreationPending"_s), {{u"time"_s, formatDateTimeUI(onShopClock(kept.lateUntil()))}}))};
        bool isId = false;
        const qint64 id = found.label.toLongLong(&isId);
        if (found.outcome != WriteFate::Booked || !isId)
            continue;
        std::optional<Json> made;
        try {
            made = co_await readCustomerNow(id);
        } catch (const std::exception &e) {
            qCDebug(lcCatalog).noquote() << u"No se pudo leer el cliente creado antes: "_s + requestFailureText(e);
        }
        if (!made || searchFolded(customerInputOf(*made).name.trimmed()) != searchFolded(in.name.trimmed()))
            continue;
        CurrentLogMessage::add(u"El cliente %1 ya se había creado; no se crea otra vez."_s.arg(id), u"postBPartner"_s, u"INFO"_s);
        in.key = kept.key;
        co_return co_await createdResult(id, Json::object(), in);
    }
    co_return std::nullopt;
}

// "8-888-1234 DV 27": the identification a partner holds, with its DV when it has one.
QString identificationText(const Json &partner)
{
    QString text = jsonAsText(partner, "TaxID").value_or(QString()).trimmed();
    if (const auto dv = jsonAsText(partner, "dv"); dv && !dv->trimmed().isEmpty())
        text += u" DV "_s + dv->trimmed();
    return text;
}

// Why an identification cannot be saved: another partner than `exceptId` holds it (named with
// its holder and DV), or the check could not be made; none when it is free.
QCoro::Task<std::optional<QString>> taxIdRefusal(QString taxId, std::optional<qint64> exceptId)
{
    std::optional<Json> holder;
    try {
        holder = co_await partnerWithTaxId(taxId, exceptId);
    } catch (const std::exception &e) {
        co_return checkFailureText(e, u"taxIdCheckFailed"_s);
    }
    if (!holder)
        co_return std::nullopt;
    const QString name = jsonAsText(*holder, "Name").value_or(QString());
    co_return fillPlaceholders(uiText(u"taxIdInUseBy"_s), {{u"taxId"_s, identificationText(*holder)}, {u"name"_s, name}});
}

} // namespace

QCoro::Task<BPartnerWriteResult> postBPartner(BPartnerInput in)
{
    // The e-mail and the identification number are checked and saved as one text each, without
    // the blanks around them.
    in.email = in.email.trimmed();
    in.taxId = in.taxId.trimmed();
    if (in.key.isEmpty())
        in.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        co_await usuarioAuth();
        // The same creation again (its form kept its key): the server is asked first. While it may
        // still make the first, this one goes under the same key, which the server takes once.
        if (in.keyMayBeBooked) {
            const QString line = u"El cliente %1 ya se había creado; no se crea otra vez."_s;
            if (auto earlier = co_await customerCreatedUnderKey(in, line, u"INFO"_s)) {
                if (earlier->outcome.isBooked())
                    WriteJournal::settle(in.key);
                co_return std::move(*earlier);
            }
        }
        // A creation left with its outcome unknown: the customer it made, when it is the one
        // asked for again, is not made twice.
        if (auto earlier = co_await earlierCreationOf(in))
            co_return std::move(*earlier);
        if (auto pending = co_await creationStillPending(in))
            co_return std::move(*pending);
        if (!in.email.isEmpty()) {
            bool used = false;
            try {
                used = co_await userExists(in.email);
            } catch (const std::exception &e) {
                // A check that could not be made lets nothing through.
                co_return BPartnerWriteResult{WriteResult::refused(checkFailureText(e, u"emailCheckFailed"_s))};
            }
            if (used)
                co_return BPartnerWriteResult{WriteResult::refused(uiText(u"customerEmailInUse"_s))};
        }
        if (!in.taxId.isEmpty())
            if (auto refused = co_await taxIdRefusal(in.taxId, std::nullopt))
                co_return BPartnerWriteResult{WriteResult::refused(*refused)};

        // The key and the moment it leaves are kept on this terminal first: without them nothing
        // is sent, since a lost answer could not be looked up after a restart.
        KeptWrite kept;
        try {
            kept = WriteJournal::keep(kCustomerWrite, in.key);
        } catch (const std::exception &e) {
            co_return BPartnerWriteResult{WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)))};
        }
        const http::Response created = co_await http::send(
            request("POST", EndPoints::batch(), http::kJson, dumpJsonBytes(customerCreationBatch(in))));
        const Json reply = created.failedInTransport() ? Json() : parseJsonOrDiscarded(created.body.toStdString());
        WriteFate fate = outcomeOfReply(created);
        if (fate == WriteFate::Booked) {
            if (const auto customer = createdCustomerOf(reply))
                if (const auto id = jsonRefId(*customer, "id")) {
                    WriteJournal::settle(in.key);
                    co_return co_await createdResult(*id, *customer, in);
                }
            // A reply that cannot be read says nothing: the customer is looked up by its key.
            fate = WriteFate::Unknown;
        }
        if (fate == WriteFate::Refused) {
            // Sent before under this key, a refusal may be the server holding the first already.
            if (in.keyMayBeBooked) {
                const QString line = u"El cliente %1 ya se había creado; no se crea otra vez."_s;
                if (auto earlier = co_await customerCreatedUnderKey(in, line, u"INFO"_s); earlier && earlier->outcome.isBooked()) {
                    WriteJournal::settle(in.key);
                    co_return std::move(*earlier);
                }
            }
            WriteJournal::settle(in.key);
            if (created.failedInTransport())
                co_return BPartnerWriteResult{WriteResult::refused(requestFailureText(created))};
            co_return BPartnerWriteResult{WriteResult::refused(creationRefusal(created, reply).value_or(uiText(u"customerNotCreated"_s)))};
        }
        qCDebug(lcCatalog).noquote() << u"Error al crear el tercero: "_s
                + (created.failedInTransport() ? created.transportMessage : QString::number(created.status));
        qCDebug(lcCatalog).noquote() << created.text();
        // The reply went missing or the server failed on its way: the customer may be there, or
        // be made later while the server goes on with it.
        const LookUpResult found = co_await lookUpKept(kept);
        bool isId = false;
        const qint64 id = found.label.toLongLong(&isId);
        if (found.outcome == WriteFate::Booked && isId) {
            CurrentLogMessage::add(u"Se perdió la respuesta del servidor, pero el cliente %1 quedó creado."_s.arg(id),
                                   u"postBPartner"_s, u"WARNING"_s);
            co_return co_await createdResult(id, Json::object(), in);
        }
        if (found.outcome == WriteFate::Refused)
            co_return BPartnerWriteResult{WriteResult::refused(uiText(u"customerNotCreated"_s))};
        co_return notKnownYet(requestFailureText(created), in.key);
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción general: "_s + requestFailureText(e);
    }
    co_return BPartnerWriteResult{WriteResult::refused(uiText(u"customerCreateUnexpected"_s))};
}

namespace {

// What the server must hold of a part once written: the values sent, as the form compares them.
bool partHeld(CustomerPart part, const BPartnerInput &held, const BPartnerInput &sent)
{
    switch (part) {
    case CustomerPart::Data:
        return held.name == sent.name && held.taxId.trimmed() == sent.taxId && held.dv == sent.dv
            && held.groupId == sent.groupId && held.taxTypeId == sent.taxTypeId
            && held.customerTypeCode == sent.customerTypeCode;
    case CustomerPart::Contact:
        return held.email.trimmed() == sent.email;
    case CustomerPart::Address:
        return held.address == sent.address;
    }
    return false;
}

// --- the edit's key, kept with what it sends ---

// An edit of a customer is one write under one key, kept on this terminal with the customer and
// the values of the parts sent so far (each part is added just before it leaves): its look-up
// reads the customer and finds the write when the server shows every one of them.

const char *partKey(CustomerPart part)
{
    switch (part) {
    case CustomerPart::Data: return "data";
    case CustomerPart::Contact: return "contact";
    case CustomerPart::Address: return "address";
    }
    return "";
}

Json editDetail(const BPartnerInput &in, const std::vector<CustomerPart> &sent)
{
    Json values = Json::object();
    values["name"] = ustr(in.name);
    values["taxId"] = ustr(in.taxId);
    values["dv"] = ustr(in.dv);
    values["groupId"] = in.groupId;
    values["taxTypeId"] = in.taxTypeId;
    values["customerTypeCode"] = ustr(in.customerTypeCode);
    values["email"] = ustr(in.email);
    values["address"] = ustr(in.address);
    Json parts = Json::array();
    for (CustomerPart p : sent)
        parts.push_back(partKey(p));
    return Json{{"values", std::move(values)}, {"parts", std::move(parts)}};
}

struct KeptEdit {
    qint64 customerId = 0;
    BPartnerInput values;
    std::vector<CustomerPart> parts;
};

std::optional<KeptEdit> keptEdit(const QString &key)
{
    const std::optional<qint64> id = WriteSubjects::recordOf(key);
    const Json detail = WriteSubjects::detailOf(key);
    const Json *values = member(detail, "values");
    const Json *parts = member(detail, "parts");
    if (!id || !values || !parts || !parts->is_array())
        return std::nullopt;
    KeptEdit out;
    out.customerId = *id;
    const auto textOf = [&](const char *name) { return jsonString(*values, name).value_or(QString()); };
    out.values.name = textOf("name");
    out.values.taxId = textOf("taxId");
    out.values.dv = textOf("dv");
    out.values.groupId = jsonInt(*values, "groupId").value_or(0);
    out.values.taxTypeId = jsonInt(*values, "taxTypeId").value_or(0);
    out.values.customerTypeCode = textOf("customerTypeCode");
    out.values.email = textOf("email");
    out.values.address = textOf("address");
    out.values.key = key;
    for (const Json &p : *parts)
        for (CustomerPart part : {CustomerPart::Data, CustomerPart::Contact, CustomerPart::Address})
            if (p.is_string() && p.get<std::string>() == partKey(part))
                out.parts.push_back(part);
    return out;
}

// The look-up of an edit: the customer, when the server shows every part sent with its values.
QCoro::Task<std::optional<FoundRecord>> customerEditShown(QString key)
{
    const std::optional<KeptEdit> edit = keptEdit(key);
    if (!edit)
        co_return std::nullopt;
    const std::optional<Json> now = co_await readCustomerNow(edit->customerId);
    if (!now)
        co_return std::nullopt;
    const BPartnerInput held = customerInputOf(*now);
    for (CustomerPart part : edit->parts)
        if (!partHeld(part, held, edit->values))
            co_return std::nullopt;
    co_return FoundRecord{QString::number(edit->customerId)};
}

// The customer's own columns that changed, in the order the body sends them (all without a
// baseline).
Json customerChangesBody(const BPartnerInput &in, const std::optional<BPartnerInput> &opened)
{
    const Json full = customerUpdateBody(in);
    if (!opened)
        return full;
    Json body = Json::object();
    const auto keep = [&](const char *key, bool changed) {
        if (changed)
            body[key] = full[key];
    };
    keep("Name", in.name != opened->name);
    keep("TaxID", in.taxId != opened->taxId.trimmed());
    keep("dv", in.dv != opened->dv);
    keep("C_BP_Group_ID", in.groupId != opened->groupId);
    keep("LCO_TaxIdType_ID", in.taxTypeId != opened->taxTypeId);
    keep("TipoClienteFE", in.customerTypeCode != opened->customerTypeCode);
    return body;
}

// The sentence of an update that stopped part-way: what the server holds and what it does not.
QString partlySavedText(const std::vector<CustomerPart> &saved, const std::vector<CustomerPart> &notSaved,
                        const QString &why)
{
    QStringList savedNames;
    QStringList notSavedNames;
    for (CustomerPart p : saved)
        savedNames << customerPartName(p);
    for (CustomerPart p : notSaved)
        notSavedNames << customerPartName(p);
    QString reason = why;
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return fillPlaceholders(uiText(u"customerPartlySaved"_s), {{u"saved"_s, savedNames.join(u", "_s)},
                                                               {u"notSaved"_s, notSavedNames.join(u", "_s)},
                                                               {u"why"_s, reason}});
}

// The request of one part, each field to its one column: the customer's changed columns; its
// contact's e-mail, or a contact made for the e-mail; its address's street line, or an address
// made for the street (its location record and the address that refers to it, in one batch).
http::Request customerPartRequest(CustomerPart part, qint64 customerId, const BPartnerInput &in, const CustomerLinks &links,
                                  const Json &partnerBody)
{
    switch (part) {
    case CustomerPart::Data:
        return request("PUT", recordUrl(EndPoints::cBPartner(), customerId), http::kJsonUtf8, dumpJsonBytes(partnerBody));
    case CustomerPart::Contact: {
        if (!links.userId)
            return request("POST", EndPoints::adUser(), http::kJson, dumpJsonBytes(contactCreateBody(customerId, in)));
        Json userBody = Json::object();
        userBody["EMail"] = text(in.email);
        return request("PUT", recordUrl(EndPoints::adUser(), *links.userId), http::kJson, dumpJsonBytes(userBody));
    }
    case CustomerPart::Address:
        break;
    }
    Json street = Json::object();
    street["Address1"] = text(in.address);
    if (links.addressId)
        return request("PUT", recordUrl(EndPoints::cLocation(), *links.addressId), http::kJson, dumpJsonBytes(street));
    // A new location record and the address that refers to it, in one batch: the server
    // keeps both or neither.
    Json address = Json::object();
    address["C_Location_ID"] = kBatchLocationId;
    Json batch = Json::array({batchOperation("POST", u"C_Location"_s, std::move(street), "location")});
    if (links.locationId) {
        batch.push_back(batchOperation("PUT", recordUrl(u"C_BPartner_Location"_s, *links.locationId), std::move(address), "address"));
    } else {
        address["C_BPartner_ID"] = customerId;
        batch.push_back(batchOperation("POST", u"C_BPartner_Location"_s, std::move(address), "address"));
    }
    return request("POST", EndPoints::batch(), http::kJson, dumpJsonBytes(batch));
}

} // namespace

const KeyedWrite kCustomerEditWrite = declareWrite(u"customerEdit"_s, customerEditShown);

QString customerPartName(CustomerPart part)
{
    switch (part) {
    case CustomerPart::Data: return uiText(u"customerPartData"_s);
    case CustomerPart::Contact: return uiText(u"customerPartContact"_s);
    case CustomerPart::Address: return uiText(u"customerPartAddress"_s);
    }
    return {};
}

BPartnerInput customerInputOf(const Json &record)
{
    BPartnerInput in;
    in.groupId = jsonRefId(record, "C_BP_Group_ID").value_or(0);
    in.taxTypeId = jsonRefId(record, "LCO_TaxIdType_ID").value_or(0);
    in.customerTypeCode = TipoClienteFE::code(TipoClienteFE::idFromCode(jsonListCode(record, "TipoClienteFE")));
    in.name = jsonAsText(record, "name").value_or(QString());
    in.taxId = jsonAsText(record, "TaxID").value_or(QString());
    in.dv = jsonAsText(record, "dv").value_or(QString());
    in.email = jsonAsText(record, "email").value_or(QString());
    in.address = customerAddressLine(record);
    return in;
}

namespace {

// The first address of a customer record, and its location record when it was read with it.
const Json *firstLocation(const Json &record)
{
    const Json *locations = member(record, "C_BPartner_Location");
    if (!locations || !locations->is_array() || locations->empty() || !locations->front().is_object())
        return nullptr;
    return &locations->front();
}

} // namespace

QString customerAddressLine(const Json &record)
{
    if (const Json *location = firstLocation(record))
        if (const Json *address = member(*location, "C_Location_ID"); address && address->is_object())
            return jsonAsText(*address, "Address1").value_or(QString());
    // A record without its address read whole (one built from the typed values after a write,
    // or handed over without its addresses): the street it holds.
    return jsonAsText(record, "location").value_or(QString());
}

CustomerLinks customerLinksOf(const Json &record)
{
    CustomerLinks links;
    links.userId = jsonRefId(record, "AD_User_ID");
    links.locationId = jsonRefId(record, "C_BPartner_Location_ID");
    if (const Json *location = firstLocation(record)) {
        if (!links.locationId)
            links.locationId = jsonRefId(*location, "id");
        if (const Json *address = member(*location, "C_Location_ID"))
            links.addressId = jsonRefId(*address);
    }
    return links;
}

QCoro::Task<std::optional<Json>> readCustomerNow(qint64 customerId)
{
    http::Request r = request("GET", EndPoints::cBPartner(), http::kJson, std::nullopt,
                              u"C_BPartner_ID eq "_s + QString::number(customerId));
    r.query.emplace_back(u"$select"_s, u"C_BPartner_ID,Name,TaxID,dv,M_PriceList_ID,TipoClienteFE,LCO_TaxIdType_ID,C_BP_Group_ID,Updated"_s);
    r.query.emplace_back(u"$expand"_s, u"AD_User($select=AD_User_ID,Name,EMail,Updated),C_BPartner_Location($select="
                                       u"C_BPartner_Location_ID,Name,C_Location_ID,Updated;$expand=C_Location_ID($select="
                                       u"C_Location_ID,Address1))"_s);
    const http::Response reply = co_await http::fetch(std::move(r));
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    const Json body = reply.json();
    const Json *records = member(body, "records");
    if (!records || !records->is_array())
        throw UnreadableReply(u"records"_s);
    for (const Json &row : *records)
        if (row.is_object())
            co_return toBPartnerRecord(row);
    co_return std::nullopt;
}

namespace {

// The sentence of an edit whose outcome is not known yet: the parts on their way, why, and until
// when the server may still save them.
BPartnerWriteResult editNotKnownYet(const std::vector<CustomerPart> &unknown, QString why, const QString &key,
                                    std::vector<CustomerPart> saved)
{
    QStringList names;
    for (CustomerPart p : unknown)
        names << customerPartName(p);
    if (why.endsWith(u'.'))
        why.chop(1);
    const std::optional<KeptWrite> kept = WriteJournal::find(key);
    const QDateTime until = kept ? kept->lateUntil() : Clock::now().addMSecs(writeLateWindowMs);
    const QString sentence = fillPlaceholders(uiText(u"customerUpdateUnknown"_s), {{u"parts"_s, names.join(u", "_s)},
                                                                              {u"why"_s, why},
                                                                              {u"time"_s, formatDateTimeUI(onShopClock(until))}});
    return BPartnerWriteResult{WriteResult::unknown(sentence, until).withKey(key), {}, std::move(saved)};
}

// An edit of the customer under another key whose outcome is still unknown after asking the
// server again: the sentence that refuses this one; none when nothing stands in the way.
QCoro::Task<std::optional<QString>> otherEditPending(qint64 customerId, QString key)
{
    for (const KeptWrite &kept : WriteJournal::kept(kCustomerEditWrite.name)) {
        if (kept.key == key)
            continue;
        const std::optional<KeptEdit> edit = keptEdit(kept.key);
        if (edit && edit->customerId != customerId)
            continue;
        const LookUpResult found = co_await lookUpKept(kept);
        if (found.outcome == WriteFate::Unknown)
            co_return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept.lateUntil())));
        WriteSubjects::settle(kept.key);
    }
    co_return std::nullopt;
}

// The parts an edit writes (`in` trimmed as it is saved): each whose fields changed from `opened`
// (all without it).
std::vector<CustomerPart> partsToWrite(const BPartnerInput &in, const CustomerLinks &links, const std::optional<BPartnerInput> &opened)
{
    std::vector<CustomerPart> parts;
    if (!customerChangesBody(in, opened).empty())
        parts.push_back(CustomerPart::Data);
    // A customer without a contact gets one when an e-mail is typed; an empty e-mail makes none.
    if ((!opened || in.email != opened->email.trimmed()) && (links.userId || !in.email.isEmpty()))
        parts.push_back(CustomerPart::Contact);
    // An address of blanks changes nothing.
    if (!in.address.trimmed().isEmpty() && (!opened || in.address != opened->address))
        parts.push_back(CustomerPart::Address);
    return parts;
}

// A part that makes a record (a contact, or an address) rather than changing one: sent twice, it
// would make two.
bool partMakesARecord(CustomerPart part, const CustomerLinks &links)
{
    return (part == CustomerPart::Contact && !links.userId) || (part == CustomerPart::Address && !links.addressId);
}

} // namespace

http::Request keepCustomerEditStart(qint64 customerId, BPartnerInput in, const CustomerLinks &links,
                                    const std::optional<BPartnerInput> &opened)
{
    in.taxId = in.taxId.trimmed();
    in.email = in.email.trimmed();
    const std::vector<CustomerPart> parts = partsToWrite(in, links, opened);
    if (parts.empty())
        throw std::logic_error("an edit without a change sends nothing");
    WriteSubjects::keep(kCustomerEditWrite, in.key, customerId, editDetail(in, {parts.front()}));
    return customerPartRequest(parts.front(), customerId, in, links, customerChangesBody(in, opened));
}

QCoro::Task<BPartnerWriteResult> putBPartner(qint64 customerId, BPartnerInput in, CustomerLinks links,
                                             std::optional<BPartnerInput> opened)
{
    // The tax id is checked and saved as one text, without the blanks around it; so is the e-mail.
    in.taxId = in.taxId.trimmed();
    in.email = in.email.trimmed();
    if (in.key.isEmpty())
        in.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString key = in.key;
    const bool taxIdChanged = !opened || in.taxId != opened->taxId.trimmed();
    const bool emailChanged = !opened || in.email != opened->email.trimmed();
    const Json partnerBody = customerChangesBody(in, opened);
    std::vector<CustomerPart> parts = partsToWrite(in, links, opened);

    std::vector<CustomerPart> saved;
    try {
        co_await usuarioAuth();
        // Another edit of this customer whose outcome is not known yet: nothing is written over
        // it until the server shows it (or its late window has passed).
        if (const std::optional<QString> pending = co_await otherEditPending(customerId, key))
            co_return BPartnerWriteResult{WriteResult::notSent(*pending)};
        // The same edit again under its key: the server is asked first. While it may still save
        // the first, the same values go again under the same key (a change written twice is the
        // same change), but a record the first may still make is never made a second time.
        if (const std::optional<KeptWrite> sentBefore = WriteJournal::find(key)) {
            const std::optional<KeptEdit> edit = keptEdit(key);
            const LookUpResult found = co_await lookUpKept(*sentBefore);
            if (found.outcome == WriteFate::Booked && edit) {
                CurrentLogMessage::add(u"El servidor ya guardó la edición del cliente "_s + QString::number(customerId) + u"."_s,
                                       u"putBPartner"_s, u"INFO"_s);
                // What it shows is saved; only the parts never sent are still to go.
                for (CustomerPart p : edit->parts)
                    if (std::erase(parts, p) > 0)
                        saved.push_back(p);
            } else if (found.outcome == WriteFate::Unknown
                       && std::any_of(parts.begin(), parts.end(), [&](CustomerPart p) { return partMakesARecord(p, links); })) {
                co_return BPartnerWriteResult{
                    WriteResult::unknown(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(sentBefore->lateUntil()))),
                                         sentBefore->lateUntil())
                        .withKey(key)};
            }
        }
        // The same rules as on creation: an identification or an e-mail another partner or
        // contact holds is refused, named with its holder; an empty identification is no
        // identity (partners without one are many); a check that cannot be made lets nothing
        // through.
        if (taxIdChanged && !in.taxId.isEmpty() && !parts.empty())
            if (auto refused = co_await taxIdRefusal(in.taxId, customerId))
                co_return BPartnerWriteResult{WriteResult::refused(*refused)};
        if (emailChanged && !in.email.isEmpty() && !parts.empty()) {
            bool used = false;
            try {
                used = co_await emailInUseByOther(in.email, links.userId);
            } catch (const std::exception &e) {
                co_return BPartnerWriteResult{WriteResult::refused(checkFailureText(e, u"emailCheckFailed"_s))};
            }
            if (used)
                co_return BPartnerWriteResult{WriteResult::refused(uiText(u"customerEmailInUse"_s))};
        }

        std::optional<QString> why;
        std::vector<CustomerPart> sent;
        for (std::size_t i = 0; i < parts.size() && !why; ++i) {
            const CustomerPart part = parts[i];
            // The part joins what the edit's key is kept with before it leaves: without it nothing
            // more is sent, since a lost answer could not be looked up after a restart.
            sent.push_back(part);
            try {
                // Each sending may be committed late: the window runs from the last one.
                WriteSubjects::keep(kCustomerEditWrite, key, customerId, editDetail(in, sent));
            } catch (const std::exception &e) {
                const QString notKept = uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e));
                // Nothing of this edit saved yet: the key is as it was (a sending before this one,
                // whose outcome is not known, stays kept with what it sent).
                if (saved.empty())
                    co_return BPartnerWriteResult{WriteResult::notSent(notKept)};
                WriteSubjects::settle(key);
                why = notKept;
                break;
            }
            http::Request partRequest = customerPartRequest(part, customerId, in, links, partnerBody);
            const http::Response r = co_await http::send(std::move(partRequest));
            const WriteFate fate = outcomeOfReply(r);
            if (fate == WriteFate::Booked && (r.status == 200 || r.status == 201)) {
                saved.push_back(part);
                continue;
            }
            const QString line = part == CustomerPart::Data      ? u"Error PUT C_BPartner: "_s
                               : part == CustomerPart::Contact ? u"Error al guardar AD_User: "_s
                                                               : u"Error al guardar la dirección: "_s;
            qCDebug(lcCatalog).noquote() << line + (r.failedInTransport() ? r.transportMessage : r.text());
            why = requestFailureText(r);
            if (fate == WriteFate::Refused) {
                WriteSubjects::settle(key);
                break;
            }
            // The reply went missing or the server failed on its way: the server is asked whether
            // it shows what was sent; until it does, or its late window has passed, the outcome
            // is not known.
            const LookUpResult found = co_await lookUpKeptKey(key);
            if (found.outcome == WriteFate::Unknown) {
                const std::vector<CustomerPart> unknown(parts.begin() + std::ptrdiff_t(i), parts.end());
                const QString reason = *why;
                co_return editNotKnownYet(unknown, reason, key, saved);
            }
            if (found.outcome == WriteFate::Booked) {
                CurrentLogMessage::add(u"Se perdió la respuesta al actualizar el cliente "_s + QString::number(customerId)
                                           + u", pero el servidor guardó "_s + customerPartName(part) + u"."_s,
                                       u"putBPartner"_s, u"WARNING"_s);
                saved.push_back(part);
                why.reset();
                // The look-up settled the key: the parts still to send go under it again.
                if (i + 1 < parts.size())
                    continue;
            }
        }
        if (why) {
            WriteSubjects::settle(key);
            std::vector<CustomerPart> notSaved;
            for (CustomerPart p : parts)
                if (std::find(saved.begin(), saved.end(), p) == saved.end())
                    notSaved.push_back(p);
            // Nothing saved and the customer's own data refused: the plain sentence.
            const QString sentence = saved.empty() && notSaved.front() == CustomerPart::Data ? uiText(u"customerUpdateFailed"_s)
                                                                                            : partlySavedText(saved, notSaved, *why);
            co_return BPartnerWriteResult{WriteResult::refused(sentence), {}, saved};
        }
        WriteSubjects::settle(key);

        Json record;
        const ReadBack back = co_await readBack(customerId);
        if (back.error) {
            warnCache(customerId, *back.error);
            std::optional<Json> stored;
            try {
                stored = co_await BPartnerRepository::instance().readById(customerId);
            } catch (const std::exception &) {
            }
            const bool addressSaved = std::find(saved.begin(), saved.end(), CustomerPart::Address) != saved.end();
            record = updatedFallbackRecord(stored.value_or(Json::object()), customerId, in,
                                           links.locationId.has_value() || addressSaved);
            co_await storeInCache(customerId, record);
        } else if (back.record) {
            record = *back.record;
        }
        co_return BPartnerWriteResult{WriteResult::booked().withKey(key), record, saved};
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción en putBPartner: "_s + requestFailureText(e);
        const QString sentence = u"Excepción: "_s + requestFailureText(e);
        // A part may still be on its way: the form stays as it is until the server shows it.
        if (WriteJournal::find(key))
            co_return BPartnerWriteResult{WriteResult::unknown(sentence).withKey(key), {}, saved};
        co_return BPartnerWriteResult{WriteResult::refused(sentence), {}, saved};
    }
}

QCoro::Task<std::optional<Json>> getCBPGroup()
{
    return readOptionList(OptionListRead{EndPoints::cBPGroup(), u"Error al obtener grupo de terceros: "_s});
}

QCoro::Task<std::optional<Json>> getCTaxTypeID()
{
    OptionListRead read{EndPoints::lcoTaxIdType(), u"Error al obtener tipo de identificacion: "_s};
    read.withValue = true;
    return readOptionList(std::move(read));
}

} // namespace velk
