/*
 * Builds the rows of the side menu from the session's data and carries out what a tap on a row
 * asks for. entries() is put together anew on each read from POS, HeldTicketStore and the two busy
 * flags, while the changed signal announces a new ticket count or flag. activate() sends page
 * moves and the cash closing through _runInternalNavigation(), which has the open order saved
 * first; logout and change of role take their own paths. The menu can be closed or destroyed
 * during a wait, so the coroutines keep a QPointer and look at it, often together with m_shown,
 * before they touch the menu again.
 */
#include "shell/menu_drawer_state.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/dynamic_loading_dialog.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/request_failure.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/held_ticket_store.h"
#include "cache/product_sync_controller.h"
#include "closing/close_cash_dates.h"
#include "closing/close_cash_requests.h"
#include "sale/sale_in_progress.h"
#include "platform/encoding.h"

#include <QPointer>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kLogoutQuestion = declareQuestion(u"logout"_s, YesAnswer::canBeTakenBack);

const QString kRed = u"#EF3826"_s;

// Every item carries the same keys, so a caller changes only what differs, such as the text or
// iconColor. A row left without a page is not opened by the lookup in activate(); it needs a
// branch of its own there.
QVariantMap item(const QString &id, const QString &textKey, const QString &icon, const QString &page = {},
                 const QVariantMap &args = {})
{
    return {{u"id"_s, id}, {u"kind"_s, u"item"_s}, {u"text"_s, uiText(textKey)}, {u"icon"_s, icon},
            {u"iconColor"_s, QString()}, {u"textColor"_s, QString()}, {u"enabled"_s, true},
            {u"isLoading"_s, false}, {u"page"_s, page}, {u"args"_s, args}};
}

// The id is made from the translated title, so it changes with the language. Section rows have no
// enabled or page key.
QVariantMap section(const QString &title)
{
    return {{u"id"_s, u"section:"_s + title}, {u"kind"_s, u"section"_s}, {u"text"_s, title}};
}

// A type is a return by its subtype "RM" or by the terminal's refund type id. That id must be set
// before the two are compared; otherwise a type without an id would equal an unset refund id and
// count as a return.
bool isReturnDocType(const QVariantMap &docType)
{
    return docType.value(u"DocSubTypeSO"_s).toString() == u"RM"
           || (POS::refundDocTypeId && idFromQml(docType.value(u"id"_s)) == POS::refundDocTypeId);
}

// Takes the first of the two spellings that is present and not null; an empty string counts as
// present and is shown as it is.
QString docTypeLabel(const QVariantMap &docType)
{
    for (const auto &key : {u"name"_s, u"Name"_s}) {
        const QVariant v = docType.value(key);
        if (v.isValid() && !v.isNull())
            return v.toString();
    }
    return u"Documento"_s;
}

} // namespace

// Optional values are left out rather than passed empty. A type with id 135, name "Return" and
// subtype "RM" gives isRefund true, doctypeID 135, orderName "Return" and docSubTypeSO "RM"; a
// type with none of these gives isRefund alone, false.
QVariantMap orderArgsForDocType(const QVariantMap &docType)
{
    QVariantMap args{{u"isRefund"_s, isReturnDocType(docType)}};
    if (const auto id = idFromQml(docType.value(u"id"_s)))
        args.insert(u"doctypeID"_s, *id);
    const QVariant name = docType.value(u"name"_s);
    if (name.isValid() && !name.isNull())
        args.insert(u"orderName"_s, name.toString());
    const QVariant sub = docType.value(u"DocSubTypeSO"_s);
    if (sub.isValid() && !sub.isNull())
        args.insert(u"docSubTypeSO"_s, sub.toString());
    return args;
}

MenuDrawerState::MenuDrawerState(QObject *parent)
    : QObject(parent)
{
    // Connected before refresh(), so a count announced by that very call already reaches the menu.
    connect(&HeldTicketStore::instance(), &HeldTicketStore::ticketCountChanged, this, &MenuDrawerState::changed);
    HeldTicketStore::instance().refresh();
}

MenuDrawerState::~MenuDrawerState() = default;

void MenuDrawerState::setNavigating(bool on)
{
    _isNavigating = on;
    emit changed();
}

void MenuDrawerState::setClosingCash(bool on)
{
    _isClosingCash = on;
    emit changed();
}

QString MenuDrawerState::userName() const
{
    return UserData::name.value_or(uiText(u"user"_s));
}

QString MenuDrawerState::roleName() const
{
    return UserData::rolName.value_or(uiText(u"roleNotAssigned"_s));
}

