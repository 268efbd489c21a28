#pragma once
// The new-product form: the fields of ProductFormState, the category search field (an exact
// name chooses its category; a category created from it is appended and chosen), and the
// creation, which closes the page with {"created": true, "product": the server's reply}.
#include "product/product_form_state.h"

#include <QVariantMap>

namespace velk {

// The toast of a failed creation: the code named when it is already used; the sentence when the
// code or the barcode was refused or the outcome is not known; else "errorCreatingProduct".
QString productCreationFailureText(const ProductWriteResult &result);

class ProductNewPageState : public ProductFormState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(velk::TextController *categoryController READ categoryController CONSTANT)
public:
    // args: {"initialName"} (optional)
    explicit ProductNewPageState(const QVariantMap &args = {}, QObject *parent = nullptr);

    TextController *categoryController() const { return m_categoryController; }

    // A suggestion of the category field: its id, then its name into the field.
    Q_INVOKABLE void chooseCategory(const QVariantMap &entry);
    // The category field's create entry.
    Q_INVOKABLE void createCategory(const QString &text);
    // "save": the question, then the creation.
    Q_INVOKABLE void save();

    QCoro::Task<void> _createProduct();
    QCoro::Task<void> _showCreateCategoryDialog(QString text);
    void _isFormValid() override;
    void lockFields(bool on) override;
    // Also a category text typed that names no category yet.
    bool changed() const override;

private:
    // The category field's lookup: the first category named exactly `text`, else none.
    void _onCategoryText(const QString &text);
    // A category the dialog created: appended, its name in the field, its id chosen.
    void _categoryCreated(const CreatedCategory &category, const QString &name);
    TextController *m_categoryController;
    QString m_lastCategoryText;
};

} // namespace velk
