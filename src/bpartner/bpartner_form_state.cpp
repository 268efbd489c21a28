#include "bpartner/bpartner_form_state.h"

#include "api/column_limits.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/toast_message.h"
#include "platform/json_members.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

std::optional<qint64> idOf(const QVariant &value)
{
    const QVariant v = plainVariant(value);
    if (isNoneVariant(v))
        return std::nullopt;
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QVariant variantOf(const std::optional<qint64> &id)
{
    return id ? QVariant(*id) : QVariant();
}

} // namespace

BPartnerFieldErrors bpartnerFieldErrors(const BPartnerFormValues &v)
{
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    BPartnerFieldErrors e;
    if (!v.name.isEmpty() && !hasVisibleText(v.name))
        e.name = uiText(u"nameNeedsVisibleText"_s);
    else
        e.name = lengthProblem(v.name, columns::kUserName);
    if (!v.address.isEmpty() && !hasVisibleText(v.address))
        e.address = uiText(u"addressNeedsVisibleText"_s);
    else
        e.address = lengthProblem(v.address, columns::kAddress);
    // The number is checked and saved trimmed.
    e.taxId = taxIdFormProblem(v.taxId, v.taxIdKind);
    if (e.taxId.isEmpty())
        e.taxId = lengthProblem(v.taxId.trimmed(), columns::kTaxId);
    if (!v.dv.isEmpty() && !digits.match(v.dv).hasMatch())
        e.dv = uiText(u"dvDigitsOnly"_s);
    if (!v.email.isEmpty() && !isValidEmail(v.email))
        e.email = uiText(u"emailNotValid"_s);
    else
        e.email = lengthProblem(v.email.trimmed(), columns::kEmail);
    return e;
}

bool isBPartnerFormValid(const BPartnerFormValues &v, bool isNewPage)
{
    if (v.name.isEmpty() || v.address.isEmpty() || !v.taxTypeId || !v.groupId || v.taxTypesEmpty)
        return false;
    if (bpartnerFieldErrors(v).any())
        return false;
    if (!isNewPage)
        return true;
    if (!v.customerType)
        return false;
    return !(*v.customerType == 1 && v.dv.isEmpty());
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

QVariant BPartnerFormState::customerType() const
{
    return m_customerTypeId ? QVariant(*m_customerTypeId) : QVariant();
}

QVariant BPartnerFormState::taxTypeId() const
{
    return variantOf(m_taxTypeId);
}

QVariant BPartnerFormState::groupId() const
{
    return variantOf(m_groupId);
}

void BPartnerFormState::chooseCustomerType(const QVariant &id)
{
    const auto v = idOf(id);
    m_customerTypeId = v ? std::optional<int>(int(*v)) : std::nullopt;
    emit choicesChanged();
    _isFormValid();
}

void BPartnerFormState::chooseTaxType(const QVariant &id)
{
    m_taxTypeId = idOf(id);
    emit choicesChanged();
    _isFormValid();
}

void BPartnerFormState::chooseGroup(const QVariant &id)
{
    m_groupId = idOf(id);
    emit choicesChanged();
    _isFormValid();
}

void BPartnerFormState::goBack()
{
    closeWith(QVariantMap{{u"created"_s, false}});
}

void BPartnerFormState::closeWith(const QVariant &result)
{
    m_page.popIfOnTop(result);
}

BPartnerFormValues BPartnerFormState::formValues() const
{
    TaxIdKind kind = TaxIdKind::Free;
    if (m_taxTypeId)
        for (const Json &type : m_taxTypes)
            if (jsonRefId(type, "id") == m_taxTypeId) {
                kind = taxIdKindOf(type);
                break;
            }
    return {m_name->text(),   m_address->text(), m_dv->text(),    m_taxTypeId,    m_groupId,
            m_customerTypeId, m_taxTypesEmpty,   m_email->text(), m_taxId->text(), kind};
}

QString BPartnerFormState::nameError() const { return bpartnerFieldErrors(formValues()).name; }
QString BPartnerFormState::addressError() const { return bpartnerFieldErrors(formValues()).address; }
QString BPartnerFormState::taxIdError() const { return bpartnerFieldErrors(formValues()).taxId; }
QString BPartnerFormState::dvError() const { return bpartnerFieldErrors(formValues()).dv; }
QString BPartnerFormState::emailError() const { return bpartnerFieldErrors(formValues()).email; }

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

void BPartnerFormState::_isFormValid()
{
    emit fieldErrorsChanged();
    const bool valid = isBPartnerFormValid(formValues(), m_isNewPage);
    if (valid == m_isValid)
        return;
    m_isValid = valid;
    emit validityChanged();
}

void BPartnerFormState::setSaving(bool saving)
{
    if (saving == m_isSaving)
        return;
    m_isSaving = saving;
    emit savingChanged();
}

void BPartnerFormState::setGroups(Json groups)
{
    m_groups = std::move(groups);
    m_isLoadingGroups = false;
    emit groupsChanged();
}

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
    _loadTaxType();
    _loadBPartnerGroups();
    const QVariant initial = plainVariant(args.value(u"initialName"_s));
    if (!isNoneVariant(initial))
        m_name->setText(initial.toString());
    m_customerTypeId = 2;
    for (TextController *field : {m_name, m_address, m_dv, m_email, m_taxId})
        connect(field, &TextController::textChanged, this, &BPartnerFormState::_isFormValid);
}

