#pragma once
// The organisation profile on the server: read from its three records into one map, written
// back, the logo upload, and the country and city lists of the address. None of these
// operations throws: failures go to the in-app log under the operation's name and the
// result is neutral (none, false, an empty or partial list).
#include "platform/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// Ordered map: "adOrgId", "cLocationId", "name", "taxId", "dv", "phone", "email",
// "countryId", "cityId", "cityName", "address1", "visualAddress".
using OrganizationSettings = Json;
// Ordered map: "id", "name" and, for a country that has one, "CountryCode".
using LookupEntry = Json;

// The address summary of a location record: its "identifier", else its "Address1"; when that
// text is empty once trimmed and stripped of its commas, the "Address1" (or "").
QString visualAddress(const Json &location);
// The settings map from the records read; an org info or location that is null gives empty
// parts, and without a location "cLocationId" is the id the org info refers to.
OrganizationSettings organizationSettingsFrom(const Json &org, const Json &orgInfo, const Json &location);
LookupEntry _normalizeLookup(const Json &record);

// {"Name": trimmed}, also when empty.
Json orgNameBody(const QString &name);
// "TaxID", "dv", "Phone2", "EMail", all trimmed and always sent: a field the user cleared is
// cleared on the server too.
Json orgInfoBody(const QString &taxId, const QString &dv, const QString &phone, const QString &email);
// "C_Country_ID" and "C_City_ID" only when given; "City" and "Address1" trimmed.
Json locationBody(std::optional<qint64> countryId, std::optional<qint64> cityId, const QString &cityName,
                  const QString &address1);

// What one read of the profile gave: the settings (none when the organisation itself could
// not be read) and whether the location record was read.
struct OrganizationRead {
    std::optional<OrganizationSettings> settings;
    bool locationRead = false;
};

QCoro::Task<OrganizationRead> readOrganizationSettings();
QCoro::Task<std::optional<OrganizationSettings>> fetchOrganizationSettings();
// The first AD_OrgInfo record of the organisation, or null. Throws what the request throws.
QCoro::Task<Json> _fetchOrgInfoByOrgId(qint64 orgId);
// Token::orgInfoUid, looked up once and kept there. Throws what the request throws.
QCoro::Task<std::optional<QString>> _resolveOrgInfoUU();

struct OrganizationSave {
    std::optional<qint64> adOrgId;
    std::optional<qint64> cLocationId;
    std::optional<qint64> countryId;
    std::optional<qint64> cityId;
    QString cityName;
    QString address1;
    QString name;
    QString taxId;
    QString dv;
    QString phone;
    QString email;
    // Without a location id: the user gave an address, so a location is created for it and
    // linked to the org info.
    bool newLocation = false;
};

struct OrganizationSaveResult {
    // Every write was made and answered 200 or 204 (201 for a created location).
    bool success = false;
    // The location created for an organisation that had none, once linked to its org info.
    std::optional<qint64> createdLocationId;
    // A location had to be created and was not (or could not be linked): the address is not saved.
    bool addressNotSaved = false;
};

// Three independent writes in order (name, tax and contact data, address).
QCoro::Task<OrganizationSaveResult> saveOrganizationSettings(OrganizationSave save);
// The logo's bytes in the org info's "Logo_ID" (the card hands it the checked, re-encoded PNG).
QCoro::Task<bool> updateOrgLogo(QByteArray bytes);

// Json arrays of LookupEntry, in the server's order.
QCoro::Task<Json> fetchCountries();
QCoro::Task<Json> fetchCities(qint64 countryId);

} // namespace velk
