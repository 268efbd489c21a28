#pragma once
// The customer create and edit forms: the five text fields, the three choices with their
// option lists, the validity check and the save through the customer server operations.
#include "app/back_request.h"
#include "app/form_changes.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "bpartner/bpartner_requests.h"
#include "cache/customer_record.h"
#include "platform/json.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velk {

// What decides whether a customer form may be saved.
struct BPartnerFormValues {
    QString name;
    QString address;
    QString dv;
    std::optional<qint64> taxTypeId;
    std::optional<qint64> groupId;
    std::optional<int> customerType;
    bool taxTypesEmpty = false;
    QString email;
    QString taxId;
    TaxIdKind taxIdKind = TaxIdKind::Free;
};

// Why a typed field cannot be saved, as the sentence under it ("" where it can): a name or an
// address with nothing that shows, an identification number not in a form of its type, a DV
// with anything but digits, an e-mail (when one is typed) that is no address, and any text
// longer than the server's column it goes to. An empty required field is only marked as missing.
struct BPartnerFieldErrors {
    QString name;
    QString address;
    QString taxId;
    QString dv;
    QString email;
    bool any() const
    {
        return !name.isEmpty() || !address.isEmpty() || !taxId.isEmpty() || !dv.isEmpty() || !email.isEmpty();
    }
};
BPartnerFieldErrors bpartnerFieldErrors(const BPartnerFormValues &values);

// Whether the identification number is required: a taxpayer's ("Contribuyente", type 1).
bool taxIdRequired(const BPartnerFormValues &values);
// One rule for both pages: a name, an address, an identification type, a group, a customer
// type, and the identification number and the DV of a taxpayer ("Contribuyente", type 1); no
// field with a reason in bpartnerFieldErrors.
bool isBPartnerFormValid(const BPartnerFormValues &values);
// Why "save" is disabled, as the sentence under it: the required fields still missing, the
// fields to correct, or (`unchanged`, an edit with nothing changed) that there is nothing to
// save; "" when it may be saved.
QString bpartnerSaveHint(const BPartnerFormValues &values, bool unchanged);

class BPartnerFormState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the state of BPartnerNewPage or BPartnerDetailPage")
    Q_PROPERTY(velk::TextController *nameField READ nameField CONSTANT)
    Q_PROPERTY(velk::TextController *taxIdField READ taxIdField CONSTANT)
    Q_PROPERTY(velk::TextController *dvField READ dvField CONSTANT)
    Q_PROPERTY(velk::TextController *emailField READ emailField CONSTANT)
    Q_PROPERTY(velk::TextController *addressField READ addressField CONSTANT)
    Q_PROPERTY(QVariantList customerTypes READ customerTypes CONSTANT)
    Q_PROPERTY(QVariantList taxTypes READ taxTypes NOTIFY taxTypesChanged)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(bool loadingTaxTypes READ loadingTaxTypes NOTIFY taxTypesChanged)
    Q_PROPERTY(bool loadingGroups READ loadingGroups NOTIFY groupsChanged)
    Q_PROPERTY(QVariant customerType READ customerType NOTIFY choicesChanged)
    Q_PROPERTY(QVariant taxTypeId READ taxTypeId NOTIFY choicesChanged)
    Q_PROPERTY(QVariant groupId READ groupId NOTIFY choicesChanged)
    // the identification number and the DV are required (label " *", marked while empty) for a
    // taxpayer
    Q_PROPERTY(bool dvRequired READ dvRequired NOTIFY choicesChanged)
    Q_PROPERTY(bool taxIdRequired READ taxIdRequired NOTIFY choicesChanged)
    Q_PROPERTY(bool formValid READ formValid NOTIFY validityChanged)
    // "save" may be pressed: the form is valid and, on the edit page, holds a change.
    Q_PROPERTY(bool canSave READ canSave NOTIFY validityChanged)
    // Why "save" is disabled; "" when it is not.
    Q_PROPERTY(QString saveHint READ saveHint NOTIFY validityChanged)
    // The form differs from what it opened with (or last saved).
    Q_PROPERTY(bool changed READ changed NOTIFY validityChanged)
    // Why a typed field cannot be saved, shown under it; "" when it can.
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString addressError READ addressError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString taxIdError READ taxIdError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString dvError READ dvError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The fields and choices take no edits: the save is on its way, or the server has not yet
    // shown whether it made what was sent.
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    // Why the last save was refused or failed, under the form's buttons (never a toast over
    // them); "" when none, and gone with the next change.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
