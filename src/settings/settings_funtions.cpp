/*
 * Reads and writes an organisation's profile, uploads its logo and loads the country and city
 * lists. The public operations await usuarioAuth first and then build their requests through one
 * helper that takes the current token. A profile read goes from the organisation to its org info
 * and on to the location that one refers to, and the org info's uid is kept in Token::orgInfoUid,
 * where saving and the logo upload find it. Those operations catch exceptions and log them, while
 * the two underscore helpers that send requests let them through to their caller.
 */
#include "settings/settings_funtions.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "bpartner/bpartner_funtions.h"
#include "platform/encoding.h"
#include "platform/http.h"
#include "platform/json_members.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kError = u"ERROR"_s;

void logError(const QString &message, const QString &tag)
{
    CurrentLogMessage::add(message, tag, kError);
}

// Status and body in one log text, such as "404, not found".
QString statusLine(const http::Response &r)
{
    return QString::number(r.status) + u", "_s + r.text();
}

Json text(const QString &s)
{
    return Json(ustr(s));
}

// A missing id becomes a JSON null, so its key is still present in the settings map.
Json idOrNull(const std::optional<qint64> &id)
{
    return id ? Json(*id) : Json();
}

// The token is read when this is called, not when the request is sent, so call it after
// usuarioAuth has been awaited. Without a body argument the request carries none.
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

// The answers that count as a done update. 201 is not among them: the one POST here tests for it
// on its own.
bool written(int status)
{
    return status == 200 || status == 204;
}

QString filterByOrg(qint64 orgId)
{
    return u"?$filter=AD_Org_ID eq "_s + QString::number(orgId);
}

} // namespace

// ---------------------------------------------------------------- rules

QString visualAddress(const Json &location)
{
    // The stripped copy serves only the test, and the text returned keeps its commas and spaces.
    // An identifier of " , " trims to ",", loses the comma and is empty, so "Address1" is shown
    // instead.
    const QString address1 = textOf(location, "Address1");
    const auto identifier = jsonAsText(location, "identifier");
    const QString shown = identifier ? *identifier : address1;
    QString bare = shown.trimmed();
    bare.remove(u',');
    return bare.isEmpty() ? address1 : shown;
}

