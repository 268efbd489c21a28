/*
 * Reads the organisation's profile from its records on the server and writes the user's changes
 * back as one batch whose outcome can still be found out later. A read goes from the organisation
 * to its org info and on to the location that info refers to, then flattens them into one settings
 * object. A save compares the form with that object, plans one or more operations per changed
 * part, keeps its key and values, sends the batch and judges the reply. When the reply is unclear,
 * a look-up reads the same records and compares them with the kept values. Both paths fill the org
 * info uid in the session token, and a save known to stand also updates the session's logo and
 * ticket lines. The country and city lists are read page by page at the end.
 */
#include "settings/org_settings_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/model_pages.h"
#include "api/server_page.h"
#include "api/shop_clock.h"
#include "api/write_subjects.h"
#include "api/session.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "bpartner/bpartner_requests.h"
#include "invoice/invoice_payment_batch.h"
#include "platform/encoding.h"
#include "platform/http.h"
#include "platform/json_members.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kError = u"ERROR"_s;

void logError(const QString &message, const QString &tag)
{
    CurrentLogMessage::add(message, tag, kError);
}

QString statusLine(const http::Response &r)
{
    return QString::number(r.status) + u", "_s + r.text();
}

Json text(const QString &s)
{
    return Json(ustr(s));
}

Json idOrNull(const std::optional<qint64> &id)
{
    return id ? Json(*id) : Json();
}

// The authorization header is taken from Token::auth as it stands at this call, so the token has
// to be current before a request is built. That is why the reads, the plan and the look-up await
// usuarioAuth() first.
http::Request request(const char *method, const QString &url, const char *contentType,
                      std::optional<QByteArray> body = std::nullopt)
{
    http::Request r;
    r.method = method;
    r.url = url;
    r.headers = http::withAuth(Token::auth, contentType);
    r.body = std::move(body);
    return r;
}

// Brings its own "?", so it goes straight after an endpoint that has no query yet: organisation 12
// gives "?$filter=AD_Org_ID eq 12".
QString filterByOrg(qint64 orgId)
{
    return u"?$filter=AD_Org_ID eq "_s + QString::number(orgId);
}

} // namespace

// ---------------------------------------------------------------- rules

QString visualAddress(const Json &location)
{
    const QString address1 = textOf(location, "Address1");
    const auto identifier = jsonAsText(location, "identifier");
    const QString shown = identifier ? *identifier : address1;
    // An identifier holding just commas counts as no address: " ,, " is trimmed, loses its commas
    // and is empty, so Address1 is shown instead. An identifier that passes is returned as the
    // server wrote it, untrimmed.
    QString bare = shown.trimmed();
    bare.remove(u',');
    return bare.isEmpty() ? address1 : shown;
}

OrganizationSettings organizationSettingsFrom(const Json &org, const Json &orgInfo, const Json &location)
{
    const bool hasLocation = location.is_object();
    OrganizationSettings s = Json::object();
    s["adOrgId"] = idOrNull(jsonInt(org, "id"));
    // When the location record was not read, the id still comes from the org info's reference. The
    // settings then name a location while their address fields come from no record, so a caller
    // needs OrganizationRead::locationRead to tell a blank address from an unread one.
    s["cLocationId"] = idOrNull(hasLocation ? jsonInt(location, "id") : jsonRefId(orgInfo, "C_Location_ID"));
    s["name"] = text(textOf(org, "Name"));
    s["taxId"] = text(textOf(orgInfo, "TaxID"));
    s["dv"] = text(textOf(orgInfo, "dv"));
    s["phone"] = text(textOf(orgInfo, "Phone2"));
    s["email"] = text(textOf(orgInfo, "EMail"));
    s["countryId"] = idOrNull(jsonRefId(location, "C_Country_ID"));
    s["cityId"] = idOrNull(jsonRefId(location, "C_City_ID"));
    s["cityName"] = text(textOf(location, "City"));
    s["address1"] = text(textOf(location, "Address1"));
    s["visualAddress"] = text(hasLocation ? visualAddress(location) : QString());
    return s;
}

// Gives countries and cities one shape: "id", "name" and, where the record has it, "CountryCode".
// The name falls back to the record's identifier, a missing id becomes null, and a missing country
// code leaves the member out.
LookupEntry _normalizeLookup(const Json &record)
{
    LookupEntry e = Json::object();
    const Json *id = member(record, "id");
    e["id"] = id ? *id : Json();
    auto name = jsonAsText(record, "Name");
    if (!name)
        name = jsonAsText(record, "identifier");
    e["name"] = text(name.value_or(QString()));
    const Json *code = member(record, "CountryCode");
    if (code && !code->is_null())
        e["CountryCode"] = *code;
    return e;
}

Json orgNameBody(const QString &name)
{
    return Json{{"Name", ustr(name.trimmed())}};
}

