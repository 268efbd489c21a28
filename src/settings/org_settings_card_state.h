#pragma once
// The organisation profile card: the logo, name, RUC, DV, phone, e-mail and address of the
// organisation, and at a terminal its ticket header and footer lines. Loads through the
// settings operations, saves everything in one transactional batch, tells exactly what was
// saved and, after a save, puts what the server holds into the form and into the session's
// print data so the next ticket uses it.
#include "app/back_request.h"
#include "app/form_changes.h"
#include "app/page_lifetime.h"
#include "settings/pos_printer_requests.h"
#include "settings/org_settings_requests.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace velk {

class TextController;

// The profile's typed values that the rules of an identity check.
struct OrgProfileValues {
    QString name;
    QString taxId;
    QString dv;
    QString phone;
    QString email;
    QString address1;
    // the eight ticket lines (headers, then footers), at a terminal
    std::array<QString, 8> lines;
};
// Why a field of the profile cannot be saved, as the sentence under it ("" where it can): a name
// that is empty or shows nothing, a RUC that is not written as a RUC (a person's cédula, an NT
// number or a company's registration), a DV that is not one or two digits, a phone or an e-mail
// that is none, a text longer than its server column, a ticket line that does not print on one
// line. The RUC's emptiness is said by the card's own mark.
struct OrgProfileErrors {
    QString name;
    QString taxId;
    QString dv;
    QString phone;
    QString email;
    QString address1;
    QStringList lines = QStringList(8);
    bool any() const;
};
OrgProfileErrors orgProfileErrors(const OrgProfileValues &values);

class OrgSettingsCardState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the organisation page")
    Q_PROPERTY(velk::TextController *nameController READ nameController CONSTANT)
    Q_PROPERTY(velk::TextController *visualAddressController READ visualAddressController CONSTANT)
    Q_PROPERTY(velk::TextController *rucController READ rucController CONSTANT)
    Q_PROPERTY(velk::TextController *dvController READ dvController CONSTANT)
    Q_PROPERTY(velk::TextController *phoneController READ phoneController CONSTANT)
    Q_PROPERTY(velk::TextController *emailController READ emailController CONSTANT)
    Q_PROPERTY(velk::TextController *address1Controller READ address1Controller CONSTANT)
    Q_PROPERTY(velk::TextController *printerStatusController READ printerStatusController CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY changesChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    // A save's outcome is not known yet: the card is read-only and cannot be left; "save" asks
    // the server again.
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool isRucValid READ isRucValid NOTIFY canSaveChanged)
    Q_PROPERTY(bool printerChanged READ printerChanged NOTIFY unsavedPrinterLinesChanged)
    Q_PROPERTY(bool showsPrinterLines READ showsPrinterLines CONSTANT)
    // The logo shown: the decoded picture itself, never a data address of its bytes.
    Q_PROPERTY(QImage logoImage READ logoImage NOTIFY logoChanged)
    Q_PROPERTY(bool hasLogoImage READ hasLogoImage NOTIFY logoChanged)
    // A picked file is being read and checked.
    Q_PROPERTY(bool logoBusy READ logoBusy NOTIFY logoBusyChanged)
    Q_PROPERTY(QVariantList countries READ countries NOTIFY countriesChanged)
    Q_PROPERTY(QVariantList cities READ cities NOTIFY citiesChanged)
    Q_PROPERTY(QVariant countryId READ countryId NOTIFY addressChoiceChanged)
    Q_PROPERTY(QVariant cityId READ cityId NOTIFY addressChoiceChanged)
    // Why a typed field cannot be saved, shown under it; "" when it can.
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString rucError READ rucError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString dvError READ dvError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString phoneError READ phoneError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString address1Error READ address1Error NOTIFY fieldErrorsChanged)
    // one per ticket line (headers, then footers)
    Q_PROPERTY(QStringList lineErrors READ lineErrors NOTIFY fieldErrorsChanged)
public:
    enum class ImageSource { gallery };

    explicit OrgSettingsCardState(QObject *parent = nullptr);
    ~OrgSettingsCardState() override;

    TextController *nameController() const { return _nameController; }
    TextController *visualAddressController() const { return _visualAddressController; }
    TextController *rucController() const { return _rucController; }
    TextController *dvController() const { return _dvController; }
    TextController *phoneController() const { return _phoneController; }
    TextController *emailController() const { return _emailController; }
    TextController *address1Controller() const { return _address1Controller; }
    TextController *printerStatusController() const { return _printerStatusController; }
    // Header lines 0..3, then footer lines 4..7.
    Q_INVOKABLE velk::TextController *lineController(int index) const;

    bool isLoading() const { return _isLoading; }
    bool hasChanges() const { return _hasChanges; }
    bool isRucValid() const;
    bool canSave() const
    {
        return !_isLoading && !m_logoBusy && (m_outcomeUnknown || (_hasChanges && isRucValid() && !fieldErrors().any()));
    }
    bool locked() const { return m_outcomeUnknown; }
    OrgProfileErrors fieldErrors() const;
    QString nameError() const { return fieldErrors().name; }
    QString rucError() const { return fieldErrors().taxId; }
    QString dvError() const { return fieldErrors().dv; }
    QString phoneError() const { return fieldErrors().phone; }
    QString emailError() const { return fieldErrors().email; }
    QString address1Error() const { return fieldErrors().address1; }
    QStringList lineErrors() const { return fieldErrors().lines; }
    bool printerChanged() const { return _printerChanged; }
    // A terminal's session: the ticket lines are part of the card.
    static bool showsPrinterLines();
    const QImage &logoImage() const { return m_logoImage; }
    bool hasLogoImage() const { return !m_logoImage.isNull(); }
    bool logoBusy() const { return m_logoBusy; }
    const std::optional<QByteArray> &logoBytes() const { return _logoBytes; }
    std::optional<qint64> locationId() const { return _cLocationId; }
    QVariantList countries() const;
    QVariantList cities() const;
    QVariant countryId() const;
    QVariant cityId() const;
    const QString &cityName() const { return _cityName; }
    std::optional<qint64> printerConfigId() const { return _printerConfigId; }

    // The back arrow, Alt+Left, the mouse's back button: the page goes once the user agreed to
    // leave unsaved changes (never while a save is on its way).
    void handleBackRequest() override;
    // The view's actions; each does nothing while the card is loading or saving.
    Q_INVOKABLE void save();
    Q_INVOKABLE void pickLogo();
    Q_INVOKABLE void openLocationDialog();
    Q_INVOKABLE void openPrinterLinesDialog();
    // The choices of the location dialog (an empty choice is null).
    Q_INVOKABLE void chooseCountry(const QVariant &id);
    Q_INVOKABLE void chooseCity(const QVariant &id);

    QCoro::Task<void> _loadInitialData();
    QCoro::Task<void> _saveOrganization();
    QCoro::Task<void> _pickAndCropImage();
    static ImageSource _resolveLogoImageSource() { return ImageSource::gallery; }
    QCoro::Task<void> _showLocationDialog();
    QCoro::Task<void> _showPrinterConfigDialog();
    void _applyOrganizationSettings(const OrganizationSettings &settings);
    void _onFieldChanged();

    bool isShown() const { return m_page.isShown(); }

