/*
 * Holds the state that product forms share: four text fields, the chosen type, category and tax
 * category, and the option lists behind them. Once the listeners are attached, edits and choices
 * lead to _isFormValid, which judges the values gathered by facts and emits formValidChanged.
 * input reads the form into a ProductInput, showValues writes one back, and formReading turns such
 * values into entries that changed can compare. A running save and an unknown write outcome both
 * count in locked, and applyLock passes that on to the fields. Coroutines here check that the page
 * is still shown after a wait before they touch members.
 */
#include "product/product_form_state.h"

#include "app/localization.h"
#include "app/formatters.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/toast_message.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"

#include <QUuid>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

QVariantList variants(const std::vector<Json> &list)
{
    QVariantList out;
    for (const Json &e : list)
        out.append(toVariant(e));
    return out;
}

} // namespace

ProductFormState::ProductFormState(QObject *parent)
    : QObject(parent)
    , m_codeController(new TextController(this))
    , _nameController(new TextController(this))
    , m_upcController(new TextController(this))
    , m_priceController(new TextController(this))
{
}

// The ids are what m_productType holds and what the request bodies send, while the names are
// localized. formReading looks a type's name up here by its id.
QVariantList ProductFormState::productTypes()
{
    return {QVariantMap{{u"id"_s, u"I"_s}, {u"name"_s, uiText(u"productTypeItem"_s)}},
            QVariantMap{{u"id"_s, u"S"_s}, {u"name"_s, uiText(u"productTypeService"_s)}}};
}

QVariantList ProductFormState::categoriesList() const { return variants(_categories); }
QVariantList ProductFormState::taxCategoriesList() const { return variants(m_taxCategories); }

// Neither task is awaited, so both requests run side by side and each publishes its own list when
// it finishes.
void ProductFormState::startLoads()
{
    _loadCategories();
    _loadTaxies();
}

// Each call adds new connections, so a second call would validate twice for one edit.
void ProductFormState::attachListeners()
{
    // Every field counts alike: a change of any of them may be saved.
    for (TextController *field : {_nameController, m_priceController, m_codeController, m_upcController})
        connect(field, &TextController::textChanged, this, [this] { _isFormValid(); });
}

void ProductFormState::_onCodeOrUpcChanged()
{
    _isFormValid();
}

QCoro::Task<void> ProductFormState::_loadCategories()
{
    // The form may be destroyed while the request is awaited. The pointer is null then, so it has
    // to be checked before any member is used.
    QPointer<ProductFormState> self(this);
    const auto list = co_await getMProductCategoryID();
    if (!stillShown(self))
        co_return;
    // A failed read arrives as nullopt and becomes an empty list, so the loading state ends either
    // way.
    _categories = list.value_or(std::vector<Json>{});
    m_loadingCategories = false;
    emit optionsChanged();
}

QCoro::Task<void> ProductFormState::_loadTaxies()
{
    QPointer<ProductFormState> self(this);
    const auto list = co_await getCTaxCategoryID();
    if (!stillShown(self))
        co_return;
    m_taxCategories = list.value_or(std::vector<Json>{});
    // Set for an empty answer and for a failed read alike. Both isProductFormValid and saveHint
    // test this flag; the categories have no counterpart.
    m_taxCategoriesEmpty = m_taxCategories.empty();
    m_loadingTaxes = false;
    emit optionsChanged();
}

// An edit opened with code "A1" and then cleared gives nameIsCode true; an edit that opened
// without a code keeps it false.
ProductFormFacts ProductFormState::facts() const
{
    // An edit that cleared the code saves the name as the code, as a creation without one does.
    const bool nameIsCode = m_creating
        || (m_codeController->text().trimmed().isEmpty() && !m_opened.sku.trimmed().isEmpty());
    // The values are passed by position, so this order has to follow ProductFormFacts.
    return {_nameController->text(), m_priceController->text(), m_categoryId, m_taxCategoryId, m_productType,
            m_taxCategoriesEmpty, m_codeController->text(), m_upcController->text(), nameIsCode};
}

// An unset category or tax category becomes id 0, and showValues turns 0 back into no choice.
// Texts are taken as typed, without trimming.
ProductInput ProductFormState::input() const
{
    ProductInput in;
    in.name = _nameController->text();
    in.price = m_priceController->text();
    in.productType = m_productType.value_or(QString());
    in.sku = m_codeController->text();
    in.upc = m_upcController->text();
    in.categoryId = m_categoryId.value_or(0);
    in.taxCategoryId = m_taxCategoryId.value_or(0);
    return in;
}

