#pragma once
// The password change as the server is asked for it: one write under a key, whose outcome is
// booked only when the server takes the new password at a sign-in, refused only on the server's
// own answer, and unknown otherwise (kept on this terminal until it is proven either way).
#include "api/write_outcome.h"
#include "platform/http.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

extern const KeyedWrite kPasswordWrite;

// One change: the user's key and name, and the new password as typed. The password is held in
// this program's memory only, never on disk.
struct PasswordChange {
    QString key;
    QString userUid;
    QString userName;
    QString password;
};

// A new key for a change of this user's password (made when the user first confirms it).
QString newPasswordChangeKey(const QString &userUid);
// The change of this user's password whose outcome is not known yet on this terminal, if any.
std::optional<KeptWrite> passwordChangeOnItsWay(const QString &userUid);
// The change sent under `key` by this run of the program (none after a restart).
std::optional<PasswordChange> passwordChangeSent(const QString &key);
// Whether the server has been seen taking the password sent under `key`.
bool passwordChangeProven(const QString &key);

// Holds the change in memory for its look-up (done by sendPasswordChange before it sends).
void rememberPasswordChange(const PasswordChange &change);
// The request of the change, the token held now unchanged.
http::Request passwordChangeRequest(const PasswordChange &change);
// Sends the change (the token held now, unchanged), its key kept first; a reply that does not
// say what became of it is followed by one look-up.
QCoro::Task<WriteResult> sendPasswordChange(PasswordChange change);
// Asks the server again about the change kept under `key` (`why`: the failure that left it
// unknown, or empty): booked, refused once its late window
// has passed without the server taking it, else unknown.
QCoro::Task<WriteResult> askPasswordChangeAgain(QString key, QString why);

} // namespace velk
