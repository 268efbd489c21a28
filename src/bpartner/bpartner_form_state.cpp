/*
 * Backs the create and edit customer forms: it judges the fields, words why saving is off and
 * sends the customer to the server. Text edits and choices go through _isFormValid, which
 * recomputes validity and signals the UI. A change is the difference between the current input and
 * m_opened, the values the form started from. Both pages confirm, send under a key and lock while
 * a write's outcome is unknown, so the next save settles that write first. The edit page also
 * merges the server's current values before writing. A page can close during a co_await, so
 * coroutines check a QPointer before touching members again.
 */
#include "bpartner/bpartner_form_state.h"

#include "api/column_limits.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "api/write_subjects.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "cache/customer_queries.h"
#include "platform/json_members.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kCreateQuestion = declareQuestion(u"createCustomer"_s, YesAnswer::canBeTakenBack);
const Question kUpdateQuestion = declareQuestion(u"updateCustomer"_s, YesAnswer::canBeTakenBack);

} // namespace

// An empty member of the result means that field has no problem; isBPartnerFormValid and
// bpartnerSaveHint both rely on that reading, so the verdict and its explanation come from the
// same checks.
BPartnerFieldErrors bpartnerFieldErrors(const BPartnerFormValues &v)
{
    BPartnerFieldErrors e;
    e.name = visibleTextProblem(v.name, columns::kUserName, u"nameNeedsVisibleText"_s);
    e.address = visibleTextProblem(v.address, columns::kAddress, u"addressNeedsVisibleText"_s);
    // The number is checked and saved trimmed.
    e.taxId = taxIdProblem(v.taxId, v.taxIdKind, columns::kTaxId);
    e.dv = dvProblem(v.dv);
    e.email = emailProblem(v.email, columns::kEmail);
    return e;
}

// With no customer type chosen the comparison with 1 is false, so the number is not demanded until
// type 1 is picked.
bool taxIdRequired(const BPartnerFormValues &v)
{
    // A taxpayer's invoice carries its RUC with its DV: neither may be missing.
    return v.customerType == 1;
}

// Name and address are tested for emptiness as typed, while the tax number is trimmed first: three
// spaces count as missing there. A customer of another type than 1 may leave both the number and
// the DV empty.
bool isBPartnerFormValid(const BPartnerFormValues &v)
{
    if (v.name.isEmpty() || v.address.isEmpty() || !v.taxTypeId || !v.groupId || v.taxTypesEmpty || !v.customerType)
        return false;
    if (bpartnerFieldErrors(v).any())
        return false;
    if (taxIdRequired(v) && v.taxId.trimmed().isEmpty())
        return false;
    // The dereference depends on the first condition above, which has already returned when no
    // customer type is chosen.
    return !(*v.customerType == 1 && v.dv.isEmpty());
}

// Gives the first reason that applies, in this order: no id types, missing fields, wrong fields,
// no customer type, nothing changed. An empty string means there is nothing to explain. With
// customer type 1, a tax number of blanks and an empty DV, and the rest filled, the hint names the
// tax number and the DV together. The conditions must follow isBPartnerFormValid, or a form could
// refuse to save without saying why.
QString bpartnerSaveHint(const BPartnerFormValues &v, bool unchanged)
{
    if (v.taxTypesEmpty)
        return uiText(u"saveNoIdTypes"_s);
    QStringList missing;
    if (v.name.isEmpty())
        missing << uiText(u"name"_s);
    if (!v.groupId)
        missing << uiText(u"groupLabel"_s);
    if (!v.taxTypeId)
        missing << uiText(u"idTypeLabel"_s);
    if (taxIdRequired(v) && v.taxId.trimmed().isEmpty())
        missing << uiText(u"taxId"_s);
    if (v.customerType == 1 && v.dv.isEmpty())
        missing << uiText(u"dv"_s);
    if (v.address.isEmpty())
        missing << uiText(u"address"_s);
    if (!missing.isEmpty())
        return fillPlaceholders(uiText(u"saveNeedsFields"_s), {{u"fields"_s, missing.join(u", "_s)}});
    // Reached once no field is listed as missing, so the user is asked to correct values after the
    // gaps are filled, not both at once.
    const BPartnerFieldErrors e = bpartnerFieldErrors(v);
    QStringList wrong;
    if (!e.name.isEmpty())
        wrong << uiText(u"name"_s);
    if (!e.taxId.isEmpty())
        wrong << uiText(u"taxId"_s);
    if (!e.dv.isEmpty())
        wrong << uiText(u"dv"_s);
    if (!e.email.isEmpty())
        wrong << uiText(u"email"_s);
    if (!e.address.isEmpty())
        wrong << uiText(u"address"_s);
    if (!wrong.isEmpty())
        return fillPlaceholders(uiText(u"saveNeedsFixes"_s), {{u"fields"_s, wrong.join(u", "_s)}});
    if (!v.customerType)
        return fillPlaceholders(uiText(u"saveNeedsFields"_s), {{u"fields"_s, uiText(u"customerType"_s)}});
    // Having no changes is mentioned last, because it explains a disabled save only when the form
    // is otherwise complete and correct.
    return unchanged ? uiText(u"saveNothingChanged"_s) : QString();
}