// The trimmed values built here serve three uses: what is sent, what changesOf() compares with the
// opened profile, and what a look-up expects the server to show. A change of column names or
// trimming therefore affects all three.
Json orgInfoBody(const QString &taxId, const QString &dv, const QString &phone, const QString &email)
{
    Json body = Json::object();
    body["TaxID"] = ustr(taxId.trimmed());
    body["dv"] = ustr(dv.trimmed());
    body["Phone2"] = ustr(phone.trimmed());
    body["EMail"] = ustr(email.trimmed());
    return body;
}

// A country or city that is not chosen is left out of the body instead of being sent as null,
// while City and Address1 are sent even when empty. A look-up compares just the members present
// here.
Json locationBody(std::optional<qint64> countryId, std::optional<qint64> cityId, const QString &cityName,
                  const QString &address1)
{
    Json body = Json::object();
    if (countryId)
        body["C_Country_ID"] = Json{{"id", *countryId}};
    if (cityId)
        body["C_City_ID"] = Json{{"id", *cityId}};
    body["City"] = ustr(cityName.trimmed());
    body["Address1"] = ustr(address1.trimmed());
    return body;
}

// ---------------------------------------------------------------- reads

QCoro::Task<Json> _fetchOrgInfoByOrgId(qint64 orgId)
{
    // A refused request and an organisation without an org info record both come back as null; the
    // first is also logged. Callers test for an object or read members that may be absent.
    const auto r = co_await http::fetch(request("GET", EndPoints::adOrgInfo() + filterByOrg(orgId), http::kJsonUtf8));
    if (r.status != 200) {
        logError(u"fetchOrganizationSettings AD_OrgInfo: "_s + statusLine(r), u"fetchOrganizationSettings"_s);
        co_return Json();
    }
    const Json body = r.json();
    const Json *records = member(body, "records");
    if (records && records->is_array() && !records->empty() && records->front().is_object())
        co_return records->front();
    co_return Json();
}

// The uid held by the session is used without a request. Otherwise it is read and stored in the
// token, also when none was found, so a failed attempt is repeated at the next call. Organisation
// 0 or none gives no uid without asking the server.
QCoro::Task<std::optional<QString>> _resolveOrgInfoUU()
{
    // Copies: a coroutine's co_return may move from what it is given.
    if (Token::orgInfoUid && !Token::orgInfoUid->trimmed().isEmpty()) {
        const std::optional<QString> held = Token::orgInfoUid;
        co_return held;
    }
    if (!Token::organizationId || *Token::organizationId == 0)
        co_return std::nullopt;
    const Json info = co_await _fetchOrgInfoByOrgId(*Token::organizationId);
    const std::optional<QString> uid = info.is_object() ? jsonAsText(info, "uid") : std::nullopt;
    Token::orgInfoUid = uid;
    co_return uid;
}

// The organisation record is required: without it the settings stay unset. A missing org info or
// location still gives settings, with the fields of that record having no source.
QCoro::Task<OrganizationRead> readOrganizationSettings()
{
    const QString tag = u"fetchOrganizationSettings"_s;
    OrganizationRead out;
    try {
        co_await usuarioAuth();
        if (!Token::organizationId) {
            logError(u"fetchOrganizationSettings: organizacion no definida"_s, tag);
            co_return out;
        }
        const qint64 orgId = *Token::organizationId;
        const auto r = co_await http::fetch(request("GET", EndPoints::adOrg() + filterByOrg(orgId), http::kJsonUtf8));
        if (r.status != 200) {
            logError(u"fetchOrganizationSettings AD_Org: "_s + statusLine(r), tag);
            co_return out;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array() || records->empty() || !records->front().is_object()) {
            logError(u"fetchOrganizationSettings: AD_Org no encontrado"_s, tag);
            co_return out;
        }
        const Json org = records->front();
        const Json info = co_await _fetchOrgInfoByOrgId(orgId);
        // Kept in the session so that a later save finds the uid in _resolveOrgInfoUU() without
        // another request.
        if (const auto uid = jsonAsText(info, "uid"))
            Token::orgInfoUid = uid;
        Json location;
        if (const auto locationId = jsonRefId(info, "C_Location_ID")) {
            const auto lr = co_await http::fetch(
                request("GET", EndPoints::cLocation() + u"/"_s + QString::number(*locationId), http::kJsonUtf8));
            if (lr.status == 200) {
                location = lr.json();
                out.locationRead = location.is_object();
            } else {
                logError(u"fetchOrganizationSettings C_Location: "_s + statusLine(lr), tag);
            }
        }
        out.settings = organizationSettingsFrom(org, info, out.locationRead ? location : Json());
    } catch (const std::exception &e) {
        logError(u"Excepcion en fetchOrganizationSettings: "_s + requestFailureText(e), tag);
        // An exception can come after locationRead was set, so the whole result is reset: no
        // settings and no claim of a location read.
        out = {};
    }
    co_return out;
}

// Drops the locationRead flag, so it suits callers that do not write the address back.
QCoro::Task<std::optional<OrganizationSettings>> fetchOrganizationSettings()
{
    const OrganizationRead read = co_await readOrganizationSettings();
    co_return read.settings;
}

// ---------------------------------------------------------------- writes