QByteArray MenuDrawerState::logoBytes() const
{
    return POS::printerLogo.value_or(QByteArray());
}

// Order matters here, since the rows are shown as listed. Rows for invoice payment and cash
// closing depend on POS::isPOS, and the held tickets row on a count other than 0.
QVariantList MenuDrawerState::entries() const
{
    QVariantList rows;
    rows << item(u"dashboard"_s, u"dashboard"_s, u"dashboard"_s, u"DashboardPage"_s);
    rows << section(uiText(u"menuSectionBusiness"_s));
    if (POS::isPOS)
        rows << item(u"invoicePayment"_s, u"invoicePayment"_s, u"receipt"_s, u"InvoicePaymentPage"_s);
    const QVariantList docTypes = toVariant(POS::docTypesComplete).toList();
    // Without document types there is one plain order row. With them that row is replaced by one
    // per type, numbered by position: two types give "docType:0" and "docType:1", each with its
    // own page arguments.
    if (docTypes.isEmpty()) {
        rows << item(u"newOrder"_s, u"newOrder"_s, u"add"_s, u"OrderNewPage"_s, QVariantMap{{u"isRefund"_s, false}});
    } else {
        for (int i = 0; i < docTypes.size(); ++i) {
            const QVariantMap docType = docTypes[i].toMap();
            // The text key is empty because the label comes from the document type itself and is
            // put in afterwards.
            QVariantMap row = item(u"docType:"_s + QString::number(i), QString(), isReturnDocType(docType) ? u"undo"_s : u"add"_s,
                                   u"OrderNewPage"_s, orderArgsForDocType(docType));
            row[u"text"_s] = docTypeLabel(docType);
            if (isReturnDocType(docType))
                row[u"iconColor"_s] = u"#FF5252"_s;
            rows << row;
        }
    }
    rows << item(u"myOrders"_s, u"myOrders"_s, u"receipt"_s, u"OrderListPage"_s);
    const int count = HeldTicketStore::instance().ticketCount();
    if (count != 0) {
        QVariantMap row = item(u"heldTickets"_s, u"heldTickets"_s, u"cart"_s, u"HeldTicketPage"_s);
        row[u"text"_s] = uiText(u"heldTickets"_s) + u" ("_s + QString::number(count) + u')';
        rows << row;
    }
    if (POS::isPOS) {
        rows << section(uiText(u"menuSectionPointOfSale"_s));
        QVariantMap close = item(u"closeCash"_s, u"closeCash"_s, u"point_of_sale"_s);
        close[u"isLoading"_s] = _isClosingCash;
        // The close row has a stricter rule than the others: it is also off while a closing runs.
        // The loop at the end therefore leaves it out and does not overwrite this value.
        close[u"enabled"_s] = !_isNavigating && !_isClosingCash;
        rows << close;
        rows << item(u"mycloseCashs"_s, u"mycloseCashs"_s, u"description"_s, u"CloseCashPage"_s);
    }
    rows << section(uiText(u"menuSectionCatalogues"_s));
    rows << item(u"products"_s, u"products"_s, u"inventory"_s, u"ProductListPage"_s);
    rows << item(u"customers"_s, u"customers"_s, u"group"_s, u"BPartnerListPage"_s);
    rows << section(uiText(u"menuSectionSystem"_s));
    rows << item(u"settings"_s, u"settings"_s, u"settings"_s, u"SettingsPage"_s);
    rows << item(u"changeRole"_s, u"changeRole"_s, u"swap"_s);
    rows << item(u"console"_s, u"console"_s, u"terminal"_s, u"DebugPage"_s);
    // toMap() returns a copy, so the changed map has to be written back into the list. The change
    // of role row keeps the enabled value from item(), in step with activate(), which accepts it
    // during a navigation.
    for (auto &r : rows) {
        QVariantMap m = r.toMap();
        const QString id = m.value(u"id"_s).toString();
        if (m.value(u"kind"_s) == u"item"_s && id != u"changeRole"_s && id != u"closeCash"_s)
            m[u"enabled"_s] = !_isNavigating;
        r = m;
    }
    return rows;
}

