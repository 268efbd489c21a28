/*
 * Sorts what became of a write sent to the server and keeps the key of an unsettled one in a
 * preferences list. Declarations live in memory and supply the look-up for a name, while a stored
 * entry holds just the name, key, departure and server. A write is declared, kept before it is
 * sent, then settled or left to lookUpKept, which joins the entry to its look-up by name and
 * settles it once the answer is certain. The batch and blocking checks at the end go through that
 * same function.
 */
#include "api/write_outcome.h"

#include "api/log.h"
#include "api/session.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/preference_lists.h"

#include <QUrl>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// Entries already stored on a terminal are found by this text, so changing it would lose track of
// them.
const QString kJournalKey = u"writes_outcome_unknown"_s;
const QString kTag = u"writeOutcome"_s;

// The look-up is code and cannot be stored; a kept entry finds it again by name after a restart,
// so renaming a declared write cuts its entries off.
struct Declared {
    QString name;
    KeyLookUp lookUp;
};

std::vector<Declared> &declared()
{
    // Built on first use, so a declareWrite that runs during the static initialisation of another
    // file finds the list ready.
    static std::vector<Declared> list;
    return list;
}

// A server as its scheme, host and port: two spellings of one address are one server.
QString serverOf(const std::optional<QString> &url)
{
    if (!url)
        return {};
    const QUrl u(url->trimmed());
    if (!u.isValid() || u.host().isEmpty())
        return url->trimmed().toLower();
    // The port is written out even when the address has none: https with no port and https with
    // port 443 both end in :443. The path is left out of the comparison.
    const int defaultPort = u.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80;
    return u.scheme().toLower() + u"://"_s + u.host().toLower() + u':' + QString::number(u.port(defaultPort));
}

std::vector<Json> storedList()
{
    return readPreferenceList(kJournalKey);
}

void writeList(const std::vector<Json> &list)
{
    writePreferenceList(kJournalKey, list);
}

// An entry lacking its name, key or departure gives none, and kept() skips it.
std::optional<KeptWrite> keptFrom(const Json &e)
{
    const auto write = jsonString(e, "write");
    const auto key = jsonString(e, "key");
    const auto departed = jsonString(e, "departedAt");
    if (!write || !key || !departed)
        return std::nullopt;
    KeptWrite kept{*write, *key, QDateTime::fromString(*departed, Qt::ISODateWithMs)};
    // A moment that cannot be read is taken as now: the window stays open the longest.
    if (!kept.departedAt.isValid())
        kept.departedAt = Clock::now();
    return kept;
}

} // namespace

WriteResult WriteResult::booked(QString sentence, bool replyLost)
{
    WriteResult r;
    r.m_state = WriteState::Booked;
    r.m_replyLost = replyLost;
    r.m_sentence = std::move(sentence);
    return r;
}

WriteResult WriteResult::refused(QString sentence)
{
    WriteResult r;
    r.m_sentence = std::move(sentence);
    return r;
}

WriteResult WriteResult::unknown(QString sentence, std::optional<QDateTime> lateUntil)
{
    WriteResult r;
    r.m_state = WriteState::Unknown;
    r.m_sentence = std::move(sentence);
    // an invalid moment says nothing
    if (lateUntil && lateUntil->isValid())
        r.m_lateUntil = std::move(lateUntil);
    return r;
}

WriteResult WriteResult::notSent(QString sentence)
{
    WriteResult r;
    r.m_state = WriteState::NotSent;
    r.m_sentence = std::move(sentence);
    return r;
}

WriteResult WriteResult::ofFate(WriteFate fate, QString sentence)
{
    switch (fate) {
    case WriteFate::Booked:
        return booked(std::move(sentence));
    case WriteFate::Refused:
        return refused(std::move(sentence));
    case WriteFate::Unknown:
        break;
    }
    return unknown(std::move(sentence));
}

WriteResult &WriteResult::withSentence(QString sentence) &
{
    m_sentence = std::move(sentence);
    return *this;
}