namespace {

// One operation of the save's batch and the part it writes.
struct PartWrite {
    // Several writes can belong to one part: a new address takes two operations, both marked
    // Address. Lists of parts are therefore filled through addOnce().
    OrgPart part;
    BatchOperation operation;
};

BatchOperation operation(const QString &method, const QString &path, Json body, const QString &alias = {})
{
    BatchOperation op;
    op.method = method;
    op.path = u"v1/models/"_s + path;
    op.responseAlias = alias;
    op.body = std::move(body);
    return op;
}

// A save that stops before its batch leaves (its sentence is already said).
struct NothingSent {};

void addOnce(std::vector<OrgPart> &parts, OrgPart part)
{
    if (std::find(parts.begin(), parts.end(), part) == parts.end())
        parts.push_back(part);
}

// "el nombre, el logo y la dirección"
QString partList(const std::vector<OrgPart> &parts)
{
    QStringList names;
    for (OrgPart p : parts)
        names << orgPartName(p);
    // Zero names give "" and one gives itself, so takeLast() below has at least two to work on. No
    // blanks are put around the listAnd text, so the translation has to bring its own.
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(u", "_s) + uiText(u"listAnd"_s) + last;
}

} // namespace

// A new part needs a case here; without one it falls through to an empty name and leaves a gap in
// the sentences built from it.
QString orgPartName(OrgPart part)
{
    switch (part) {
    case OrgPart::Name: return uiText(u"orgPartName"_s);
    case OrgPart::FiscalData: return uiText(u"orgPartFiscalData"_s);
    case OrgPart::Logo: return uiText(u"orgPartLogo"_s);
    case OrgPart::Address: return uiText(u"orgPartAddress"_s);
    case OrgPart::TicketLines: return uiText(u"orgPartTicketLines"_s);
    }
    return {};
}

// Reads the outcome, the why and both part lists, so they must be final before the call. An empty
// notSaved means success, which also covers a save that had nothing to change. An unknown outcome
// with some parts already saved goes on to the partly-saved sentence.
QString organizationSaveText(const OrganizationSaveResult &r)
{
    if (r.notSaved.empty())
        return uiText(u"settingsSavedSuccess"_s);
    // Nothing sent, or nothing known yet of the parts sent: the why says so.
    if (r.outcome.isNotSent() || (r.outcome.isUnknown() && r.saved.empty()))
        return r.why;
    QString text;
    if (r.saved.empty())
        text = fillPlaceholders(uiText(u"settingsNothingSaved"_s), {{u"parts"_s, partList(r.notSaved)}});
    else
        text = fillPlaceholders(uiText(u"settingsSavedPartly"_s),
                                {{u"saved"_s, partList(r.saved)}, {u"parts"_s, partList(r.notSaved)}});
    return r.why.isEmpty() ? text : text + u' ' + r.why;
}

