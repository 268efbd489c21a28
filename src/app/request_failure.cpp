/*
 * Turns a failed request into one sentence in two steps: a thrown exception or a transport result
 * is first sorted into a RequestFailure kind, then the kind is looked up as text. The overloads
 * for exceptions and replies step in where more is known than the kind: a sentence the operation
 * worded itself, the store's own reason, a status code or the outcome of a session renewal. The
 * log variant builds on the exception overload and adds detail.
 */
#include "app/request_failure.h"

#include "app/localization.h"
#include "platform/json.h"
#include "platform/json_limits.h"
#include "platform/sqlite_db.h"

namespace velk {

QString localStoreFailureText(const std::exception &e)
{
    // The reason is known only for a SqliteError; other exceptions, and its Other fault, get the
    // general sentence below.
    if (const auto *store = dynamic_cast<const SqliteError *>(&e)) {
        switch (store->fault()) {
        case SqliteError::Fault::Full: return uiText(QStringLiteral("localStoreFull"));
        case SqliteError::Fault::ReadOnly: return uiText(QStringLiteral("localStoreReadOnly"));
        case SqliteError::Fault::Other: break;
        }
    }
    return uiText(QStringLiteral("localStoreFailed"));
}

RequestFailure requestFailureKind(http::Transport transport)
{
    switch (transport) {
    case http::Transport::TimedOut: return RequestFailure::TimedOut;
    case http::Transport::Lost: return RequestFailure::ConnectionLost;
    case http::Transport::Redirected: return RequestFailure::Redirected;
    // An answer did arrive here, so the user is not told that the server is unreachable.
    case http::Transport::TooLarge: return RequestFailure::Unreadable;
    case http::Transport::Refused:
    case http::Transport::Unresolved:
    case http::Transport::Other: return RequestFailure::Unreachable;
    case http::Transport::None: break;
    }
    return RequestFailure::Unexpected;
}

RequestFailure requestFailureKind(const std::exception &e)
{
    // The thrown type decides; an exception that none of the casts fits, an OperationFailure among
    // them, ends as Unexpected.
    if (const auto *t = dynamic_cast<const http::TransportFailure *>(&e))
        return requestFailureKind(t->kind);
    if (dynamic_cast<const http::MissingToken *>(&e))
        return RequestFailure::NoSession;
    if (dynamic_cast<const Json::exception *>(&e) || dynamic_cast<const JsonUnreadable *>(&e)
        || dynamic_cast<const UnreadableReply *>(&e))
        return RequestFailure::Unreadable;
    if (dynamic_cast<const SqliteError *>(&e))
        return RequestFailure::LocalStore;
    return RequestFailure::Unexpected;
}

QString requestFailureText(RequestFailure kind)
{
    switch (kind) {
    case RequestFailure::Unreachable: return uiText(QStringLiteral("requestFailureUnreachable"));
    case RequestFailure::TimedOut: return uiText(QStringLiteral("requestFailureTimedOut"));
    case RequestFailure::ConnectionLost: return uiText(QStringLiteral("requestFailureConnectionLost"));
    case RequestFailure::Redirected: return uiText(QStringLiteral("requestFailureRedirected"));
    case RequestFailure::Unreadable: return uiText(QStringLiteral("requestFailureUnreadable"));
    case RequestFailure::NoSession: return uiText(QStringLiteral("requestFailureNoSession"));
    case RequestFailure::LocalStore:
        // Only the kind is known here, so the reason is the general one; the exception overload
        // fills in the precise one.
        return uiTextWith(QStringLiteral("localStoreNotWritten"), QStringLiteral("error"), uiText(QStringLiteral("localStoreFailed")));
    case RequestFailure::Unexpected: break;
    }
    return uiText(QStringLiteral("requestFailureUnexpected"));
}

QString requestFailureText(http::Transport transport)
{
    return requestFailureText(requestFailureKind(transport));
}

QString requestFailureText(const std::exception &e)
{
    // Must come before the kind is asked for, which would make this Unexpected and lose its
    // sentence.
    if (const auto *own = dynamic_cast<const OperationFailure *>(&e))
        return own->sentence();
    if (requestFailureKind(e) == RequestFailure::LocalStore)
        return uiTextWith(QStringLiteral("localStoreNotWritten"), QStringLiteral("error"), localStoreFailureText(e));
    return requestFailureText(requestFailureKind(e));
}

QString requestFailureText(const http::Response &reply)
{
    if (reply.failedInTransport())
        return requestFailureText(reply.transport);
    // Refused for its session: renewed since (a write is not sent again by itself), or not.
    if (reply.status == 401 && reply.renewal == http::SessionRenewal::Renewed)
        return uiText(QStringLiteral("sessionRenewedTryAgain"));
    if (reply.status == 401 && reply.renewal == http::SessionRenewal::Failed)
        return uiText(QStringLiteral("sessionRenewalFailed"));
    // Also reached by a 401 whose renewal is neither Renewed nor Failed; a status of 500 puts
    // "500" in the sentence.
    return fillPlaceholders(uiText(QStringLiteral("requestFailureStatus")),
                            {{QStringLiteral("status"), QString::number(reply.status)}});
}

QString requestFailureLogText(const std::exception &e)
{
    QString text = requestFailureText(e);
    if (dynamic_cast<const UnreadableReply *>(&e)) {
        // The full stop makes way for the detail: "Not read." with "no list" becomes "Not read: no
        // list".
        if (text.endsWith(u'.'))
            text.chop(1);
        text += QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    return text;
}

} // namespace velk