// --- the shared form ---

BPartnerFormState::BPartnerFormState(bool isNewPage, QObject *parent)
    : QObject(parent)
    , m_name(new TextController(this))
    , m_taxId(new TextController(this))
    , m_dv(new TextController(this))
    , m_email(new TextController(this))
    , m_address(new TextController(this))
    , m_isNewPage(isNewPage)
{
}

QVariantList BPartnerFormState::customerTypes() const
{
    return toVariant(TipoClienteFE::options).toList();
}

QVariantList BPartnerFormState::taxTypes() const
{
    return toVariant(m_taxTypes).toList();
}

QVariantList BPartnerFormState::groups() const
{
    return toVariant(m_groups).toList();
}

// An invalid QVariant stands for no choice, so QML can tell it from a chosen id.
QVariant BPartnerFormState::customerType() const
{
    return m_customerTypeId ? QVariant(*m_customerTypeId) : QVariant();
}

QVariant BPartnerFormState::taxTypeId() const
{
    return idToQml(m_taxTypeId);
}

QVariant BPartnerFormState::groupId() const
{
    return idToQml(m_groupId);
}

// A locked form ignores the choice, since its values must stay as they were sent. The type decides
// whether the tax number and DV are required, hence the new validity check.
void BPartnerFormState::chooseCustomerType(const QVariant &id)
{
    if (locked())
        return;
    const auto v = idFromQml(id);
    m_customerTypeId = v ? std::optional<int>(int(*v)) : std::nullopt;
    emit choicesChanged();
    _isFormValid();
}

// The type's kind sets the rule for the tax number, so a number already typed is judged again by
// the closing _isFormValid.
void BPartnerFormState::chooseTaxType(const QVariant &id)
{
    if (locked())
        return;
    m_taxTypeId = idFromQml(id);
    emit choicesChanged();
    _isFormValid();
}

void BPartnerFormState::chooseGroup(const QVariant &id)
{
    if (locked())
        return;
    m_groupId = idFromQml(id);
    emit choicesChanged();
    _isFormValid();
}

// The returned task is not awaited: QCoro starts it at once, and the page closes later if the user
// agrees to leave.
void BPartnerFormState::goBack()
{
    leaveWith(QVariantMap{{u"created"_s, false}});
}

void BPartnerFormState::closeWith(const QVariant &result)
{
    m_page.popIfOnTop(result);
}

// The refusal comes before the question about unsaved changes: a write with an unknown outcome
// keeps the page open with a warning. During a running save it is skipped and mayLeaveForm decides
// alone. onLeave runs after the consent and before the page closes, so a declined question leaves
// the fields untouched.
QCoro::Task<void> BPartnerFormState::leaveWith(QVariant result, std::function<void()> onLeave)
{
    QPointer<BPartnerFormState> self(this);
    if (const std::optional<QString> refusal = leaveRefusal(); refusal && !m_isSaving) {
        ToastMessage::show(*refusal, ToastType::warning);
        co_return;
    }
    const bool go = co_await mayLeaveForm(m_isSaving, changed());
    if (!stillShown(self) || !go)
        co_return;
    if (onLeave)
        onLeave();
    closeWith(result);
}