namespace {

// What one save writes: its parts in order, the batch's operations, what cannot be sent and why,
// and what its look-up compares.
struct SavePlan {
    std::vector<OrgPart> asked;
    std::vector<PartWrite> writes;
    std::vector<OrgPart> notSaved;
    QStringList reasons;
    qint64 orgId = 0;
    // Filled by planSave() under "name", "fiscal", "logo", "address", "locationId" and "lines",
    // and read by saveShown() under the same keys. It is kept with the save's key between the two,
    // so both sides have to change together.
    Json detail = Json::object();
};

// Turns a logo of whatever size into 64 hex digits. The kept detail holds this digest in place of
// the picture, and the look-up computes it again from the server's bytes.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What a save changes from the profile the form opened with (everything without one), and the
// parts that asks for, in order.
struct SaveChanges {
    bool name = false;
    // Holds just the org info columns that differ; an empty object means there is no fiscal data
    // to write.
    Json fiscal;
    bool address = false;
    std::vector<OrgPart> asked;
};

// Sends nothing and uses no session state, so saveOrganizationSettings() can call it before
// planning and planSave() can call it again with the same answer. Texts are compared trimmed on
// both sides: "6000 " against an opened "6000" is no change.
SaveChanges changesOf(const OrganizationSave &save)
{
    SaveChanges c;
    const auto openedText = [&](const char *key) {
        return save.opened ? textOf(*save.opened, key).trimmed() : QString();
    };
    c.name = !save.opened || save.name.trimmed() != openedText("name");
    c.fiscal = orgInfoBody(save.taxId, save.dv, save.phone, save.email);
    // Columns equal to the opened profile are taken out again. If just the phone changed, the body
    // shrinks from four columns to {"Phone2": ...} and the others are not written. Without an
    // opened profile all four stay.
    if (save.opened)
        for (const auto &[column, key] : {std::pair{"TaxID", "taxId"}, {"dv", "dv"}, {"Phone2", "phone"}, {"EMail", "email"}})
            if (jsonAsText(c.fiscal, column).value_or(QString()) == openedText(key))
                c.fiscal.erase(column);
    // The address counts as one value: a change in any of its fields sends the whole location
    // body. A new location counts as a change even if every field equals the opened one.
    c.address = !save.opened || save.newLocation || save.address1.trimmed() != openedText("address1")
        || save.cityName.trimmed() != openedText("cityName") || save.countryId != jsonInt(*save.opened, "countryId")
        || save.cityId != jsonInt(*save.opened, "cityId");
    if (c.name)
        c.asked.push_back(OrgPart::Name);
    if (!c.fiscal.empty())
        c.asked.push_back(OrgPart::FiscalData);
    if (save.logo)
        c.asked.push_back(OrgPart::Logo);
    // An address is asked for when there is a record to write it to or when a new one may be made.
    if ((save.cLocationId || save.newLocation) && c.address)
        c.asked.push_back(OrgPart::Address);
    if (save.ticketLines)
        c.asked.push_back(OrgPart::TicketLines);
    return c;
}

// The operations that write what a save changes. Throws what the requests throw.
QCoro::Task<SavePlan> planSave(OrganizationSave save)
{
    const QString tag = u"saveOrganizationSettings"_s;
    SavePlan plan;
    const SaveChanges changes = changesOf(save);
    plan.asked = changes.asked;
    const bool nameChanged = changes.name;
    const Json &fiscal = changes.fiscal;
    const bool addressChanged = changes.address;
    // With nothing changed, the plan comes back empty before any request goes out, the one for the
    // token included.
    if (plan.asked.empty())
        co_return plan;

    co_await usuarioAuth();
    std::vector<PartWrite> &writes = plan.writes;
    Json &detail = plan.detail;

    // The organisation the form was loaded with goes before the session's. If neither is set,
    // orgId in the plan is 0 and a changed name is reported as not saved.
    const std::optional<qint64> orgId = save.adOrgId ? save.adOrgId : Token::organizationId;
    plan.orgId = orgId.value_or(0);
    if (!nameChanged) {
    } else if (orgId) {
        writes.push_back({OrgPart::Name, operation(u"PUT"_s, u"AD_Org/"_s + QString::number(*orgId), orgNameBody(save.name))});
        detail["name"] = orgNameBody(save.name)["Name"];
    } else {
        logError(u"saveOrganizationSettings AD_Org: id nulo, no se actualizo Name"_s, tag);
        addOnce(plan.notSaved, OrgPart::Name);
        plan.reasons << uiText(u"orgMissing"_s);
    }

    // One uid serves the fiscal data, the logo and the link to a new address, so it is settled
    // here once. The call may ask the server when the session holds none, which is why it stands
    // after usuarioAuth().
    const std::optional<QString> uid = co_await _resolveOrgInfoUU();
    const bool hasOrgInfo = uid && !uid->trimmed().isEmpty();
    const QString infoPath = hasOrgInfo ? u"AD_OrgInfo/"_s + *uid : QString();
    if (fiscal.empty()) {
    } else if (hasOrgInfo) {
        writes.push_back({OrgPart::FiscalData, operation(u"PUT"_s, infoPath, fiscal)});
        detail["fiscal"] = fiscal;
    } else {
        logError(u"saveOrganizationSettings AD_OrgInfo: uid nulo, no se actualizaron datos fiscales/contacto"_s, tag);
        addOnce(plan.notSaved, OrgPart::FiscalData);
    }

    if (save.logo) {
        if (!Token::organizationId || *Token::organizationId == 0) {
            logError(u"updateOrgLogo: intento de guardar en Org 0 o token nulo"_s, u"updateOrgLogo"_s);
            addOnce(plan.notSaved, OrgPart::Logo);
        } else if (!hasOrgInfo) {
            logError(u"updateOrgLogo: OrgInfo uid no encontrado"_s, u"updateOrgLogo"_s);
            addOnce(plan.notSaved, OrgPart::Logo);
        } else {
            // The picture travels as base64 inside the Logo_ID reference of the org info, while
            // the detail takes the digest of the raw bytes.
            const Json logo{{"Logo_ID", Json{{"data", ustr(base64Encode(*save.logo))}}}};
            writes.push_back({OrgPart::Logo, operation(u"PUT"_s, infoPath, logo)});
            detail["logo"] = ustr(digestOf(*save.logo));
        }
    }
    const Json address = locationBody(save.countryId, save.cityId, save.cityName, save.address1);
    if (!addressChanged) {
    } else if (save.cLocationId) {
        writes.push_back({OrgPart::Address,
                          operation(u"PUT"_s, u"C_Location/"_s + QString::number(*save.cLocationId), address)});
        detail["address"] = address;
        // The look-up reads this location directly. For a new address no id exists yet, so the key
        // stays out of the detail and the look-up follows the org info's reference instead.
        detail["locationId"] = *save.cLocationId;
    } else if (save.newLocation) {
        // An organisation without a location gets one, linked to its org info in the same
        // transaction.
        if (!hasOrgInfo) {
            logError(u"saveOrganizationSettings C_Location: sin AD_OrgInfo, no se creo la direccion"_s, tag);
            addOnce(plan.notSaved, OrgPart::Address);
        } else {
            // The order of these two operations matters: the PUT takes the id of the record just
            // created through "@location$.id@", where "location" is the alias given to the POST.
            // allSaved() recognises the created record by the same alias.
            writes.push_back({OrgPart::Address, operation(u"POST"_s, u"C_Location"_s, address, u"location"_s)});
            writes.push_back({OrgPart::Address,
                              operation(u"PUT"_s, infoPath, Json{{"C_Location_ID", "@location$.id@"}})});
            detail["address"] = address;
        }
    }

    if (!hasOrgInfo)
        plan.reasons << uiText(u"orgInfoMissing"_s);

    if (save.ticketLines) {
        const auto &t = *save.ticketLines;
        // A record id of 0 or none means the terminal has no line record yet, so one is created
        // with POST; an id such as 7 is updated with PUT on that path.
        const bool update = t.recordId && *t.recordId > 0;
        const Json body = posPrinterConfigBody(t.terminalId, t.lines);
        writes.push_back({OrgPart::TicketLines,
                          operation(update ? u"PUT"_s : u"POST"_s,
                                    update ? u"QVT_POSPrinterConfig/"_s + QString::number(*t.recordId)
                                           : u"QVT_POSPrinterConfig"_s,
                                    body)});
        // The body also names the terminal in C_POS_ID, which the look-up needs to find the
        // record.
        detail["lines"] = body;
    }
    co_return plan;
}

// A batch sent twice would make a second record: a new address, a new ticket-line record, or a
// logo's image.
bool makesARecord(const std::vector<PartWrite> &writes)
{
    return std::any_of(writes.begin(), writes.end(),
                       [](const PartWrite &w) { return w.operation.method == u"POST"_s || w.part == OrgPart::Logo; });
}

http::Request batchRequest(const std::vector<PartWrite> &writes)
{
    // The operations go out in plan order. The reply is read by position, element i answering
    // writes[i], so this order must be the one saveOrganizationSettings() uses.
    Json batch = Json::array();
    for (const PartWrite &w : writes)
        batch.push_back(w.operation.toJson());
    return request("POST", EndPoints::batch(), http::kJson, dumpJsonBytes(batch));
}

// One record read for a look-up: the record itself (a path with its id) or the first of a
// filtered list, null when none. Throws when the server does not answer it.
QCoro::Task<Json> readForLookUp(QString url)
{
    // A refused read throws instead of returning null. Null means that the record is not there,
    // and saveShown() would take it as proof that the save is not shown.
    const http::Response r = co_await http::fetch(request("GET", url, http::kJsonUtf8));
    if (r.status != 200)
        throw ModelReadRefused(r.status, r.body);
    const Json body = r.json();
    if (const Json *records = member(body, "records")) {
        if (records->is_array() && !records->empty() && records->front().is_object())
            co_return records->front();
        co_return Json();
    }
    co_return body.is_object() ? body : Json();
}

// Whether each member of `sent` is what `held` shows (a reference by its id, a text as sent).
bool showsValues(const Json &held, const Json &sent)
{
    // The comparison runs one way: members the server holds beyond those sent are ignored. With
    // {"Phone2": "6000"} sent, a record that has this phone matches whatever its e-mail is. A held
    // value that is no object, such as the null of a missing record, does not match.
    if (!held.is_object() || !sent.is_object())
        return false;
    for (const auto &[column, value] : sent.items()) {
        if (const Json *id = value.is_object() ? member(value, "id") : nullptr) {
            if (jsonRefId(held, column) != jsonInt(*id))
                return false;
        } else if (value.is_string() && textOf(held, column.c_str()) != qstr(value.get<std::string>())) {
            return false;
        }
    }
    return true;
}

// The look-up of a save: the organisation, when the server shows every value its batch sent (the
// batch is kept whole or not at all, and each value sent differed from what the server held).
QCoro::Task<std::optional<FoundRecord>> saveShown(Json detail, qint64 orgId)
{
    // With nothing to compare, every check below would be skipped and the save would count as
    // found, so an empty detail answers "not found" first.
    if (!detail.is_object() || detail.empty())
        co_return std::nullopt;
    co_await usuarioAuth();
    if (const Json *name = member(detail, "name")) {
        const Json org = co_await readForLookUp(EndPoints::adOrg() + filterByOrg(orgId));
        if (!showsValues(org, Json{{"Name", *name}}))
            co_return std::nullopt;
    }
    const Json *fiscal = member(detail, "fiscal");
    const Json *logo = member(detail, "logo");
    const Json *address = member(detail, "address");
    // One read of the org info covers the fiscal data, the logo and the reference to a new
    // address.
    if (fiscal || logo || address) {
        const Json info = co_await readForLookUp(EndPoints::adOrgInfo() + filterByOrg(orgId));
        if (fiscal && !showsValues(info, *fiscal))
            co_return std::nullopt;
        if (logo) {
            const Json *image = member(info, "Logo_ID");
            const auto data = image ? jsonAsText(*image, "data") : std::nullopt;
            // The bytes are decoded first because the kept digest was made from the raw picture
            // and not from its base64 text. A logo that is absent or cannot be decoded counts as
            // not shown.
            const auto bytes = data ? base64Decode(*data) : std::nullopt;
            if (!bytes || digestOf(*bytes) != qstr(logo->get<std::string>()))
                co_return std::nullopt;
        }
        if (address) {
            // A new address is the one the org info refers to since.
            const std::optional<qint64> locationId = member(detail, "locationId") ? jsonInt(detail, "locationId")
                                                                                  : jsonRefId(info, "C_Location_ID");
            if (!locationId)
                co_return std::nullopt;
            const Json location = co_await readForLookUp(EndPoints::cLocation() + u"/"_s + QString::number(*locationId));
            if (!showsValues(location, *address))
                co_return std::nullopt;
        }
    }
    if (const Json *lines = member(detail, "lines")) {
        const qint64 terminalId = jsonRefId(*lines, "C_POS_ID").value_or(0);
        const Json record = co_await readForLookUp(EndPoints::qvtPOSPrinterConfig() + u"?$filter=C_POS_ID eq "_s
                                                   + QString::number(terminalId));
        // The filter above has already selected the record by its terminal, so C_POS_ID is taken
        // out of a copy and the remaining members are compared.
        Json texts = *lines;
        texts.erase("C_POS_ID");
        if (!showsValues(record, texts))
            co_return std::nullopt;
    }
    // Reached when no part that was sent has failed its comparison; the organisation's id stands
    // for the whole save.
    co_return FoundRecord{QString::number(orgId)};
}

QCoro::Task<std::optional<FoundRecord>> organizationSaveShown(QString key)
{
    // Needs just the key: the values and the organisation come from what WriteSubjects kept. A
    // save can thus be looked up without the form that sent it.
    return saveShown(WriteSubjects::detailOf(key), WriteSubjects::recordOf(key).value_or(0));
}

QString notKnownYet(const KeptWrite &kept)
{
    return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept.lateUntil())));
}

} // namespace