bool ProductFormState::changed() const
{
    return !changedKeys(formReading(m_opened), formReading(input())).isEmpty();
}

// The keys are the strings takeServerValues looks up to decide which fields the user changed, so a
// key renamed here has to be renamed there too.
FormValues ProductFormState::formReading(const ProductInput &v) const
{
    // Gives an empty name while the list is still loading or when the id is not in it; the id goes
    // into the reading separately.
    const auto nameIn = [](const std::vector<Json> &list, qint64 id) {
        for (const Json &entry : list)
            if (jsonRefId(entry, "id") == id)
                return jsonAsText(entry, "name").value_or(QString());
        return QString();
    };
    const auto id = [](qint64 n) { return n ? QString::number(n) : QString(); };
    // A price compares by its amount ("12.0" and "12" are one price).
    const auto amount = parsePriceText(normalizePriceText(v.price));
    // A comma is turned into a point before parsing, so "12,5" and "12.5" give the same text here.
    // Text that does not parse is kept as typed.
    const QString price = amount ? formatAmountUngrouped(*amount) : v.price;
    QString typeName;
    for (const QVariant &t : productTypes())
        if (t.toMap().value(u"id"_s).toString() == v.productType)
            typeName = t.toMap().value(u"name"_s).toString();
    return {{u"SKU"_s, uiText(u"code"_s), v.sku.trimmed(), {}},
            {u"Name"_s, uiText(u"name"_s), v.name, {}},
            {u"UPC"_s, uiText(u"upc"_s), v.upc, {}},
            {u"ProductType"_s, uiText(u"productType"_s), v.productType, typeName},
            {u"M_Product_Category_ID"_s, uiText(u"productCategory"_s), id(v.categoryId), nameIn(_categories, v.categoryId)},
            {u"C_TaxCategory_ID"_s, uiText(u"taxCategory"_s), id(v.taxCategoryId), nameIn(m_taxCategories, v.taxCategoryId)},
            {u"PriceStd"_s, uiText(u"price"_s), price, v.price}};
}

void ProductFormState::showValues(const ProductInput &v)
{
    // What the server holds is shown also while the fields refuse the user's changes.
    lockFields(false);
    m_productType = v.productType;
    m_categoryId = v.categoryId ? std::optional<qint64>(v.categoryId) : std::nullopt;
    m_taxCategoryId = v.taxCategoryId ? std::optional<qint64>(v.taxCategoryId) : std::nullopt;
    emit choicesChanged();
    m_codeController->setText(v.sku);
    _nameController->setText(v.name);
    m_upcController->setText(v.upc);
    m_priceController->setText(v.price);
    // takeServerValues also runs in the middle of a save, so the lock that applies now is put back
    // instead of leaving the fields open.
    lockFields(locked());
    // With listeners attached, each setText above may already have validated a mix of old and new
    // values; this last run sees the complete set.
    _isFormValid();
}

QString ProductFormState::saveHint() const
{
    // The checks run in a fixed order and the first that applies gives the sentence: no tax
    // categories, missing fields, wrong values, then an edit without changes.
    const ProductFormFacts f = facts();
    if (f.taxCategoriesEmpty)
        return uiText(u"saveNoTaxCategories"_s);
    QStringList missing;
    if (f.name.isEmpty())
        missing << uiText(u"name"_s);
    // A price of spaces alone counts as missing; one that is present but does not parse is named
    // in the second list.
    if (normalizePriceText(f.price).isEmpty())
        missing << uiText(u"price"_s);
    if (!f.categoryId)
        missing << uiText(u"productCategory"_s);
    if (!f.taxCategoryId)
        missing << uiText(u"taxCategory"_s);
    if (!f.productType)
        missing << uiText(u"productType"_s);
    if (!missing.isEmpty())
        return fillPlaceholders(uiText(u"saveNeedsFields"_s), {{u"fields"_s, missing.join(u", "_s)}});
    QStringList wrong;
    if (!productNameProblem(f).isEmpty())
        wrong << uiText(u"name"_s);
    if (!productCodeProblem(f.code).isEmpty())
        wrong << uiText(u"code"_s);
    if (!productUpcProblem(f.upc).isEmpty())
        wrong << uiText(u"upc"_s);
    if (!parsePriceText(normalizePriceText(f.price)))
        wrong << uiText(u"price"_s);
    if (!wrong.isEmpty())
        return fillPlaceholders(uiText(u"saveNeedsFixes"_s), {{u"fields"_s, wrong.join(u", "_s)}});
    return !m_creating && !changed() ? uiText(u"saveNothingChanged"_s) : QString();
}