// Compares readings, not raw input, so blanks around the tax number or the email are no change:
// "8-1 " against an opened "8-1" counts as equal.
bool BPartnerFormState::changed() const
{
    return !changedKeys(formReading(m_opened), formReading(input())).isEmpty();
}

// A new page passes false for unchanged, so an untouched but valid creation gets no hint about
// missing changes.
QString BPartnerFormState::saveHint() const
{
    return bpartnerSaveHint(formValues(), !m_isNewPage && !changed());
}

// Turns input into rows of key, label, value and display name for comparing and for showing
// differences. The keys must match the ones takeServerValues passes to keep, or a user's edit
// would be lost in the merge. Display names stay empty while the lists are not loaded.
FormValues BPartnerFormState::formReading(const BPartnerInput &v) const
{
    const auto nameIn = [](const Json &list, qint64 id) {
        for (const Json &entry : list)
            if (jsonRefId(entry, "id") == id)
                return jsonAsText(entry, "name").value_or(QString());
        return QString();
    };
    QString typeName;
    // The input carries the type's code while the options carry ids, so each option's id is
    // converted to its code before comparing.
    for (const Json &entry : TipoClienteFE::options)
        if (TipoClienteFE::code(int(jsonRefId(entry, "id").value_or(0))) == v.customerTypeCode)
            typeName = jsonAsText(entry, "name").value_or(QString());
    // Id 0 means no choice and becomes empty text; 7 becomes "7".
    const auto id = [](qint64 n) { return n ? QString::number(n) : QString(); };
    return {{u"TipoClienteFE"_s, uiText(u"customerType"_s), v.customerTypeCode, typeName},
            {u"Name"_s, uiText(u"name"_s), v.name, {}},
            {u"C_BP_Group_ID"_s, uiText(u"groupLabel"_s), id(v.groupId), nameIn(m_groups, v.groupId)},
            {u"LCO_TaxIdType_ID"_s, uiText(u"idTypeLabel"_s), id(v.taxTypeId), nameIn(m_taxTypes, v.taxTypeId)},
            {u"TaxID"_s, uiText(u"taxId"_s), v.taxId.trimmed(), {}},
            {u"dv"_s, uiText(u"dv"_s), v.dv, {}},
            {u"EMail"_s, uiText(u"email"_s), v.email.trimmed(), {}},
            {u"Address"_s, uiText(u"address"_s), v.address, {}}};
}

// The reverse of input(): an id of 0 becomes no choice again. The last _isFormValid judges the
// complete set, because a check fired by a single text change on the way sees old and new values
// mixed.
void BPartnerFormState::showValues(const BPartnerInput &v)
{
    m_customerTypeId = TipoClienteFE::idFromCode(v.customerTypeCode);
    m_groupId = v.groupId ? std::optional<qint64>(v.groupId) : std::nullopt;
    m_taxTypeId = v.taxTypeId ? std::optional<qint64>(v.taxTypeId) : std::nullopt;
    emit choicesChanged();
    m_name->setText(v.name);
    m_taxId->setText(v.taxId);
    m_dv->setText(v.dv);
    m_email->setText(v.email);
    m_address->setText(v.address);
    _isFormValid();
}

BPartnerFormValues BPartnerFormState::formValues() const
{
    // The kind stays Free while no type is chosen, the list has not arrived or the chosen id is
    // not in it; _loadTaxType signals the field errors again once the list is there.
    TaxIdKind kind = TaxIdKind::Free;
    // Without this guard an entry lacking a readable id would compare equal to an empty choice,
    // since two empty optionals are equal.
    if (m_taxTypeId)
        for (const Json &type : m_taxTypes)
            if (jsonRefId(type, "id") == m_taxTypeId) {
                kind = taxIdKindOf(type);
                break;
            }
    return {m_name->text(),   m_address->text(), m_dv->text(),    m_taxTypeId,    m_groupId,
            m_customerTypeId, m_taxTypesEmpty,   m_email->text(), m_taxId->text(), kind};
}