// Ties the subject's name to its look-up. Keeping a save and asking for other unknown saves both
// pass this same value, so they refer to one kind of write.
const KeyedWrite kOrganizationWrite = declareWrite(u"organizationProfile"_s, organizationSaveShown);

// Plans and keeps a save but returns its request unsent. Unlike saveOrganizationSettings() it
// makes no key, so the caller sets one. A plan without operations throws, also when parts were
// asked for but none could be written.
QCoro::Task<http::Request> keepOrganizationSaveStart(OrganizationSave save)
{
    const SavePlan plan = co_await planSave(save);
    if (plan.writes.empty())
        throw std::logic_error("a save without a change sends nothing");
    WriteSubjects::keep(kOrganizationWrite, save.key, plan.orgId, plan.detail);
    co_return batchRequest(plan.writes);
}

QCoro::Task<OrganizationSaveResult> saveOrganizationSettings(OrganizationSave save)
{
    const QString tag = u"saveOrganizationSettings"_s;
    OrganizationSaveResult out;
    bool notSent = false;
    bool outcomeUnknown = false;
    // A first save gets its key here. The key goes back with the outcome, and asking about the
    // same save again has to pass it in, otherwise the save would count as a different one.
    if (save.key.isEmpty())
        save.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString key = save.key;
    SavePlan plan;
    // Filled before planSave() because that call can throw while fetching the token or the uid.
    // The catch at the end then still knows which parts to report as not saved.
    plan.asked = changesOf(save).asked;
    // Refers to the member of plan itself, so it stays valid when plan is replaced by the result
    // of planSave() and then shows that plan's reasons.
    QStringList &reasons = plan.reasons;
    // Every part written: the session's logo and ticket lines follow.
    const auto allSaved = [&](const Json &elements) {
        // Elements are matched to writes by index. When the save was confirmed by a look-up there
        // are no elements, so the parts are marked saved but createdLocationId stays unset.
        for (std::size_t i = 0; i < plan.writes.size(); ++i) {
            addOnce(out.saved, plan.writes[i].part);
            if (plan.writes[i].operation.responseAlias == u"location"_s && elements.is_array() && i < elements.size())
                if (const Json *body = member(elements[i], "body"))
                    out.createdLocationId = jsonRefId(*body, "id");
        }
        // The session takes the new logo just when its operation was part of the batch; a logo
        // left out for want of an org info leaves the ticket's picture as it was.
        if (save.logo && std::find(out.saved.begin(), out.saved.end(), OrgPart::Logo) != out.saved.end()) {
            POS::printerLogo = *save.logo;
            POS::hasCustomLogo = true;
        }
        if (save.ticketLines)
            usePrinterLines(save.ticketLines->lines);
    };
    const auto noneSaved = [&] {
        for (const PartWrite &w : plan.writes)
            addOnce(out.notSaved, w.part);
    };
    try {
        plan = co_await planSave(save);
        for (OrgPart p : plan.notSaved)
            addOnce(out.notSaved, p);
        const std::vector<PartWrite> &writes = plan.writes;
        // Asked before anything is sent: an earlier save of the profile whose outcome is not
        // known yet, and this one's own key when it was sent before.
        std::optional<KeptWrite> waiting;
        bool shownBefore = false;
        if (!writes.empty()) {
            // If another save is still unknown, this key is not looked up and nothing is sent,
            // since the two could overwrite each other's values.
            waiting = co_await otherWriteStillUnknown(kOrganizationWrite, key);
            const std::optional<KeptWrite> sentBefore = waiting ? std::nullopt : WriteJournal::find(key);
            if (!waiting && !sentBefore && save.keySentBefore)
                // Its outcome found meanwhile: shown, or known not to stand.
                shownBefore = (co_await saveShown(plan.detail, plan.orgId)).has_value();
            if (sentBefore) {
                // The answer decides between three ways: Booked ends without sending, Unknown with
                // a record-making operation waits, and the rest go on to send the batch again
                // under the same key.
                const LookUpResult found = co_await lookUpKept(*sentBefore);
                shownBefore = found.outcome == WriteFate::Booked;
                // While the server may still save it, the same values go again under the same key
                // (a change written twice is the same change), but never a record made twice.
                if (found.outcome == WriteFate::Unknown && makesARecord(writes)) {
                    outcomeUnknown = true;
                    waiting = sentBefore;
                }
            }
        }
        if (waiting) {
            noneSaved();
            notSent = true;
            // Replaces the plan's reasons, because the wait concerns every part and the time to
            // ask again is what the user needs.
            reasons = QStringList{notKnownYet(*waiting)};
        } else if (shownBefore) {
            // Nothing is sent on this path. Settling ends the wait for this key, and the session
            // still has to follow what the server holds.
            WriteSubjects::settle(key);
            CurrentLogMessage::add(u"El servidor ya tenía el guardado de la organización."_s, tag, u"INFO"_s);
            allSaved(Json());
        } else if (!writes.empty()) {
            try {
                // Kept before sending, so that the key and values are there for a look-up even if
                // the reply is lost. If they cannot be stored, the batch does not leave, because
                // its outcome could not be looked up later.
                WriteSubjects::keep(kOrganizationWrite, key, plan.orgId, plan.detail);
            } catch (const std::exception &e) {
                noneSaved();
                notSent = true;
                reasons = QStringList{uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e))};
                throw NothingSent();
            }
            const http::Response reply = co_await http::send(batchRequest(writes));
            Json elements;
            if (!reply.failedInTransport())
                elements = parseJsonOrDiscarded(std::string_view(reply.body.constData(), size_t(reply.body.size())));
            const WriteFate fate = outcomeOfReply(reply);
            // Being booked is not enough: the status must be 200, with one element per operation
            // and each code from 200 to 202. Three operations answered by two elements fail this.
            // A booked reply that fails it is treated as unclear and goes to the look-up below,
            // not to the refusal.
            bool allWritten = fate == WriteFate::Booked && reply.status == 200 && elements.is_array()
                && elements.size() == writes.size();
            if (allWritten)
                for (const Json &e : elements) {
                    const auto code = BatchOperationResult::fromJson(e).statusCode;
                    allWritten = allWritten && code && *code >= 200 && *code <= 202;
                }
            if (allWritten) {
                WriteSubjects::settle(key);
                allSaved(elements);
                CurrentLogMessage::add(u"saveOrganizationSettings OK: "_s + QString::number(writes.size())
                                           + u" operaciones en un lote"_s,
                                       tag, u"INFO"_s);
            } else if (fate == WriteFate::Refused) {
                // A refusal is a final answer, so there is nothing left to look up under this key.
                WriteSubjects::settle(key);
                noneSaved();
                // The batch stopped at its last element and took everything back.
                QString detail;
                std::optional<OrgPart> part;
                if (elements.is_array() && !elements.empty() && elements.size() <= writes.size()) {
                    // With four operations and two elements in the reply, writes[1] is the one
                    // refused. The size check above keeps the index inside writes; without a
                    // usable element no part is named and the text of the whole reply is used.
                    part = writes[elements.size() - 1].part;
                    const Json *body = member(elements.back(), "body");
                    detail = body ? _extractBatchError(*body) : QString();
                    if (detail.isEmpty())
                        detail = fillPlaceholders(uiText(u"statusOnly"_s),
                                                  {{u"status"_s, QString::number(BatchOperationResult::fromJson(
                                                                     elements.back()).statusCode.value_or(0))}});
                }
                // The reply repeats every record saved before the refusal (the logo's bytes
                // among them): the log keeps the refusal's own words.
                logError(u"saveOrganizationSettings lote rechazado: "_s + QString::number(reply.status) + u", "_s
                             + (detail.isEmpty() ? requestFailureText(reply) : detail),
                         tag);
                reasons << (part ? fillPlaceholders(uiText(u"settingsPartRefused"_s),
                                                    {{u"part"_s, orgPartName(*part)}, {u"detail"_s, detail}})
                                 : requestFailureText(reply));
            } else {
                logError(u"saveOrganizationSettings sin respuesta clara: "_s
                             + (reply.failedInTransport() ? reply.transportMessage : statusLine(reply)),
                         tag);
                // The server is asked whether it shows what was sent; until it does, or its late
                // window has passed, the outcome is not known.
                const LookUpResult found = co_await lookUpKeptKey(key);
                QString why = requestFailureText(reply);
                if (found.outcome == WriteFate::Booked) {
                    CurrentLogMessage::add(u"Se perdió la respuesta al guardar la organización, pero el servidor la guardó."_s,
                                           tag, u"WARNING"_s);
                    allSaved(Json());
                } else if (found.outcome == WriteFate::Refused) {
                    WriteSubjects::settle(key);
                    noneSaved();
                    reasons << why;
                } else {
                    noneSaved();
                    // The key is not settled here, so the save stays kept and can be asked about
                    // again.
                    outcomeUnknown = true;
                    // The why is placed inside a longer sentence, so its own full stop goes.
                    if (why.endsWith(u'.'))
                        why.chop(1);
                    reasons << fillPlaceholders(uiText(u"settingsSaveUnknown"_s),
                                                {{u"parts"_s, partList(plan.asked)},
                                                 {u"why"_s, why},
                                                 {u"time"_s, formatDateTimeUI(onShopClock(found.lateUntil))}});
                }
            }
        }
    } catch (const NothingSent &) {
    } catch (const std::exception &e) {
        logError(u"Excepcion en saveOrganizationSettings: "_s + requestFailureText(e), tag);
        // Whatever was not already marked saved is reported as not saved, so no asked part goes
        // missing from the result when an exception cuts the save short.
        for (OrgPart p : plan.asked)
            if (std::find(out.saved.begin(), out.saved.end(), p) == out.saved.end())
                addOnce(out.notSaved, p);
        reasons << requestFailureText(e);
    }
    // In the order of the parts.
    std::vector<OrgPart> notSaved;
    for (OrgPart p : plan.asked)
        if (std::find(out.notSaved.begin(), out.notSaved.end(), p) != out.notSaved.end())
            notSaved.push_back(p);
    out.notSaved = std::move(notSaved);
    out.why = reasons.join(u' ');
    // An earlier sending under this key still unknown stays so, also when nothing went again.
    if (outcomeUnknown)
        out.outcome = WriteResult::unknown();
    else if (notSent)
        out.outcome = WriteResult::notSent({});
    else if (out.notSaved.empty())
        out.outcome = WriteResult::booked();
    // Comes last because the sentence is built from the outcome, the why and the ordered part
    // lists set above.
    out.outcome.withKey(key).withSentence(organizationSaveText(out));
    co_return out;
}

