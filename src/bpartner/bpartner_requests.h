#pragma once
// The customer server operations behind the create and edit forms: creating a customer with
// its contact and address, updating one, and the two option lists the forms offer. After a
// successful write the customer cache is brought up to date. None of them throws.
#include "platform/json.h"

#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The electronic-invoice customer types; the server holds "0" followed by the id.
struct TipoClienteFE {
    static const Json options; // [{"id", "name"}], in the order offered
    // "0" followed by the decimal id: 1 gives "01".
    static QString code(int id);
    // The id of a stored code ("02" gives 2); none, or a code that is not a decimal number,
    // counts as 2.
    static int idFromCode(const std::optional<QString> &code);
};

// The outcome of a create or an update: "message" is what the form shows on failure (and the
// creation's success text); "bpartner" the customer record on success, null when none.
// `outcomeUnknown`: the creation may have been booked and could not be looked up; the next
// attempt looks for it by its key before sending anything.
struct BPartnerWriteResult {
    bool success = false;
    std::optional<QString> message;
    Json bpartner;
    bool outcomeUnknown = false;
};

// The typed values of a customer form, exactly as typed.
struct BPartnerInput {
    qint64 groupId = 0;
    qint64 taxTypeId = 0;
    QString customerTypeCode; // "01" .. "04"
    QString name;
    QString taxId;
    QString dv;
    QString email;
    QString address;
    // The creation's key, sent as the customer's UU column: after a reply that went missing
    // the customer is looked up by it. Empty: none.
    QString key;
    // An earlier creation with this key ended with its outcome unknown: it is looked up first.
    bool keyMayBeBooked = false;
};

// How an identification type is written in Panama, from its "value" (else "name"): a RUC
// (a person's cédula, an NT number or a company's registration), a cédula, or anything else
// (a passport, a final consumer), which has no fixed form.
enum class TaxIdKind { Ruc, Cedula, Free };
TaxIdKind taxIdKindOf(const Json &taxType);
// The sentence of an identification number (trimmed) that does not have one of the forms of its
// kind, naming the expected forms; "" when it has one, or is empty.
QString taxIdFormProblem(const QString &taxId, TaxIdKind kind);

// Whether the whole text is an e-mail address; it only decides the marking of the field.
bool isValidEmail(const QString &text);

// --- request bodies (keys in the order the server receives them) ---
Json customerCreateBody(const BPartnerInput &in, qint64 locationId);
Json customerUpdateBody(const BPartnerInput &in);
// One option {"id": as received, "name": "Name" or ""} per record.
Json optionsOf(const Json &records);

// --- the records stored when the read-back after a write fails ---
Json createdFallbackRecord(const Json &reply, qint64 id, const BPartnerInput &in);
Json updatedFallbackRecord(const Json &stored, qint64 id, const BPartnerInput &in, bool hasLocation);

// The e-mail (when given) and the identification number are checked to be unused and saved
// trimmed; a check that cannot be made stops the creation with its sentence. A reply that goes
// missing (a lost connection, a server error) is followed by a look for the customer by its key.
QCoro::Task<BPartnerWriteResult> postBPartner(BPartnerInput input);
// A partner that holds the identification number (compared trimmed): its name, "TaxID" and
// "dv", or none. Throws as userExists.
QCoro::Task<std::optional<Json>> partnerWithTaxId(QString taxId);
// The id of the customer created with this key, or none. Throws as userExists.
QCoro::Task<std::optional<qint64>> findCustomerByKey(QString key);
// Whether any contact user of the server has the e-mail (compared trimmed). Throws when the
// check cannot be made (ModelReadRefused, a transport failure, an unreadable reply).
QCoro::Task<bool> userExists(QString email);
// Whether another business partner than the customer has the tax id (compared trimmed); throws
// as userExists.
QCoro::Task<bool> taxIdInUse(QString taxId, qint64 customerId);
// The tax id and the e-mail are checked and saved trimmed; a check that cannot be made stops
// the update with its sentence. A tax id or DV left empty is sent empty (null): the server
// clears what the form cleared.
QCoro::Task<BPartnerWriteResult> putBPartner(qint64 customerId, BPartnerInput input, std::optional<qint64> locationId,
                                             std::optional<qint64> userId);
// The customer groups and the identification types as options; none when unreadable.
QCoro::Task<std::optional<Json>> getCBPGroup();
QCoro::Task<std::optional<Json>> getCTaxTypeID();

} // namespace velk