void ProductFormState::_isFormValid()
{
    setFormValid(isProductFormValid(facts()));
}

QString ProductFormState::nameError() const
{
    // This check receives the full facts, nameIsCode among them, where the other three get just
    // their own text.
    return productNameProblem(facts());
}

QString ProductFormState::codeError() const
{
    return productCodeProblem(m_codeController->text());
}

QString ProductFormState::upcError() const
{
    return productUpcProblem(m_upcController->text());
}

QString ProductFormState::priceError() const
{
    return productPriceProblem(m_priceController->text());
}

void ProductFormState::setFormValid(bool valid)
{
    // Also when the validity stays: the fields' reasons follow each edit.
    m_validated = true;
    m_formValid = valid;
    // canSave also notifies through this signal. Typing a field back to its opening value can
    // leave the form valid and yet take canSave away.
    emit formValidChanged();
}

void ProductFormState::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
    applyLock();
}

// Touches the controllers but not what locked() answers, which lets showValues lift the lock
// briefly for its own writes.
void ProductFormState::lockFields(bool on)
{
    for (TextController *field : {m_codeController, _nameController, m_upcController, m_priceController})
        field->setLocked(on);
}

void ProductFormState::applyLock()
{
    // After a write, callers set the unknown outcome before they end the save, so the fields stay
    // locked in between when the outcome is unknown.
    lockFields(locked());
    emit lockedChanged();
}

void ProductFormState::setOutcomeUnknown(bool unknown)
{
    if (m_outcomeUnknown == unknown)
        return;
    m_outcomeUnknown = unknown;
    applyLock();
}

namespace {

// Compares the raw texts, unlike formReading: "12" and "12.0" differ here. A field added to
// ProductInput has to be added here as well, or a changed value would go out under the old key.
bool sameValues(const ProductInput &a, const ProductInput &b)
{
    return a.name == b.name && a.price == b.price && a.productType == b.productType && a.sku == b.sku && a.upc == b.upc
        && a.categoryId == b.categoryId && a.taxCategoryId == b.taxCategoryId;
}

} // namespace

// Pressing save again with the same values keeps the key, and changing the name makes a new one. A
// key taken over from a kept write has no m_sent beside it, so the first save from this form
// replaces it.
QString ProductFormState::writeKeyFor(const ProductInput &values)
{
    if (m_writeKey.isEmpty() || !m_sent || !sameValues(*m_sent, values))
        m_writeKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_sent = values;
    return m_writeKey;
}

// This can change state as well as answer: when the journal no longer blocks the key, the unknown
// outcome is cleared and the fields are unlocked unless a save is running.
QString ProductFormState::doorClosed()
{
    if (!m_outcomeUnknown)
        return {};
    if (const std::optional<KeptWrite> kept = WriteJournal::blocks(m_writeKey))
        return uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil())));
    // Settled meanwhile by the checks of kept writes.
    setOutcomeUnknown(false);
    return {};
}

bool ProductFormState::refuseChoice()
{
    if (!locked())
        return false;
    // Nothing has changed, but the signal makes bound views read the old choice again.
    emit choicesChanged();
    return true;
}

void ProductFormState::chooseProductType(const QVariant &value)
{
    if (refuseChoice())
        return;
    // A null or invalid pick leaves the earlier type in place.
    if (!value.isValid() || value.isNull())
        return;
    m_productType = value.toString();
    emit choicesChanged();
    _isFormValid();
}

void ProductFormState::chooseTaxCategory(const QVariant &id)
{
    if (refuseChoice())
        return;
    m_taxCategoryId = idFromQml(id);
    emit choicesChanged();
    _isFormValid();
}

void ProductFormState::cancel()
{
    // Not left while what it sent may still be taken: the form would be done again beside it.
    if (const QString closed = doorClosed(); !closed.isEmpty()) {
        ToastMessage::show(closed, ToastType::failure);
        return;
    }
    leave();
}

QCoro::Task<void> ProductFormState::leave()
{
    QPointer<ProductFormState> self(this);
    const bool go = co_await mayLeaveForm(m_saving, changed());
    // stillShown comes first because the form may be gone by the time the user has answered, and
    // m_page belongs to it.
    if (stillShown(self) && go)
        m_page.popIfOnTop();
}

} // namespace velk
