/*
 * Loads the organization's profile, address, logo and printer lines into one card, checks what is
 * typed and saves it. A save first reads the server again and merges that reading with the card,
 * so that only the user's own edits stand against newer values. If the outcome stays unknown, the
 * card keeps the key and what was sent, locks its fields, and the next save asks about that one
 * before anything new goes out. The work runs in coroutines that look again whether the card still
 * exists after a wait, and counters drop city lists and logos that arrive too late. Texts set
 * while loading do not count as edits, so loads and server readings must be applied with the
 * loading flag on.
 */
#include "settings/org_settings_card_state.h"

#include "api/column_limits.h"
#include "api/session.h"
#include "app/formatters.h"
#include "app/identity_rules.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/session_config.h"
#include "platform/file_picker.h"
#include "platform/image_file.h"
#include "platform/json_members.h"
#include "printing/pos_ticket.h"
#include "settings/pos_printer_requests.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"

#include <QScopeGuard>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

std::optional<qint64> idOf(const Json &settings, std::string_view key)
{
    return jsonInt(settings, key);
}

} // namespace

// An empty text means the field has no problem, so one non-empty text is enough to hold back a
// save.
bool OrgProfileErrors::any() const
{
    const bool lineWrong = std::any_of(lines.begin(), lines.end(), [](const QString &l) { return !l.isEmpty(); });
    return lineWrong || !name.isEmpty() || !taxId.isEmpty() || !dv.isEmpty() || !phone.isEmpty() || !email.isEmpty()
        || !address1.isEmpty();
}

OrgProfileErrors orgProfileErrors(const OrgProfileValues &v)
{
    OrgProfileErrors e;
    // The name prints on every fiscal paper: it is required, and saved trimmed.
    const QString name = v.name.trimmed();
    // Three cases: an empty name is reported as required, a name of only spaces is passed on
    // untrimmed so that it is judged as text without visible characters, and any other name is
    // checked in the trimmed form.
    e.name = v.name.isEmpty() ? uiText(u"orgNameRequired"_s)
                              : visibleTextProblem(name.isEmpty() ? v.name : name, columns::kOrgName, u"nameNeedsVisibleText"_s);
    e.taxId = taxIdProblem(v.taxId, TaxIdKind::Ruc, columns::kTaxId);
    e.dv = dvProblem(v.dv.trimmed());
    e.phone = phoneProblem(v.phone, columns::kPhone);
    e.email = emailProblem(v.email, columns::kEmail);
    e.address1 = lengthProblem(v.address1.trimmed(), columns::kAddress);
    // Ticket lines are optional: a blank one passes, and the others must fit on a single printed
    // line after trimming.
    for (size_t i = 0; i < v.lines.size(); ++i) {
        const QString line = v.lines[i].trimmed();
        e.lines[qsizetype(i)] = line.isEmpty() || fitsOneTicketLine(line) ? QString() : uiText(u"ticketLineTooLong"_s);
    }
    return e;
}

OrgSettingsCardState::OrgSettingsCardState(QObject *parent)
    : QObject(parent)
    , _nameController(new TextController(this))
    , _visualAddressController(new TextController(this))
    , _rucController(new TextController(this))
    , _dvController(new TextController(this))
    , _phoneController(new TextController(this))
    , _emailController(new TextController(this))
    , _address1Controller(new TextController(this))
    , _printerStatusController(new TextController(this))
{
    // The line controllers must exist before _addFieldListeners() connects them below.
    for (auto &line : m_lines)
        line = new TextController(this);
    // The card starts from the session's logo; a save sends the logo only when these bytes have
    // come to differ from the session's.
    _logoBytes = POS::printerLogo;
    connect(_rucController, &TextController::textChanged, this, &OrgSettingsCardState::canSaveChanged);
    _addFieldListeners();
    // Both calls start coroutines and return at their first wait, so the card is built before its
    // data is there.
    showSessionLogo();
    _loadInitialData();
}

OrgSettingsCardState::~OrgSettingsCardState() = default;

// Indexes 0 to 3 are the header lines and 4 to 7 the footer lines; an index outside the list gives
// null.
TextController *OrgSettingsCardState::lineController(int index) const
{
    return index >= 0 && index < int(m_lines.size()) ? m_lines[size_t(index)] : nullptr;
}

// Tests only that something is typed; the form of the number is judged in fieldErrors().
bool OrgSettingsCardState::isRucValid() const
{
    return !_rucController->text().trimmed().isEmpty();
}

