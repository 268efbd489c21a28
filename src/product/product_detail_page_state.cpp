#include "product/product_detail_page_state.h"

#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

ProductDetailPageState::ProductDetailPageState(const QVariantMap &args, QObject *parent)
    : ProductFormState(parent)
    , m_record(fromVariant(args.value(u"product"_s)))
{
    startLoads();
    _nameController->setText(jsonAsText(m_record, "name").value_or(QString()));
    m_codeController->setText(jsonAsText(m_record, "sku").value_or(QString()));
    m_upcController->setText(jsonAsText(m_record, "upc").value_or(QString()));
    if (const Json *price = member(m_record, "price"); price && !price->is_null())
        m_priceController->setText(formatPlainNumber(toVariant(*price)));
    m_categoryId = jsonRefId(m_record, "category");
    m_taxCategoryId = jsonRefId(m_record, "C_TaxCategory_ID");
    m_productType = jsonAsText(m_record, "ProductType").value_or(QString());
    attachListeners();
}

void ProductDetailPageState::chooseCategory(const QVariant &id)
{
    bool ok = false;
    const qint64 v = id.toLongLong(&ok);
    m_categoryId = (id.isValid() && !id.isNull() && ok) ? std::optional<qint64>(v) : std::nullopt;
    emit choicesChanged();
    _isFormValid();
}

void ProductDetailPageState::save()
{
    if (!m_saving && m_formValid)
        _updateProduct();
}

QCoro::Task<void> ProductDetailPageState::_updateProduct()
{
    QPointer<ProductDetailPageState> self(this);
    const bool yes = co_await Dialogs::instance().confirm(uiText(u"updateProduct"_s), uiText(u"confirmUpdateProduct"_s),
                                                          uiText(u"updateProduct"_s), uiText(u"cancel"_s));
    if (!self || !yes || !isShown())
        co_return;
    setSaving(true);
    ProductInput in;
    in.name = _nameController->text();
    in.price = m_priceController->text();
    in.productType = m_productType.value_or(QString());
    in.sku = m_codeController->text();
    in.upc = m_upcController->text();
    in.categoryId = m_categoryId.value_or(0);
    in.taxCategoryId = m_taxCategoryId.value_or(0);
    const Json result = co_await putProduct(jsonRefId(m_record, "id").value_or(0), in);
    if (!stillShown(self))
        co_return;
    setSaving(false);
    if (resultSucceeded(result)) {
        m_page.popIfOnTop(true);
        ToastMessage::show(uiText(u"productUpdatedSuccessfully"_s), ToastType::success);
    } else {
        ToastMessage::show(uiText(u"errorUpdatingProduct"_s), ToastType::failure);
    }
}

} // namespace velk