// Logout and change of role come before the _isNavigating test, so they work while another row's
// navigation is under way. Page rows are searched by id in a fresh list: an id that is no longer
// there, such as heldTickets once its count is back to 0, does nothing.
void MenuDrawerState::activate(const QString &id)
{
    if (id == u"logout"_s) {
        _handleLogout();
        return;
    }
    if (id == u"changeRole"_s) {
        _handleChangeRole();
        return;
    }
    if (_isNavigating)
        return;
    if (id == u"closeCash"_s) {
        // The returned Task is dropped; a QCoro coroutine starts at once and runs on without it.
        // Capturing plain this is enough because _runInternalNavigation() calls the action only
        // after it has found the menu alive.
        if (!_isClosingCash)
            _runInternalNavigation([this] { return _handleCloseCashLogic(); });
        return;
    }
    for (const auto &r : entries()) {
        const QVariantMap m = r.toMap();
        if (m.value(u"id"_s) == id && !m.value(u"page"_s).toString().isEmpty()) {
            _navigateTo(m.value(u"page"_s).toString(), m.value(u"args"_s).toMap());
            return;
        }
    }
}

// From here on, coroutines that resume see m_shown false and leave out the steps meant for an open
// menu, such as a page move whose order saving was still running.
void MenuDrawerState::closeMenu()
{
    m_shown = false;
}

QCoro::Task<void> MenuDrawerState::_navigateTo(QString page, QVariantMap args)
{
    // The chosen screen takes the place of the screens above the session's first one.
    QPointer<MenuDrawerState> self(this);
    // An order screen the session started with keeps its sale when it is chosen again: it is
    // only uncovered. Any other first screen (the dashboard) opens anew.
    const bool renewFirst = page != u"OrderNewPage"_s;
    // The work is wrapped as an action so that it runs only after the order has been saved. Moving
    // to the page may destroy the menu, hence the test of self before the signal.
    const std::function<QCoro::Task<void>()> open = [self, page, args, renewFirst]() -> QCoro::Task<void> {
        Navigator::instance().showAboveFirst(page, args, renewFirst);
        if (self)
            emit self->navigated();
        co_return;
    };
    co_await _runInternalNavigation(open);
}

// The common gate for leaving the screen from the menu. The flag goes up before the first wait, so
// a second tap finds it set and is turned away, and a sale in progress stops the move before
// anything has changed. When the saver or the action throws, the flag is lowered on a menu still
// shown and the exception goes on to the caller.
QCoro::Task<void> MenuDrawerState::_runInternalNavigation(std::function<QCoro::Task<void>()> action)
{
    if (_isNavigating || refusedWhileSaleInProgress())
        co_return;
    QPointer<MenuDrawerState> self(this);
    setNavigating(true);
    try {
        co_await HeldTicketStore::instance().runActiveOrderSaver();
        // self is tested first, since reading m_shown on a destroyed menu would be invalid. A menu
        // closed during the saving cancels the action.
        if (!self || !m_shown)
            co_return;
        // The captures of a lambda coroutine live in the std::function and not in the coroutine's
        // frame. Taking action by value keeps them alive through this wait.
        co_await action();
    } catch (...) {
        if (self && m_shown)
            setNavigating(false);
        throw;
    }
    if (self && m_shown)
        setNavigating(false);
}

QCoro::Task<bool> MenuDrawerState::_showLogoutConfirmation()
{
    co_return co_await Dialogs::instance().confirm(kLogoutQuestion, uiText(u"confirmLogout"_s), uiText(u"logoutMessage"_s),
                                                   uiText(u"yes"_s), uiText(u"no"_s));
}

// The sale check comes before the question, so the user is not asked about a logout that would be
// refused. Anything but yes leaves the session untouched.
QCoro::Task<void> MenuDrawerState::_handleLogout()
{
    QPointer<MenuDrawerState> self(this);
    if (refusedWhileSaleInProgress())
        co_return;
    const bool yes = co_await _showLogoutConfirmation();
    if (!yes)
        co_return;
    // The session ends whatever this terminal's store lets be erased: the login screen follows,
    // and what could not be erased is said.
    std::optional<QString> notCleared;
    // The failure is kept as text and not thrown on, so the login page still follows; the toast
    // comes after the page change.
    try {
        cleanSessionData();
    } catch (const std::exception &e) {
        notCleared = localStoreFailureText(e);
    }
    if (self && m_shown)
        Navigator::instance().replace(u"LoginPage"_s);
    if (notCleared)
        ToastMessage::show(uiTextWith(u"sessionDataNotCleared"_s, u"error"_s, *notCleared), ToastType::failure);
}