// Hands over the texts as typed, because orgProfileErrors() does the trimming and tells an empty
// name from a blank one.
OrgProfileErrors OrgSettingsCardState::fieldErrors() const
{
    OrgProfileValues v{_nameController->text(),  _rucController->text(),   _dvController->text(),
                       _phoneController->text(), _emailController->text(), _address1Controller->text(), {}};
    for (size_t i = 0; i < m_lines.size(); ++i)
        v.lines[i] = m_lines[i]->text();
    return orgProfileErrors(v);
}

bool OrgSettingsCardState::showsPrinterLines()
{
    return POS::isPOS;
}

QVariantList OrgSettingsCardState::countries() const
{
    return toVariant(_countries).toList();
}

QVariantList OrgSettingsCardState::cities() const
{
    return toVariant(_cities).toList();
}

QVariant OrgSettingsCardState::countryId() const
{
    return idToQml(_countryId);
}

QVariant OrgSettingsCardState::cityId() const
{
    return idToQml(_cityId);
}

void OrgSettingsCardState::_addFieldListeners()
{
    TextController *fields[] = {_nameController, _visualAddressController, _rucController, _dvController,
                                _phoneController, _emailController, _address1Controller};
    for (TextController *f : fields)
        connect(f, &TextController::textChanged, this, &OrgSettingsCardState::_onFieldChanged);
    for (TextController *f : m_lines)
        connect(f, &TextController::textChanged, this, &OrgSettingsCardState::_onFieldChanged);
}

void OrgSettingsCardState::_onFieldChanged()
{
    // Also what a load puts in: a profile the server holds against the rules is said at once.
    emit fieldErrorsChanged();
    emit canSaveChanged();
    // setText() from a load fires the same signal as typing, and only the loading flag tells the
    // two apart.
    if (!_isLoading)
        setHasChanges(true);
}

// Like the setters below, it stays silent when nothing changes. Whether saving is possible depends
// on this flag too, hence the second signal.
void OrgSettingsCardState::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    emit loadingChanged();
    emit canSaveChanged();
}

void OrgSettingsCardState::setHasChanges(bool changes)
{
    if (_hasChanges == changes)
        return;
    _hasChanges = changes;
    emit changesChanged();
    emit canSaveChanged();
}

// Locks or frees the profile fields and ticket lines together, so that the card keeps showing
// exactly what was sent while that save is in doubt. The country and city are no text fields;
// chooseCountry() and chooseCity() check the flag themselves.
void OrgSettingsCardState::setOutcomeUnknown(bool unknown)
{
    if (m_outcomeUnknown == unknown)
        return;
    m_outcomeUnknown = unknown;
    for (TextController *field : {_nameController, _rucController, _dvController, _phoneController, _emailController,
                                  _address1Controller})
        field->setLocked(unknown);
    for (TextController *line : m_lines)
        line->setLocked(unknown);
    emit lockedChanged();
    emit canSaveChanged();
}

// Gives the sentence to show while the journal still blocks this key, with the time until which
// the save may yet arrive. Nothing comes back when the outcome is known or the journal no longer
// blocks the key.
std::optional<QString> OrgSettingsCardState::refusalWhileUnknown() const
{
    if (!m_outcomeUnknown || m_key.isEmpty())
        return std::nullopt;
    const std::optional<KeptWrite> kept = WriteJournal::blocks(m_key);
    if (!kept)
        return std::nullopt;
    return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
}

// Guards the actions that must wait for the outcome. It is more than a test: when it returns true
// it has already shown the user a message, so callers just stop.
bool OrgSettingsCardState::refusedWhileUnknown() const
{
    if (!m_outcomeUnknown)
        return false;
    if (const std::optional<QString> refusal = refusalWhileUnknown())
        ToastMessage::show(*refusal, ToastType::warning);
    // Known meanwhile (the periodic checks): "save" says how it ended and frees the card.
    else
        ToastMessage::show(uiText(u"orgSaveAskAgain"_s), ToastType::warning);
    return true;
}

void OrgSettingsCardState::setPrinterChanged(bool changed)
{
    if (_printerChanged == changed)
        return;
    _printerChanged = changed;
    emit unsavedPrinterLinesChanged();
}

void OrgSettingsCardState::setLogoBusy(bool busy)
{
    if (m_logoBusy == busy)
        return;
    m_logoBusy = busy;
    emit logoBusyChanged();
    emit canSaveChanged();
}

void OrgSettingsCardState::setCities(Json cities)
{
    _cities = std::move(cities);
    emit citiesChanged();
}

