#pragma once
// The create-category dialog: a name field, then a confirmation, then the category created on
// the server. The new-product form and the product list open it; they differ only in the
// texts and in what they do with a created category.
#include "app/text_controller.h"
#include "product/product_requests.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace velk {

class CreateCategoryDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by showCreateCategoryDialog")
    Q_PROPERTY(velk::TextController *nameController READ nameController CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    // Why the typed name cannot be saved ("" when it can).
    Q_PROPERTY(QString nameError READ nameError NOTIFY canSaveChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // the form's dialog (true) or the product list's
    Q_PROPERTY(bool onForm READ onForm CONSTANT)
    // The creation's outcome is not known yet: the name is read-only, and "save" asks the server
    // again under the same key.
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
public:
    // Called with the category created and the name as typed after a creation, before the
    // dialog closes.
    using OnCreated = std::function<void(const CreatedCategory &category, const QString &name)>;

    CreateCategoryDialogState(QObject *opener, const QString &initialName, bool onForm, OnCreated onCreated,
                              QObject *parent = nullptr);

    TextController *nameController() const { return m_name; }
    bool canSave() const;
    QString nameError() const;
    bool saving() const { return m_saving; }
    bool onForm() const { return m_onForm; }
    bool locked() const { return m_locked; }

    // "save": the confirmation, then the creation.
    Q_INVOKABLE void save();

signals:
    void canSaveChanged();
    void savingChanged();
    void lockedChanged();

private:
    QCoro::Task<void> _save();
    void setSaving(bool saving);
    TextController *m_name;
    QPointer<QObject> m_opener;
    bool m_onForm;
    bool m_saving = false;
    bool m_locked = false;
    OnCreated m_onCreated;
    // The creation's key, kept across the dialog's attempts: a second attempt after an unknown
    // outcome finds the category the first one made.
    QString m_key;
};

// Opens the dialog over `opener`'s screen and ends when it closes.
QCoro::Task<void> showCreateCategoryDialog(QObject *opener, QString initialName, bool onForm,
                                           CreateCategoryDialogState::OnCreated onCreated);

} // namespace velk
