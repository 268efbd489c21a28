/*
 * Holds the state of a screen that shows one booked order: its totals and tax rows are worked out
 * once at construction, while the other texts are derived from the order when asked for. The
 * electronic invoice's details are fetched in the background at opening and again when the
 * language or theme changes. Actions go to DocumentActions, except sharing and resending the
 * electronic invoice, which run here as coroutines. A coroutine that uses the screen after a wait
 * first checks that it is still shown. A successful change closes the screen with true.
 */
#include "history/order_detail_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "history/history_rules.h"
#include "order/order_action_guard.h"
#include "history/order_detail_rules.h"
#include "order/active_return_checks.h"
#include "order/order_processes.h"
#include "order/order_totals.h"
#include "platform/external_browser.h"
#include "platform/log_categories.h"
#include "platform/print_service.h"
#include "printing/order_ticket.h"
#include "printing/print_jobs.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kResendInvoiceQuestion = declareQuestion(u"electronicInvoiceAgain"_s, YesAnswer::canBeTakenBack);
const Question kPlainLinkQuestion = declareQuestion(u"openPlainLink"_s, YesAnswer::canBeTakenBack);

const QColor kNoticeSuccess(0xFF4CAF50);
const QColor kNoticeFailure(0xFFF44336);

// The order the screen was opened with (its "order" argument, an OrderRecord), its lines read
// here, where it comes into the screen; anything but a map is an empty order.
BookedOrder orderArgument(const QVariantMap &args)
{
    Json record = fromVariant(args.value(QStringLiteral("order")));
    return BookedOrder(record.is_object() ? std::move(record) : Json::object());
}

// A yes/no question under a large icon; true only for "yes".
QCoro::Task<bool> askConfirmation(Question question, QString title, QString message, QString icon, QString iconColor,
                                  QString note = {})
{
    QVariantMap args{{u"title"_s, title}, {u"message"_s, message}, {u"icon"_s, icon}, {u"iconColor"_s, iconColor}};
    if (!note.isEmpty())
        args.insert(u"note"_s, note);
    const QVariant answer = co_await Dialogs::instance().custom(u"WarningConfirmDialog"_s, question.asked(args));
    // A dialog closed without an answer gives an invalid value, which counts as no.
    co_return answer.isValid() && answer.toBool();
}

// A task with nothing to do, for the orderChanged callback, which has to return one although
// closing the screen needs no wait.
QCoro::Task<void> nothingMore()
{
    co_return;
}

} // namespace

// Opens the address only after two checks: one that is not an accepted web address is logged and
// refused with a toast, and a plain http one needs the user's yes. The result is false on either
// refusal, else what the browser reports. The address is taken by value because the coroutine
// still needs it after the dialog, when the caller's string may be gone.
QCoro::Task<bool> openElectronicInvoiceUrl(QString url)
{
    if (!ExternalBrowser::isWebAddress(url)) {
        const QString message = u"Enlace de la factura electrónica no abierto (no es una dirección web segura): "_s + url;
        qCWarning(lcOrder).noquote() << message;
        CurrentLogMessage::add(message, u"OrderDetailPage"_s, u"WARNING"_s);
        ToastMessage::show(uiText(u"electronicInvoiceLinkRefused"_s), ToastType::warning);
        co_return false;
    }
    if (ExternalBrowser::isPlainHttp(url)) {
        // The host as it travels (an international name in its ASCII form), so that a look-alike
        // name shows as what it is.
        const QString host = QUrl(url.trimmed()).host(QUrl::EncodeUnicode);
        const QString title = uiText(QStringLiteral("plainLinkTitle"));
        const QString message = fillPlaceholders(uiText(QStringLiteral("plainLinkBody")), {{QStringLiteral("host"), host}});
        const QString openText = uiText(QStringLiteral("openLink"));
        const QString cancelText = uiText(QStringLiteral("cancel"));
        const bool open = co_await Dialogs::instance().confirm(kPlainLinkQuestion, title, message, openText, cancelText);
        if (!open)
            co_return false;
    }
    co_return ExternalBrowser::instance().open(url);
}