// Splits the eight controllers into two groups of four: m_lines[1] is the second header,
// m_lines[5] the second footer. Trimming here keeps stray spaces from counting as a change when
// the result is compared with m_openedLines.
PrinterLines OrgSettingsCardState::trimmedLines() const
{
    PrinterLines lines;
    for (size_t i = 0; i < 4; ++i) {
        lines.headers[i] = m_lines[i]->text().trimmed();
        lines.footers[i] = m_lines[i + 4]->text().trimmed();
    }
    return lines;
}

void OrgSettingsCardState::_applyOrganizationSettings(const OrganizationSettings &s)
{
    _adOrgId = idOf(s, "adOrgId");
    _cLocationId = idOf(s, "cLocationId");
    _countryId = idOf(s, "countryId");
    _cityId = idOf(s, "cityId");
    _cityName = textOf(s, "cityName");
    _nameController->setText(textOf(s, "name"));
    _rucController->setText(textOf(s, "taxId"));
    _dvController->setText(textOf(s, "dv"));
    _phoneController->setText(textOf(s, "phone"));
    _emailController->setText(textOf(s, "email"));
    _address1Controller->setText(textOf(s, "address1"));
    _visualAddressController->setText(textOf(s, "visualAddress"));
    // This reading becomes the base for the next comparison: whatever differs from it on the card
    // is taken as the user's edit.
    m_opened = s;
    // Sent once, after the ids and the city's name are all in place, so that listeners do not see
    // a new country with the old city.
    emit addressChoiceChanged();
}

// Brings a profile into the form in which two readings are compared. Texts are trimmed, so "Main "
// and "Main" are equal; ids become decimal text, and a missing id becomes an empty one.
FormValues OrgSettingsCardState::profileReading(const OrganizationSettings &s)
{
    const auto id = [&](const char *key) {
        const auto v = jsonInt(s, key);
        return v ? QString::number(*v) : QString();
    };
    return {{u"name"_s, uiText(u"orgName"_s), textOf(s, "name").trimmed(), {}},
            {u"taxId"_s, uiText(u"identificationNumber"_s), textOf(s, "taxId").trimmed(), {}},
            {u"dv"_s, uiText(u"dv"_s), textOf(s, "dv").trimmed(), {}},
            {u"phone"_s, uiText(u"mobilePhone"_s), textOf(s, "phone").trimmed(), {}},
            {u"email"_s, uiText(u"email"_s), textOf(s, "email").trimmed(), {}},
            {u"address1"_s, uiText(u"address1"_s), textOf(s, "address1").trimmed(), {}},
            {u"cityName"_s, uiText(u"city"_s), textOf(s, "cityName").trimmed(), {}},
            {u"countryId"_s, uiText(u"country"_s), id("countryId"), {}},
            {u"cityId"_s, uiText(u"city"_s), id("cityId"), textOf(s, "cityName").trimmed()}};
}

// Rebuilds the card's values as a settings object and sends it through profileReading(), so that
// card and server go through the same trimming and id conversion before they are compared.
FormValues OrgSettingsCardState::cardReading() const
{
    OrganizationSettings s = Json::object();
    s["name"] = ustr(_nameController->text());
    s["taxId"] = ustr(_rucController->text());
    s["dv"] = ustr(_dvController->text());
    s["phone"] = ustr(_phoneController->text());
    s["email"] = ustr(_emailController->text());
    s["address1"] = ustr(_address1Controller->text());
    s["cityName"] = ustr(_cityName);
    s["countryId"] = _countryId ? Json(*_countryId) : Json();
    s["cityId"] = _cityId ? Json(*_cityId) : Json();
    return profileReading(s);
}

