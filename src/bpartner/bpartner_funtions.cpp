/*
 * Talks to the server about customers: reads the option lists, checks that an e-mail or
 * identification number is free, and creates or updates a customer. A write turns a BPartnerInput
 * into JSON bodies, sends them one request after another once usuarioAuth() has finished, reads
 * the stored record back and returns it in a BPartnerWriteResult. If that read fails, a fallback
 * record is built from the typed values and put in the customer cache, so the write still counts
 * as done. Refusals and exceptions in a write become a failed result with a text for the user,
 * while the two checks rethrow to their caller.
 */
#include "bpartner/bpartner_funtions.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "api/text_search.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_repository.h"
#include "cache/history_search_criteria.h"
#include "app/request_failure.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A failure of this file's own making, already worded for the user.
class CustomerError : public OperationFailure {
public:
    using OperationFailure::OperationFailure;
};

// noquote() keeps QDebug from wrapping the text in quotes and escaping the line breaks and quotes
// inside a logged server reply.
void console(const QString &line)
{
    qCDebug(lcCatalog).noquote() << line;
}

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
    // Tests isNull(), not isEmpty(): the default argument is a null string and adds no query,
    // while an empty but non-null filter would still be sent.
    if (!filter.isNull())
        r.query.emplace_back(u"$filter"_s, filter);
    // The token is read when the request is built, so a caller awaits usuarioAuth() before calling
    // this.
    r.headers = http::withAuth(Token::auth, contentType);
    r.body = std::move(body);
    return r;
}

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

// Returns the failure as a value instead of throwing, because C++ forbids co_await inside a catch
// handler and the callers have to await storeInCache after a failed read. They test `error` first
// and then `record`; with neither set they keep the record they already had.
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

// The strings are taken by value so that they live in the coroutine's frame: callers pass
// temporaries, which are gone by the time a suspended request resumes. nullopt means the list
// could not be read; a list the server holds empty comes back as an empty array.
QCoro::Task<std::optional<Json>> getOptions(QString url, QString errorPrefix)
{
    try {
        co_await usuarioAuth();
        const auto r = co_await http::fetch(request("GET", url, http::kJsonUtf8));
        if (r.status != 200) {
            console(u"Error: "_s + QString::number(r.status) + u", "_s + r.text());
            co_return std::nullopt;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        // A 200 reply without a "records" array counts as a failure too, so the caller does not
        // mistake it for an empty list.
        if (!records || !records->is_array()) {
            console(u"Error: formato inesperado de la respuesta."_s);
            co_return std::nullopt;
        }
        co_return optionsOf(*records);
    } catch (const std::exception &e) {
        console(errorPrefix + requestFailureText(e));
    }
    co_return std::nullopt;
}

} // namespace

// --- customer types ---

const Json TipoClienteFE::options = Json::parse(R"([
    {"id": 1, "name": "Contribuyente"},
    {"id": 2, "name": "Consumidor Final"},
    {"id": 3, "name": "Gobierno"},
    {"id": 4, "name": "Extranjero"}
])");

// Prefixes one zero without padding to a width: 2 gives "02", but 10 would give "010". The ids in
// `options` all have one digit.
QString TipoClienteFE::code(int id)
{
    return u"0"_s + QString::number(id);
}

// Reads a stored code back into an id, with 2 as the fallback: "04" gives 4, no code counts as
// "02" and gives 2, and "abc" gives 2. The id is not checked against `options`, so "07" gives 7.
int TipoClienteFE::idFromCode(const std::optional<QString> &code)
{
    static const QRegularExpression decimal(u"^[+-]?[0-9]+$"_s);
    const QString c = code.value_or(u"02"_s);
    // The pattern comes before toInt() because toInt() would accept blanks around the number; with
    // it, " 3" falls back to 2.
    if (!decimal.match(c).hasMatch())
        return 2;
    bool ok = false;
    const int id = c.toInt(&ok);
    // Digits alone can still overflow an int; toInt() then clears `ok` and the fallback applies.
    return ok ? id : 2;
}

bool isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(u"^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"_s);
    return pattern.match(text).hasMatch();
}

// --- bodies and filters ---