public:
    TextController *nameField() const { return m_name; }
    TextController *taxIdField() const { return m_taxId; }
    TextController *dvField() const { return m_dv; }
    TextController *emailField() const { return m_email; }
    TextController *addressField() const { return m_address; }
    QVariantList customerTypes() const;
    QVariantList taxTypes() const;
    QVariantList groups() const;
    bool loadingTaxTypes() const { return m_isLoadingTaxTypes; }
    bool loadingGroups() const { return m_isLoadingGroups; }
    QVariant customerType() const;
    QVariant taxTypeId() const;
    QVariant groupId() const;
    bool dvRequired() const { return m_customerTypeId == 1; }
    bool taxIdRequired() const { return velk::taxIdRequired(formValues()); }
    bool formValid() const { return m_isValid; }
    bool canSave() const { return m_isValid && (m_isNewPage || changed()); }
    QString saveHint() const;
    bool changed() const;
    QString nameError() const;
    QString addressError() const;
    QString taxIdError() const;
    QString dvError() const;
    QString emailError() const;
    bool saving() const { return m_isSaving; }
    bool locked() const { return m_isSaving || m_outcomeUnknown; }
    QString saveError() const { return m_saveError; }
    bool taxTypesEmpty() const { return m_taxTypesEmpty; }

    Q_INVOKABLE bool isValidEmail(const QString &text) const { return velk::isValidEmail(text); }
    Q_INVOKABLE void chooseCustomerType(const QVariant &id);
    Q_INVOKABLE void chooseTaxType(const QVariant &id);
    Q_INVOKABLE void chooseGroup(const QVariant &id);
    // The save button: the confirmation, then the write.
    Q_INVOKABLE virtual void save() = 0;
    // The cancel button.
    Q_INVOKABLE virtual void cancel() = 0;
    // The title bar's back arrow: {"created": false} to the opener, once the user agreed to
    // leave a changed form (never while its save is on its way).
    Q_INVOKABLE void goBack();
    // Alt+Left, Escape, the mouse's back button: as the back arrow.
    void handleBackRequest() override { goBack(); }

    QCoro::Task<void> _loadTaxType();
    virtual QCoro::Task<void> _loadBPartnerGroups() = 0;
    // Re-evaluates the form.
    void _isFormValid();
    BPartnerFormValues formValues() const;
    BPartnerInput input() const;
    bool isShown() const { return m_page.isShown(); }

protected:
    friend struct BPartnerFormStateTestAccess;
    std::optional<int> m_customerTypeId;
    std::optional<qint64> m_taxTypeId;
    std::optional<qint64> m_groupId;
    Json m_taxTypes = Json::array();
    Json m_groups = Json::array();

signals:
    void taxTypesChanged();
    void groupsChanged();
    void choicesChanged();
    void validityChanged();
    void fieldErrorsChanged();
    void savingChanged();
    void lockedChanged();
    void saveErrorChanged();