signals:
    void loadingChanged();
    void changesChanged();
    void canSaveChanged();
    void unsavedPrinterLinesChanged();
    void logoChanged();
    void logoBusyChanged();
    void countriesChanged();
    void citiesChanged();
    void addressChoiceChanged();
    void fieldErrorsChanged();
    void lockedChanged();

private:
    void setOutcomeUnknown(bool unknown);
    // The sentence that refuses a door of the card while its save's outcome is unknown; none
    // when the door is open.
    std::optional<QString> refusalWhileUnknown() const;
    // Says the refusal when a door is closed; true when it was.
    bool refusedWhileUnknown() const;
    // The save whose outcome is unknown, asked about again (and sent again when the card sent it).
    QCoro::Task<void> askAgain();
    // After a save: the card locked or freed by its outcome, what the server holds shown, the toast.
    QCoro::Task<void> afterSave(OrganizationSave sent, OrganizationSaveResult saved, bool linesCreated);
    // What the server holds, on the card and in the session's print data, after a save.
    QCoro::Task<bool> showWhatTheServerHolds(bool atTerminal, bool fetchLinesRecord);
    QCoro::Task<void> _chooseCountry(std::optional<qint64> id);
    void _addFieldListeners();
    void setLoading(bool loading);
    void setHasChanges(bool changes);
    void setPrinterChanged(bool changed);
    void setCities(Json cities);
    void setLogoBusy(bool busy);
    QCoro::Task<void> showSessionLogo();
    PrinterLines trimmedLines() const;
    // The profile's fields as one reading: of a profile read from the server, or of the card.
    static FormValues profileReading(const OrganizationSettings &settings);
    FormValues cardReading() const;
    // The server's profile merged into the card (the fields the user left take its values) and
    // made the card's starting point; true when the server changed a field since the card read
    // it (listed in `serverChanged`, those the user changed too in `bothChanged`).
    bool takeServerProfile(const OrganizationSettings &server, FormValues *serverChanged, QStringList *bothChanged);
    QCoro::Task<void> leave();

    TextController *_nameController;
    TextController *_visualAddressController;
    TextController *_rucController;
    TextController *_dvController;
    TextController *_phoneController;
    TextController *_emailController;
    TextController *_address1Controller;
    std::array<TextController *, 8> m_lines;
    TextController *_printerStatusController;

    Json _countries = Json::array();
    Json _cities = Json::array();
    std::optional<qint64> _countryId;
    std::optional<qint64> _cityId;
    QString _cityName;
    bool _isLoading = true;
    bool _hasChanges = false;
    std::optional<QByteArray> _logoBytes;
    QImage m_logoImage;
    bool m_logoBusy = false;
    // Bumped by every picked logo: a preview still being decoded for the earlier one is dropped.
    int m_logoGeneration = 0;
    std::optional<qint64> _adOrgId;
    std::optional<qint64> _cLocationId;
    std::optional<qint64> _printerConfigId;
    bool _printerChanged = false;
    // The profile as the card read it (at opening, after a save): a save sends what differs.
    std::optional<OrganizationSettings> m_opened;
    // The ticket lines as read from the terminal's record (all empty without one).
    PrinterLines m_openedLines;
    // A save is on its way (the card can't be left until it answers).
    bool m_saving = false;
    // The key of the save whose outcome is not known yet (the card's own, or one kept on this
    // terminal before it opened), and what the card sent under it (none: another card's).
    QString m_key;
    std::optional<OrganizationSave> m_sent;
    bool m_outcomeUnknown = false;
    // The address is written only when the location was read or the user accepted the
    // location dialog: a location that could not be read is never overwritten with blanks.
    bool m_locationWritable = false;
    // Bumped by every city fetch: a list that arrives for an earlier country is dropped.
    int m_cityGeneration = 0;
    PageLifetime m_page{this};
};

// What a dialog of the card draws: the card itself (the dialog owns this holder, not the card).
class OrgSettingsDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the organisation profile card")
    Q_PROPERTY(velk::OrgSettingsCardState *card READ card CONSTANT)
public:
    explicit OrgSettingsDialogState(OrgSettingsCardState *card) : m_card(card) {}
    OrgSettingsCardState *card() const { return m_card; }

private:
    QPointer<OrgSettingsCardState> m_card;
};

} // namespace velk