// Merges a fresh server reading into the card from three sides: what was opened, what the card
// shows and what the server holds. If the phone was opened as "111" and typed as "222", "222"
// stays; an email the user left alone takes the server's new text. Returns whether the merge found
// changes on the server. Call it while loading, or the texts it sets count as edits.
bool OrgSettingsCardState::takeServerProfile(const OrganizationSettings &server, FormValues *serverChanged,
                                             QStringList *bothChanged)
{
    OrganizationSettings openedSettings = m_opened.value_or(Json::object());
    FormValues shown = cardReading();
    if (!m_locationWritable) {
        // The address could not be read before and the user gave none: what the server holds
        // now is no change of anybody's.
        for (const char *key : {"cLocationId", "countryId", "cityId", "cityName", "address1"})
            openedSettings[key] = server.value(key, Json());
        const FormValues there = profileReading(server);
        // The card's four address fields take the server's values as well, so they equal the
        // opened ones and cannot show up below as the user's changes.
        for (FormField &f : shown)
            if (f.key == u"address1"_s || f.key == u"cityName"_s || f.key == u"countryId"_s || f.key == u"cityId"_s)
                f = *formField(there, f.key);
    }
    const FormValues opened = profileReading(openedSettings);
    const ServerMerge merge = mergeServerValues(opened, shown, profileReading(server));
    // Must be worked out before the server's values are applied, since that overwrites both the
    // card and m_opened.
    const QStringList mine = changedKeys(opened, shown);
    // What the user changed stays on the card; the rest takes the server's values.
    const QString name = _nameController->text(), ruc = _rucController->text(), dv = _dvController->text();
    const QString phone = _phoneController->text(), email = _emailController->text();
    const QString address1 = _address1Controller->text(), cityName = _cityName, visual = _visualAddressController->text();
    const auto countryId = _countryId, cityId = _cityId;
    // Overwrites every profile field and makes the server's reading the new base; the copies taken
    // above are what bring the user's edits back.
    _applyOrganizationSettings(server);
    const auto keep = [&](const char *key, TextController *field, const QString &value) {
        if (mine.contains(QString::fromLatin1(key)))
            field->setText(value);
    };
    keep("name", _nameController, name);
    keep("taxId", _rucController, ruc);
    keep("dv", _dvController, dv);
    keep("phone", _phoneController, phone);
    keep("email", _emailController, email);
    // The address is kept or replaced as a whole, because a city belongs to its country. If the
    // user changed only address1 while the server got another city, the card's own city and
    // country stay with the new line.
    const bool addressMine = mine.contains(u"address1"_s) || mine.contains(u"cityName"_s) || mine.contains(u"countryId"_s)
        || mine.contains(u"cityId"_s);
    if (addressMine) {
        _address1Controller->setText(address1);
        _cityName = cityName;
        _countryId = countryId;
        _cityId = cityId;
        _visualAddressController->setText(visual);
        emit addressChoiceChanged();
    }
    if (serverChanged)
        *serverChanged = merge.serverChanged;
    if (bothChanged)
        *bothChanged = merge.bothChanged;
    return !merge.serverChanged.empty();
}

void OrgSettingsCardState::handleBackRequest()
{
    // While the save may still stand, the card stays: leaving it and doing it again could save twice.
    if (!refusedWhileUnknown())
        leave();
}

QCoro::Task<void> OrgSettingsCardState::leave()
{
    // The card can be destroyed while the question is open; the pointer then turns null and
    // nothing is popped.
    QPointer<OrgSettingsCardState> self(this);
    const bool go = co_await mayLeaveForm(m_saving, _hasChanges);
    if (stillShown(self) && go)
        m_page.popIfOnTop();
}

// ---------------------------------------------------------------- load

QCoro::Task<void> OrgSettingsCardState::_loadInitialData()
{
    // The coroutine can outlive the card, so each wait below is followed by a check before members
    // are touched.
    QPointer<OrgSettingsCardState> self(this);
    setLoading(true);
    Json countries = co_await fetchCountries();
    if (!stillShown(self))
        co_return;
    _countries = std::move(countries);
    emit countriesChanged();

    // A save of the profile kept with an unknown outcome (another card, or before a restart): the
    // server is asked; while it may still save it, this card opens read-only.
    for (const KeptWrite &kept : WriteJournal::kept(kOrganizationWrite.name)) {
        const LookUpResult found = co_await lookUpKept(kept);
        if (!stillShown(self))
            co_return;
        if (found.outcome == WriteFate::Unknown) {
            // Keeping the key is what locks the card at the end of the load. m_sent stays empty
            // because the values of that save are not at hand, and this makes askAgain() ask only,
            // without sending again. With several unknown saves the last one found is kept.
            m_key = kept.key;
            m_sent.reset();
        }
    }

    const OrganizationRead read = co_await readOrganizationSettings();
    if (!stillShown(self))
        co_return;
    // A failed read does not stop the load: the fields stay as they are, and the printer lines are
    // still fetched.
    if (read.settings) {
        _applyOrganizationSettings(*read.settings);
        // Remembers whether the address could be read. If it could not, a save leaves the location
        // out, so that empty fields do not replace an address nobody has seen.
        m_locationWritable = read.locationRead;
        if (_countryId) {
            const int generation = ++m_cityGeneration;
            Json cities = co_await fetchCities(*_countryId);
            if (!stillShown(self))
                co_return;
            // A choice of country made meanwhile raises the counter, and this list would then
            // belong to the wrong country.
            if (generation == m_cityGeneration)
                setCities(std::move(cities));
        }
    }

    if (POS::isPOS && POS::terminalId) {
        const Json record = co_await fetchPOSPrinterConfig(*POS::terminalId);
        if (!stillShown(self))
            co_return;
        if (record.is_object()) {
            // Without a record the id stays empty, and a later save of the lines counts as
            // creating one.
            _printerConfigId = jsonInt(record, "id");
            static const char *keys[] = {"Header1", "Header2", "Header3", "Header4",
                                         "Footer1", "Footer2", "Footer3", "Footer4"};
            // The keys stand in the order of m_lines, headers first; a missing member empties its
            // line.
            for (size_t i = 0; i < m_lines.size(); ++i)
                m_lines[i]->setText(jsonAsText(record, keys[i]).value_or(QString()));
            _printerStatusController->setText(uiText(u"printerLinesLoaded"_s));
            setPrinterChanged(false);
        }
        // Set even when there was no record: the base is then the empty lines, and lines left
        // untouched are not sent.
        m_openedLines = trimmedLines();
    }
    setLoading(false);
    // The card now equals what was loaded, so nothing is left to save.
    setHasChanges(false);
    // Comes last, so that the fields are filled before a card with a save still in doubt is
    // locked.
    setOutcomeUnknown(!m_key.isEmpty());
}

