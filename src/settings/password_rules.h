#pragma once
// The rules of a new password (exactly 8 characters, one of A-Z, one of a-z, typed twice,
// neither the user name nor the sign-in password) and the request that stores it.
#include "platform/http.h"
#include "platform/json.h"

#include <QColor>
#include <QString>

#include <optional>

namespace velk {

inline constexpr int kPasswordLength = 8;

// A field's text after the cut to 8 characters; `caret` is set (after the 8th) when it was cut.
struct CutText {
    QString text;
    std::optional<int> caret;
};
CutText cutPassword(const QString &text);

struct PasswordRules {
    bool hasExactLength = false;
    bool hasUppercase = false;
    bool hasLowercase = false;
    bool differsFromUser = false;   // exact and untrimmed
    bool passwordsMatch = false;
};
PasswordRules passwordRules(const QString &newPassword, const QString &confirmation, const QString &userName);

// Met rules among length, upper case and lower case.
int metStrengthRules(const PasswordRules &rules);
// The bar: met rules of three while the new password is not empty, else 0.
double strengthValue(const QString &newPassword, const PasswordRules &rules);
// Red for 0 or 1 met rules, orange for 2, green for 3.
QColor strengthColor(const PasswordRules &rules);
// "update" is enabled by length, upper case, lower case and match; the user check comes on press.
bool canUpdatePassword(const PasswordRules &rules);

// What the press of "update" refuses before asking: the text key of its warning, or none.
std::optional<QString> passwordPressRefusal(const PasswordRules &rules, const QString &newPassword,
                                            const QString &signInPassword);

// {"AD_User_UU", "Password" trimmed}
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