OrganizationSettings organizationSettingsFrom(const Json &org, const Json &orgInfo, const Json &location)
{
    const bool hasLocation = location.is_object();
    OrganizationSettings s = Json::object();
    s["adOrgId"] = idOrNull(jsonInt(org, "id"));
    // With no location record, the id comes from the org info's reference: if that refers to 57,
    // "cLocationId" is 57 although the address fields stay empty. A location that exists but could
    // not be read is thus still known by its id.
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

LookupEntry _normalizeLookup(const Json &record)
{
    LookupEntry e = Json::object();
    const Json *id = member(record, "id");
    e["id"] = id ? *id : Json();
    // "identifier" stands in only when "Name" gives no text at all; a "Name" that is an empty text
    // is kept.
    auto name = jsonAsText(record, "Name");
    if (!name)
        name = jsonAsText(record, "identifier");
    e["name"] = text(name.value_or(QString()));
    // The key is left out when there is no code, so readers must test for it before using it.
    const Json *code = member(record, "CountryCode");
    if (code && !code->is_null())
        e["CountryCode"] = *code;
    return e;
}

Json orgNameBody(const QString &name)
{
    return Json{{"Name", ustr(name.trimmed())}};
}

Json orgInfoBody(const QString &taxId, const QString &dv, const QString &phone, const QString &email)
{
    Json body = Json::object();
    body["TaxID"] = ustr(taxId.trimmed());
    body["dv"] = ustr(dv.trimmed());
    body["Phone2"] = ustr(phone.trimmed());
    body["EMail"] = ustr(email.trimmed());
    return body;
}

Json locationBody(std::optional<qint64> countryId, std::optional<qint64> cityId, const QString &cityName,
                  const QString &address1)
{
    Json body = Json::object();
    // An id that is not given leaves its key out instead of sending null. The two texts below are
    // sent even when empty.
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
    // Failures are logged under fetchOrganizationSettings, also when the call came from a save or
    // a logo upload through _resolveOrgInfoUU.
    const auto r = co_await http::fetch(request("GET", EndPoints::adOrgInfo() + filterByOrg(orgId), http::kJsonUtf8));
    if (r.status != 200) {
        logError(u"fetchOrganizationSettings AD_OrgInfo: "_s + statusLine(r), u"fetchOrganizationSettings"_s);
        co_return Json();
    }
    const Json body = r.json();
    const Json *records = member(body, "records");
    // A 200 reply without a usable record gives null like a failed one, but without a log entry.
    if (records && records->is_array() && !records->empty() && records->front().is_object())
        co_return records->front();
    co_return Json();
}

QCoro::Task<std::optional<QString>> _resolveOrgInfoUU()
{
    // Copies: a coroutine's co_return may move from what it is given.
    if (Token::orgInfoUid && !Token::orgInfoUid->trimmed().isEmpty()) {
        const std::optional<QString> held = Token::orgInfoUid;
        co_return held;
    }
    // Without an organisation, or with id 0, there is nothing to look up and no request is sent.
    if (!Token::organizationId || *Token::organizationId == 0)
        co_return std::nullopt;
    const Json info = co_await _fetchOrgInfoByOrgId(*Token::organizationId);
    const std::optional<QString> uid = info.is_object() ? jsonAsText(info, "uid") : std::nullopt;
    // A look-up that finds nothing stores none, and since only a non-blank uid counts as held, the
    // next call asks again.
    Token::orgInfoUid = uid;
    co_return uid;
}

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
        // Copied once, so the organisation and org info reads use the same id even if the
        // session's changes while a request is awaited.
        const qint64 orgId = *Token::organizationId;
        const auto r = co_await http::fetch(request("GET", EndPoints::adOrg() + filterByOrg(orgId), http::kJsonUtf8));
        if (r.status != 200) {
            logError(u"fetchOrganizationSettings AD_Org: "_s + statusLine(r), tag);
            co_return out;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        // The organisation record is the only one that must be there. Without it the result has no
        // settings, whereas a missing org info or location only leaves its fields empty.
        if (!records || !records->is_array() || records->empty() || !records->front().is_object()) {
            logError(u"fetchOrganizationSettings: AD_Org no encontrado"_s, tag);
            co_return out;
        }
        const Json org = records->front();
        const Json info = co_await _fetchOrgInfoByOrgId(orgId);
        // Refreshes the kept uid, which spares a later save its look-up. A record without a uid
        // leaves the held one as it was.
        if (const auto uid = jsonAsText(info, "uid"))
            Token::orgInfoUid = uid;
        Json location;
        if (const auto locationId = jsonRefId(info, "C_Location_ID")) {
            const auto lr = co_await http::fetch(
                request("GET", EndPoints::cLocation() + u"/"_s + QString::number(*locationId), http::kJsonUtf8));
            if (lr.status == 200) {
                location = lr.json();
                // Set only for a 200 reply holding an object. In the other cases the settings are
                // still built, and this flag lets the caller tell an unread address from an empty
                // one.
                out.locationRead = location.is_object();
            } else {
                logError(u"fetchOrganizationSettings C_Location: "_s + statusLine(lr), tag);
            }
        }
        out.settings = organizationSettingsFrom(org, info, out.locationRead ? location : Json());
    } catch (const std::exception &e) {
        logError(u"Excepcion en fetchOrganizationSettings: "_s + requestFailureText(e), tag);
        // Drops what was gathered before the exception, since locationRead may already be true
        // while the settings were never made.
        out = {};
    }
    co_return out;
}

QCoro::Task<std::optional<OrganizationSettings>> fetchOrganizationSettings()
{
    // Drops locationRead, so callers who need to know whether the address was really read must use
    // readOrganizationSettings.
    const OrganizationRead read = co_await readOrganizationSettings();
    co_return read.settings;
}

// ---------------------------------------------------------------- writes

