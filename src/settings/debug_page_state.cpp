/*
 * Supplies a diagnostics screen with the session and terminal settings as titled sections of text
 * rows, the lines of the in-memory log and the size of each local cache. Section texts are built
 * on every read from the shared session values, so a changed signal is all it takes to refresh
 * them. The log model, by contrast, holds its own copy and has to be refilled. Cache sizes arrive
 * asynchronously: a request marks its slot pending, and the answer is stored only if no newer
 * request was made for that cache. Clearing a cache asks the user first, then requests the size
 * again and refills the log.
 */
#include "settings/debug_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "cache/bpartner_repository.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/order_history_repository.h"
#include "cache/product_repository.h"
#include "cache/product_sync_controller.h"

#include <QPointer>

namespace velk {

namespace {

// One question serves all the caches; clearCache passes the title and message of the chosen one
// with each asking.
const Question kClearCacheQuestion = declareQuestion(QStringLiteral("clearCache"), YesAnswer::cannotBeUndone);

// Looked up on each call rather than kept, so a language change shows at the next read. The values
// are positional: not applicable, enabled, disabled.
DebugTexts currentTexts()
{
    return {uiText(QStringLiteral("notApplicable")), uiText(QStringLiteral("enabled")),
            uiText(QStringLiteral("disabled"))};
}

QString label(const char *key) { return uiText(QString::fromLatin1(key)); }
// Joins two translated words with a space, so one "identifier" entry serves several rows, as in
// label("posTerminal", "identifier").
QString label(const char *first, const char *second) { return label(first) + QLatin1Char(' ') + label(second); }

// The parameter hides the label() function here: the caller passes text already translated, not a
// key.
QVariantMap row(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Unlike row(), takes the untranslated key of its title and translates it here; the icon name goes
// through as it is.
QVariantMap section(const char *titleKey, const char *icon, const QVariantList &rows)
{
    return {{QStringLiteral("title"), label(titleKey)}, {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("rows"), rows}};
}

// Translation keys, not texts. They point to string literals, which live as long as the program,
// so a copy stays valid across the waits in clearCache.
struct CacheKeys {
    const char *title;
    const char *message;
    const char *cleared;
};

CacheKeys keysOf(DebugPageState::Cache cache)
{
    switch (cache) {
    case DebugPageState::Cache::product:
        return {"clearProductCacheTitle", "clearProductCacheMessage", "productCacheCleared"};
    case DebugPageState::Cache::orderHistory:
        return {"clearOrderCacheTitle", "clearOrderCacheMessage", "orderCacheCleared"};
    case DebugPageState::Cache::bPartner:
        return {"clearCustomerCacheTitle", "clearCustomerCacheMessage", "customerCacheCleared"};
    }
    // Reached only by a value outside the enumerators; the three pointers are then null. With no
    // default case above, a compiler can warn when a new cache is left out.
    return {};
}

// Not a coroutine itself: it hands on the repository's own task, and the caller awaits that.
QCoro::Task<std::optional<qint64>> sizeOf(DebugPageState::Cache cache)
{
    switch (cache) {
    case DebugPageState::Cache::product: return ProductRepository::instance().cacheSizeBytes();
    case DebugPageState::Cache::orderHistory: return OrderHistoryRepository::instance().cacheSizeBytes();
    case DebugPageState::Cache::bPartner: return BPartnerRepository::instance().cacheSizeBytes();
    }
    return ProductRepository::instance().cacheSizeBytes();
}

} // namespace

// --- the log ---

DebugLogModel::DebugLogModel(QObject *parent) : QAbstractListModel(parent)
{
    // Entries logged before the model existed are listed from the start.
    refill();
}

// Copies the whole shared log anew. Entries logged later stay out of the list until the next call,
// so whoever changes the log must call this again.
void DebugLogModel::refill()
{
    // The reset has to enclose both the clearing and the filling: views drop their old indexes and
    // never read a half-filled list.
    beginResetModel();
    m_lines.clear();
    for (const Json &entry : CurrentLogMessage::log)
        m_lines.push_back(logLine(entry));
    endResetModel();
}

int DebugLogModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, an entry has no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant DebugLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    const LogLine &l = m_lines[size_t(index.row())];
    switch (role) {
    case TsRole: return l.ts;
    case LevelRole: return l.level;
    case MessageRole: return l.message;
    case ColourRole: return l.colour;
    default: return {};
    }
}

QHash<int, QByteArray> DebugLogModel::roleNames() const
{
    // The names a QML delegate reads the roles by; a role added to data() needs its name here as
    // well.
    return {{TsRole, "ts"}, {LevelRole, "level"}, {MessageRole, "message"}, {ColourRole, "colour"}};
}

// --- the console ---

DebugPageState::DebugPageState(QObject *parent) : QObject(parent), m_log(new DebugLogModel(this))
{
    // Nothing translated is stored, so announcing the change is enough for the texts to be read
    // again in the new language. With this object as context, the connection ends when it is
    // destroyed.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        emit sectionsChanged();
        emit cacheSizesChanged();
    });
    // The three requests run side by side, none waiting for another, as each cache has its own
    // slot.
    requestSize(Cache::product);
    requestSize(Cache::orderHistory);
    requestSize(Cache::bPartner);
}

