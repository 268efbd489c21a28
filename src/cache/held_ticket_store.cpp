/*
 * Keeps the parked sales of a session context as one JSON array in the preferences. The operations
 * that change the list read it afresh, change it in memory and write it back whole, so only the
 * count stays behind between calls. Reading skips entries that do not decode, and writing first
 * sets those aside under another key. Apart from the list, the object holds two kinds of
 * registration in memory, both undone by token: the open screen's saver and the marks of running
 * processing. Running the saver waits until no mark is left.
 */
#include "cache/held_ticket_store.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "cache/cache_support.h"
#include "platform/encoding.h"
#include "platform/iso_date.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"

#include <QDebug>
#include <QQmlEngine>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace velk {

namespace {

// Storage keys must begin with this text: keepUndecodable cuts its length off the front to get the
// context back.
const QString kKeyPrefix = QStringLiteral("held_tickets_v1_");

QString optionalNumber(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QString();
}

} // namespace

QString heldTicketTimeText(const QDateTime &dt)
{
    // QDateTime keeps milliseconds only, so the three extra microsecond digits never apply. A
    // time read with its offset is written back with it; one taken on this terminal's clock is
    // written on the shop's.
    return isoTextWithOffset(dt.timeSpec() == Qt::LocalTime ? onShopClock(dt) : dt);
}

// The version is written as it was held, not raised to the current one, because `data` is not
// converted here. A version 1 ticket rewritten along with the list stays version 1.
Json HeldTicket::toJson() const
{
    Json j = Json::object();
    j["version"] = version;
    j["id"] = ustr(id);
    j["createdAt"] = ustr(heldTicketTimeText(createdAt));
    j["updatedAt"] = ustr(heldTicketTimeText(updatedAt));
    j["data"] = data;
    return j;
}

std::optional<HeldTicket> HeldTicket::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const Json *versionMember = member(value, "version");
    const std::optional<qint64> version = versionMember ? jsonInt(*versionMember) : std::nullopt;
    // Versions 1 and 2 pass. A missing version, 0 or 3 is refused, so an unknown form of `data`
    // never reaches order entry; such an entry is set aside at the next write.
    if (!version || *version < kOpenMapLines || *version > kCurrentVersion)
        return std::nullopt;
    const Json *data = member(value, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    const auto created = jsonAsText(value, "createdAt");
    const auto updated = jsonAsText(value, "updatedAt");
    if (!created || !updated)
        return std::nullopt;
    // A text without a zone was written by an older version in the terminal's own local time.
    auto createdAt = parseIsoDateTimeKeepingOffset(*created);
    auto updatedAt = parseIsoDateTimeKeepingOffset(*updated);
    if (!createdAt || !updatedAt)
        return std::nullopt;
    const auto id = jsonAsText(value, "id");
    if (!id)
        return std::nullopt;
    HeldTicket t;
    t.id = *id;
    t.createdAt = *createdAt;
    t.updatedAt = *updatedAt;
    t.data = *data;
    // The range check above leaves only 1 or 2 here, so the narrowing loses nothing.
    t.version = int(*version);
    return t;
}

HeldTicketStore &HeldTicketStore::instance()
{
    static auto *store = new HeldTicketStore();
    return *store;
}

HeldTicketStore *HeldTicketStore::create(QQmlEngine *, QJSEngine *)
{
    auto *store = &instance();
    // Without this the QML engine would take ownership of what create returns and delete it with
    // itself, while C++ callers still hold instance().
    QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
    return store;
}

HeldTicketStore::HeldTicketStore(QObject *parent)
    : QObject(parent)
{
}

QString HeldTicketStore::sessionContext()
{
    // An absent part leaves an empty place instead of being dropped, so the others keep their
    // positions: client 11 without a role and user 7 give "11||7". Any change to the parts or
    // their order makes the lists already stored unreachable.
    const QStringList parts = {
        Base::url.value_or(QString()),
        optionalNumber(Token::clientId),
        optionalNumber(Token::roleId),
        optionalNumber(UserData::id),
        optionalNumber(Token::organizationId),
        POS::terminalId ? QString::number(*POS::terminalId) : QStringLiteral("non-pos"),
    };
    return parts.join(u'|');
}