// ---------------------------------------------------------------- save

void OrgSettingsCardState::save()
{
    if (!_isLoading && !m_logoBusy)
        _saveOrganization();
}

QCoro::Task<void> OrgSettingsCardState::_saveOrganization()
{
    QPointer<OrgSettingsCardState> self(this);
    // A save in doubt goes first. Going on would create a new key, and the server could then carry
    // out both saves.
    if (m_outcomeUnknown) {
        co_await askAgain();
        co_return;
    }
    // Tested apart from the other rules so that the message can name the field.
    if (!isRucValid()) {
        ToastMessage::show(uiText(u"identificationNumber"_s) + u": "_s + uiText(u"requiredField"_s), ToastType::warning);
        co_return;
    }
    // What the rules refuse never reaches the server (nor the fiscal papers).
    if (fieldErrors().any()) {
        ToastMessage::show(uiText(u"orgFixFields"_s), ToastType::warning);
        co_return;
    }
    // The scope guard below releases only m_saving; the loading flag must be reset by hand on each
    // path where the card stays.
    setLoading(true);
    // Leaving waits for the save's answer.
    m_saving = true;
    const auto saved_ = qScopeGuard([self] {
        if (self)
            self->m_saving = false;
    });

    // What the server holds now: a change another user made meanwhile is shown before anything
    // is written over it.
    const OrganizationRead now = co_await readOrganizationSettings();
    if (!stillShown(self))
        co_return;
    // Without a current reading, changes by others cannot be detected, so nothing is sent and the
    // card stays as typed.
    if (!now.settings) {
        setLoading(false);
        ToastMessage::show(uiText(u"orgReadBeforeSaveFailed"_s), ToastType::failure);
        co_return;
    }
    FormValues serverChanged;
    QStringList bothChanged;
    const bool serverMoved = takeServerProfile(*now.settings, &serverChanged, &bothChanged);
    // Only ever turns the flag on: an address read now, read earlier or given by the user stays
    // writable even if this read missed it.
    m_locationWritable = m_locationWritable || now.locationRead;
    if (serverMoved) {
        // The card is not loading while the user decides. If the answer is no, it keeps the merged
        // values and stays open for editing.
        setLoading(false);
        const QString what = uiText(u"thisOrganization"_s);
        const bool overwrite = co_await confirmSaveOverServerChanges(what, serverChanged, bothChanged);
        // The rules are tested again because the merge may have put server values on the card that
        // break them.
        if (!stillShown(self) || !overwrite || !isRucValid() || fieldErrors().any())
            co_return;
        setLoading(true);
    }

    OrganizationSave org;
    // One press of "Guardar", one key.
    org.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // After the merge this is the reading taken a moment ago, not the one from when the card was
    // opened.
    org.opened = m_opened;
    org.adOrgId = _adOrgId;
    // Together with the next line this gives three cases: a writable address with an id names that
    // location, a writable one without an id asks for a new location, and an address that was
    // never read does neither.
    org.cLocationId = m_locationWritable ? _cLocationId : std::nullopt;
    org.newLocation = m_locationWritable && !_cLocationId;
    org.countryId = _countryId;
    org.cityId = _cityId;
    org.cityName = _cityName;
    org.address1 = _address1Controller->text();
    org.name = _nameController->text();
    org.taxId = _rucController->text();
    org.dv = _dvController->text();
    org.phone = _phoneController->text();
    org.email = _emailController->text();
    // The logo goes along only when it differs from the session's, so an unchanged picture is not
    // sent again.
    if (_logoBytes && (!POS::printerLogo || *_logoBytes != *POS::printerLogo))
        org.logo = *_logoBytes;
    const bool atTerminal = POS::isPOS && POS::terminalId;
    // A missing id or one of 0 or less means there is no record yet, so its new id has to be
    // fetched after the save.
    const bool linesCreated = !_printerConfigId || *_printerConfigId <= 0;
    const PrinterLines lines = trimmedLines();
    const bool linesChanged = lines.headers != m_openedLines.headers || lines.footers != m_openedLines.footers;
    // The lines are sent only at a terminal and only when their trimmed text changed; adding a
    // space at the end sends nothing.
    if (atTerminal && linesChanged)
        org.ticketLines = OrganizationSave::TicketLines{_printerConfigId, *POS::terminalId, lines};
    const OrganizationSaveResult saved = co_await saveOrganizationSettings(org);
    if (!stillShown(self))
        co_return;
    // Waiting here keeps m_saving set until the card shows the result.
    co_await afterSave(org, saved, linesCreated);
}