Json customerCreateBody(const BPartnerInput &in, qint64 locationId)
{
    // One request creates the customer with its user and its address link, each nested as an array
    // of one under its table's name. The location itself must exist beforehand, since only its id
    // goes in here. Empty optional texts are left out instead of being sent as "".
    Json body = Json::object();
    body["Name"] = text(in.name);
    if (!in.taxId.isEmpty())
        body["TaxID"] = text(in.taxId);
    if (!in.dv.isEmpty())
        body["dv"] = text(in.dv);
    body["IsCustomer"] = true;
    // The references are plain numbers here, whereas customerUpdateBody wraps them in an object
    // with an "id".
    body["LCO_TaxIdType_ID"] = in.taxTypeId;
    body["C_BP_Group_ID"] = in.groupId;
    body["TipoClienteFE"] = text(in.customerTypeCode);
    Json user = Json::object();
    user["Name"] = text(in.name);
    if (!in.email.isEmpty())
        user["EMail"] = text(in.email);
    user["IsBillTo"] = true;
    body["AD_User"] = Json::array({user});
    Json location = Json::object();
    location["Name"] = text(in.address);
    location["C_Location_ID"] = locationId;
    body["C_BPartner_Location"] = Json::array({location});
    return body;
}

// Covers only the customer's own columns; putBPartner sends the e-mail and the address to their
// own records.
Json customerUpdateBody(const BPartnerInput &in)
{
    Json body = Json::object();
    body["Name"] = text(in.name);
    if (!in.taxId.isEmpty())
        body["TaxID"] = text(in.taxId);
    if (!in.dv.isEmpty())
        body["dv"] = text(in.dv);
    // The double braces matter: nlohmann::json reads a list of string-and-value pairs as an
    // object, so group 7 becomes {"id": 7}.
    body["C_BP_Group_ID"] = Json{{"id", in.groupId}};
    body["LCO_TaxIdType_ID"] = Json{{"id", in.taxTypeId}};
    body["TipoClienteFE"] = text(in.customerTypeCode);
    return body;
}

// Keeps one option per record, in the server's order: {"id": 5, "Name": "A"} becomes {"id": 5,
// "name": "A"}. A missing id becomes null and a missing or null name becomes "", so no record is
// dropped.
Json optionsOf(const Json &records)
{
    Json out = Json::array();
    for (const auto &record : records) {
        const Json *id = member(record, "id");
        const Json *name = member(record, "Name");
        Json option = Json::object();
        option["id"] = id ? *id : Json();
        option["name"] = (name && !name->is_null()) ? *name : Json("");
        out.push_back(std::move(option));
    }
    return out;
}

// Starts from the reply to keep its other members, then adds the keys the form can fill. The
// server's own value wins where it has one: a null TaxID with "123" typed gives "123". The e-mail
// and the address come from the form, and hasLocation is true because a creation always sends an
// address.
Json createdFallbackRecord(const Json &reply, qint64 id, const BPartnerInput &in)
{
    Json r = reply.is_object() ? reply : Json::object();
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

// Here the typed values win over the stored ones, as the stored record predates the edit; it only
// supplies the members the form does not hold. The name is written under both "Name" and "name".
Json updatedFallbackRecord(const Json &stored, qint64 id, const BPartnerInput &in, bool hasLocation)
{
    Json r = stored.is_object() ? stored : Json::object();
    r["id"] = id;
    r["Name"] = text(in.name);
    r["name"] = text(in.name);
    r["TaxID"] = text(in.taxId);
    r["dv"] = text(in.dv);
    r["email"] = text(in.email);
    r["location"] = text(in.address);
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
        // The co_await must stay inside the try: returning the task itself would let a refusal
        // surface in the caller, past this handler. The refusal is logged and rethrown, so that a
        // failed check is not taken for "not in use".
        co_return co_await textValueInUse(EndPoints::adUser(), serverTextEquality(u"EMail"_s, email));
    } catch (const ModelReadRefused &e) {
        console(u"Error al verificar usuario: "_s + QString::number(e.status) + u", "_s + QString::fromUtf8(e.body));
        throw;
    }
}

