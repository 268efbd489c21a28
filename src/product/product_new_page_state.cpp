/*
 * Runs the form that creates a product, on top of the shared product form. The category field is
 * free text: an edit looks its name up in the loaded categories, while a chosen or newly created
 * category sets its id directly afterwards. Saving asks for confirmation, posts the input under a
 * write key and, once booked, closes the page with the product as its answer. If the outcome stays
 * unknown, the next save skips the question and sends the kept input again.
 */
#include "product/product_new_page_state.h"

#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "product/create_category_dialog.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kCreateQuestion = declareQuestion(u"createProduct"_s, YesAnswer::canBeTakenBack);

} // namespace

ProductNewPageState::ProductNewPageState(const QVariantMap &args, QObject *parent)
    : ProductFormState(parent)
    , m_categoryController(new TextController(this))
{
    m_productType = u"I"_s;
    m_creating = true;
    startLoads();
    const QString initial = args.value(u"initialName"_s).toString();
    if (!initial.isEmpty())
        _nameController->setText(initial);
    // Taken after the initial name is filled in, so that name is part of the opening state.
    m_opened = input();
    attachListeners();
    connect(m_categoryController, &TextController::textChanged, this, [this] {
        _onCategoryText(m_categoryController->text());
        _isFormValid();
    });
}

// The refusal reason decides first. Without one, an unknown outcome may bring its own sentence,
// and the remaining failures get the general text.
QString productCreationFailureText(const ProductWriteResult &result)
{
    switch (result.refusal) {
    case ProductRefusal::CodeInUse:
        return fillPlaceholders(uiText(u"productCodeInUse"_s), {{u"code"_s, result.code}});
    case ProductRefusal::NameAsCodeInUse:
        return fillPlaceholders(uiText(u"nameAsCodeInUse"_s), {{u"code"_s, result.code}});
    case ProductRefusal::CheckFailed:
    case ProductRefusal::UpcInUse:
        return result.outcome.sentenceOr(uiText(u"errorCreatingProduct"_s));
    case ProductRefusal::None:
        break;
    }
    if (result.outcome.isUnknown())
        return result.outcome.sentenceOr(uiText(u"errorCreatingProduct"_s));
    return uiText(u"errorCreatingProduct"_s);
}

void ProductNewPageState::_isFormValid()
{
    // The lines go to the debug log alone; the base class does the validation the form acts on.
    for (const QString &line : productValidationLines(facts()))
        qCDebug(lcCatalog).noquote() << line;
    ProductFormState::_isFormValid();
}

bool ProductNewPageState::changed() const
{
    // Category text counts as a change even when it matches no category and so gives no id.
    return ProductFormState::changed() || !m_categoryController->text().isEmpty();
}

void ProductNewPageState::_onCategoryText(const QString &text)
{
    m_lastCategoryText = text;
    std::optional<qint64> found;
    // The match is exact and the first one wins: with "Tea" under ids 4 and 9, typing it gives 4.
    // Text without a match clears the id, so an earlier choice does not outlive an edit.
    for (const Json &c : _categories)
        if (jsonAsText(c, "name") == text) {
            found = jsonRefId(c, "id");
            break;
        }
    m_categoryId = found;
    emit choicesChanged();
}

void ProductNewPageState::lockFields(bool on)
{
    ProductFormState::lockFields(on);
    m_categoryController->setLocked(on);
}

void ProductNewPageState::chooseCategory(const QVariantMap &entry)
{
    if (refuseChoice())
        return;
    // The name goes into the field first, and the chosen suggestion's id wins over the lookup
    // that the text runs: two categories may share a name, and the second one can be chosen.
    const QString name = entry.value(u"name"_s).toString();
    m_categoryController->setText(name);
    // Must follow setText, whose change handler runs the lookup: with "Tea" under ids 4 and 9,
    // choosing the second sets 4 there and 9 here.
    m_categoryId = jsonRefId(fromVariant(entry.value(u"id"_s)));
    m_lastCategoryText = name;
    emit choicesChanged();
    // The check run by the text handler saw the looked-up id, so the form is checked again with
    // the chosen one.
    _isFormValid();
}

void ProductNewPageState::createCategory(const QString &text)
{
    if (refuseChoice())
        return;
    _showCreateCategoryDialog(text);
}

// The text is taken by value because a coroutine can outlive its caller's string.
QCoro::Task<void> ProductNewPageState::_showCreateCategoryDialog(QString text)
{
    QPointer<ProductNewPageState> self(this);
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    CreateCategoryDialogState::OnCreated created = [self](const CreatedCategory &category, const QString &name) {
        if (self)
            self->_categoryCreated(category, name);
    };
    co_await showCreateCategoryDialog(this, text, true, std::move(created));
}

void ProductNewPageState::_categoryCreated(const CreatedCategory &category, const QString &name)
{
    Json entry = Json::object();
    entry["id"] = category.id ? Json(*category.id) : Json();
    entry["name"] = ustr(category.name.isEmpty() ? name : category.name);
    // Added before the text is set, so the lookup which that triggers can already find the new
    // category.
    _categories.push_back(entry);
    emit optionsChanged();
    m_categoryController->setText(name);
    // The entry may carry another name than the typed one, and then the lookup finds nothing. A
    // missing id also replaces whatever the lookup found under the same name.
    m_categoryId = category.id; // wins over the name lookup
    m_lastCategoryText = name;
    emit choicesChanged();
    _isFormValid();
}

void ProductNewPageState::save()
{
    // While the first creation's outcome is not known, "save" asks the server again and sends
    // the same product under the same key (the server takes one).
    if (!m_saving && (m_outcomeUnknown || canSave()))
        _createProduct();
}

QCoro::Task<void> ProductNewPageState::_createProduct()
{
    QPointer<ProductNewPageState> self(this);
    // A repeat after an unknown outcome was confirmed the first time, so it goes straight to
    // sending.
    if (!m_outcomeUnknown) {
        const bool yes = co_await Dialogs::instance().confirm(kCreateQuestion, uiText(u"newProduct"_s), uiText(u"confirmCreateProduct"_s),
                                                              uiText(u"save"_s), uiText(u"cancel"_s));
        if (!self || !yes || !isShown())
            co_return;
    }
    setSaving(true);
    ProductInput in = input(); // the code is checked and saved trimmed
    in.price = normalizePriceText(in.price);
    // Fields edited since then are passed over: the key must belong to the same input as the first
    // attempt.
    if (m_outcomeUnknown && m_sent)
        in = *m_sent;
    const QString key = writeKeyFor(in);
    const ProductWriteResult result = co_await postProduct(in, key);
    if (!stillShown(self))
        co_return;
    // Set from each answer, so a definite one ends the repeat mode and the next save starts with
    // the question again.
    setOutcomeUnknown(result.outcome.isUnknown());
    setSaving(false);
    switch (result.outcome.state()) {
    case WriteState::Booked: {
        // A booked answer without a product object still returns a map, with an empty product in
        // it.
        const Json product = result.product.is_object() ? result.product : Json::object();
        const QVariantMap answer{{u"created"_s, true}, {u"product"_s, toVariant(product)}};
        // The "created" entry is what the product list reads to decide whether to load again.
        m_page.popIfOnTop(answer);
        ToastMessage::show(uiText(u"productCreatedSuccessfully"_s), ToastType::success);
        break;
    }
    case WriteState::Refused:
    case WriteState::Unknown:
    case WriteState::NotSent:
        ToastMessage::show(productCreationFailureText(result), ToastType::failure);
        break;
    }
}

} // namespace velk