OrderDetailPageState::OrderDetailPageState(const QVariantMap &args, QObject *parent)
    : QObject(parent)
    , m_order(orderArgument(args))
{
    m_orderId = m_order.id();
    m_isReturnOrder = m_order.isReturn();
    // The summary is complete before any field is filled. If working it out throws, the screen
    // still opens, with both totals shown as zero and no tax rows.
    try {
        const OrderDetailSummary summary = orderDetailSummary(m_order);
        m_grossTotal = summary.grossTotal;
        for (const OrderDetailTaxRow &row : summary.taxes)
            m_taxRows << QVariantMap{{u"label"_s, row.label}, {u"amount"_s, row.amount}};
        m_finalTotal = summary.finalTotal;
        m_taxRounding = summary.rounding;
    } catch (const std::exception &) {
        m_grossTotal = m_finalTotal = formatMoney(0.0);
    }
    // The guard is shared by all orders, so its signal is passed on only when it concerns this
    // one.
    connect(&OrderActionGuard::instance(), &OrderActionGuard::busyChanged, this, [this](qint64 orderId, bool) {
        if (m_orderId && orderId == *m_orderId)
            emit actionRunningChanged();
    });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { runDetached(loadElectronicInvoice()); });
    connect(&appThemeNotifier(), &AppThemeNotifier::themeChanged, this, [this] { runDetached(loadElectronicInvoice()); });
    DocumentActionsScreen screen;
    // These callbacks capture this object, so they may only be called while it lives; the actions
    // object is handed this screen as its second argument for that reason.
    screen.shown = [this] { return isShown(); };
    // a change of the order closes the screen with true, so that the screen below reads it again
    screen.orderChanged = [this] {
        closeWithTrue();
        return nothingMore();
    };
    m_actions = new DocumentActions(std::move(screen), this);
    // Started last, when the order's id is known and the object is set up. Without an id it
    // returns at once.
    runDetached(loadElectronicInvoice());
}

void OrderDetailPageState::closeWithTrue()
{
    m_page.popIfOnTop(true);
}

QString OrderDetailPageState::documentNo() const
{
    return m_order.documentNo();
}

QString OrderDetailPageState::title() const
{
    return orderDetailTitle(m_order);
}

// Takes the first name that is not empty: the printer's configured name, then the document type's,
// then a general word in the current language.
QString OrderDetailPageState::headingName() const
{
    if (POS::printerName && !POS::printerName->isEmpty())
        return *POS::printerName;
    const QString name = m_order.docType().name.value_or(QString());
    return name.isEmpty() ? uiText(u"genericDocument"_s) : name;
}

QString OrderDetailPageState::taxIdText() const
{
    // The prefix appears only together with a number, so without one the whole text is empty.
    return POS::printerTaxId && !POS::printerTaxId->isEmpty() ? u"RUC: "_s + *POS::printerTaxId : QString();
}

QByteArray OrderDetailPageState::logoBytes() const
{
    return POS::printerLogo.value_or(QByteArray());
}

QString OrderDetailPageState::customerName() const
{
    return m_order.partner().name.value_or(QString());
}

QString OrderDetailPageState::createdText() const
{
    return formatIdempiereDateUI(m_order.created());
}

QVariant OrderDetailPageState::docTypeName() const
{
    const std::optional<QString> &name = m_order.docType().name;
    // An absent name becomes an invalid QVariant, which the page can tell apart from an empty
    // name; customerName makes no such difference.
    return name ? QVariant(*name) : QVariant();
}

QVariantMap OrderDetailPageState::statusPill() const
{
    const OrderDetailStatus status = orderDetailStatus(m_order);
    // An invalid colour, which in the status table means the theme's main colour, is passed on as
    // an empty string. HexArgb writes the alpha too, as #AARRGGBB.
    return {{u"label"_s, status.label}, {u"color"_s, status.color.isValid() ? status.color.name(QColor::HexArgb) : QString()},
            {u"icon"_s, status.icon}};
}

bool OrderDetailPageState::activeReturn() const
{
    // Uses the same rule as the cards of the history list, so both show the mark for the same
    // orders.
    return orderCardActiveReturn(m_order);
}

QString OrderDetailPageState::activeReturnText() const
{
    // The text is given whether or not the mark applies; activeReturn decides that.
    return activeReturnLabel(m_order.hasCreditMemoInvoice());
}

QVariantList OrderDetailPageState::lines() const
{
    QVariantList out;
    for (const BookedLine &line : m_order.lines()) {
        const OrderDetailLine row = orderDetailLine(line);
        out << QVariantMap{{u"name"_s, row.name}, {u"priceLine"_s, row.priceLine}, {u"discountText"_s, row.discountText},
                           {u"total"_s, row.total}, {u"taxLabel"_s, row.taxLabel}};
    }
    return out;
}

QVariantList OrderDetailPageState::payments() const
{
    QVariantList out;
    for (const BookedPayment &payment : m_order.payments()) {
        const OrderDetailPayment row = orderDetailPayment(payment);
        out << QVariantMap{{u"tender"_s, row.tender}, {u"amount"_s, formatMoney(row.amount)}};
    }
    return out;
}

QStringList OrderDetailPageState::buttonActions() const
{
    // The last argument separates the two sets: true asks for the actions shown as buttons, false
    // in menuActions for those of the menu.
    return orderDetailActions(m_order, POS::isPOS, true);
}

QStringList OrderDetailPageState::menuActions() const
{
    return orderDetailActions(m_order, POS::isPOS, false);
}

