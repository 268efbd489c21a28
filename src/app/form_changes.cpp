/*
 * Compares readings of a form field by field, matched by key, and asks before typed or stored
 * values are lost. changedKeys tells which fields the user edited; mergeServerValues builds on it,
 * and its serverChanged and bothChanged lists fit the parameters of confirmSaveOverServerChanges.
 * The comparison functions keep no state and show nothing; the two coroutines do the talking to
 * the user.
 */
#include "app/form_changes.h"

#include "app/dialogs.h"
#include "app/localization.h"
#include "app/toast_message.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// What was typed and not saved is gone.
const Question kDiscardQuestion = declareQuestion(u"discardChanges"_s, YesAnswer::cannotBeUndone);
// What the server holds now is written over.
const Question kOverwriteQuestion = declareQuestion(u"saveOverServerChanges"_s, YesAnswer::cannotBeUndone);

} // namespace

// The pointer leads into `values`: it holds only while that vector lives unchanged. With duplicate
// keys the first one wins.
const FormField *formField(const FormValues &values, const QString &key)
{
    for (const FormField &f : values)
        if (f.key == key)
            return &f;
    return nullptr;
}

QString formValue(const FormValues &values, const QString &key)
{
    const FormField *f = formField(values, key);
    return f ? f->value : QString();
}

QStringList changedKeys(const FormValues &before, const FormValues &after)
{
    QStringList out;
    for (const FormField &f : after)
        if (formValue(before, f.key) != f.value)
            out << f.key;
    // Second pass for keys that only `before` has. An empty one is skipped, since missing and ""
    // count as the same value.
    for (const FormField &f : before)
        if (!formField(after, f.key) && !f.value.isEmpty())
            out << f.key;
    return out;
}

ServerMerge mergeServerValues(const FormValues &opened, const FormValues &shown, const FormValues &server)
{
    ServerMerge out;
    const QStringList mine = changedKeys(opened, shown);
    for (const FormField &now : shown) {
        const FormField *there = formField(server, now.key);
        // A field the server's reading lacks stays as shown and counts as no change of the server.
        if (!there) {
            out.shown.push_back(now);
            continue;
        }
        // Opened "A", shown "B", server "C": "B" stays on screen and the key goes into both lists.
        // Had the server "B" too, only serverChanged would get it, as a save would overwrite
        // nothing.
        const bool serverMoved = formValue(opened, now.key) != there->value;
        if (serverMoved)
            out.serverChanged.push_back(*there);
        if (mine.contains(now.key)) {
            out.shown.push_back(now);
            if (serverMoved && there->value != now.value)
                out.bothChanged << now.key;
        } else {
            out.shown.push_back(*there);
        }
    }
    return out;
}

QString listedFields(const FormValues &fields)
{
    QStringList parts;
    for (const FormField &f : fields)
        parts << f.label + u": «"_s + f.reads() + u"»"_s;
    return parts.join(u"; "_s);
}

QCoro::Task<bool> mayLeaveForm(bool saving, bool changed)
{
    // Tested before `changed`: a running save holds back even a form without changes.
    if (saving) {
        ToastMessage::show(uiText(u"leaveWhileSaving"_s), ToastType::warning);
        co_return false;
    }
    if (!changed)
        co_return true;
    const QString title = uiText(u"discardChangesTitle"_s);
    const QString body = uiText(u"discardChangesBody"_s);
    const QString leave = uiText(u"discardChangesLeave"_s);
    const QString stay = uiText(u"discardChangesStay"_s);
    co_return co_await Dialogs::instance().confirm(kDiscardQuestion, title, body, leave, stay);
}

// Taken by value: the coroutine's own copies outlive the caller's arguments while the question is
// open.
QCoro::Task<bool> confirmSaveOverServerChanges(QString what, FormValues serverChanged, QStringList bothChanged)
{
    QString message = fillPlaceholders(uiText(u"serverChangedBody"_s), {{u"what"_s, what}, {u"fields"_s, listedFields(serverChanged)}});
    if (!bothChanged.isEmpty()) {
        QStringList labels;
        for (const FormField &f : serverChanged)
            if (bothChanged.contains(f.key))
                labels << f.label;
        message += u"\n\n"_s + fillPlaceholders(uiText(u"serverChangedOverwrite"_s), {{u"fields"_s, labels.join(u", "_s)}});
    }
    const QString title = uiText(u"serverChangedTitle"_s);
    const QString save = uiText(u"serverChangedSave"_s);
    const QString review = uiText(u"serverChangedReview"_s);
    co_return co_await Dialogs::instance().confirm(kOverwriteQuestion, title, message, save, review);
}

} // namespace velk