// These getters recompute from the current form on each read and keep no copy, so QML sees a new
// error when fieldErrorsChanged tells it to read again.
QString BPartnerFormState::nameError() const { return bpartnerFieldErrors(formValues()).name; }
QString BPartnerFormState::addressError() const { return bpartnerFieldErrors(formValues()).address; }
QString BPartnerFormState::taxIdError() const { return bpartnerFieldErrors(formValues()).taxId; }
QString BPartnerFormState::dvError() const { return bpartnerFieldErrors(formValues()).dv; }
QString BPartnerFormState::emailError() const { return bpartnerFieldErrors(formValues()).email; }

// Gives the form as plain values, with 0 for a missing group or id type and the code of type 2 for
// a missing customer type. Texts are taken as typed; formReading trims where comparison needs it.
BPartnerInput BPartnerFormState::input() const
{
    BPartnerInput in;
    in.groupId = m_groupId.value_or(0);
    in.taxTypeId = m_taxTypeId.value_or(0);
    in.customerTypeCode = TipoClienteFE::code(m_customerTypeId.value_or(2));
    in.name = m_name->text();
    in.taxId = m_taxId->text();
    in.dv = m_dv->text();
    in.email = m_email->text();
    in.address = m_address->text();
    return in;
}

void BPartnerFormState::setSaveError(const QString &text)
{
    if (m_saveError == text)
        return;
    m_saveError = text;
    emit saveErrorChanged();
}

// Since this empties the save error unless an outcome is unknown, code that reports a failure must
// call it before setSaveError, as _sendUpdate does.
void BPartnerFormState::_isFormValid()
{
    // A change of the form (or a new save) takes the last save's refusal away; the sentence of a
    // save whose outcome is unknown stays while it is.
    if (!m_outcomeUnknown)
        setSaveError(QString());
    emit fieldErrorsChanged();
    m_isValid = isBPartnerFormValid(formValues());
    // Also when the validity stays: whether the form holds a change, and why "save" is off,
    // follow every edit.
    emit validityChanged();
}

// The lock is signalled along with the saving flag, so fields bound to it are disabled and freed
// in step with the save.
void BPartnerFormState::setSaving(bool saving)
{
    if (saving == m_isSaving)
        return;
    m_isSaving = saving;
    emit savingChanged();
    emit lockedChanged();
}

void BPartnerFormState::setOutcomeUnknown(bool unknown)
{
    if (unknown == m_outcomeUnknown)
        return;
    m_outcomeUnknown = unknown;
    emit lockedChanged();
}

void BPartnerFormState::setGroups(Json groups)
{
    m_groups = std::move(groups);
    m_isLoadingGroups = false;
    emit groupsChanged();
}

// A failed read ends like an empty list: m_taxTypesEmpty becomes true, which blocks saving and
// makes the hint speak of missing id types.
QCoro::Task<void> BPartnerFormState::_loadTaxType()
{
    QPointer<BPartnerFormState> self(this);
    const std::optional<Json> list = co_await getCTaxTypeID();
    if (!stillShown(self))
        co_return;
    m_taxTypes = list.value_or(Json::array());
    m_isLoadingTaxTypes = false;
    m_taxTypesEmpty = m_taxTypes.empty();
    emit taxTypesChanged();
    // The chosen type's kind decides the identification number's form.
    emit fieldErrorsChanged();
}

// --- the new page ---

