#pragma once
// The organisation profile on the server: read from its three records into one map, written
// back with its logo and the terminal's ticket lines in one transactional batch, and the
// country and city lists of the address. None of these operations throws: failures go to the
// in-app log under the operation's name and the result is neutral (none, false, an empty or
// partial list) or says what was saved.
#include "api/write_outcome.h"
#include "platform/http.h"
#include "platform/json.h"
#include "settings/pos_printer_requests.h"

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

// The parts of the profile a save writes, each named in what the user is told.
enum class OrgPart { Name, FiscalData, Logo, Address, TicketLines };
// The part's name in the current language ("el nombre", "the logo").
QString orgPartName(OrgPart part);

struct OrganizationSave {
    // The save's key: one press of "Guardar"; a save whose outcome is unknown goes again under it
    // with the same values. Empty: the save makes one.
    QString key;
    // The key was sent before: when it is no longer kept (its outcome found meanwhile), the
    // server is asked whether it shows the values before anything is sent again.
    bool keySentBefore = false;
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
    // A new logo (the checked, re-encoded PNG) for the org info's "Logo_ID"; none: unchanged.
    std::optional<QByteArray> logo;
    // The profile as the form opened with it (or last read after a save): only what differs
    // from it is written (the name, each of the tax and contact columns, the address); without
    // it every part is written.
    std::optional<OrganizationSettings> opened;
    // At a terminal: its ticket lines, written to its record (an id above 0) or a new one.
    struct TicketLines {
        std::optional<qint64> recordId;
        qint64 terminalId = 0;
        PrinterLines lines;
    };
    std::optional<TicketLines> ticketLines;
};

struct OrganizationSaveResult {
    // Booked: every part asked for was written. Refused: some part was not (what was, the parts
    // below say). Unknown: the batch's reply went missing and the server does not show it yet: it
    // may still save it (the key stays kept; why says until when); also when an earlier sending
    // under the same key is still unknown and nothing was sent again. NotSent: the key could not
    // be kept, or another save is still unknown (why is the whole sentence). Its sentence is the
    // toast (organizationSaveText).
    WriteResult outcome;
    // What the server kept, and what it did not (a part that could not be sent, or every part
    // of a batch it refused or whose outcome is unknown), in the order of the parts.
    std::vector<OrgPart> saved;
    std::vector<OrgPart> notSaved;
    // Why the parts not saved were not, as the sentence the user reads ("" when all were).
    QString why;
    // The location created for an organisation that had none, once linked to its org info.
    std::optional<qint64> createdLocationId;
};

// The profile's save, a write under the one outcome rule: found when the server shows every value
// its batch sent.
extern const KeyedWrite kOrganizationWrite;

// Every part in one transactional batch (name, tax and contact data, logo, address, ticket
// lines): the server keeps all of them or none. A part that cannot be sent (no organisation, no
// org info) is left out and named; the session's logo and ticket lines follow what was saved.
// The key is kept on this terminal with the values sent before the batch leaves (nothing is
// sent when it cannot be kept). A reply that does not say the batch was kept is followed by a
// look-up of those values; not shown while the server may still save it, the outcome is unknown.
// Sent again under a key still kept, the server is asked first; while it may still save the
// first, the same batch goes again, unless it makes a record (an address, a ticket-line record,
// a logo's image), which is only asked about. Another key's save still unknown refuses this one.
QCoro::Task<OrganizationSaveResult> saveOrganizationSettings(OrganizationSave save);
// The batch of a save, once its key is kept with what it sends (as saveOrganizationSettings
// does just before sending). Throws the store's error, and std::logic_error when there is
// nothing to send.
QCoro::Task<http::Request> keepOrganizationSaveStart(OrganizationSave save);
// The toast of a save: what was saved and what was not, and why.
QString organizationSaveText(const OrganizationSaveResult &result);

// Json arrays of LookupEntry, in the server's order.
QCoro::Task<Json> fetchCountries();
QCoro::Task<Json> fetchCities(qint64 countryId);

} // namespace velk