// Settles the card after a first save and after a repeated one alike. The parameters are taken by
// value because they are still needed after the waits, when a referenced object might be gone.
QCoro::Task<void> OrgSettingsCardState::afterSave(OrganizationSave sent, OrganizationSaveResult saved, bool linesCreated)
{
    QPointer<OrgSettingsCardState> self(this);
    if (saved.createdLocationId)
        _cLocationId = saved.createdLocationId; // the next save updates it instead of adding another
    // Until the server shows whether it was saved, the card stays as sent, and "save" asks it
    // first and sends the same again under the same key.
    const bool unknown = saved.outcome.isUnknown();
    // Key and sent values are set or cleared together: with an unknown outcome both are kept for
    // askAgain(), otherwise the next save starts with a new key.
    m_key = unknown ? sent.key : QString();
    m_sent = unknown ? std::optional<OrganizationSave>(sent) : std::nullopt;
    if (m_sent)
        m_sent->keySentBefore = true;
    setOutcomeUnknown(unknown);

    // What the server holds from then on is shown, and printed, once anything was saved. A save
    // refused or not known yet keeps the card as typed.
    if (!saved.saved.empty()) {
        const bool atTerminal = POS::isPOS && POS::terminalId;
        // The record is fetched only when the lines had none before; otherwise its id is already
        // known. A false result means the card is gone, so nothing more is touched.
        if (!co_await showWhatTheServerHolds(atTerminal, atTerminal && linesCreated) || !stillShown(self))
            co_return;
    }
    const bool linesSaved
        = std::find(saved.saved.begin(), saved.saved.end(), OrgPart::TicketLines) != saved.saved.end();
    if (linesSaved && sent.ticketLines) {
        _printerStatusController->setText(uiText(u"printerLinesLoaded"_s));
        // The base moves to the lines that were sent, so the next save compares with what the
        // server now has.
        m_openedLines = sent.ticketLines->lines;
    }
    setLoading(false);
    // Only a booked save clears the marks. After a refused, partial or unknown one the card still
    // counts as changed, and leaving it asks first.
    if (saved.outcome.isBooked()) {
        setHasChanges(false);
        setPrinterChanged(false);
    }
    ToastMessage::show(saved.outcome.sentence(), saved.outcome.isBooked() ? ToastType::success : ToastType::failure);
}

// Refreshes the session's print data first, then the record id if asked for, then the card.
// Returns false only when the card is gone; a failed read of the settings leaves the fields as
// they are and still returns true.
QCoro::Task<bool> OrgSettingsCardState::showWhatTheServerHolds(bool atTerminal, bool fetchLinesRecord)
{
    QPointer<OrgSettingsCardState> self(this);
    // The session prints what the next sign-in would load: the same reads, the same name
    // (the client's) and the same address built from the location.
    co_await reloadSessionPrintData();
    if (!stillShown(self))
        co_return false;
    if (atTerminal && fetchLinesRecord) {
        // The record's id, so that the next save updates it instead of adding another.
        const Json record = co_await fetchPOSPrinterConfig(*POS::terminalId);
        if (!stillShown(self))
            co_return false;
        if (record.is_object())
            _printerConfigId = jsonInt(record, "id");
    }
    const OrganizationRead read = co_await readOrganizationSettings();
    if (!stillShown(self))
        co_return false;
    if (read.settings) {
        _applyOrganizationSettings(*read.settings);
        // Follows this latest read, so an address that cannot be read now is left out of the next
        // save.
        m_locationWritable = read.locationRead;
    }
    co_return true;
}