protected:
    BPartnerFormState(bool isNewPage, QObject *parent);
    void setSaving(bool saving);
    void setOutcomeUnknown(bool unknown);
    // Why the form cannot be left now, beyond a save on its way; none when it can.
    virtual std::optional<QString> leaveRefusal() const { return std::nullopt; }
    void setSaveError(const QString &text);
    void setGroups(Json groups);
    void closeWith(const QVariant &result);
    // Leaves with `result` once mayLeaveForm agreed; `onLeave` runs just before.
    QCoro::Task<void> leaveWith(QVariant result, std::function<void()> onLeave = {});
    // The form's values as one reading (labels in the current language).
    FormValues formReading(const BPartnerInput &values) const;
    // Puts `values` into the fields and choices.
    void showValues(const BPartnerInput &values);
    // What the form opened with, or last saved: a save sends what differs from it.
    BPartnerInput m_opened;
    TextController *m_name;
    TextController *m_taxId;
    TextController *m_dv;
    TextController *m_email;
    TextController *m_address;
    bool m_isLoadingTaxTypes = true;
    bool m_isLoadingGroups = true;
    bool m_taxTypesEmpty = false;
    bool m_isValid = false;
    bool m_isSaving = false;
    bool m_outcomeUnknown = false;
    QString m_saveError;

private:
    bool m_isNewPage;
    PageLifetime m_page{this};
};

// Creating a customer: from the customer list, or from order entry with the searched text.
class BPartnerNewPageState : public BPartnerFormState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for BPartnerNewPage")
public:
    // args: {"initialName"} (optional)
    explicit BPartnerNewPageState(const QVariantMap &args = {}, QObject *parent = nullptr);

    void save() override { _createBPartner(); }
    // Clears the fields and leaves with {"created": false}, once the user agreed to leave a
    // changed form.
    void cancel() override;
    QCoro::Task<void> _loadBPartnerGroups() override;
    QCoro::Task<void> _createBPartner();
    void clearPartnerFields();
    ~BPartnerNewPageState() override;

protected:
    // While the creation's outcome is unknown: the form stays until the server shows it.
    std::optional<QString> leaveRefusal() const override;

private:
    // The creation's key, kept until the customer is created: a save after an unknown outcome
    // looks for it under this key first, and a page left then hands it on (with the name sent
    // under it) to the next creation.
    QString m_key;
    QString m_keyName;
    bool m_keyMayBeBooked = false;
};

// Editing one customer of the list.
class BPartnerDetailPageState : public BPartnerFormState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for BPartnerDetailPage")
public:
    // args: {"bpartner": the customer record}
    explicit BPartnerDetailPageState(const QVariantMap &args = {}, QObject *parent = nullptr);

    void save() override { _updateBPartner(); }
    // Closes the page with no result, once the user agreed to leave a changed form.
    void cancel() override;
    QCoro::Task<void> _loadBPartnerGroups() override;
    QCoro::Task<void> _updateBPartner();
    // Sends the edit under `sent.key` and takes its result.
    QCoro::Task<void> _sendUpdate(qint64 customerId, BPartnerInput sent);

    const CustomerRecord &record() const { return m_record; }
    // The opening's read of what the server holds is on its way.
    bool readingServer() const { return m_readingServer; }

protected:
    // While the edit's outcome is unknown: the form stays until the server shows it.
    std::optional<QString> leaveRefusal() const override;

private:
    // The last save's key and the values sent under it, kept while its outcome is unknown: the
    // form stays locked with them, and "save" asks the server and sends them again under it.
    QString m_key;
    BPartnerInput m_sent;
    // The key is of an edit kept before the form opened (another form, or before a restart): what
    // it sent is not the form's, so "save" only asks the server about it.
    bool m_keptElsewhere = false;
    // Asks the server about the edit kept elsewhere; known, the form is freed.
    QCoro::Task<void> _askKeptElsewhere();
    bool m_readingServer = false;
    // The customer as the server holds it at opening: the fields the user has not touched take
    // its values, and a save compares the server with it.
    QCoro::Task<void> _readServerValues();
    // The server's values merged into the form; true when the server changed a field since the
    // form opened (they are then in `serverChanged` and `bothChanged`).
    bool takeServerValues(const Json &record, FormValues *serverChanged, QStringList *bothChanged);
    CustomerRecord m_record;
    // The contact and the address the save writes to.
    CustomerLinks m_links;
};

} // namespace velk