QCoro::Task<void> BPartnerNewPageState::_loadBPartnerGroups()
{
    QPointer<BPartnerNewPageState> self(this);
    const std::optional<Json> list = co_await getCBPGroup();
    if (!stillShown(self))
        co_return;
    setGroups(list.value_or(Json::array()));
}

void BPartnerNewPageState::clearPartnerFields()
{
    for (TextController *field : {m_name, m_taxId, m_dv, m_email, m_address})
        field->clear();
}

void BPartnerNewPageState::cancel()
{
    clearPartnerFields();
    closeWith(QVariantMap{{u"created"_s, false}});
}

QCoro::Task<void> BPartnerNewPageState::_createBPartner()
{
    QPointer<BPartnerNewPageState> self(this);
    if (m_isSaving)
        co_return;
    const bool confirmed = co_await Dialogs::instance().confirm(uiText(u"createCustomer"_s), uiText(u"confirmCreateCustomer"_s),
                                                                uiText(u"confirm"_s), uiText(u"cancel"_s));
    if (!self || !confirmed || !isShown())
        co_return;
    setSaving(true);
    if (m_key.isEmpty())
        m_key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    BPartnerInput in = input();
    in.key = m_key;
    in.keyMayBeBooked = m_keyMayBeBooked;
    const BPartnerWriteResult result = co_await postBPartner(in);
    if (!stillShown(self))
        co_return;
    setSaving(false);
    // Until the server says whether that creation was booked, the next save asks it first.
    m_keyMayBeBooked = result.outcomeUnknown;
    if (result.success) {
        clearPartnerFields();
        closeWith(QVariantMap{{u"created"_s, true}, {u"bpartner"_s, toVariant(result.bpartner)}});
        co_return;
    }
    ToastMessage::show(result.message.value_or(uiText(u"errorCreateCustomer"_s)), ToastType::failure);
}

// --- the edit page ---

BPartnerDetailPageState::BPartnerDetailPageState(const QVariantMap &args, QObject *parent)
    : BPartnerFormState(false, parent)
    , m_record(fromVariant(plainVariant(args.value(u"bpartner"_s))))
{
    _loadTaxType();
    _loadBPartnerGroups();
    m_name->setText(textOf(m_record, "name"));
    m_taxId->setText(textOf(m_record, "TaxID"));
    m_address->setText(textOf(m_record, "locationName"));
    m_email->setText(textOf(m_record, "email"));
    m_dv->setText(textOf(m_record, "dv"));
    m_customerTypeId = TipoClienteFE::idFromCode(jsonAsText(m_record, "TipoClienteFE"));
    m_taxTypeId = jsonRefId(m_record, "LCO_TaxIdType_ID");
    m_groupId = jsonRefId(m_record, "C_BP_Group_ID");
    for (TextController *field : {m_name, m_email, m_taxId, m_address, m_dv})
        connect(field, &TextController::textChanged, this, &BPartnerFormState::_isFormValid);
}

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
    closeWith(QVariant());
}

QCoro::Task<void> BPartnerDetailPageState::_updateBPartner()
{
    QPointer<BPartnerDetailPageState> self(this);
    if (m_isSaving)
        co_return;
    const bool confirmed = co_await Dialogs::instance().confirm(uiText(u"updateCustomer"_s), uiText(u"confirmUpdateCustomer"_s),
                                                                uiText(u"confirm"_s), uiText(u"cancel"_s));
    if (!self || !confirmed || !isShown())
        co_return;
    const auto customerId = jsonRefId(m_record, "id");
    if (!customerId)
        co_return;
    setSaving(true);
    const BPartnerWriteResult result = co_await putBPartner(*customerId, input(), jsonRefId(m_record, "C_BPartner_Location_ID"),
                                                            jsonRefId(m_record, "AD_User_ID"));
    if (!stillShown(self))
        co_return;
    setSaving(false);
    if (result.success) {
        closeWith(QVariantMap{{u"created"_s, true}, {u"bpartner"_s, m_name->text()}});
        co_return;
    }
    ToastMessage::show(result.message.value_or(uiText(u"errorUpdateCustomer"_s)), ToastType::failure);
}

} // namespace velk