BPartnerNewPageState::BPartnerNewPageState(const QVariantMap &args, QObject *parent)
    : BPartnerFormState(true, parent)
{
    // The loads are started without waiting; their lists reach the form later through signals, so
    // the rest of the constructor must not count on them.
    _loadTaxType();
    _loadBPartnerGroups();
    const QVariant initial = plainVariant(args.value(u"initialName"_s));
    if (!isNoneVariant(initial))
        m_name->setText(initial.toString());
    m_customerTypeId = 2;
    // Taken after the initial name and the preset type, so neither counts as a change when the
    // user leaves at once. The signals are connected afterwards, which keeps this first filling
    // from triggering checks.
    m_opened = input();
    for (TextController *field : {m_name, m_address, m_dv, m_email, m_taxId})
        connect(field, &TextController::textChanged, this, &BPartnerFormState::_isFormValid);
}

BPartnerNewPageState::~BPartnerNewPageState()
{
    // The server may hold the customer: the next creation asks it first.
    if (m_keyMayBeBooked)
        rememberUnresolvedCreation(m_key, m_keyName);
}

// A failed read also sets an empty list, so no group can be chosen and the form stays incomplete.
QCoro::Task<void> BPartnerNewPageState::_loadBPartnerGroups()
{
    QPointer<BPartnerNewPageState> self(this);
    const std::optional<Json> list = co_await getCBPGroup();
    if (!stillShown(self))
        co_return;
    setGroups(list.value_or(Json::array()));
}

// Clears the texts but leaves the chosen type, group and customer type.
void BPartnerNewPageState::clearPartnerFields()
{
    for (TextController *field : {m_name, m_taxId, m_dv, m_email, m_address})
        field->clear();
}

// The clearing is passed as a callback because it must wait for the user's consent; it holds a
// QPointer since it runs after a suspension.
void BPartnerNewPageState::cancel()
{
    QPointer<BPartnerNewPageState> self(this);
    leaveWith(QVariantMap{{u"created"_s, false}}, [self] {
        if (self)
            self->clearPartnerFields();
    });
}

// The form is checked before the question and the page again after it, because the user may close
// the page while the dialog is open. m_isSaving stops a second creation from starting beside a
// running one.
QCoro::Task<void> BPartnerNewPageState::_createBPartner()
{
    QPointer<BPartnerNewPageState> self(this);
    if (m_isSaving || !canSave())
        co_return;
    const bool confirmed = co_await Dialogs::instance().confirm(kCreateQuestion, uiText(u"createCustomer"_s), uiText(u"confirmCreateCustomer"_s),
                                                                uiText(u"confirm"_s), uiText(u"cancel"_s));
    if (!self || !confirmed || !isShown())
        co_return;
    setSaving(true);
    // The key is made once per page and kept for later attempts. If the first attempt times out
    // with an unknown outcome, the second goes under the same key, so a customer already booked
    // can be recognised instead of created twice.
    if (m_key.isEmpty())
        m_key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    BPartnerInput in = input();
    in.key = m_key;
    in.keyMayBeBooked = m_keyMayBeBooked;
    // Stored before the request, since the destructor hands it over with the key if the outcome
    // stays unknown.
    m_keyName = in.name;
    const BPartnerWriteResult result = co_await postBPartner(in);
    if (!self)
        co_return;
    // Until the server says whether that creation was booked, the form stays as sent and the
    // next save asks it first.
    m_keyMayBeBooked = result.outcome.isUnknown();
    if (!isShown())
        co_return;
    setSaving(false);
    setOutcomeUnknown(result.outcome.isUnknown());
    if (result.outcome.isBooked()) {
        m_keyMayBeBooked = false;
        clearPartnerFields();
        // Follows the clearing, so the emptied fields are the new starting point and changed()
        // reports nothing while the page closes.
        m_opened = input();
        closeWith(QVariantMap{{u"created"_s, true}, {u"bpartner"_s, toVariant(result.bpartner)}});
        co_return;
    }
    setSaveError(result.outcome.sentenceOr(uiText(u"errorCreateCustomer"_s)));
}

