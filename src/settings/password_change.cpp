#include "settings/password_change.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/clause.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "platform/http.h"
#include "platform/json.h"
#include "settings/password_rules.h"

#include <QUuid>

#include <map>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The changes sent by this run of the program, by key, and whether each was seen taken.
struct SentChange {
    PasswordChange change;
    bool proven = false;
};

std::map<QString, SentChange> &sentChanges()
{
    static std::map<QString, SentChange> sent;
    return sent;
}

// Whether the server signs the user in with this password (a credentials-only token request,
// which changes no session value): true for yes, false when it refuses the credentials, none
// when it cannot tell.
QCoro::Task<std::optional<bool>> signsInWith(QString userName, QString password)
{
    Json body = Json::object();
    body["userName"] = ustr(userName);
    body["password"] = ustr(password);
    http::Request request;
    request.method = "POST";
    request.url = EndPoints::postUserAuth();
    request.headers = http::contentOnly(http::kJson);
    request.body = dumpJsonBytes(body);
    const http::Response reply = co_await http::send(std::move(request));
    if (reply.failedInTransport())
        co_return std::nullopt;
    if (reply.status == 200)
        co_return true;
    if (reply.status == 401)
        co_return false;
    co_return std::nullopt;
}

// The look-up of a change: the server takes the new password at a sign-in. After a restart the
// password is no longer known, so nothing is found: the kept change then only closes the door
// to another change until its late window has passed.
QCoro::Task<std::optional<FoundRecord>> passwordTaken(QString key)
{
    auto &sent = sentChanges();
    const auto it = sent.find(key);
    if (it == sent.end())
        co_return std::nullopt;
    const PasswordChange change = it->second.change;
    const std::optional<bool> taken = co_await signsInWith(change.userName, change.password);
    if (!taken)
        throw std::runtime_error("el servidor no respondió a la comprobación de la contraseña");
    if (!*taken)
        co_return std::nullopt;
    if (const auto again = sentChanges().find(key); again != sentChanges().end())
        again->second.proven = true;
    co_return FoundRecord{change.userName};
}

} // namespace

const KeyedWrite kPasswordWrite = declareWrite(u"password"_s, passwordTaken);

QString newPasswordChangeKey(const QString &userUid)
{
    return userUid + u':' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<KeptWrite> passwordChangeOnItsWay(const QString &userUid)
{
    std::optional<KeptWrite> newest;
    for (KeptWrite &kept : WriteJournal::kept(kPasswordWrite.name))
        if (kept.key.startsWith(userUid + u':'))
            newest = std::move(kept);
    return newest;
}

std::optional<PasswordChange> passwordChangeSent(const QString &key)
{
    const auto it = sentChanges().find(key);
    if (it == sentChanges().end())
        return std::nullopt;
    return it->second.change;
}

bool passwordChangeProven(const QString &key)
{
    const auto it = sentChanges().find(key);
    return it != sentChanges().end() && it->second.proven;
}

void rememberPasswordChange(const PasswordChange &change)
{
    sentChanges()[change.key] = SentChange{change, false};
}

http::Request passwordChangeRequest(const PasswordChange &change)
{
    http::Request request;
    request.method = "POST";
    request.url = Processes::changePassword();
    request.headers = http::withAuth(Token::auth, http::kJson);
    request.body = dumpJsonBytes(changePasswordBody(change.userUid, change.password));
    return request;
}

QCoro::Task<WriteResult> sendPasswordChange(PasswordChange change)
{
    try {
        WriteJournal::keep(kPasswordWrite, change.key);
    } catch (const std::exception &e) {
        // Not sent; a sending before it under this key stays what the look-up asks about.
        co_return WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)));
    }
    rememberPasswordChange(change);
    const http::Response reply = co_await http::send(passwordChangeRequest(change));
    QString why;
    switch (outcomeOfReply(reply)) {
    case WriteFate::Refused:
        WriteJournal::settle(change.key);
        if (reply.failedInTransport())
            co_return WriteResult::refused(uiText(u"connectionError"_s));
        co_return WriteResult::refused(passwordChangeOutcome(reply).text);
    case WriteFate::Booked:
        try {
            const PasswordChangeOutcome outcome = passwordChangeOutcome(reply);
            WriteJournal::settle(change.key);
            if (outcome.success)
                sentChanges()[change.key].proven = true;
            if (outcome.success)
                co_return WriteResult::booked(outcome.text);
            co_return WriteResult::refused(outcome.text);
        } catch (const std::exception &) {
            // The process ran, but what it said cannot be read: the server is asked.
            why = requestFailureText(RequestFailure::Unreadable);
        }
        break;
    case WriteFate::Unknown:
        why = requestFailureText(reply);
        break;
    }
    why = asClause(why);
    const WriteResult unknown = co_await askPasswordChangeAgain(change.key, why);
    co_return unknown;
}

QCoro::Task<WriteResult> askPasswordChangeAgain(QString key, QString why)
{
    const std::optional<KeptWrite> kept = WriteJournal::find(key);
    if (!kept) {
        // Settled meanwhile (by the checks of writes kept unknown).
        if (passwordChangeProven(key))
            co_return WriteResult::booked(uiText(u"passwordUpdated"_s));
        co_return WriteResult::refused(uiText(u"passwordChangeLapsed"_s));
    }
    const KeptWrite asked = *kept;
    const LookUpResult found = co_await lookUpKept(asked);
    switch (found.outcome) {
    case WriteFate::Booked: co_return WriteResult::booked(uiText(u"passwordUpdated"_s));
    case WriteFate::Refused:
        // Its late window has passed and the server does not take the new password.
        if (why.isEmpty())
            co_return WriteResult::refused(uiText(u"passwordChangeLapsed"_s));
        co_return WriteResult::refused(uiTextWith(u"passwordNotChanged"_s, u"why"_s, why));
    case WriteFate::Unknown: break;
    }
    const QString until = formatDateTimeUI(onShopClock(kept->lateUntil()));
    if (why.isEmpty())
        co_return WriteResult::unknown(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, until), kept->lateUntil()).withKey(key);
    co_return WriteResult::unknown(fillPlaceholders(uiText(u"passwordNotKnownYet"_s), {{u"why"_s, why}, {u"time"_s, until}}), kept->lateUntil())
        .withKey(key);
}

} // namespace velk
