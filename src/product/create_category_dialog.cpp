/*
 * Holds the dialog's state and drives a save through confirmation, request and result. _save
 * suspends for the confirmation and for the request, and after each it checks that the dialog
 * still exists before touching it. A booked creation runs the callback, closes the dialog and
 * shows a toast; the other outcomes leave it open for another attempt.
 */
#include "product/create_category_dialog.h"

#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "product/product_requests.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace velk {

CreateCategoryDialogState::CreateCategoryDialogState(QObject *opener, const QString &initialName, bool onForm,
                                                     OnCreated onCreated, QObject *parent)
    : QObject(parent)
    , m_name(new TextController(initialName, this))
    , m_opener(opener)
    , m_onForm(onForm)
    , m_onCreated(std::move(onCreated))
    , m_key(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // One signal serves both canSave and nameError, since both are worked out from the current
    // text.
    connect(m_name, &TextController::textChanged, this, &CreateCategoryDialogState::canSaveChanged);
}

bool CreateCategoryDialogState::canSave() const
{
    return !m_name->text().trimmed().isEmpty() && nameError().isEmpty();
}

QString CreateCategoryDialogState::nameError() const
{
    return categoryNameProblem(m_name->text().trimmed());
}

void CreateCategoryDialogState::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void CreateCategoryDialogState::save()
{
    // The returned task is not awaited: a QCoro task starts at once and runs on after its Task
    // object is dropped.
    if (!m_saving && canSave())
        _save();
}

QCoro::Task<void> CreateCategoryDialogState::_save()
{
    QPointer<CreateCategoryDialogState> self(this);
    const QVariantMap args{{u"title"_s, m_onForm ? uiText(u"createCategoryAction"_s) : uiText(u"newCategory"_s)},
                           {u"message"_s, uiText(u"confirmCreateCategory"_s)}};
    const QString kind = u"CategoryConfirmDialog"_s;
    const QVariant yes = co_await Dialogs::instance().custom(kind, args);
    // An invalid answer converts to false and ends here too. The saving state is not yet set, so
    // there is nothing to undo.
    if (!self || yes.toBool() != true)
        co_return;
    setSaving(true);
    // Saved and handed on as it shows: without the blanks around it.
    const QString name = m_name->text().trimmed();
    const CategoryWriteResult result = co_await postProductCategory(name, m_key);
    // The screen may have changed during the request. If the opener is gone or no longer shown,
    // the callback and the toasts are skipped.
    if (!self || !m_opener || !Navigator::instance().isShown(m_opener))
        co_return;
    switch (result.outcome.state()) {
    case WriteState::Booked:
        if (m_onCreated)
            m_onCreated(result.category, name);
        // The dialog does not know its own handle, so it finds its entry by the state pointer and
        // answers that one. m_saving stays true on this path, which makes further save() calls do
        // nothing while the dialog closes.
        for (const PendingDialog &d : Dialogs::instance().pending())
            if (d.state == this)
                Dialogs::instance().answer(d.handle, true);
        ToastMessage::show(uiText(u"categoryCreated"_s), ToastType::success);
        co_return;
    case WriteState::Unknown:
    case WriteState::Refused:
    case WriteState::NotSent:
        break;
    }
    setSaving(false);
    // While it may still be made, the name stays as sent and "save" asks again under its key.
    if (const bool unknown = result.outcome.isUnknown(); unknown != m_locked) {
        // The lock follows the latest outcome: an unknown one sets it, and a later refusal clears
        // it so that the name can be edited again. m_key stays the same either way.
        m_locked = unknown;
        emit lockedChanged();
    }
    ToastMessage::show(result.outcome.sentenceOr(uiText(u"errorCreating"_s)), ToastType::failure);
}

QCoro::Task<void> showCreateCategoryDialog(QObject *opener, QString initialName, bool onForm,
                                           CreateCategoryDialogState::OnCreated onCreated)
{
    // This pointer is handed to custom() as the dialog's state, and _save later compares it with
    // the pending dialogs to close the right one.
    auto *state = new CreateCategoryDialogState(opener, initialName, onForm, std::move(onCreated));
    const QVariantMap args{{u"title"_s, uiText(u"newCategory"_s)}};
    const QString kind = u"CreateCategoryDialog"_s;
    co_await Dialogs::instance().custom(kind, args, state);
}

} // namespace velk