// Worked out from the session at each call: after a change of user or terminal the next read or
// write uses another list, and the count follows only then.
QString HeldTicketStore::storageKey()
{
    return kKeyPrefix + encodeUriComponent(sessionContext());
}

void HeldTicketStore::setTicketCount(int count)
{
    // Only a change of number is told. Replacing a ticket by a newer one with the same id leaves
    // the count alone and notifies nobody.
    if (count == m_ticketCount)
        return;
    m_ticketCount = count;
    Q_EMIT ticketCountChanged();
    notifyListeners();
}

// Sets the count on every way out, which is why refresh can call it and drop the result.
std::vector<HeldTicket> HeldTicketStore::readList()
{
    const auto text = Preferences::instance().getString(storageKey());
    if (!text || text->trimmed().isEmpty()) {
        setTicketCount(0);
        return {};
    }
    std::vector<HeldTicket> tickets;
    try {
        const Json list = parseJson(*text);
        // Caught just below, so text that parses to something other than a list ends like text
        // that does not parse.
        if (!list.is_array())
            throw std::runtime_error("Invalid held ticket list");
        for (const auto &element : list) {
            if (auto ticket = HeldTicket::fromJson(element))
                tickets.push_back(std::move(*ticket));
        }
        // Latest update first; tickets with equal times keep their stored order.
        std::stable_sort(tickets.begin(), tickets.end(),
                         [](const HeldTicket &a, const HeldTicket &b) { return a.updatedAt > b.updatedAt; });
    } catch (const std::exception &e) {
        // The stored text stays as it is until the next write of the list replaces it.
        qCDebug(lcCache).noquote() << QStringLiteral("Held tickets could not be decoded: ") + QString::fromUtf8(e.what());
        setTicketCount(0);
        return {};
    }
    setTicketCount(int(tickets.size()));
    return tickets;
}

