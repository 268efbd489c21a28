#pragma once
// The customer server operations behind the create and edit forms: creating a customer with
// its contact and address, updating one, and the two option lists the forms offer. After a
// successful write the customer cache is brought up to date. None of them throws.
#include "api/write_outcome.h"
#include "app/identity_rules.h"
#include "platform/http.h"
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

// The outcome of a create or an update: its sentence is what the form shows on failure (and the
// creation's success text; empty after an update saved whole). Unknown: the write may have been
// booked and could not be looked up; the next attempt looks for it by its key before sending
// anything. NotSent: its key could not be kept, or another write of the customer is still unknown.
// `bpartner`: the customer record once booked, null when none.
// `saved`: the parts of an update the server holds after it, in the order written.
struct BPartnerWriteResult {
    WriteResult outcome;
    Json bpartner;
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
    // The write's key. A creation's is sent as the customer's UU column: after a reply that went
    // missing the customer is looked up by it. An edit's is kept on this terminal with the
    // values it sends. Empty: a new one is made.
    QString key;
    // An earlier creation with this key ended with its outcome unknown: it is looked up first.
    bool keyMayBeBooked = false;
};

// --- request bodies (keys in the order the server receives them) ---
// The customer with its contact (named as the customer, its e-mail when given) and its address,
// which refers to the location record made for the typed street (`location`: its id, or the
// batch's reference to the record it creates just before).
Json customerCreateBody(const BPartnerInput &in, const Json &location);
// A creation as one transactional batch: the location record of the typed street, then the
// customer with its contact and its address referring to it. The server keeps both or neither,
// so a refused or lost creation never leaves an address without its customer.
Json customerCreationBatch(const BPartnerInput &in);
Json customerUpdateBody(const BPartnerInput &in);
// A contact made for a customer that has none, when its e-mail is filled.
Json contactCreateBody(qint64 customerId, const BPartnerInput &in);

// --- the records stored when the read-back after a write fails ---
Json createdFallbackRecord(const Json &reply, qint64 id, const BPartnerInput &in);
Json updatedFallbackRecord(const Json &stored, qint64 id, const BPartnerInput &in, bool hasLocation);

// The customer's creation, a write whose outcome follows the one rule (api/write_outcome.h):
// its key is kept on this terminal before it leaves, and it is looked up by that key.
extern const KeyedWrite kCustomerWrite;

// The e-mail (when given) and the identification number are checked to be unused and saved
// trimmed; a check that cannot be made stops the creation with its sentence. A reply that says
// nothing for sure (a lost connection, a 5xx, a time-out) is followed by a look for the customer
// by its key; not found while the server may still make it, the outcome is unknown (never "not
// created"), and the next save with the same key asks again before sending under that key. A new
// creation waits for an earlier one of this terminal whose outcome is still unknown.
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
// The values a customer record holds as a form shows them: each field the one column it shows
// (the name the customer's, the e-mail its contact's, the address its location's street line,
// "Address1"; the type its code, "02" when it has none).
BPartnerInput customerInputOf(const Json &record);
// The street line of a customer record's first address ("Address1" of its location record); ""
// when it has none or it was not read (never the address's label).
QString customerAddressLine(const Json &record);

// The records a customer's form writes besides the customer itself, as the server holds them;
// none where the customer has no such record yet.
struct CustomerLinks {
    std::optional<qint64> userId;     // its contact (AD_User), whose e-mail the form shows
    std::optional<qint64> locationId; // its address (C_BPartner_Location)
    std::optional<qint64> addressId;  // that address's location record (C_Location), whose street it shows
};
CustomerLinks customerLinksOf(const Json &record);
// The customer as the server holds it now, read with its contact and address as the customer
// cache reads it (a BPartnerRecord); none when the server has no such customer. Throws when it
// cannot be read (ModelReadRefused, a transport failure, an unreadable reply).
QCoro::Task<std::optional<Json>> readCustomerNow(qint64 customerId);
// Whether a contact user other than `userId` (none: any) has the e-mail (compared trimmed);
// throws as userExists.
QCoro::Task<bool> emailInUseByOther(QString email, std::optional<qint64> userId);

// Writes what changed from `opened` (the values the form opened with, or last saved) to `input`,
// each field to the one column it shows and nothing else: the customer's own columns, its
// contact's e-mail, its address's street line, each only when one of its values changed; without
// `opened` every part is written. A contact or an address the customer does not have yet is
// created when its field is filled (a new contact takes the customer's name, which its record
// requires). The identification and the e-mail are checked as on creation (neither may belong
// to another partner or contact, compared without case; a check that cannot be made stops the
// update) and saved trimmed; a tax id or DV left empty is sent empty (null). The parts are
// written one after another under the edit's key (`input.key`; made when empty), each kept on
// this terminal before it leaves (a key that cannot be kept sends nothing more); the first that
// fails stops the rest. A reply that went missing, a 5xx or a time-out is followed by a look at
// what the server holds: not shown while the server may still save it, the outcome is unknown
// (never "not saved") and the key stays kept. Saved again under the same key, the server is asked
// first; a record the first may still make is not made again. Another edit of the same customer
// is refused while one is kept unknown. The result says what was saved and what was not
// ("success" only when every part was).
// The edit of a customer, a write whose outcome follows the one rule: its key is kept with the
// customer and the values of the parts sent, and it is found when the server shows them all.
extern const KeyedWrite kCustomerEditWrite;

// The request an edit sends first, with the edit's customer and that part's values kept under
// `input.key` as putBPartner keeps them just before it leaves (the journal's entry is the
// caller's). Throws the store's error, and std::logic_error for an edit that changes nothing.
http::Request keepCustomerEditStart(qint64 customerId, BPartnerInput input, const CustomerLinks &links,
                                    const std::optional<BPartnerInput> &opened);

QCoro::Task<BPartnerWriteResult> putBPartner(qint64 customerId, BPartnerInput input, CustomerLinks links,
                                             std::optional<BPartnerInput> opened = std::nullopt);
// The customer groups and the identification types as options; none when unreadable.
QCoro::Task<std::optional<Json>> getCBPGroup();
QCoro::Task<std::optional<Json>> getCTaxTypeID();

} // namespace velk