// Takes the place of a save while an earlier one is in doubt. With m_sent at hand the same values
// go out again under their old key; with only a key, the server is just asked.
QCoro::Task<void> OrgSettingsCardState::askAgain()
{
    QPointer<OrgSettingsCardState> self(this);
    setLoading(true);
    m_saving = true;
    const auto saved_ = qScopeGuard([self] {
        if (self)
            self->m_saving = false;
    });
    if (m_sent) {
        // The card's own save: asked first, then the same values under the same key.
        const OrganizationSave sent = *m_sent;
        // Judged by the record id that was sent, not by the card's present one, since this
        // concerns the earlier save.
        const bool linesCreated = sent.ticketLines && !(sent.ticketLines->recordId && *sent.ticketLines->recordId > 0);
        const OrganizationSaveResult saved = co_await saveOrganizationSettings(sent);
        if (!stillShown(self))
            co_return;
        co_await afterSave(sent, saved, linesCreated);
        co_return;
    }
    // A save kept before the card opened: what it sent is not known here, so it is only asked about.
    LookUpResult found;
    // If the journal no longer holds the key, there is nothing left to ask, and the card is freed
    // below.
    if (const std::optional<KeptWrite> kept = WriteJournal::find(m_key)) {
        found = co_await lookUpKept(*kept);
        if (!stillShown(self))
            co_return;
        if (found.outcome == WriteFate::Unknown) {
            // The key and the lock stay, so the next press of save comes back here and asks again.
            setLoading(false);
            ToastMessage::show(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil()))),
                               ToastType::warning);
            co_return;
        }
    }
    // Known now: the card is free and shows what the server holds.
    m_key.clear();
    setOutcomeUnknown(false);
    const bool atTerminal = POS::isPOS && POS::terminalId;
    // What the earlier save contained is unknown, and it may have created the printer record; so
    // at a terminal the id is always fetched.
    if (!co_await showWhatTheServerHolds(atTerminal, atTerminal) || !stillShown(self))
        co_return;
    setLoading(false);
    setHasChanges(false);
    // Only a booked outcome is reported as saved; any other known ending gets the warning.
    ToastMessage::show(uiText(found.outcome == WriteFate::Booked ? u"orgEarlierSaveSaved"_s : u"orgEarlierSaveKnown"_s),
                       found.outcome == WriteFate::Booked ? ToastType::success : ToastType::warning);
}

// ---------------------------------------------------------------- logo

void OrgSettingsCardState::pickLogo()
{
    // Besides loading and a save in doubt, a picture still being read blocks a second pick.
    if (!_isLoading && !m_logoBusy && !refusedWhileUnknown())
        _pickAndCropImage();
}

QCoro::Task<void> OrgSettingsCardState::_pickAndCropImage()
{
    QPointer<OrgSettingsCardState> self(this);
    // Only the gallery is offered.
    Q_UNUSED(_resolveLogoImageSource());
    const std::optional<QString> path = co_await FilePicker::instance().pickImage(uiText(u"logoSelectImage"_s), uiText(u"imageFiles"_s));
    // Closing the picker without a choice gives no path and leaves the present logo alone.
    if (!self || !path)
        co_return;
    // Read, checked and re-encoded off the window's thread; only a picture that passed is kept.
    const int generation = ++m_logoGeneration;
    // Saving waits while this is on, so a save cannot go out with the old logo just after a new
    // one was picked.
    setLogoBusy(true);
    const CheckedImage picked = co_await readImageFile(*path);
    if (!self)
        co_return;
    // Reset before the checks below, so that an outdated or refused picture does not leave the
    // card busy.
    setLogoBusy(false);
    if (!isShown() || generation != m_logoGeneration)
        co_return;
    if (picked.refusal) {
        ToastMessage::show(uiText(imageRefusalKey(*picked.refusal)), ToastType::failure);
        co_return;
    }
    // The re-encoded PNG is what a save sends, the decoded image is what the card draws; both must
    // come from the same pick.
    _logoBytes = picked.png;
    m_logoImage = picked.image;
    emit logoChanged();
    setHasChanges(true);
}

QCoro::Task<void> OrgSettingsCardState::showSessionLogo()
{
    QPointer<OrgSettingsCardState> self(this);
    if (!_logoBytes || _logoBytes->isEmpty())
        co_return;
    // Only read here, not raised: a pick made while this decodes raises it, and the session's logo
    // then does not cover the new one.
    const int generation = m_logoGeneration;
    ImageLimits preview;
    // Only the picture is needed for display; the session's bytes are kept as they are, so the
    // logo does not count as changed.
    preview.encodePng = false;
    const CheckedImage shown = co_await decodeImage(*_logoBytes, preview);
    // A logo the server holds that is no readable picture shows the storefront icon.
    if (!self || generation != m_logoGeneration || !shown.accepted())
        co_return;
    m_logoImage = shown.image;
    emit logoChanged();
}