// Keeps what the stored list holds that the store cannot decode (the whole text, or the
// entries that are not tickets) under a dated key of its own, before a write replaces it.
static void keepUndecodable(const QString &key)
{
    auto &prefs = Preferences::instance();
    const auto text = prefs.getString(key);
    if (!text || text->trimmed().isEmpty())
        return;
    QString kept;
    QString why;
    const Json list = parseJsonOrDiscarded(text->toStdString());
    // Nothing can be told apart in a text that is not a list, so all of it is kept.
    if (!list.is_array()) {
        kept = *text;
        why = QStringLiteral("la lista no se pudo leer");
    } else {
        Json unreadable = Json::array();
        for (const auto &element : list)
            if (!HeldTicket::fromJson(element))
                unreadable.push_back(element);
        // The usual case. Without this return each write would leave another empty copy in the
        // preferences.
        if (unreadable.empty())
            return;
        kept = qstr(dumpJson(unreadable));
        why = QStringLiteral("%1 sin el formato de una venta").arg(unreadable.size());
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz"));
    const QString context = key.mid(kKeyPrefix.size());
    QString aside = QStringLiteral("held_tickets_unreadable_") + stamp + u'_' + context;
    // Two writes within one millisecond give the same stamp; the name then gets "-2", "-3" and so
    // on until it is free, so an earlier copy is not overwritten.
    for (int n = 2; prefs.contains(aside); ++n)
        aside = QStringLiteral("held_tickets_unreadable_") + stamp + u'-' + QString::number(n) + u'_' + context;
    prefs.setString(aside, kept);
    qCInfo(lcCache).noquote() << QStringLiteral("Ventas aparcadas ilegibles (%1): guardadas aparte en la preferencia %2.").arg(why, aside);
}

void HeldTicketStore::writeList(const std::vector<HeldTicket> &tickets)
{
    // Has to run before setString, as it reads the text about to be replaced. The entries it sets
    // aside are not in the new list, so the next write does not find them again.
    keepUndecodable(storageKey());
    Json list = Json::array();
    for (const auto &t : tickets)
        list.push_back(t.toJson());
    Preferences::instance().setString(storageKey(), qstr(dumpJson(list)));
    setTicketCount(int(tickets.size()));
}

QCoro::Task<std::vector<HeldTicket>> HeldTicketStore::load()
{
    co_return readList();
}

// Nothing is awaited between the read and the write, so two saves on the same thread cannot lose
// each other's ticket. The same holds for the deletions.
QCoro::Task<void> HeldTicketStore::save(HeldTicket ticket)
{
    auto tickets = readList();
    // Saving B into [A, B] gives [B, A], not a second B. The front place matters only among equal
    // times, since the next read sorts again.
    std::erase_if(tickets, [&](const HeldTicket &t) { return t.id == ticket.id; });
    tickets.insert(tickets.begin(), std::move(ticket));
    writeList(tickets);
    co_return;
}

QCoro::Task<void> HeldTicketStore::deleteTicket(QString id)
{
    auto tickets = readList();
    std::erase_if(tickets, [&](const HeldTicket &t) { return t.id == id; });
    writeList(tickets);
    co_return;
}

QCoro::Task<void> HeldTicketStore::deleteRefundsForSourceOrder(qint64 orderId)
{
    auto tickets = readList();
    std::erase_if(tickets, [&](const HeldTicket &t) {
        // Only a boolean true marks a refund; a ticket without the member, or with another type in
        // it, is kept.
        const Json *refund = member(t.data, "isRefund");
        if (!refund || !refund->is_boolean() || !refund->get<bool>())
            return false;
        const Json *source = member(t.data, "sourceOrderId");
        return source && jsonRefId(*source) == orderId;
    });
    writeList(tickets);
    co_return;
}

QCoro::Task<void> HeldTicketStore::refresh()
{
    readList();
    co_return;
}

quint64 HeldTicketStore::setActiveOrderSaver(OrderSaver saver)
{
    m_activeOrderSaver = std::move(saver);
    m_saverToken = m_nextSaverToken++;
    return m_saverToken;
}

void HeldTicketStore::clearActiveOrderSaver(quint64 token)
{
    // If one screen got token 1 and a newer one token 2, clearing with 1 changes nothing.
    if (token != m_saverToken)
        return;
    m_activeOrderSaver = nullptr;
    m_saverToken = 0;
}

QCoro::Task<void> HeldTicketStore::runActiveOrderSaver()
{
    // The saver is looked up after this wait, since the screen may register or clear it meanwhile.
    co_await waitWhileProcessing();
    if (!m_activeOrderSaver)
        co_return;
    // A copy: the screen may clear its registration while its saver runs.
    const OrderSaver saver = m_activeOrderSaver;
    co_await saver();
}

quint64 HeldTicketStore::beginProcessing(const QString &ticketId, Processing what)
{
    // Each call makes its own entry, so a ticket marked twice counts as processing until both
    // tokens are ended.
    const quint64 token = m_nextProcessingToken++;
    m_processing.emplace(token, std::make_pair(ticketId, what));
    emit processingChanged();
    return token;
}

void HeldTicketStore::endProcessing(quint64 token)
{
    // A token already ended erases nothing and sends no signal.
    if (m_processing.erase(token) != 0)
        emit processingChanged();
}

bool HeldTicketStore::isTicketProcessing(const QString &ticketId) const
{
    // Empty is the mark of a sale without a parked ticket, so it must not match those entries.
    if (ticketId.isEmpty())
        return false;
    for (const auto &[token, entry] : m_processing)
        if (entry.first == ticketId)
            return true;
    return false;
}

HeldTicketStore::Processing HeldTicketStore::processingKind() const
{
    for (const auto &[token, entry] : m_processing)
        if (entry.second == Processing::Sale)
            return Processing::Sale;
    // Past the loop no entry is a sale, so a non-empty map means invoice payments; with nothing
    // processed the answer is Sale.
    return m_processing.empty() ? Processing::Sale : Processing::InvoicePayment;
}

QCoro::Task<void> HeldTicketStore::waitWhileProcessing()
{
    // The signal also comes when another processing begins or one of several ends, so the state is
    // tested again each time: with tokens 1 and 2 open, ending 1 wakes this and it waits on.
    while (isProcessing())
        co_await qCoro(this, &HeldTicketStore::processingChanged);
}

} // namespace velk
