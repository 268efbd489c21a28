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
    , _record(fromVariant(args.value(u"product"_s)))
{
    startLoads();
    _nameController->setText(jsonAsText(_record, "name").value_or(QString()));
    _codeController->setText(jsonAsText(_record, "sku").value_or(QString()));
    _upcController->setText(jsonAsText(_record, "upc").value_or(QString()));
    if (const Json *price = member(_record, "price"); price && !price->is_null())
        _priceController->setText(formatPlainNumber(toVariant(*price)));
    _categoryId = jsonRefId(_record, "category");
    _taxCategoryId = jsonRefId(_record, "C_TaxCategory_ID");
    _productType = jsonAsText(_record, "ProductType").value_or(QString());
    attachListeners();
}

void ProductDetailPageState::chooseCategory(const QVariant &id)
{
    bool ok = false;
    const qint64 v = id.toLongLong(&ok);
    _categoryId = (id.isValid() && !id.isNull() && ok) ? std::optional<qint64>(v) : std::nullopt;
    emit choicesChanged();
    _isFormValid();
}

void ProductDetailPageState::save()
{
    if (!_saving && _formValid)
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
    in.price = _priceController->text();
    in.productType = _productType.value_or(QString());
    in.sku = _codeController->text();
    in.upc = _upcController->text();
    in.categoryId = _categoryId.value_or(0);
    in.taxCategoryId = _taxCategoryId.value_or(0);
    const Json result = co_await putProduct(jsonRefId(_record, "id").value_or(0), in);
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
