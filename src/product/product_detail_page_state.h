#pragma once
// The edit form of one product: the fields filled from the cached record, then the update of
// the product and its sales price, which closes the page with true.
#include "product/product_form_state.h"

#include <QVariantMap>

namespace velk {

class ProductDetailPageState : public ProductFormState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
public:
    // args: {"product": the ProductRecord map}
    explicit ProductDetailPageState(const QVariantMap &args = {}, QObject *parent = nullptr);

    Q_INVOKABLE void chooseCategory(const QVariant &id);
    // "save": the question, then the update.
    Q_INVOKABLE void save();
    QCoro::Task<void> _updateProduct();

private:
    friend struct ProductDetailPageStateTestAccess;
    Json m_record;
};

} // namespace velk