bool OrderDetailPageState::hasElectronicInvoice() const
{
    // Details without a link count as no electronic invoice, so the link, the message and the
    // retry all stay away.
    return m_electronicInvoice && !m_electronicInvoice->url.isEmpty();
}

QString OrderDetailPageState::electronicInvoiceUrl() const
{
    return hasElectronicInvoice() ? m_electronicInvoice->url : QString();
}

QString OrderDetailPageState::electronicInvoiceMessage() const
{
    // showRetryFE is true only when the details are present, which makes reading them here valid.
    return showRetryFE() ? m_electronicInvoice->responseMessage : QString();
}

bool OrderDetailPageState::showRetryFE() const
{
    // A retry is offered when a response code is known and differs from "200": "400" offers it,
    // while "200" and an empty code do not. The codes are compared as text.
    return hasElectronicInvoice() && !m_electronicInvoice->responseCode.isEmpty() && m_electronicInvoice->responseCode != u"200"_s;
}

bool OrderDetailPageState::actionRunning() const
{
    return m_orderId && OrderActionGuard::instance().isBusy(*m_orderId);
}

QCoro::Task<void> OrderDetailPageState::loadElectronicInvoice()
{
    if (!m_orderId)
        co_return;
    // The screen may be closed and destroyed during the wait. The guarded pointer is made
    // beforehand, and no member may be touched after the wait until stillShown has accepted it.
    QPointer<OrderDetailPageState> self(this);
    const auto info = co_await fetchElectronicInvoiceInfo(*m_orderId);
    if (!stillShown(self))
        co_return;
    m_electronicInvoice = info;
    emit electronicInvoiceChanged();
}

void OrderDetailPageState::runAction(const QString &action)
{
    // Sharing is handled here; other codes go to DocumentActions, and a code that documentActionOf
    // does not know does nothing.
    if (action == u"share"_s) {
        runDetached(actionShare());
        return;
    }
    if (const auto document = documentActionOf(action))
        runDetached(m_actions->run(*document, m_order));
}

bool OrderDetailPageState::changesOrder(const QString &action) const
{
    return isStateChangingAction(action);
}

void OrderDetailPageState::retryFE()
{
    // The order of the conditions matters: showRetryFE ensures that the details exist before their
    // invoice id is read. Without an id nothing is sent.
    if (showRetryFE() && m_electronicInvoice->cInvoiceID)
        runDetached(syncFE(*m_electronicInvoice->cInvoiceID));
}

void OrderDetailPageState::openElectronicInvoiceLink()
{
    runDetached(openElectronicInvoiceUrl(electronicInvoiceUrl()));
}

// --- confirmations ---

QCoro::Task<bool> OrderDetailPageState::_syncFEConfirmation()
{
    return askConfirmation(kResendInvoiceQuestion, uiText(u"syncFETitle"_s), uiText(u"syncFEBody"_s), u"error"_s, u"error"_s);
}

// --- actions ---

QCoro::Task<void> OrderDetailPageState::actionShare()
{
    // The copy and the file name are taken before the first wait, and no member is used
    // afterwards, so sharing can finish even when the screen has been closed meanwhile.
    const BookedOrder order = m_order;
    const QString fileName = printFileName(orderTicketKind(order), documentNo());
    try {
        const QByteArray pdf = co_await generateOrderTicket(order, soldDocumentFigures(order));
        co_await PrintService::instance().sharePdf(pdf, fileName);
    } catch (const std::exception &) {
        // nothing is shown: the screen stays as it was
    }
}

// Claims the order, asks, sends, then reports. The checks after each wait end the work when the
// screen has gone.
QCoro::Task<void> OrderDetailPageState::syncFE(qint64 cInvoiceID)
{
    QPointer<OrderDetailPageState> self(this);
    if (!m_orderId)
        co_return;
    // The lease lives until the coroutine ends, so it spans both the question and the sending. If
    // it cannot be had, nothing is asked or sent.
    OrderActionLease lease(*m_orderId);
    if (!lease.held())
        co_return;
    const bool confirmed = co_await _syncFEConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    const WriteResult result = co_await syncFEProcess(cInvoiceID);
    // When the screen has gone by now the invoice has already been submitted; only the notice and
    // the closing are dropped.
    if (!stillShown(self))
        co_return;
    if (result.isBooked()) {
        BottomNotice::showLong(result.sentenceOr(uiText(u"invoiceSentSuccess"_s)), kNoticeSuccess);
        // Returning true tells the screen below to read the order again. After a failure the
        // screen stays open, so the user can try once more.
        closeWithTrue();
    } else {
        BottomNotice::showLong(result.sentenceOr(uiText(u"invoiceSendError"_s)), kNoticeFailure);
    }
}

} // namespace velk