bool DebugPageState::isPOS() const
{
    return POS::isPOS;
}

QVariantList DebugPageState::sections() const
{
    const DebugTexts t = currentTexts();
    const bool pos = POS::isPOS;
    // The three helpers below format differently but all pass through posOnlyText, so the rule for
    // rows that belong to POS mode stays in one place. A row is marked by a trailing true; without
    // it the row counts for both modes.
    const auto value = [&](const DebugValue &v, bool posOnly = false) {
        return posOnlyText(posOnly, pos, valueText(v, t), t);
    };
    const auto named = [&](const DebugValue &id, const DebugValue &name, bool posOnly = false) {
        return posOnlyText(posOnly, pos, namedValueText(id, name, t), t);
    };
    const auto flag = [&](bool f, bool posOnly = false) { return posOnlyText(posOnly, pos, boolValueText(f, t), t); };

    QVariantList out;
    // The build's production flag is off in this program.
    out << section("sessionParameters", "settings",
                   {row(label("production"), flag(false)), row(label("instance"), value(debugValueOf(Base::url)))});
    // The terminal's warehouse goes first, the session's stands in when the terminal has none. The
    // organization section further down shows the session's own, so the two rows can differ.
    const DebugValue warehouse = POS::warehouseId ? debugValueOf(POS::warehouseId) : debugValueOf(Token::warehouseId);
    out << section("terminalParameters", "point_of_sale",
                   {row(label("posTerminal", "identifier"), value(debugValueOf(POS::terminalId), true)),
                    row(label("modifyPricePermission"), flag(POS::modifyPrice, true)),
                    row(label("defaultCustomer"),
                        named(debugValueOf(POS::defaultCustomerId), debugValueOf(POS::defaultCustomerName), true)),
                    row(label("consolePriceList", "identifier"), value(debugValueOf(POS::priceListId))),
                    row(label("priceListVersion", "identifier"), value(debugValueOf(POS::priceListVersionId))),
                    row(label("warehouse"), value(warehouse)),
                    row(label("paymentTerm"), value(debugValueOf(POS::paymentTermId))),
                    row(label("bankAccount"), value(debugValueOf(POS::bankAccountId), true)),
                    row(label("salesDocumentType"),
                        named(debugValueOf(POS::salesDocTypeId), debugValueOf(POS::salesDocTypeName))),
                    row(label("refundDocumentType"),
                        named(debugValueOf(POS::refundDocTypeId), debugValueOf(POS::refundDocTypeName), true)),
                    row(label("discountCharge"), value(debugValueOf(POS::discountChargeId), true)),
                    row(label("discountTax"),
                        named(debugValueOf(POS::discountTaxId), debugValueOf(POS::discountTaxRate), true)),
                    row(label("multiplePayments"), flag(POS::multiplePaymentsOn(), true))});
    out << section("userParameters", "person",
                   {row(label("identifier"), value(debugValueOf(UserData::id))),
                    row(label("name"), value(debugValueOf(UserData::name))),
                    row(label("email"), value(debugValueOf(UserData::email)))});
    out << section("organizationParameters", "business",
                   {row(label("company"), named(debugValueOf(Token::clientId), debugValueOf(UserData::clientName))),
                    row(label("role"), named(debugValueOf(Token::roleId), debugValueOf(UserData::rolName))),
                    row(label("organization", "identifier"), value(debugValueOf(Token::organizationId))),
                    row(label("warehouse", "identifier"), value(debugValueOf(Token::warehouseId)))});
    // The provider's resolution is a date: the time of day the server adds means nothing.
    const DebugValue resolutionDate = fePacResolutionDate
        ? DebugValue(fePacResolutionDate->date().toString(QStringLiteral("dd/MM/yyyy")))
        : DebugValue(std::monostate{});
    out << section("printingParameters", "print",
                   {row(label("consoleElectronicInvoicing"), flag(hasFEConfig)),
                    row(label("consoleFeProviderConfig", "identifier"), value(debugValueOf(fePacConfigId))),
                    row(label("consoleFeOrganization", "identifier"), value(debugValueOf(feOrgId))),
                    row(label("consoleFeProvider", "identifier"), value(debugValueOf(fePacId))),
                    row(label("consoleFeLegalName"), value(debugValueOf(fePacLegalName))),
                    row(label("consoleFeTaxId"), value(debugValueOf(fePacTaxId))),
                    row(label("consoleFeResolution"), value(debugValueOf(fePacResolution))),
                    row(label("consoleFeResolutionDate"), value(resolutionDate)),
                    row(label("printerName"), value(debugValueOf(POS::printerName))),
                    row(label("printerAddress"), value(debugValueOf(POS::printerAddress))),
                    row(label("printerTaxId"), value(debugValueOf(POS::printerTaxId))),
                    row(label("printerDv"), value(debugValueOf(POS::printerDv))),
                    row(label("printerPhone"), value(debugValueOf(POS::printerPhone))),
                    row(label("printerEmail"), value(debugValueOf(POS::printerEmail)))});
    return out;
}