WriteResult WriteResult::withSentence(QString sentence) &&
{
    // Inside the method *this is an lvalue, so this calls the & overload rather than itself; the
    // result is moved out by value, so nothing refers to the dying temporary.
    return std::move((*this).withSentence(std::move(sentence)));
}

WriteResult &WriteResult::withKey(QString key) &
{
    m_key = std::move(key);
    return *this;
}

WriteResult WriteResult::withKey(QString key) &&
{
    return std::move((*this).withKey(std::move(key)));
}

WriteFate outcomeOfReply(const http::Response &reply)
{
    if (reply.failedInTransport()) {
        switch (reply.transport) {
        case http::Transport::Refused:
        case http::Transport::Unresolved:
        case http::Transport::Redirected:
            return WriteFate::Refused;
        // Another transport failure, or a value added to the enum later, leaves open whether the
        // server got the request.
        default:
            return WriteFate::Unknown;
        }
    }
    if (reply.status == 200 || reply.status == 201 || reply.status == 202)
        return WriteFate::Booked;
    if (reply.status >= 400 && reply.status < 500 && reply.status != 408)
        return WriteFate::Refused;
    // What is left stays open: 204, 408 and 503 land here, while 409 was refused above.
    return WriteFate::Unknown;
}

WriteFate outcomeOfFailure(const std::exception &failure, bool left)
{
    // Both must hold for Unknown; when the request had not left, the exception is not examined.
    return left && http::mayHaveReachedServer(failure) ? WriteFate::Unknown : WriteFate::Refused;
}

KeyedWrite declareWrite(const QString &name, KeyLookUp lookUp)
{
    auto &list = declared();
    const auto same = std::find_if(list.begin(), list.end(), [&](const Declared &d) { return d.name == name; });
    if (same == list.end())
        list.push_back({name, std::move(lookUp)});
    else
        same->lookUp = std::move(lookUp);
    return KeyedWrite{name};
}

std::vector<QString> declaredWrites()
{
    std::vector<QString> names;
    for (const Declared &d : declared())
        names.push_back(d.name);
    return names;
}

KeyLookUp lookUpOf(const QString &name)
{
    for (const Declared &d : declared())
        if (d.name == name)
            return d.lookUp;
    return {};
}

bool KeptWrite::mayStillCommit() const
{
    // The end is exclusive: with the default ten minutes, a write that left at 10:00:00 may still
    // commit at 10:09:59 and no longer at 10:10:00.
    return Clock::now() < lateUntil();
}

KeptWrite WriteJournal::keep(const KeyedWrite &kind, const QString &key)
{
    if (!lookUpOf(kind.name))
        throw std::logic_error("A write that was not declared cannot be kept: " + kind.name.toStdString());
    KeptWrite kept{kind.name, key, Clock::now()};
    try {
        std::vector<Json> list = storedList();
        // Keeping a key again replaces its old entry, so its window restarts; the new entry goes
        // last, which keeps the list in order of departure.
        std::erase_if(list, [&](const Json &e) { return jsonString(e, "key") == key; });
        Json e = Json::object();
        e["write"] = ustr(kind.name);
        e["key"] = ustr(key);
        // Stored in UTC, so a later change of the terminal's time zone does not move the moment;
        // keptFrom reads this same format.
        e["departedAt"] = ustr(kept.departedAt.toUTC().toString(Qt::ISODateWithMs));
        e["server"] = ustr(serverOf(Base::url));
        list.push_back(std::move(e));
        writeList(list);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo guardar la clave del envío; no se envía: "_s + QString::fromUtf8(e.what()), kTag,
                               u"ERROR"_s);
        throw; // the store's own error, which says why
    }
    return kept;
}

void WriteJournal::settle(const QString &key)
{
    // A failure is logged and not thrown, so lookUpKept can still return the outcome it has just
    // learned.
    try {
        removeFromPreferenceList(kJournalKey, "key", key);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo olvidar la clave de un envío ya resuelto: "_s + QString::fromUtf8(e.what()), kTag,
                               u"WARNING"_s);
    }
}

