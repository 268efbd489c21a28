#pragma once
// The one rule of a write's outcome, which every write sent to the server follows.
//
// A write is booked only when the server shows its record under the write's key; refused only
// when the server said plainly that it did not take it (its own 4xx answer, or a request that
// never left this terminal); unknown in every other case: the connection lost or reset after
// the request left, any 5xx, a time-out, a program stopped while it was on its way, a look-up
// that finds nothing while the server may still be working on it.
//
// How a write follows it:
//  1. It is declared once, by name, with the look-up that finds its record by key
//     (declareWrite, at namespace scope of the file that sends it).
//  2. Before it leaves, WriteJournal::keep stores its key and the moment it leaves on this
//     terminal. When that throws (the store's error), nothing is sent and the caller says why.
//  3. Its reply is read with outcomeOfReply (or outcomeOfFailure for a throw): Booked or
//     Refused settle it (WriteJournal::settle); Unknown leaves it kept.
//  4. While it is kept, every door that could change, delete, send again under a new key or
//     void what it wrote asks WriteJournal::blocks(key) first and refuses with the unknown
//     sentence; lookUpKept asks the server again (repeated until its late window has passed,
//     also after a restart: askAllKept).
#include "platform/http.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velk {

enum class WriteFate { Booked, Refused, Unknown };

// What a write's reply alone says: Booked on 200, 201 or 202 (the caller may still read its
// record); Refused when the request never left (a connection refused, a host not found, a
// redirect not followed) or on the server's own 4xx answer (but 408); Unknown otherwise.
WriteFate outcomeOfReply(const http::Response &reply);
// The same for a write whose sending threw; `left` is whether the request had left.
WriteFate outcomeOfFailure(const std::exception &failure, bool left);

// What became of one write, as every write's result tells it; a write's own payload (the record
// it made, its receipt) is kept beside it, typed. Screens branch on its state alone.
//   Booked   the server holds what it wrote (replyLost: its reply went missing and the server,
//            asked by the write's key, showed it)
//   Refused  the server did not take it, or the request never left
//   Unknown  it left and nothing proves either way: its key stays kept (lateUntil: until when the
//            server may still commit it, when known)
//   NotSent  nothing left this terminal: its key could not be kept, or an earlier write of its
//            kind is still unknown
// The sentence is what the user is told (in any state; empty when the caller says it).
enum class WriteState { Booked, Refused, Unknown, NotSent };

class WriteResult {
public:
    // Refused, without a sentence.
    WriteResult() = default;
    static WriteResult booked(QString sentence = {}, bool replyLost = false);
    static WriteResult refused(QString sentence = {});
    static WriteResult unknown(QString sentence = {}, std::optional<QDateTime> lateUntil = std::nullopt);
    static WriteResult notSent(QString sentence);
    // Booked, Refused or Unknown as the fate says.
    static WriteResult ofFate(WriteFate fate, QString sentence = {});

    WriteState state() const { return m_state; }
    bool isBooked() const { return m_state == WriteState::Booked; }
    bool isRefused() const { return m_state == WriteState::Refused; }
    bool isUnknown() const { return m_state == WriteState::Unknown; }
    bool isNotSent() const { return m_state == WriteState::NotSent; }
    // Booked, and found by the write's key once its reply went missing.
    bool replyLost() const { return m_replyLost; }
    const QString &sentence() const { return m_sentence; }
    // The sentence, or `fallback` when the write said none.
    QString sentenceOr(const QString &fallback) const { return m_sentence.isEmpty() ? fallback : m_sentence; }
    // The write's key, as kept on this terminal (empty when it had none).
    const QString &key() const { return m_key; }
    const std::optional<QDateTime> &lateUntil() const { return m_lateUntil; }

    // The same result with this sentence, or this key (a temporary gives a new one by value).
    WriteResult &withSentence(QString sentence) &;
    WriteResult withSentence(QString sentence) &&;
    WriteResult &withKey(QString key) &;
    WriteResult withKey(QString key) &&;

private:
    WriteState m_state = WriteState::Refused;
    bool m_replyLost = false;
    QString m_sentence;
    QString m_key;
    std::optional<QDateTime> m_lateUntil;
};

// How long after a write left the server may still commit it: until then a look-up that does
// not find it proves nothing.
inline int writeLateWindowMs = 10 * 60 * 1000;

// A write's record found on the server: a label to name it by (its document number, else its id).
struct FoundRecord {
    QString label;
};
// Finds the record a write keeps under `key`: none when the server holds none; throws when the
// server could not be asked or its answer read.
using KeyLookUp = std::function<QCoro::Task<std::optional<FoundRecord>>(QString key)>;

// A write the program sends, by name.
struct KeyedWrite {
    QString name;
};
// Declares a write and its look-up; gives its kind. A write must be declared to be kept.
KeyedWrite declareWrite(const QString &name, KeyLookUp lookUp);
// The writes declared so far, by name, in the order they were declared.
std::vector<QString> declaredWrites();
// The look-up of a declared write; empty for another name.
KeyLookUp lookUpOf(const QString &name);

// A write whose outcome is not known yet, as kept on this terminal.
struct KeptWrite {
    QString write;
    QString key;
    QDateTime departedAt;
    // Until when the server may still commit it.
    QDateTime lateUntil() const { return departedAt.addMSecs(writeLateWindowMs); }
    bool mayStillCommit() const;
};

// The writes of this terminal whose outcome is not known, kept in the preferences store so that
// a restart finds them.
class WriteJournal {
public:
    // Keeps the write's key and the moment it leaves (now). Throws the store's error when it
    // cannot be written (nothing must be sent then; localStoreFailureText says why), and
    // std::logic_error for an undeclared write.
    static KeptWrite keep(const KeyedWrite &kind, const QString &key);
    // The outcome is known: the key is forgotten. A store that cannot be written is logged (the
    // next look-up finds the record again or proves it absent).
    static void settle(const QString &key);
    static std::optional<KeptWrite> find(const QString &key);
    // Every write kept, or those of one write, oldest first.
    static std::vector<KeptWrite> kept(const QString &write = {});
    // A door of the record written under `key` is closed: the write is kept and its outcome
    // unknown. Gives the write as kept.
    static std::optional<KeptWrite> blocks(const QString &key) { return find(key); }
};

// What a look-up of a kept write found.
struct LookUpResult {
    WriteFate outcome = WriteFate::Unknown;
    QString label; // Booked: the record's label
    // Unknown: until when the server may still commit it.
    QDateTime lateUntil;
};
// Asks the server for the kept write's record by its key: Booked when found; Refused when not
// found once its late window has passed; Unknown when not found within it or when the server
// could not be asked. Booked and Refused settle it in the journal.
QCoro::Task<LookUpResult> lookUpKept(KeptWrite write);
// lookUpKept for the write kept under `key`; when none is kept, Unknown with a late window from now
// (nothing proves it either way).
QCoro::Task<LookUpResult> lookUpKeptKey(QString key);
// lookUpKept for every kept write of the names given (all when empty); gives each result by key.
QCoro::Task<std::vector<std::pair<KeptWrite, LookUpResult>>> askAllKept(std::vector<QString> writes = {});
// Before a new write of this kind under `key`: asks the server about every other kept write of
// the same kind, and gives the first one still unknown after asking (the new write waits for it:
// the caller refuses it with the unknown sentence and its late window); none when none stays
// unknown.
QCoro::Task<std::optional<KeptWrite>> otherWriteStillUnknown(KeyedWrite kind, QString key);

} // namespace velk