QCoro::Task<bool> taxIdInUse(QString taxId, qint64 customerId)
{
    try {
        // The extra condition leaves out the customer being edited, for example " and
        // C_BPartner_ID neq 1001". Without it, a save that keeps the identification number would
        // find its own record and be refused.
        co_return co_await textValueInUse(EndPoints::cBPartner(), serverTextEquality(u"TaxID"_s, taxId),
                                          u" and C_BPartner_ID neq "_s + QString::number(customerId));
    } catch (const ModelReadRefused &e) {
        console(u"Error al verificar la identificación: "_s + QString::number(e.status) + u", "_s
                + QString::fromUtf8(e.body));
        throw;
    }
}

QString checkFailureText(const std::exception &e, const QString &refusedKey)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so other
    // failures, such as a lost connection, fall through to their own text.
    if (dynamic_cast<const ModelReadRefused *>(&e))
        return uiText(refusedKey);
    return requestFailureText(e);
}

QCoro::Task<BPartnerWriteResult> postBPartner(BPartnerInput in)
{
    // The e-mail is checked and saved as one text, without the blanks around it.
    in.email = in.email.trimmed();
    try {
        co_await usuarioAuth();
        if (!in.email.isEmpty()) {
            bool used = false;
            // This inner try gives a failed check its own message; the outer handler would replace
            // it with the general one.
            try {
                used = co_await userExists(in.email);
            } catch (const std::exception &e) {
                // A check that could not be made lets nothing through.
                co_return BPartnerWriteResult{false, checkFailureText(e, u"emailCheckFailed"_s), {}};
            }
            if (used)
                co_return BPartnerWriteResult{false, u"Ya existe un usuario con este correo."_s, {}};
        }

        // The location goes first because the customer's body needs its id.
        Json locationBody = Json::object();
        locationBody["Address1"] = text(in.address);
        const auto loc = co_await http::fetch(request("POST", EndPoints::cLocation(), http::kJson, dumpJsonBytes(locationBody)));
        if (loc.status != 201) {
            console(u"Error al crear location: "_s + QString::number(loc.status));
            console(loc.text());
            co_return BPartnerWriteResult{false, u"Error al crear la dirección."_s, {}};
        }
        const auto locationId = jsonInt(loc.json(), "id");
        // Caught by the handler at the end of this function: this text goes to the log, and the
        // user gets the general message.
        if (!locationId)
            throw CustomerError(u"La respuesta no trae el número de la dirección creada."_s);

        const auto created = co_await http::fetch(request("POST", EndPoints::cBPartner(), http::kJson, dumpJsonBytes(customerCreateBody(in, *locationId))));
        if (created.status != 201) {
            console(u"Error al crear el tercero: "_s + QString::number(created.status));
            console(created.text());
            co_return BPartnerWriteResult{false, u"Error al crear el cliente."_s, {}};
        }
        const Json reply = created.json();
        // The reply stands as the record if it carries no id or the read back yields nothing.
        Json record = reply;
        if (const auto id = jsonInt(reply, "id")) {
            const ReadBack back = co_await readBack(*id);
            // The customer already exists at this point, so a failed read back only changes where
            // the record comes from; the result stays a success.
            if (back.error) {
                warnCache(*id, *back.error);
                record = createdFallbackRecord(reply, *id, in);
                co_await storeInCache(*id, record);
            } else if (back.record) {
                record = *back.record;
            }
        }
        co_return BPartnerWriteResult{true, u"Cliente creado con éxito."_s, record};
    } catch (const std::exception &e) {
        console(u"Excepción general: "_s + requestFailureText(e));
    }
    co_return BPartnerWriteResult{false, u"Error inesperado al crear el cliente."_s, {}};
}