// Signs in again with the trimmed texts of usuarioController() and claveController(). A reply
// opens ConfigPage on top of the present screens with the clients it lists; no reply ends the
// session and leaves the login page as the only route.
QCoro::Task<void> MenuDrawerState::_handleChangeRole()
{
    QPointer<MenuDrawerState> self(this);
    if (refusedWhileSaleInProgress())
        co_return;
    const auto reply = co_await preAuth(usuarioController().text().trimmed(), claveController().text().trimmed());
    if (!self || !m_shown)
        co_return;
    if (reply) {
        // A reply without "clients" is passed on as an empty list, so the page always gets the
        // argument.
        const Json *clients = member(*reply, "clients");
        const QVariantMap args{{u"clients"_s, toVariant(clients ? *clients : Json::array())}, {u"fromChangeRole"_s, true}};
        Navigator::instance().push(u"ConfigPage"_s, args);
        co_return;
    }
    cleanSessionData();
    Navigator::instance().replaceAll(u"LoginPage"_s);
}

namespace {

// The closing of the cash, once the menu has got out of the way: the signed-in user's draft
// of this terminal brought up to date (created when there is none) and its screen opened, or a
// toast that says why not. It runs behind a busy sign that takes every tap, so nothing meant
// for the screen behind lands anywhere while it runs, and it touches no menu: the menu that
// started it is gone by then.
QCoro::Task<void> runCloseCashFlow()
{
    const int busy = DynamicLoadingDialog::show(u"closeCashRunning"_s);
    // The guard belongs to the coroutine's frame, so the busy sign goes away at every co_return
    // and on an exception, and stays up across the waits.
    const auto hideBusy = qScopeGuard([busy] { DynamicLoadingDialog::hide(busy); });
    const auto failWith = [](const WriteResult &outcome, const QString &otherwise) {
        ToastMessage::show(outcome.sentenceOr(otherwise), ToastType::failure);
    };
    // The closing's screen, on the draft made or brought up to date.
    const auto openClosing = [](qint64 id) {
        Navigator::instance().showAboveFirst(u"CloseCashDetailPage"_s, QVariantMap{{u"success"_s, true}, {u"Record_ID"_s, id}});
    };
    std::optional<qint64> draft;
    try {
        draft = co_await currentCloseCash();
    } catch (const std::exception &e) {
        // Whether a draft exists is unknown: nothing is created, and the cashier is told why.
        ToastMessage::show(requestFailureText(e), ToastType::failure);
        co_return;
    }
    if (!draft) {
        try {
            // The terminal is checked inside the try, so a missing one ends in the same toast as a
            // failed request.
            if (!POS::terminalId)
                throw std::runtime_error(std::string("Sin terminal"));
            const CloseCashCreation created = co_await postNewCloseCash(closeCashNowForApi(), UserData::id, *POS::terminalId);
            // Both are needed: a booked creation without an id has no record to open and is
            // reported like a refused one.
            if (created.outcome.isBooked() && created.id) {
                openClosing(*created.id);
                co_return;
            }
            failWith(created.outcome, uiText(u"closeCashNotCreated"_s));
        } catch (...) {
            ToastMessage::show(uiText(u"closeCashCreateError"_s), ToastType::failure);
        }
        co_return;
    }
    const qint64 id = *draft;
    // A draft whose completion may still stand is not moved on.
    const std::optional<QString> pending = co_await closingCompletionPending(id);
    if (pending) {
        ToastMessage::show(*pending, ToastType::warning);
        co_return;
    }
    // The date is moved before the draft is computed, and each step must be booked before the
    // next. The screen therefore opens only on a draft that has been through both.
    const WriteResult moved = co_await updateCloseCashDateTrx(id);
    if (!moved.isBooked()) {
        failWith(moved, uiText(u"closeCashDateNotUpdated"_s));
        co_return;
    }
    const WriteResult computed = co_await refreshCloseCash(id);
    if (!computed.isBooked()) {
        failWith(computed, uiText(u"closeCashNotComputed"_s));
        co_return;
    }
    openClosing(id);
}

} // namespace

QCoro::Task<void> MenuDrawerState::_handleCloseCashLogic()
{
    QPointer<MenuDrawerState> self(this);
    setClosingCash(true);
    // The menu closes before anything else: left open under the closing, a tap meant for the
    // screen behind it would choose one of its entries.
    emit navigated();
    co_await runCloseCashFlow();
    // m_shown is not asked here, since the menu was told to close before the closing began; a menu
    // that still exists gets its flag lowered either way.
    if (self)
        setClosingCash(false);
}

// Both downloads are cancelled before the session is reset, and UserData is cleared last. An
// exception from one step skips the steps after it and reaches the caller.
void MenuDrawerState::cleanSessionData()
{
    ProductSyncController::instance().cancelForSessionChange();
    BPartnerSyncController::instance().cancelForSessionChange();
    SessionReset::atCleanSession();
    UserData::clearCache();
}

} // namespace velk
