#pragma once
// The sentence a screen or a log line shows for a failed server request, in the user's language.
// A screen that says why a request failed words it through requestFailureText, so the same
// failure reads the same on every screen. Not every failure goes through here: some screens say
// only that their step failed, in a sentence of their own, and some log lines keep the
// exception's own text.
#include "platform/http.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace velk {

// What went wrong with a request, as the user is told.
enum class RequestFailure {
    Unreachable,     // no connection could be made (refused, unknown host, other)
    TimedOut,        // the server did not answer in time
    ConnectionLost,  // the connection broke before the answer: the server may have acted on it
    Redirected,      // the server answered with a redirect, which is not followed
    Unreadable,      // an answer came but could not be read (not JSON, wrong shape, too large)
    NoSession,       // no token held: the request was not sent
    LocalStore,      // this computer's own store could not be written (a full disk, a read-only folder)
    Unexpected,      // anything else
};

// A failure an operation raises itself, already worded as the sentence to show (a status the
// server refused, a record it lacks). requestFailureText passes its text through.
class OperationFailure : public std::runtime_error {
public:
    explicit OperationFailure(const QString &sentence) : std::runtime_error(sentence.toStdString()) {}
    QString sentence() const { return QString::fromUtf8(what()); }
};

// An answer that parsed but lacks what the operation reads (a list that is not a list). The
// text names the detail for a log; the user is told the answer could not be read.
class UnreadableReply : public std::runtime_error {
public:
    explicit UnreadableReply(const QString &detail) : std::runtime_error(detail.toStdString()) {}
};

// The sentence of a write to this terminal's own store that failed (a full disk, a read-only
// folder, ...), for "… on this computer: <sentence>".
QString localStoreFailureText(const std::exception &e);

RequestFailure requestFailureKind(http::Transport transport);
RequestFailure requestFailureKind(const std::exception &e);

// The sentence of a kind of failure in the current language.
QString requestFailureText(RequestFailure kind);
// The sentence of a transport failure in the current language.
QString requestFailureText(http::Transport transport);
// The sentence of a thrown failure: an OperationFailure's own text, a failed write to this
// computer's store with its reason, else the sentence of its kind.
QString requestFailureText(const std::exception &e);
// The same for a log line, followed for an UnreadableReply by what was wrong with the answer.
QString requestFailureLogText(const std::exception &e);
// The sentence of a reply that is not the one asked for: its transport failure's, else the
// status the server answered with.
QString requestFailureText(const http::Response &reply);

} // namespace velk