// Needs both an unresolved creation and a journal entry that still blocks its key; once the
// journal lets go, the user may leave. The message gives the entry's time limit on the shop's
// clock.
std::optional<QString> BPartnerNewPageState::leaveRefusal() const
{
    if (!m_keyMayBeBooked)
        return std::nullopt;
    const std::optional<KeptWrite> kept = WriteJournal::blocks(m_key);
    if (!kept)
        return std::nullopt;
    return uiTextWith(u"customerLeaveWhileUnknown"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
}

// --- the edit page ---

BPartnerDetailPageState::BPartnerDetailPageState(const QVariantMap &args, QObject *parent)
    : BPartnerFormState(false, parent)
    , m_record(customerOfEntry(fromVariant(plainVariant(args.value(u"bpartner"_s)))))
{
    _loadTaxType();
    _loadBPartnerGroups();
    const auto text = [](const Json &value) { return jsonAsText(value).value_or(QString()); };
    m_name->setText(m_record.nameText());
    m_taxId->setText(text(m_record.taxId));
    m_links = customerLinksOf(m_record.toJson());
    m_address->setText(customerAddressLine(m_record.toJson()));
    m_email->setText(text(m_record.email));
    m_dv->setText(text(m_record.dv));
    m_customerTypeId = TipoClienteFE::idFromCode(jsonListCode(m_record.customerType));
    m_taxTypeId = m_record.taxIdTypeId;
    m_groupId = m_record.groupId;
    // The record's values are the first starting point, so the form is usable before the server
    // answers; _readServerValues then replaces it with the current ones.
    m_opened = input();
    for (TextController *field : {m_name, m_email, m_taxId, m_address, m_dv})
        connect(field, &TextController::textChanged, this, &BPartnerFormState::_isFormValid);
    // An edit of this customer kept with an unknown outcome (another form, or before a restart):
    // the form opens locked, and "save" only asks the server about it.
    if (m_record.id)
        if (const std::optional<KeptWrite> kept = WriteSubjects::keptFor(kCustomerEditWrite, *m_record.id)) {
            m_key = kept->key;
            m_keptElsewhere = true;
            setOutcomeUnknown(true);
            setSaveError(*leaveRefusal());
        }
    // Started after the lock is set: when the values arrive, _isFormValid then leaves the sentence
    // about the kept write in place.
    _readServerValues();
}

// Unlike on the new page, a failed read leaves the group list as it was instead of emptying it.
QCoro::Task<void> BPartnerDetailPageState::_loadBPartnerGroups()
{
    QPointer<BPartnerDetailPageState> self(this);
    const std::optional<Json> list = co_await getCBPGroup();
    if (!stillShown(self) || !list)
        co_return;
    setGroups(*list);
    _isFormValid();
}

void BPartnerDetailPageState::cancel()
{
    leaveWith(QVariant());
}

// A three-way merge of the opened, shown and server values. Say the address was opened as A, the
// user typed B and the server now holds C, while the untouched email went from x to y: the form
// then shows B and y. Returns whether the server's values moved since the form was opened. Either
// output pointer may be null.
bool BPartnerDetailPageState::takeServerValues(const Json &record, FormValues *serverChanged, QStringList *bothChanged)
{
    const BPartnerInput server = customerInputOf(record);
    const BPartnerInput shown = input();
    const ServerMerge merge = mergeServerValues(formReading(m_opened), formReading(shown), formReading(server));
    // Each field the user left takes the server's value; what the user changed stays.
    const QStringList mine = changedKeys(formReading(m_opened), formReading(shown));
    // Starts from the server's values and copies back the fields the user changed, so a field
    // missing from the keep calls would lose its edit.
    BPartnerInput next = server;
    const auto keep = [&](const QString &key, auto member) {
        if (mine.contains(key))
            next.*member = shown.*member;
    };
    keep(u"TipoClienteFE"_s, &BPartnerInput::customerTypeCode);
    keep(u"Name"_s, &BPartnerInput::name);
    keep(u"C_BP_Group_ID"_s, &BPartnerInput::groupId);
    keep(u"LCO_TaxIdType_ID"_s, &BPartnerInput::taxTypeId);
    keep(u"TaxID"_s, &BPartnerInput::taxId);
    keep(u"dv"_s, &BPartnerInput::dv);
    keep(u"EMail"_s, &BPartnerInput::email);
    keep(u"Address"_s, &BPartnerInput::address);
    // Must come after merge and mine are computed, as both measure against the old starting point.
    // From here on, changed() means different from what the server holds.
    m_opened = server;
    // The contact and the address the save writes are the ones the server holds now (none where
    // the customer has none: the save makes one for a filled field).
    m_links = customerLinksOf(record);
    m_record.userId = m_links.userId;
    m_record.locationId = m_links.locationId;
    showValues(next);
    if (serverChanged)
        *serverChanged = merge.serverChanged;
    if (bothChanged)
        *bothChanged = merge.bothChanged;
    return !merge.serverChanged.empty();
}

// Does nothing for a record without an id. Edits typed while the answer is under way survive,
// because takeServerValues keeps the fields the user changed.
QCoro::Task<void> BPartnerDetailPageState::_readServerValues()
{
    QPointer<BPartnerDetailPageState> self(this);
    const auto customerId = m_record.id;
    if (!customerId)
        co_return;
    std::optional<Json> now;
    m_readingServer = true;
    try {
        now = co_await readCustomerNow(*customerId);
    } catch (const std::exception &) {
        // The save reads it again before anything is written.
    }
    if (!self)
        co_return;
    m_readingServer = false;
    // A save that began meanwhile makes its own read, and moving m_opened under it would change
    // the base its values are compared with, so this answer is dropped.
    if (!isShown() || !now || m_isSaving)
        co_return;
    // The list may have shown an older copy: the form starts from what the server holds.
    takeServerValues(*now, nullptr, nullptr);
}

// The key alone is enough of a sign here, because _sendUpdate empties it unless the outcome is
// unknown.
std::optional<QString> BPartnerDetailPageState::leaveRefusal() const
{
    if (m_key.isEmpty())
        return std::nullopt;
    const std::optional<KeptWrite> kept = WriteJournal::blocks(m_key);
    if (!kept)
        return std::nullopt;
    return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
}

// Takes one of three ways: a write kept from elsewhere is only asked about, an own unresolved
// write is sent again unchanged, and a fresh edit is read, merged, confirmed and sent under a new
// key.
QCoro::Task<void> BPartnerDetailPageState::_updateBPartner()
{
    QPointer<BPartnerDetailPageState> self(this);
    // Sent before with an unknown outcome: the server is asked, and the same values go again
    // under the same key while it may still save them (never other values).
    const bool sentBefore = !m_key.isEmpty() && WriteJournal::blocks(m_key);
    // For a write kept elsewhere this page has the key but not the values, as m_sent is still
    // empty, so it cannot send them again.
    if (m_keptElsewhere && !m_isSaving) {
        co_await _askKeptElsewhere();
        co_return;
    }
    // A repeated send skips canSave, because what goes out is m_sent and not the current form.
    if (m_isSaving || (!sentBefore && !canSave()))
        co_return;
    const bool confirmed = co_await Dialogs::instance().confirm(kUpdateQuestion, uiText(u"updateCustomer"_s), uiText(u"confirmUpdateCustomer"_s),
                                                                uiText(u"confirm"_s), uiText(u"cancel"_s));
    if (!self || !confirmed || !isShown())
        co_return;
    const auto customerId = m_record.id;
    if (!customerId)
        co_return;
    setSaving(true);
    // The read and merge are skipped on purpose: they could alter the values, and the same key
    // must carry the same content.
    if (sentBefore) {
        const BPartnerInput again = m_sent;
        co_await _sendUpdate(*customerId, again);
        co_return;
    }
    // What the server holds now: a change another user made meanwhile is shown before anything
    // is written over it.
    std::optional<Json> now;
    try {
        now = co_await readCustomerNow(*customerId);
    } catch (const std::exception &e) {
        if (!stillShown(self))
            co_return;
        setSaving(false);
        setSaveError(fillPlaceholders(uiText(u"customerReadBeforeSaveFailed"_s), {{u"why"_s, requestFailureText(e)}}));
        co_return;
    }
    if (!stillShown(self))
        co_return;
    if (!now) {
        setSaving(false);
        setSaveError(uiText(u"customerGoneFromServer"_s));
        co_return;
    }
    FormValues serverChanged;
    QStringList bothChanged;
    if (takeServerValues(*now, &serverChanged, &bothChanged)) {
        // The form is released while the question is open. canSave is tested again afterwards,
        // since the merge may have brought in values that do not pass the checks. After a no, the
        // merged values and the new starting point stay.
        setSaving(false);
        const QString what = uiText(u"thisCustomer"_s);
        const bool overwrite = co_await confirmSaveOverServerChanges(what, serverChanged, bothChanged);
        if (!stillShown(self) || !overwrite || !canSave())
            co_return;
        setSaving(true);
    }
    // Read after the merge, so fields the user left carry the server's values. Each fresh edit
    // gets its own key.
    BPartnerInput sent = input();
    sent.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await _sendUpdate(*customerId, sent);
}

// A key the journal no longer holds counts as settled, so the form is freed without a request.
// While the answer is still unknown, the lock and key stay and the sentence names the time limit.
QCoro::Task<void> BPartnerDetailPageState::_askKeptElsewhere()
{
    QPointer<BPartnerDetailPageState> self(this);
    if (const std::optional<KeptWrite> kept = WriteJournal::find(m_key)) {
        setSaving(true);
        const LookUpResult found = co_await lookUpKept(*kept);
        if (!stillShown(self))
            co_return;
        // Must be cleared before _readServerValues runs, because that drops its answer while a
        // save is in progress.
        setSaving(false);
        if (found.outcome == WriteFate::Unknown) {
            setSaveError(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil()))));
            co_return;
        }
    }
    // Known now: the form is free and starts from what the server holds.
    m_key.clear();
    m_keptElsewhere = false;
    setOutcomeUnknown(false);
    setSaveError(QString());
    co_await _readServerValues();
}