// ---------------------------------------------------------------- location dialog

void OrgSettingsCardState::openLocationDialog()
{
    if (!_isLoading && !refusedWhileUnknown())
        _showLocationDialog();
}

QCoro::Task<void> OrgSettingsCardState::_showLocationDialog()
{
    QPointer<OrgSettingsCardState> self(this);
    // What "cancel" puts back.
    const auto countryId = _countryId;
    // The dialog works on the card's own fields, not on a copy, so cancelling has to restore each
    // value it can touch, the list of cities included.
    const auto cityId = _cityId;
    const QString cityName = _cityName;
    const Json cities = _cities;
    const QString address1 = _address1Controller->text();

    const QVariant answer = co_await Dialogs::instance().custom(u"OrgLocationDialog"_s, {},
                                                                new OrgSettingsDialogState(this));
    if (!self)
        co_return;
    if (answer.toBool()) {
        const QString line = _address1Controller->text().trimmed();
        // The summary shows the address line, or a general text when that line is blank, so that
        // the user sees that the new choice was taken.
        _visualAddressController->setText(line.isEmpty() ? uiText(u"addressUpdated"_s) : line);
        // The user has now given an address, so it may be written even if the server's could not
        // be read.
        m_locationWritable = true;
        setHasChanges(true);
        co_return;
    }
    ++m_cityGeneration; // a city list still on its way belongs to the abandoned choice
    _countryId = countryId;
    _cityId = cityId;
    _cityName = cityName;
    setCities(cities);
    _address1Controller->setText(address1);
    emit addressChoiceChanged();
}

void OrgSettingsCardState::chooseCountry(const QVariant &id)
{
    // Field locks do not cover the ids, so a choice made while a save is in doubt is stopped here.
    if (m_outcomeUnknown)
        return;
    _chooseCountry(idFromQml(id));
}

QCoro::Task<void> OrgSettingsCardState::_chooseCountry(std::optional<qint64> id)
{
    QPointer<OrgSettingsCardState> self(this);
    _countryId = id;
    // The old city belongs to the old country: id, name and list are cleared at once, before the
    // new list is requested.
    _cityId = std::nullopt;
    _cityName.clear();
    setCities(Json::array());
    emit addressChoiceChanged();
    setHasChanges(true);
    // Raised even when the country is cleared, so that a list still on its way is dropped in that
    // case too. With country A at 4 and then B at 5, A's late answer finds 5 and is ignored.
    const int generation = ++m_cityGeneration;
    if (!id)
        co_return;
    Json cities = co_await fetchCities(*id);
    if (!stillShown(self) || generation != m_cityGeneration)
        co_return;
    setCities(std::move(cities));
}

void OrgSettingsCardState::chooseCity(const QVariant &id)
{
    if (m_outcomeUnknown)
        return;
    _cityId = idFromQml(id);
    // The name is looked up in the loaded list; an id that is not in it leaves the name empty
    // rather than keeping that of the previous city.
    _cityName.clear();
    if (_cityId)
        for (const Json &entry : _cities)
            if (jsonInt(entry, "id") == _cityId) {
                _cityName = jsonAsText(entry, "name").value_or(QString());
                break;
            }
    emit addressChoiceChanged();
    setHasChanges(true);
}

// ---------------------------------------------------------------- printer lines dialog

void OrgSettingsCardState::openPrinterLinesDialog()
{
    if (!_isLoading && !refusedWhileUnknown())
        _showPrinterConfigDialog();
}

QCoro::Task<void> OrgSettingsCardState::_showPrinterConfigDialog()
{
    QPointer<OrgSettingsCardState> self(this);
    std::array<QString, 8> copy;
    // The dialog edits the same controllers, so the texts are copied as typed, untrimmed, for
    // cancelling to put back.
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = m_lines[i]->text();
    const QVariant answer = co_await Dialogs::instance().custom(u"OrgPrinterLinesDialog"_s, {},
                                                                new OrgSettingsDialogState(this));
    if (!self)
        co_return;
    if (answer.toBool()) {
        setHasChanges(true);
        // Accepting only marks the lines as pending; they reach the server with the card's next
        // save, and a booked save clears the mark.
        setPrinterChanged(true);
        _printerStatusController->setText(uiText(u"printerLinesPending"_s));
        co_return;
    }
    for (size_t i = 0; i < copy.size(); ++i)
        m_lines[i]->setText(copy[i]);
}

} // namespace velk