QCoro::Task<OrganizationSaveResult> saveOrganizationSettings(OrganizationSave save)
{
    const QString tag = u"saveOrganizationSettings"_s;
    OrganizationSaveResult out;
    try {
        co_await usuarioAuth();
        // Only the name write can raise this to true, and the later steps can only lower it. If
        // the name gets 200 and the org info 500, the address is still sent but the result is
        // false.
        bool success = false;
        // The id given with the save wins over the session's organisation.
        const std::optional<qint64> orgId = save.adOrgId ? save.adOrgId : Token::organizationId;
        if (!orgId) {
            logError(u"saveOrganizationSettings AD_Org: id nulo, no se actualizo Name"_s, tag);
            success = false;
        } else {
            const auto r = co_await http::fetch(request("PUT", EndPoints::adOrg() + u"/"_s + QString::number(*orgId),
                                                        http::kJson, dumpJsonBytes(orgNameBody(save.name))));
            if (written(r.status)) {
                CurrentLogMessage::add(u"saveOrganizationSettings AD_Org OK: "_s + QString::number(r.status) + u", id="_s
                                           + QString::number(*orgId),
                                       tag, u"INFO"_s);
                success = true;
            } else {
                logError(u"saveOrganizationSettings AD_Org: "_s + statusLine(r), tag);
                success = false;
            }
        }

        // Resolved once for both the contact data and the link of a new location. An exception
        // here ends the save before the address is sent.
        const std::optional<QString> uid = co_await _resolveOrgInfoUU();
        const bool hasOrgInfo = uid && !uid->trimmed().isEmpty();
        if (!hasOrgInfo) {
            logError(u"saveOrganizationSettings AD_OrgInfo: uid nulo, no se actualizaron datos fiscales/contacto"_s, tag);
            success = false;
        } else {
            const auto r = co_await http::fetch(
                request("PUT", EndPoints::adOrgInfo() + u"/"_s + *uid, http::kJson,
                        dumpJsonBytes(orgInfoBody(save.taxId, save.dv, save.phone, save.email))));
            if (written(r.status)) {
                CurrentLogMessage::add(u"saveOrganizationSettings AD_OrgInfo OK: "_s + QString::number(r.status)
                                           + u", uid="_s + *uid,
                                       tag, u"INFO"_s);
            } else {
                logError(u"saveOrganizationSettings AD_OrgInfo: "_s + statusLine(r), tag);
                success = false;
            }
        }

        // The same body serves the update of a known location and the creation of a new one. With
        // neither a location id nor newLocation set, no address request is made and the result
        // does not depend on it.
        const Json address = locationBody(save.countryId, save.cityId, save.cityName, save.address1);
        if (save.cLocationId) {
            const auto r = co_await http::fetch(request("PUT", EndPoints::cLocation() + u"/"_s
                                                                   + QString::number(*save.cLocationId),
                                                        http::kJson, dumpJsonBytes(address)));
            if (!written(r.status)) {
                logError(u"saveOrganizationSettings C_Location: "_s + statusLine(r), tag);
                success = false;
            }
        } else if (save.newLocation) {
            // An organisation without a location gets one, linked to its org info; an address
            // that cannot be kept so is reported as not saved.
            out.addressNotSaved = true;
            // Checked before the POST, because without the org info's uid the new location could
            // not be linked to the organisation.
            if (!hasOrgInfo) {
                logError(u"saveOrganizationSettings C_Location: sin AD_OrgInfo, no se creo la direccion"_s, tag);
            } else {
                const auto r = co_await http::fetch(
                    request("POST", EndPoints::cLocation(), http::kJson, dumpJsonBytes(address)));
                // Creation counts only with status 201 and a readable id, since the link below
                // needs that id.
                const std::optional<qint64> created = r.status == 201 ? jsonInt(r.json(), "id") : std::nullopt;
                if (!created) {
                    logError(u"saveOrganizationSettings C_Location nueva: "_s + statusLine(r), tag);
                } else {
                    // Sends the reference alone, so the tax and contact data are not written a
                    // second time.
                    const Json link{{"C_Location_ID", Json{{"id", *created}}}};
                    const auto l = co_await http::fetch(
                        request("PUT", EndPoints::adOrgInfo() + u"/"_s + *uid, http::kJson, dumpJsonBytes(link)));
                    if (written(l.status)) {
                        CurrentLogMessage::add(u"saveOrganizationSettings C_Location creada: id="_s
                                                   + QString::number(*created),
                                               tag, u"INFO"_s);
                        // Handed to the caller only once the link is accepted: an id here means
                        // the org info already refers to that location.
                        out.createdLocationId = created;
                        out.addressNotSaved = false;
                    } else {
                        logError(u"saveOrganizationSettings AD_OrgInfo C_Location_ID: "_s + statusLine(l), tag);
                    }
                }
            }
        }
        out.success = success && !out.addressNotSaved;
        co_return out;
    } catch (const std::exception &e) {
        logError(u"Excepcion en saveOrganizationSettings: "_s + requestFailureText(e), tag);
    }
    // Reached only after an exception. Writes already accepted are not undone, so a false result
    // can go with a name that did change on the server.
    out.success = false;
    co_return out;
}

