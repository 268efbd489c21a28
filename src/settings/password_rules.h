#pragma once
// The rules of a new password (exactly 8 characters, one of A-Z, one of a-z, no blank at either
// end, typed twice, neither the user name nor the sign-in password) and the request that stores
// it. A typed password is never cut or trimmed: what breaks a rule is refused with its sentence.
#include "platform/http.h"
#include "platform/json.h"

#include <QColor>
#include <QString>

#include <optional>

namespace velk {

inline constexpr int kPasswordLength = 8;

// The characters a text shows (an emoji, a letter with its accent: one each), as the
// password's length rule counts them.
int visibleCharacterCount(const QString &text);

struct PasswordRules {
    bool hasExactLength = false;
    bool hasUppercase = false;
    bool hasLowercase = false;
    bool differsFromUser = false;   // exact and untrimmed
    bool passwordsMatch = false;
    // No white space before the first or after the last character (the sign-in trims what
    // is typed there, so such a password could never be used).
    bool noBlankEnds = false;
};
PasswordRules passwordRules(const QString &newPassword, const QString &confirmation, const QString &userName);

// Met rules among length, upper case and lower case.
int metStrengthRules(const PasswordRules &rules);
// The bar: met rules of three while the new password is not empty, else 0.
double strengthValue(const QString &newPassword, const PasswordRules &rules);
// Red for 0 or 1 met rules, orange for 2, green for 3.
QColor strengthColor(const PasswordRules &rules);
// "update" is enabled by length, upper case, lower case, blank ends and match; the user check
// comes on press.
bool canUpdatePassword(const PasswordRules &rules);

// The sentence shown under the new password: its length when it is not 8 characters, else its
// blank ends; "" while it is empty or keeps both rules.
QString newPasswordProblem(const QString &newPassword);
// The sentence shown under the confirmation while it holds something other than the new password.
QString confirmationProblem(const QString &newPassword, const QString &confirmation);

// What the press of "update" refuses before asking: the text key of its warning, or none.
std::optional<QString> passwordPressRefusal(const PasswordRules &rules, const QString &newPassword,
                                            const QString &signInPassword);

// {"AD_User_UU", "Password" as typed}
Json changePasswordBody(const std::optional<QString> &userUid, const QString &newPassword);

// How the reply of the password process ends: the toast text (a key's text or the server's
// summary) and whether the password was stored.
struct PasswordChangeOutcome {
    bool success = false;
    QString text;
};
// Throws on a body that is not a JSON object or a summary that is not a text.
PasswordChangeOutcome passwordChangeOutcome(const http::Response &reply);

} // namespace velk
