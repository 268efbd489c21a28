/*
 * Judges a typed new password, words the warnings about it, and builds and reads the request that
 * stores it. passwordRules turns the typed texts into a set of flags, and the strength bar, its
 * colour, the button and the press check work from those flags rather than from the texts alone.
 * Nothing is kept between calls, so the flags must be computed again after each edit.
 */
#include "settings/password_rules.h"

#include "app/localization.h"

#include <QTextBoundaryFinder>

#include <stdexcept>

namespace velk {

namespace {

bool blankAtAnEnd(const QString &text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

} // namespace

int visibleCharacterCount(const QString &text)
{
    // Grapheme boundaries are counted because QString::size() counts UTF-16 units, and an emoji
    // can take two or more. An empty text has no next boundary and gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

PasswordRules passwordRules(const QString &n, const QString &c, const QString &userName)
{
    PasswordRules r;
    r.hasExactLength = visibleCharacterCount(n) == kPasswordLength;
    for (const QChar ch : n) {
        // plain ranges: accented letters count for neither rule
        r.hasUppercase = r.hasUppercase || (ch >= u'A' && ch <= u'Z');
        r.hasLowercase = r.hasLowercase || (ch >= u'a' && ch <= u'z');
    }
    // The three flags below need a non-empty password, so two empty fields do not count as a
    // match.
    r.differsFromUser = !n.isEmpty() && n != userName;
    r.passwordsMatch = !n.isEmpty() && n == c;
    r.noBlankEnds = !n.isEmpty() && !blankAtAnEnd(n);
    return r;
}

int metStrengthRules(const PasswordRules &r)
{
    return int(r.hasExactLength) + int(r.hasUppercase) + int(r.hasLowercase);
}

double strengthValue(const QString &newPassword, const PasswordRules &rules)
{
    // Dividing by 3.0 keeps the fraction: two met rules give about 0.67, where an integer division
    // would give 0.
    return newPassword.isEmpty() ? 0.0 : metStrengthRules(rules) / 3.0;
}

QColor strengthColor(const PasswordRules &rules)
{
    switch (metStrengthRules(rules)) {
    case 3: return QColor(0xFF4CAF50);
    case 2: return QColor(0xFFFF9800);
    default: return QColor(0xFFF44336);
    }
}

bool canUpdatePassword(const PasswordRules &r)
{
    return r.hasExactLength && r.hasUppercase && r.hasLowercase && r.noBlankEnds && r.passwordsMatch;
}

QString newPasswordProblem(const QString &n)
{
    if (n.isEmpty())
        return {};
    const int count = visibleCharacterCount(n);
    if (count != kPasswordLength)
        return fillPlaceholders(uiText(QStringLiteral("passwordLengthError")), {{QStringLiteral("count"), QString::number(count)}});
    // Reached only at the right length: " Abcdefg" counts 8 and gets this sentence, while " Abc"
    // is told its count, 4.
    if (blankAtAnEnd(n))
        return uiText(QStringLiteral("passwordBlankEndsError"));
    return {};
}

QString confirmationProblem(const QString &n, const QString &c)
{
    return c.isEmpty() || c == n ? QString() : uiText(QStringLiteral("passwordsDoNotMatch"));
}

std::optional<QString> passwordPressRefusal(const PasswordRules &rules, const QString &newPassword,
                                            const QString &signInPassword)
{
    if (!rules.differsFromUser)
        return QStringLiteral("passwordSameAsUserError");
    // Both sides are trimmed for this comparison only, so " Abcdefgh" typed at the sign-in still
    // matches "Abcdefgh". A blank sign-in password skips the check.
    const QString previous = signInPassword.trimmed();
    if (!previous.isEmpty() && newPassword.trimmed() == previous)
        return QStringLiteral("passwordSameAsPreviousError");
    return std::nullopt;
}

Json changePasswordBody(const std::optional<QString> &userUid, const QString &newPassword)
{
    Json body = Json::object();
    body["AD_User_UU"] = userUid ? Json(userUid->toStdString()) : Json();
    body["Password"] = newPassword.toStdString();
    return body;
}

PasswordChangeOutcome passwordChangeOutcome(const http::Response &reply)
{
    // The status is tested first, so the body of a failed reply is never parsed.
    if (reply.status != 200 && reply.status != 201)
        return {false, uiText(QStringLiteral("serverError"))};
    const Json body = reply.json();
    if (!body.is_object())
        throw std::runtime_error("la respuesta no es un objeto JSON");
    const auto isError = body.find("isError");
    if (isError != body.end() && isError->is_boolean() && isError->get<bool>()) {
        const auto summary = body.find("summary");
        // An error without a summary gets the general text.
        if (summary == body.end() || summary->is_null())
            return {false, uiText(QStringLiteral("error"))};
        if (!summary->is_string())
            throw std::runtime_error("el resumen no es un texto");
        return {false, QString::fromStdString(summary->get<std::string>())};
    }
    return {true, uiText(QStringLiteral("passwordUpdated"))};
}

} // namespace velk