QCoro::Task<bool> updateOrgLogo(QByteArray bytes)
{
    const QString tag = u"updateOrgLogo"_s;
    try {
        co_await usuarioAuth();
        // Id 0 is refused like a missing one, so that no logo is written for organisation 0.
        if (!Token::organizationId || *Token::organizationId == 0) {
            logError(u"updateOrgLogo: intento de guardar en Org 0 o token nulo"_s, tag);
            co_return false;
        }
        const std::optional<QString> uid = co_await _resolveOrgInfoUU();
        if (!uid || uid->trimmed().isEmpty()) {
            logError(u"updateOrgLogo: OrgInfo uid no encontrado"_s, tag);
            co_return false;
        }
        // JSON cannot hold raw bytes, so the image goes as Base64 text under "data".
        const Json body{{"Logo_ID", Json{{"data", ustr(base64Encode(bytes))}}}};
        const auto r = co_await http::fetch(
            request("PUT", EndPoints::adOrgInfo() + u"/"_s + *uid, http::kJson, dumpJsonBytes(body)));
        if (written(r.status)) {
            // Set only after the server accepted the logo. A failed upload leaves the flag as it
            // was.
            POS::hasCustomLogo = true;
            co_return true;
        }
        logError(u"updateOrgLogo PUT: "_s + statusLine(r), tag);
    } catch (const std::exception &e) {
        logError(u"Excepcion en updateOrgLogo: "_s + requestFailureText(e), tag);
    }
    co_return false;
}

// ---------------------------------------------------------------- lookups

namespace {

// "row-count" as an integer, or the integer its text holds, else 0.
qint64 rowCount(const Json &body)
{
    const Json *count = member(body, "row-count");
    if (!count)
        return 0;
    // A count given as text takes the branch below: " 250 " gives 250 and "abc" gives 0. With 0,
    // fetchLookup stops after its first page.
    if (const auto n = jsonInt(*count))
        return *n;
    if (count->is_string()) {
        bool ok = false;
        const qint64 n = qstr(count->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The pages of a lookup, 100 rows apart, until an empty page or the total.
QCoro::Task<Json> fetchLookup(QString tag, std::function<QString(qint64 skip)> urlAt)
{
    // Filled page by page. A status other than 200 returns the entries so far, while an exception
    // discards them and returns an empty list.
    Json entries = Json::array();
    try {
        co_await usuarioAuth();
        qint64 skip = 0;
        // With a total of 250 the pages start at 0, 100 and 200, and the loop ends after the third
        // because 200 + 100 reaches the total. The URLs carry only $skip and no page size, so the
        // step of 100 must match the rows the server gives per page.
        for (;;) {
            const auto r = co_await http::fetch(request("GET", urlAt(skip), http::kJsonUtf8));
            if (r.status != 200) {
                logError(tag + u": "_s + statusLine(r), tag);
                co_return entries;
            }
            const Json body = r.json();
            const Json *records = member(body, "records");
            // Read again from each page, so the end follows the latest total the server reports.
            const qint64 total = rowCount(body);
            bool empty = true;
            if (records && records->is_array()) {
                // Looks at the page as received: one holding only records that are not objects
                // adds no entries but does not count as empty.
                empty = records->empty();
                for (const Json &record : *records)
                    if (record.is_object())
                        entries.push_back(_normalizeLookup(record));
            }
            if (empty || skip + 100 >= total)
                co_return entries;
            skip += 100;
        }
    } catch (const std::exception &e) {
        logError(u"Excepcion en "_s + tag + u": "_s + requestFailureText(e), tag);
    }
    co_return Json::array();
}

} // namespace

QCoro::Task<Json> fetchCountries()
{
    // Not a coroutine itself: it returns fetchLookup's task, which owns the tag and the URL
    // function for as long as pages are being fetched.
    return fetchLookup(u"fetchCountries"_s, [](qint64 skip) {
        return EndPoints::cCountry() + u"?$skip="_s + QString::number(skip) + u"&$select=Name,CountryCode&$orderby=Name"_s;
    });
}

QCoro::Task<Json> fetchCities(qint64 countryId)
{
    // The country id must be captured by value, because later pages call this function after
    // fetchCities has returned and its parameter is gone.
    return fetchLookup(u"fetchCities"_s, [countryId](qint64 skip) {
        return EndPoints::cCity() + u"?$skip="_s + QString::number(skip) + u"&$filter=C_Country_ID eq "_s
            + QString::number(countryId) + u"&$select=Name&$orderby=Name"_s;
    });
}

} // namespace velk
