#include "product/product_form_state.h"

#include "app/localization.h"
#include "app/navigator.h"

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

QVariantList ProductFormState::productTypes()
{
    return {QVariantMap{{u"id"_s, u"I"_s}, {u"name"_s, uiText(u"productTypeItem"_s)}},
            QVariantMap{{u"id"_s, u"S"_s}, {u"name"_s, uiText(u"productTypeService"_s)}}};
}

QVariantList ProductFormState::categoriesList() const { return variants(_categories); }
QVariantList ProductFormState::taxCategoriesList() const { return variants(m_taxCategories); }

void ProductFormState::startLoads()
{
    _loadCategories();
    _loadTaxies();
}

void ProductFormState::attachListeners()
{
    connect(_nameController, &TextController::textChanged, this, [this] { _isFormValid(); });
    connect(m_priceController, &TextController::textChanged, this, [this] { _isFormValid(); });
    connect(m_codeController, &TextController::textChanged, this, [this] { _onCodeOrUpcChanged(); });
    connect(m_upcController, &TextController::textChanged, this, [this] { _onCodeOrUpcChanged(); });
}

void ProductFormState::_onCodeOrUpcChanged()
{
    if (m_validated)
        _isFormValid();
    else
        emit formValidChanged();
}

QCoro::Task<void> ProductFormState::_loadCategories()
{
    QPointer<ProductFormState> self(this);
    const auto list = co_await getMProductCategoryID();
    if (!stillShown(self))
        co_return;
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
    m_taxCategoriesEmpty = m_taxCategories.empty();
    m_loadingTaxes = false;
    emit optionsChanged();
}

ProductFormFacts ProductFormState::facts() const
{
    return {_nameController->text(), m_priceController->text(), m_categoryId, m_taxCategoryId, m_productType,
            m_taxCategoriesEmpty, m_codeController->text(), m_upcController->text(), m_creating};
}

void ProductFormState::_isFormValid()
{
    setFormValid(isProductFormValid(facts()));
}

QString ProductFormState::nameError() const
{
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

void ProductFormState::setFormValid(bool valid)
{
    // Also when the validity stays: the fields' reasons follow each edit.
    m_validated = true;
    m_formValid = valid;
    emit formValidChanged();
}

void ProductFormState::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void ProductFormState::chooseProductType(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return;
    m_productType = value.toString();
    emit choicesChanged();
    _isFormValid();
}

void ProductFormState::chooseTaxCategory(const QVariant &id)
{
    bool ok = false;
    const qint64 v = id.toLongLong(&ok);
    m_taxCategoryId = (id.isValid() && !id.isNull() && ok) ? std::optional<qint64>(v) : std::nullopt;
    emit choicesChanged();
    _isFormValid();
}

void ProductFormState::cancel()
{
    m_page.popIfOnTop();
}

} // namespace velk