std::optional<KeptWrite> WriteJournal::find(const QString &key)
{
    for (const Json &e : storedList())
        if (jsonString(e, "key") == key)
            return keptFrom(e);
    return std::nullopt;
}

std::vector<KeptWrite> WriteJournal::kept(const QString &write)
{
    std::vector<KeptWrite> out;
    for (const Json &e : storedList())
        if (auto k = keptFrom(e); k && (write.isEmpty() || k->write == write))
            out.push_back(std::move(*k));
    return out;
}

QCoro::Task<LookUpResult> lookUpKept(KeptWrite write)
{
    LookUpResult result;
    result.lateUntil = write.lateUntil();
    // Kept against another server (or none): this one cannot tell; it stays unknown.
    std::optional<QString> server;
    for (const Json &e : storedList())
        if (jsonString(e, "key") == write.key)
            server = jsonString(e, "server");
    if (server && !server->isEmpty() && *server != serverOf(Base::url))
        co_return result;
    // A copy held across the co_await: declaring the name again meanwhile cannot destroy the
    // function while it runs.
    const KeyLookUp lookUp = lookUpOf(write.write);
    if (!lookUp)
        co_return result;
    // The window is read before the server is asked: a record committed just after a look-up
    // that ends past the window is never taken for a refused write.
    const bool mayStillCommit = write.mayStillCommit();
    std::optional<FoundRecord> found;
    try {
        found = co_await lookUp(write.key);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"No se pudo buscar en el servidor un envío de resultado desconocido: "_s
                                   + QString::fromUtf8(e.what()),
                               kTag, u"WARNING"_s);
        // A failed look-up proves nothing, so the write stays kept even past its window.
        co_return result;
    }
    if (found) {
        result.outcome = WriteFate::Booked;
        result.label = found->label;
        WriteJournal::settle(write.key);
        co_return result;
    }
    // Left at 10:00:00, asked at 10:09:59 and answered empty at 10:10:02: still Unknown, as the
    // window was open when asked. Asked again at 10:10:05 and empty again, it goes on to Refused.
    if (mayStillCommit)
        co_return result;
    result.outcome = WriteFate::Refused;
    WriteJournal::settle(write.key);
    co_return result;
}

QCoro::Task<LookUpResult> lookUpKeptKey(QString key)
{
    if (const std::optional<KeptWrite> kept = WriteJournal::find(key))
        co_return co_await lookUpKept(*kept);
    LookUpResult unknown;
    // With no departure on record, the window is counted from now, the latest the write could have
    // left.
    unknown.lateUntil = Clock::now().addMSecs(writeLateWindowMs);
    co_return unknown;
}

QCoro::Task<std::vector<std::pair<KeptWrite, LookUpResult>>> askAllKept(std::vector<QString> writes)
{
    std::vector<std::pair<KeptWrite, LookUpResult>> out;
    // kept() returns its own list, so entries settled by lookUpKept do not disturb this loop; the
    // writes are asked one after another.
    for (const KeptWrite &w : WriteJournal::kept()) {
        if (!writes.empty() && std::find(writes.begin(), writes.end(), w.write) == writes.end())
            continue;
        LookUpResult r = co_await lookUpKept(w);
        out.emplace_back(w, std::move(r));
    }
    co_return out;
}

QCoro::Task<std::optional<KeptWrite>> otherWriteStillUnknown(KeyedWrite kind, QString key)
{
    for (const KeptWrite &other : WriteJournal::kept(kind.name)) {
        // A write sent again under its own key is not held back by its own entry.
        if (other.key == key)
            continue;
        const LookUpResult asked = co_await lookUpKept(other);
        // Stops at the first one still open, so those after it are not asked this time.
        if (asked.outcome == WriteFate::Unknown)
            co_return other;
    }
    co_return std::nullopt;
}

} // namespace velk