// Expects the caller to have set the saving flag, and clears it when the answer arrives. Key and
// sent values are stored before the check for a shown page, so a later save can repeat exactly
// this write.
QCoro::Task<void> BPartnerDetailPageState::_sendUpdate(qint64 customerId, BPartnerInput sent)
{
    QPointer<BPartnerDetailPageState> self(this);
    const BPartnerWriteResult result = co_await putBPartner(customerId, sent, m_links, m_opened);
    if (!self)
        co_return;
    // Until the server shows whether the edit was saved, the form stays as sent and the next save
    // asks it first.
    m_key = result.outcome.isUnknown() ? sent.key : QString();
    m_sent = sent;
    if (!isShown())
        co_return;
    setSaving(false);
    setOutcomeUnknown(result.outcome.isUnknown());
    // What was saved is the form's new starting point: the next save sends only the rest.
    for (CustomerPart part : result.saved) {
        switch (part) {
        case CustomerPart::Data:
            m_opened.name = sent.name;
            m_opened.taxId = sent.taxId.trimmed();
            m_opened.dv = sent.dv;
            m_opened.groupId = sent.groupId;
            m_opened.taxTypeId = sent.taxTypeId;
            m_opened.customerTypeCode = sent.customerTypeCode;
            break;
        case CustomerPart::Contact:
            m_opened.email = sent.email.trimmed();
            break;
        case CustomerPart::Address:
            m_opened.address = sent.address;
            break;
        }
    }
    // Runs after m_opened has moved, so the change state is current, and before setSaveError,
    // whose text it would otherwise wipe.
    _isFormValid();
    if (result.outcome.isBooked()) {
        // The edit page hands back the name as text under "bpartner", where the new page hands
        // back the customer record; "created" is true in both cases.
        closeWith(QVariantMap{{u"created"_s, true}, {u"bpartner"_s, m_name->text()}});
        co_return;
    }
    setSaveError(result.outcome.sentenceOr(uiText(u"errorUpdateCustomer"_s)));
}

} // namespace velk
