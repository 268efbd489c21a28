#pragma once
// The edit form of one product: the fields filled from the cached record, then the update of
// the product and its sales price, which closes the page with true.
#include "cache/product_record.h"
#include "product/product_form_state.h"

#include <QVariantMap>

namespace velk {

class ProductDetailPageState : public ProductFormState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
public:
    // args: {"product": the ProductRecord as the list holds it}
    explicit ProductDetailPageState(const QVariantMap &args = {}, QObject *parent = nullptr);

    Q_INVOKABLE void chooseCategory(const QVariant &id);
    // "save": the question, then the update.
    Q_INVOKABLE void save();
    QCoro::Task<void> _updateProduct();
    // "save" while the last update's outcome is not known.
    QCoro::Task<void> _updateUnknown();

    // The opening's read of what the server holds is on its way.
    bool readingServer() const { return m_readingServer; }

private:
    bool m_readingServer = false;
    // The product as the server holds it at opening: the fields the user has not touched take
    // its values, and a save compares the server with it.
    QCoro::Task<void> _readServerValues();
    // The server's values merged into the form; true when the server changed a field since the
    // form opened (they are then in `serverChanged` and `bothChanged`).
    bool takeServerValues(const ProductInput &server, FormValues *serverChanged, QStringList *bothChanged);
    ProductRecord m_record;
    // What the form had opened with when it sent m_sent (the update sends what differs from it).
    std::optional<ProductInput> m_sentOver;
};

// The toast of a failed update: the code named when it is another product's, the reason when it
// could not be checked, what the server holds when a reply went missing, else
// "errorUpdatingProduct".
QString productUpdateFailureText(const ProductWriteResult &result);

} // namespace velk
