#pragma once
// What the new-product and the edit form share: the four text fields, the three choices,
// the two option lists loaded side by side, and the validity that the name and price fields
// (attached only after they were filled), the choices and the form's own changes re-run.
#include "app/back_request.h"
#include "app/form_changes.h"
#include "app/page_lifetime.h"
#include "app/text_controller.h"
#include "product/product_requests.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

class ProductFormState : public QObject, public BackRequestHandler {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(velk::TextController *codeController READ codeController CONSTANT)
    Q_PROPERTY(velk::TextController *nameController READ nameController CONSTANT)
    Q_PROPERTY(velk::TextController *upcController READ upcController CONSTANT)
    Q_PROPERTY(velk::TextController *priceController READ priceController CONSTANT)
    Q_PROPERTY(QVariantList productTypes READ productTypes CONSTANT)
    Q_PROPERTY(QVariant productType READ productTypeValue NOTIFY choicesChanged)
    Q_PROPERTY(QVariant categoryId READ categoryIdValue NOTIFY choicesChanged)
    Q_PROPERTY(QVariant taxCategoryId READ taxCategoryIdValue NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList categories READ categoriesList NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList taxCategories READ taxCategoriesList NOTIFY optionsChanged)
    Q_PROPERTY(bool loadingCategories READ loadingCategories NOTIFY optionsChanged)
    Q_PROPERTY(bool loadingTaxes READ loadingTaxes NOTIFY optionsChanged)
    Q_PROPERTY(bool formValid READ formValid NOTIFY formValidChanged)
    // "save" may be pressed: the form is valid and, on the edit form, holds a change.
    Q_PROPERTY(bool canSave READ canSave NOTIFY formValidChanged)
    // Why "save" is disabled; "" when it is not.
    Q_PROPERTY(QString saveHint READ saveHint NOTIFY formValidChanged)
    // Why the typed name, code or UPC cannot be saved; "" when it can.
    Q_PROPERTY(QString nameError READ nameError NOTIFY formValidChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY formValidChanged)
    Q_PROPERTY(QString upcError READ upcError NOTIFY formValidChanged)
    Q_PROPERTY(QString priceError READ priceError NOTIFY formValidChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The fields and choices refuse changes: the save is on its way, or what it sent may still be
    // taken by the server (its outcome is not known yet).
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
public:
    explicit ProductFormState(QObject *parent = nullptr);

    TextController *codeController() const { return m_codeController; }
    TextController *nameController() const { return _nameController; }
    TextController *upcController() const { return m_upcController; }
    TextController *priceController() const { return m_priceController; }
    static QVariantList productTypes();
    QVariant productTypeValue() const { return m_productType ? QVariant(*m_productType) : QVariant(); }
    QVariant categoryIdValue() const { return m_categoryId ? QVariant(*m_categoryId) : QVariant(); }
    QVariant taxCategoryIdValue() const { return m_taxCategoryId ? QVariant(*m_taxCategoryId) : QVariant(); }
    QVariantList categoriesList() const;
    QVariantList taxCategoriesList() const;
    bool loadingCategories() const { return m_loadingCategories; }
    bool loadingTaxes() const { return m_loadingTaxes; }
    bool formValid() const { return m_formValid; }
    bool canSave() const { return m_formValid && (m_creating || changed()); }
    QString saveHint() const;
    // The form differs from what it opened with (or last saved).
    virtual bool changed() const;
    // The values the form holds, as the server operations take them.
    ProductInput input() const;
    QString nameError() const;
    QString codeError() const;
    QString upcError() const;
    QString priceError() const;
    bool saving() const { return m_saving; }
    bool locked() const { return m_saving || m_outcomeUnknown; }

    // The drop-downs' choices; each re-runs the validity.
    Q_INVOKABLE void chooseProductType(const QVariant &value);
    Q_INVOKABLE void chooseTaxCategory(const QVariant &id);
    // Leaves the page without a result, once the user agreed to leave a changed form (never
    // while its save is on its way).
    Q_INVOKABLE void cancel();
    // The back arrow, Alt+Left, the mouse's back button: as cancel.
    void handleBackRequest() override { cancel(); }

    QCoro::Task<void> _loadCategories();
    QCoro::Task<void> _loadTaxies();
    virtual void _isFormValid();
    ProductFormFacts facts() const;
    bool isShown() const { return m_page.isShown(); }

protected:
    friend struct ProductFormStateTestAccess;
    TextController *m_codeController;
    TextController *_nameController;
    TextController *m_upcController;
    TextController *m_priceController;
    std::optional<QString> m_productType;
    std::optional<qint64> m_categoryId;
    std::optional<qint64> m_taxCategoryId;
    std::vector<Json> _categories; // {"id", "name"}
    std::vector<Json> m_taxCategories;
    bool m_loadingCategories = true;
    bool m_loadingTaxes = true;
    bool m_taxCategoriesEmpty = false;
    bool m_formValid = false;
    bool m_saving = false;
    // The new-product form, which saves the name as the code when none is typed.
    bool m_creating = false;
    // The key the form's write goes under, kept across its attempts with the same values, and
    // what it sent under it (none: kept before this form opened).
    QString m_writeKey;
    std::optional<ProductInput> m_sent;
    // What was sent may still be taken by the server: the form stays locked.
    bool m_outcomeUnknown = false;
    // What the form opened with, or last saved: the edit sends what differs from it.
    ProductInput m_opened;

signals:
    void choicesChanged();
    void optionsChanged();
    void formValidChanged();
    void savingChanged();
    void lockedChanged();

protected:
    // Starts both option loads; then the caller fills the fields and attaches the listeners.
    void startLoads();
    void attachListeners();
    void setFormValid(bool valid);
    void setSaving(bool saving);
    // A change of the code or the UPC: their sentences follow it, and once the form was
    // validated its validity too (a text past its column takes the save away).
    void _onCodeOrUpcChanged();
    // The form's values as one reading (labels in the current language, names of the chosen
    // entries).
    FormValues formReading(const ProductInput &values) const;
    // Puts `values` into the fields and choices.
    void showValues(const ProductInput &values);
    QCoro::Task<void> leave();
    // The fields follow the lock (a text refused while locked).
    virtual void lockFields(bool on);
    void applyLock();
    // After a write's result: whether what it sent may still be taken by the server.
    void setOutcomeUnknown(bool unknown);
    // The key a save of `values` goes under: the last one when they are what it sent, else a
    // new one; `values` become what is sent.
    QString writeKeyFor(const ProductInput &values);
    // While the form's write is kept with an unknown outcome, the sentence that refuses a door of
    // its record (leaving, another write); empty when none is kept any more.
    QString doorClosed();
    // A choice refused while the form is locked: the views show the choice as it was.
    bool refuseChoice();
    bool m_validated = false;
    PageLifetime m_page{this};
};

} // namespace velk