// Runs as separate requests in a fixed order: the identification check, the customer, its user,
// its address, then the read back. A refusal of the customer or the user ends the save with an
// error, and what was sent before it stays applied. A refused address request is only logged.
// Without a `userId` or a `locationId` that step is skipped.
QCoro::Task<BPartnerWriteResult> putBPartner(qint64 customerId, BPartnerInput in, std::optional<qint64> locationId,
                                             std::optional<qint64> userId)
{
    // The tax id is checked and saved as one text, without the blanks around it; so is the e-mail.
    in.taxId = in.taxId.trimmed();
    in.email = in.email.trimmed();
    try {
        co_await usuarioAuth();
        bool used = false;
        try {
            used = co_await taxIdInUse(in.taxId, customerId);
        } catch (const std::exception &e) {
            // A check that could not be made lets nothing through.
            co_return BPartnerWriteResult{false, checkFailureText(e, u"taxIdCheckFailed"_s), {}};
        }
        if (used)
            co_return BPartnerWriteResult{false, u"La identificación ya está en uso por otro cliente."_s, {}};

        const auto customer = co_await http::fetch(request("PUT", recordUrl(EndPoints::cBPartner(), customerId), http::kJsonUtf8, dumpJsonBytes(customerUpdateBody(in))));
        if (customer.status != 200) {
            console(u"Error PUT C_BPartner: "_s + customer.text());
            co_return BPartnerWriteResult{false, u"Error al actualizar el cliente."_s, {}};
        }

        if (userId) {
            Json userBody = Json::object();
            userBody["Name"] = text(in.name);
            // Sent even when empty, unlike at creation, so that removing the e-mail in the form
            // reaches the server.
            userBody["EMail"] = text(in.email);
            const auto user = co_await http::fetch(request("PUT", recordUrl(EndPoints::adUser(), *userId), http::kJson, dumpJsonBytes(userBody)));
            if (user.status != 200) {
                console(u"Error PUT AD_User: "_s + user.text());
                co_return BPartnerWriteResult{false, u"Error al actualizar el usuario del cliente."_s, {}};
            }
        }

        // `locationId` names the link between customer and address, not the address itself. The
        // link's reply carries the C_Location_ID whose Address1 is written next, so the link has
        // to be updated first. A blank address sends neither request.
        if (locationId && !in.address.trimmed().isEmpty()) {
            Json partnerLocation = Json::object();
            partnerLocation["Name"] = text(in.address);
            const auto bpl = co_await http::fetch(request("PUT", recordUrl(EndPoints::cBPartnerLocation(), *locationId), http::kJson, dumpJsonBytes(partnerLocation)));
            if (bpl.status == 200) {
                const auto addressId = jsonRefId(bpl.json(), "C_Location_ID");
                if (addressId) {
                    Json address = Json::object();
                    address["Address1"] = text(in.address);
                    const auto a = co_await http::fetch(request("PUT", recordUrl(EndPoints::cLocation(), *addressId), http::kJson, dumpJsonBytes(address)));
                    if (a.status != 200)
                        console(u"Error actualizando C_Location: "_s + a.text());
                }
            } else {
                console(u"Error PUT C_BPartnerLocation: "_s + bpl.text());
            }
        }

        Json record;
        const ReadBack back = co_await readBack(customerId);
        if (back.error) {
            warnCache(customerId, *back.error);
            std::optional<Json> stored;
            // The cached copy is only a base for the fallback record; if it cannot be read either,
            // the record is built from the typed values alone.
            try {
                stored = co_await BPartnerRepository::instance().readById(customerId);
            } catch (const std::exception &) {
            }
            record = updatedFallbackRecord(stored.value_or(Json::object()), customerId, in, locationId.has_value());
            co_await storeInCache(customerId, record);
        } else if (back.record) {
            record = *back.record;
        }
        co_return BPartnerWriteResult{true, std::nullopt, record};
    } catch (const std::exception &e) {
        console(u"Excepción en putBPartner: "_s + requestFailureText(e));
        co_return BPartnerWriteResult{false, u"Excepción: "_s + requestFailureText(e), {}};
    }
}

// Not a coroutine itself: it hands on the task of getOptions, which owns its copies of the
// arguments. The prefix appears only in the log line for an exception; a refused status is logged
// without it.
QCoro::Task<std::optional<Json>> getCBPGroup()
{
    return getOptions(EndPoints::cBPGroup(), u"Error al obtener grupo de terceros: "_s);
}

QCoro::Task<std::optional<Json>> getCTaxTypeID()
{
    return getOptions(EndPoints::lcoTaxIdType(), u"Error al obtener tipo de identificacion: "_s);
}

} // namespace velk
