#pragma once
// The customer server operations behind the create and edit forms: creating a customer with
// its contact and address, updating one, and the two option lists the forms offer. After a
// successful write the customer cache is brought up to date. None of them throws.
#include "platform/json.h"

#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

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

// The parts of a customer an update writes, each named in what the user is told.
enum class CustomerPart { Data, Contact, Address };
QString customerPartName(CustomerPart part);

// The outcome of a create or an update: "message" is what the form shows on failure (and the
// creation's success text); "bpartner" the customer record on success, null when none.
// `outcomeUnknown`: the creation may have been booked and could not be looked up; the next
// attempt looks for it by its key before sending anything.
// `saved`: the parts of an update the server holds after it, in the order written.
struct BPartnerWriteResult {
    bool success = false;
    std::optional<QString> message;
    Json bpartner;
    bool outcomeUnknown = false;
    std::vector<CustomerPart> saved;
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
// A partner that holds the identification number (compared trimmed), other than `exceptId`
// when given: its name, "TaxID" and "dv", or none. Throws as userExists.
QCoro::Task<std::optional<Json>> partnerWithTaxId(QString taxId, std::optional<qint64> exceptId = std::nullopt);
// A creation whose outcome was still unknown when its form was left: the next creation looks
// it up by its key before anything else, and a customer of the same name found under it is
// the one asked for again (not created a second time). Kept until found, or the program ends.
void rememberUnresolvedCreation(const QString &key, const QString &name);
// The keys still remembered (for a test).
QStringList unresolvedCreationKeys();
void forgetUnresolvedCreations();
// The id of the customer created with this key, or none. Throws as userExists.
QCoro::Task<std::optional<qint64>> findCustomerByKey(QString key);
// Whether any contact user of the server has the e-mail (compared trimmed). Throws when the
// check cannot be made (ModelReadRefused, a transport failure, an unreadable reply).
QCoro::Task<bool> userExists(QString email);
// The values a customer record holds as a form shows them (the address is its location's
// name, the type its code, "02" when it has none).
BPartnerInput customerInputOf(const Json &record);
// The customer as the server holds it now, read with its contact and address as the customer
// cache reads it (a BPartnerRecord); none when the server has no such customer. Throws when it
// cannot be read (ModelReadRefused, a transport failure, an unreadable reply).
QCoro::Task<std::optional<Json>> readCustomerNow(qint64 customerId);
// Whether a contact user other than `userId` (none: any) has the e-mail (compared trimmed);
// throws as userExists.
QCoro::Task<bool> emailInUseByOther(QString email, std::optional<qint64> userId);

// Writes what changed from `opened` (the values the form opened with, or last saved) to `input`:
// the customer's own columns, its contact's name and e-mail, its address, each only when one of
// its values changed; without `opened` every part is written. The identification and the e-mail
// are checked as on creation (neither may belong to another partner or contact; a check that
// cannot be made stops the update) and saved trimmed; a tax id or DV left empty is sent empty
// (null). The parts are written one after another; the first that fails stops the rest, and a
// reply that went missing is followed by a read of what the server holds. The result says what
// was saved and what was not ("success" only when every part was).
QCoro::Task<BPartnerWriteResult> putBPartner(qint64 customerId, BPartnerInput input, std::optional<qint64> locationId,
                                             std::optional<qint64> userId,
                                             std::optional<BPartnerInput> opened = std::nullopt);
// The customer groups and the identification types as options; none when unreadable.
QCoro::Task<std::optional<Json>> getCBPGroup();
QCoro::Task<std::optional<Json>> getCTaxTypeID();

} // namespace velk