// ---------------------------------------------------------------- lookups

namespace {

// "row-count" as an integer, or the integer its text holds, else 0.
qint64 rowCount(const Json &body)
{
    // A number 57 and the text " 57 " both give 57; a missing or unreadable count gives 0, which
    // makes fetchLookup() stop after its first page.
    const Json *count = member(body, "row-count");
    if (!count)
        return 0;
    if (const auto n = jsonInt(*count))
        return *n;
    if (count->is_string()) {
        bool ok = false;
        const qint64 n = qstr(count->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The pages of a lookup, kServerPageRows apart (the server's own page size), until an empty page or the total.
QCoro::Task<Json> fetchLookup(QString tag, std::function<QString(qint64 skip)> urlAt)
{
    Json entries = Json::array();
    try {
        co_await usuarioAuth();
        qint64 skip = 0;
        for (;;) {
            const auto r = co_await http::fetch(request("GET", urlAt(skip), http::kJsonUtf8));
            if (r.status != 200) {
                logError(tag + u": "_s + statusLine(r), tag);
                // A refused page ends the list but keeps the pages already read, unlike an
                // exception, which gives an empty list.
                co_return entries;
            }
            const Json body = r.json();
            const Json *records = member(body, "records");
            const qint64 total = rowCount(body);
            bool empty = true;
            if (records && records->is_array()) {
                empty = records->empty();
                for (const Json &record : *records)
                    if (record.is_object())
                        entries.push_back(_normalizeLookup(record));
            }
            // Stops when the next page would start at or past the total. With a total of two and a
            // half pages, skips of 0, 1 and 2 pages are read and the third read ends it. The test
            // for an empty page ends the loop even if the total claims more rows.
            if (empty || skip + kServerPageRows >= total)
                co_return entries;
            skip += kServerPageRows;
        }
    } catch (const std::exception &e) {
        logError(u"Excepcion en "_s + tag + u": "_s + requestFailureText(e), tag);
    }
    // Reached just from the catch, as the loop leaves by its own returns; pages read before the
    // exception are dropped.
    co_return Json::array();
}

} // namespace

QCoro::Task<Json> fetchCountries()
{
    return fetchLookup(u"fetchCountries"_s, [](qint64 skip) {
        return EndPoints::cCountry() + u"?$skip="_s + QString::number(skip) + u"&$select=Name,CountryCode&$orderby=Name"_s;
    });
}

QCoro::Task<Json> fetchCities(qint64 countryId)
{
    // The country id is captured by value because the builder is called for each page, after this
    // function has returned.
    return fetchLookup(u"fetchCities"_s, [countryId](qint64 skip) {
        return EndPoints::cCity() + u"?$skip="_s + QString::number(skip) + u"&$filter=C_Country_ID eq "_s
            + QString::number(countryId) + u"&$select=Name&$orderby=Name"_s;
    });
}

} // namespace velk
