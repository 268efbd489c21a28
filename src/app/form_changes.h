#pragma once
// What a form holds against what it opened with and what the server holds now: the fields a
// user changed (what a save sends), the fields another user changed on the server meanwhile
// (what the user is told and shown before anything is overwritten), and the questions asked
// before a changed form is left or saved over such a change. Rules apart from any screen.
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velk {

// One field of a form as it is compared: its key, its label as the user reads it, its value as
// the form holds it ("" for nothing, an id as its number) and how the value reads (a chosen
// entry's name; the value itself when empty).
struct FormField {
    QString key;
    QString label;
    QString value;
    QString shown;
    QString reads() const { return shown.isEmpty() ? value : shown; }
};
using FormValues = std::vector<FormField>;

// The field of that key; none when the form has no such field.
const FormField *formField(const FormValues &values, const QString &key);
// The value of the field of that key, "" when there is none.
QString formValue(const FormValues &values, const QString &key);
// The keys whose values differ between two readings of one form, in the order of `after` (a key
// missing on one side counts as "").
QStringList changedKeys(const FormValues &before, const FormValues &after);

// A form brought up to what the server holds.
struct ServerMerge {
    // What the form shows from then on: the server's value where the user changed nothing,
    // the user's own value where the user changed it.
    FormValues shown;
    // The fields the server changed since the form opened, with the server's values.
    FormValues serverChanged;
    // The fields the server changed that the user changed too (the user's value is kept on
    // screen; a save would write it over the server's).
    QStringList bothChanged;
};
ServerMerge mergeServerValues(const FormValues &opened, const FormValues &shown, const FormValues &server);

// "Nombre: «Ana»; DV: «12»": fields and their values as a sentence lists them ("«»" for an
// empty value).
QString listedFields(const FormValues &fields);

// A form is being left: refused with a notice while its save is on its way (the key of what
// it sends stays with the form until the server answered); asked first when the form holds
// changes (the answer that discards them is never the Enter answer); at once otherwise. True
// when it may go.
QCoro::Task<bool> mayLeaveForm(bool saving, bool changed);

// The record changed on the server since the form opened: the user is shown the server's
// values (`what` names the record, "este cliente") and chooses to save the own changes over
// them (true) or to look at them first (false).
QCoro::Task<bool> confirmSaveOverServerChanges(QString what, FormValues serverChanged, QStringList bothChanged);

} // namespace velk