bool DebugPageState::sizePending(Cache cache) const
{
    // The enumerator's value is the index into m_sizes: a new cache needs a slot there too.
    return m_sizes[int(cache)].pending;
}

QString DebugPageState::sizeText(Cache cache) const
{
    const Size &s = m_sizes[int(cache)];
    // Pending is tested first because the bytes are also empty during a request. An empty cache,
    // with 0 bytes, is still formatted as a size; only a missing value reads as not applicable.
    if (s.pending)
        return uiText(QStringLiteral("calculating"));
    if (!s.bytes)
        return uiText(QStringLiteral("notApplicable"));
    return formatBytes(*s.bytes);
}

void DebugPageState::requestSize(Cache cache)
{
    Size &s = m_sizes[int(cache)];
    // Set before the request starts: a coroutine runs at once up to its first suspension, and may
    // already have stored its answer by the time the call returns.
    s.pending = true;
    s.bytes.reset();
    // The number identifies the newest request of this cache. If request 1 is still running when
    // request 2 starts, the answer of 1 finds generation 2 and is dropped, and the row stays
    // pending until 2 ends.
    runSizeRequest(cache, ++s.generation);
    emit cacheSizesChanged();
}

QCoro::Task<void> DebugPageState::runSizeRequest(Cache cache, int generation)
{
    // The page may be destroyed during the wait; the guarded pointer then turns null.
    QPointer<DebugPageState> self(this);
    std::optional<qint64> bytes;
    try {
        bytes = co_await sizeOf(cache);
    } catch (...) {
        bytes.reset(); // a failed request reads "notApplicable"
    }
    // The pointer is tested before any member is touched, since after the wait this object may be
    // gone.
    if (!self || m_sizes[int(cache)].generation != generation)
        co_return;
    m_sizes[int(cache)].pending = false;
    m_sizes[int(cache)].bytes = bytes;
    emit cacheSizesChanged();
}

QCoro::Task<void> DebugPageState::_clearProductCache()
{
    return clearCache(Cache::product);
}

QCoro::Task<void> DebugPageState::_clearOrderHistoryCache()
{
    return clearCache(Cache::orderHistory);
}

QCoro::Task<void> DebugPageState::_clearBPartnerCache()
{
    return clearCache(Cache::bPartner);
}

// Runs confirmation, stop of the download, clearing and refresh in that order. Once confirmed, the
// clearing does not depend on the page still being shown; only the refresh and the notice do.
QCoro::Task<void> DebugPageState::clearCache(Cache cache)
{
    QPointer<DebugPageState> self(this);
    const CacheKeys keys = keysOf(cache);
    QVariantMap args;
    args.insert(QStringLiteral("title"), label(keys.title));
    args.insert(QStringLiteral("message"), label(keys.message));
    args.insert(QStringLiteral("icon"), QStringLiteral("delete"));
    const QVariant answer = co_await Dialogs::instance().ask(QStringLiteral("WarningConfirmDialog"), kClearCacheQuestion.asked(args));
    // A dialog closed without an answer gives an invalid value and counts as no.
    if (!answer.isValid() || !answer.toBool())
        co_return;
    try {
        switch (cache) {
        case Cache::product:
            // The download has to be over before the clearing, or a page still in progress could
            // put rows back into the emptied cache.
            co_await ProductSyncController::instance().stopAndWait();
            co_await ProductRepository::instance().clearCache();
            break;
        case Cache::orderHistory:
            // no download fills this box in the background: nothing to stop
            co_await OrderHistoryRepository::instance().clearCache();
            break;
        case Cache::bPartner:
            co_await BPartnerSyncController::instance().stopAndWait();
            co_await BPartnerRepository::instance().clearCache();
            break;
        }
    } catch (...) {
        // no message of its own: the row keeps its former size
        co_return;
    }
    if (!stillShown(self))
        co_return;
    // The size is asked of the repository again rather than set to zero, so the row shows what the
    // cache really takes up after clearing.
    requestSize(cache);
    // the screen is drawn anew: entries logged meanwhile join the list
    m_log->refill();
    BottomNotice::show(label(keys.cleared));
}

void DebugPageState::clearLog()
{
    // The shared log is emptied first, as refill() copies whatever it holds; the other way round
    // the old lines would stay on screen.
    CurrentLogMessage::clear();
    m_log->refill();
    emit sectionsChanged();
}

} // namespace velk
