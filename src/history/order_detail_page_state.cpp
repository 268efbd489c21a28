#include "history/order_detail_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "cache/cache_support.h"
#include "history/history_rules.h"
#include "history/order_list_page_state.h"
#include "order/active_return_checks.h"
#include "order/order_action_guard.h"
#include "history/order_detail_rules.h"
#include "order/order_new_page_state.h"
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

const QColor kNoticeSuccess(0xFF4CAF50);
const QColor kNoticeFailure(0xFFF44336);

// A yes/no question under a large icon; true only for "yes". An answer that can't be taken back
// (`irreversible`) is never the Enter answer.
QCoro::Task<bool> askConfirmation(QString title, QString message, QString icon, QString iconColor, QString note = {},
                                  bool irreversible = false)
{
    QVariantMap args{{u"title"_s, title}, {u"message"_s, message}, {u"icon"_s, icon}, {u"iconColor"_s, iconColor}};
    if (!note.isEmpty())
        args.insert(u"note"_s, note);
    if (irreversible)
        args.insert(u"irreversible"_s, true);
    const QVariant answer = co_await Dialogs::instance().custom(u"WarningConfirmDialog"_s, args);
    co_return answer.isValid() && answer.toBool();
}

bool closedWithTrue(const QVariant &result)
{
    return result.metaType().id() == QMetaType::Bool && result.toBool();
}

QVariantMap orderNewArgs(bool isRefund, std::optional<qint64> docTypeId, std::optional<QString> name, qint64 sourceId)
{
    OrderNewPageArgs args;
    args.isRefund = isRefund;
    args.doctypeID = docTypeId;
    args.orderName = std::move(name);
    args.sourceOrderId = sourceId;
    return args.toVariantMap();
}

QString textAt(const Json &obj, std::string_view key)
{
    return jsonAsText(obj, key).value_or(QString());
}

} // namespace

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
        const bool open = co_await Dialogs::instance().confirm(title, message, openText, cancelText);
        if (!open)
            co_return false;
    }
    co_return ExternalBrowser::instance().open(url);
}

OrderDetailPageState::OrderDetailPageState(const QVariantMap &args, QObject *parent)
    : QObject(parent)
    , m_order(fromVariant(args.value(QStringLiteral("order"))))
{
    if (!m_order.is_object())
        m_order = Json::object();
    m_orderId = jsonRefId(m_order, "id");
    m_isReturnOrder = _isReturnOrder(m_order);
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
    connect(&OrderActionGuard::instance(), &OrderActionGuard::busyChanged, this, [this](qint64 orderId, bool) {
        if (m_orderId && orderId == *m_orderId)
            emit actionRunningChanged();
    });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { runDetached(loadElectronicInvoice()); });
    connect(&appThemeNotifier(), &AppThemeNotifier::themeChanged, this, [this] { runDetached(loadElectronicInvoice()); });
    runDetached(loadElectronicInvoice());
}

void OrderDetailPageState::closeWithTrue()
{
    m_page.popIfOnTop(true);
}

QString OrderDetailPageState::documentNo() const
{
    return textAt(m_order, "DocumentNo");
}

QString OrderDetailPageState::title() const
{
    return orderDetailTitle(m_order);
}

QString OrderDetailPageState::headingName() const
{
    if (POS::printerName && !POS::printerName->isEmpty())
        return *POS::printerName;
    const Json *type = member(m_order, "doctypetarget");
    const QString name = type ? textAt(*type, "name") : QString();
    return name.isEmpty() ? uiText(u"genericDocument"_s) : name;
}

QString OrderDetailPageState::taxIdText() const
{
    return POS::printerTaxId && !POS::printerTaxId->isEmpty() ? u"RUC: "_s + *POS::printerTaxId : QString();
}

QByteArray OrderDetailPageState::logoBytes() const
{
    return POS::printerLogo.value_or(QByteArray());
}

QString OrderDetailPageState::customerName() const
{
    const Json *partner = member(m_order, "bpartner");
    return partner ? textAt(*partner, "name") : QString();
}

QString OrderDetailPageState::createdText() const
{
    return formatIdempiereDateUI(textAt(m_order, "Created"));
}

QVariant OrderDetailPageState::docTypeName() const
{
    const Json *type = member(m_order, "doctypetarget");
    const auto name = type ? jsonAsText(*type, "name") : std::nullopt;
    return name ? QVariant(*name) : QVariant();
}

QVariantMap OrderDetailPageState::statusPill() const
{
    const OrderDetailStatus status = orderDetailStatus(m_order);
    return {{u"label"_s, status.label}, {u"color"_s, status.color.isValid() ? status.color.name(QColor::HexArgb) : QString()},
            {u"icon"_s, status.icon}};
}

bool OrderDetailPageState::activeReturn() const
{
    return orderCardActiveReturn(m_order, m_isReturnOrder);
}

QString OrderDetailPageState::activeReturnText() const
{
    return activeReturnLabel(m_order);
}

QVariantList OrderDetailPageState::lines() const
{
    QVariantList out;
    const Json *lines = member(m_order, "C_OrderLine");
    if (!lines || !lines->is_array())
        return out;
    for (const Json &line : *lines) {
        if (!line.is_object())
            continue;
        const OrderDetailLine row = orderDetailLine(line);
        out << QVariantMap{{u"name"_s, row.name}, {u"priceLine"_s, row.priceLine}, {u"discountText"_s, row.discountText},
                           {u"total"_s, row.total}, {u"taxLabel"_s, row.taxLabel}};
    }
    return out;
}

QVariantList OrderDetailPageState::payments() const
{
    QVariantList out;
    for (const Json &payment : orderDetailPayments(m_order))
        out << QVariantMap{{u"tender"_s, orderDetailTenderName(payment)},
                           {u"amount"_s, formatMoney(orderDetailPaymentAmount(payment))}};
    return out;
}

QStringList OrderDetailPageState::buttonActions() const
{
    return orderDetailActions(m_order, POS::isPOS, m_isReturnOrder, true);
}

QStringList OrderDetailPageState::menuActions() const
{
    return orderDetailActions(m_order, POS::isPOS, m_isReturnOrder, false);
}

bool OrderDetailPageState::hasElectronicInvoice() const
{
    return m_electronicInvoice && !m_electronicInvoice->url.isEmpty();
}

QString OrderDetailPageState::electronicInvoiceUrl() const
{
    return hasElectronicInvoice() ? m_electronicInvoice->url : QString();
}

QString OrderDetailPageState::electronicInvoiceMessage() const
{
    return showRetryFE() ? m_electronicInvoice->responseMessage : QString();
}

bool OrderDetailPageState::showRetryFE() const
{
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
    QPointer<OrderDetailPageState> self(this);
    const auto info = co_await fetchElectronicInvoiceInfo(*m_orderId);
    if (!stillShown(self))
        co_return;
    m_electronicInvoice = info;
    emit electronicInvoiceChanged();
}

void OrderDetailPageState::runAction(const QString &action)
{
    if (action == u"share"_s)
        runDetached(actionShare());
    else if (action == u"printTicket"_s)
        runDetached(actionPrint());
    else if (action == u"duplicate"_s)
        actionDuplicate();
    else if (action == u"convert"_s)
        runDetached(actionConvert());
    else if (action == u"complete"_s)
        runDetached(actionComplete());
    else if (action == u"refund"_s)
        runDetached(actionRefund());
    else if (action == u"arc"_s)
        runDetached(actionArc());
}

void OrderDetailPageState::retryFE()
{
    if (showRetryFE() && m_electronicInvoice->cInvoiceID)
        runDetached(syncFE(*m_electronicInvoice->cInvoiceID));
}

void OrderDetailPageState::openElectronicInvoiceLink()
{
    runDetached(openElectronicInvoiceUrl(electronicInvoiceUrl()));
}

// --- confirmations ---

QCoro::Task<bool> OrderDetailPageState::_printTicketConfirmation()
{
    return askConfirmation(uiText(u"confirmPrintTicket"_s), uiText(u"printTicketMessage"_s), u"print"_s, u"primary"_s);
}

QCoro::Task<bool> OrderDetailPageState::_completeConfirmation()
{
    // A completed order books its goods and its invoice: "yes" is never the Enter answer.
    return askConfirmation(uiText(u"completeOrderTitle"_s), uiText(u"completeOrderBody"_s), u"check_circle"_s, u"success"_s,
                           {}, true);
}

QCoro::Task<bool> OrderDetailPageState::_creditMemoConfirmation()
{
    QPointer<OrderDetailPageState> self(this);
    // What was already paid on the invoice, and what becomes of it, is named in the question.
    const QString note = co_await creditMemoNote(m_order);
    if (!stillShown(self))
        co_return false;
    co_return co_await askConfirmation(uiText(u"confirmCreditNoteTitle"_s), uiText(u"confirmCreditNoteBody"_s), u"warning"_s,
                                       u"error"_s, note, true);
}

QCoro::Task<bool> OrderDetailPageState::_refundConfirmation()
{
    return askConfirmation(uiText(u"confirmRefundTitle"_s), uiText(u"confirmRefundBody"_s), u"warning"_s, u"error"_s);
}

QCoro::Task<bool> OrderDetailPageState::_syncFEConfirmation()
{
    return askConfirmation(uiText(u"syncFETitle"_s), uiText(u"syncFEBody"_s), u"error"_s, u"error"_s);
}

// --- actions ---

QCoro::Task<void> OrderDetailPageState::actionShare()
{
    const Json order = m_order;
    const QString fileName = printFileName(orderTicketKind(order), documentNo());
    try {
        const QByteArray pdf = co_await generateOrderTicket(order, soldDocumentFigures(order));
        co_await PrintService::instance().sharePdf(pdf, fileName);
    } catch (const std::exception &) {
        // nothing is shown: the screen stays as it was
    }
}

QCoro::Task<void> OrderDetailPageState::actionPrint()
{
    QPointer<OrderDetailPageState> self(this);
    const Json order = m_order;
    const bool confirmed = co_await _printTicketConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    co_await runPrintJob(orderTicketJob(order, soldDocumentFigures(order), POS::isPOS));
}

void OrderDetailPageState::actionDuplicate()
{
    if (!m_orderId || refuseCopyOfReturn(m_order))
        return;
    const Json *type = member(m_order, "doctypetarget");
    const auto typeId = type ? jsonRefId(*type, "id") : std::nullopt;
    const auto typeName = type ? jsonString(*type, "name") : std::nullopt;
    Navigator::instance().open(u"OrderNewPage"_s, orderNewArgs(false, typeId ? typeId : POS::salesDocTypeId,
                                                              typeName ? typeName : POS::salesDocTypeName, *m_orderId));
}

QCoro::Task<void> OrderDetailPageState::actionConvert()
{
    QPointer<OrderDetailPageState> self(this);
    if (refuseCopyOfReturn(m_order))
        co_return;
    if (!POS::docTypesComplete.is_array() || POS::docTypesComplete.empty()) {
        ToastMessage::show(uiText(u"noDocTypesAvailable"_s), ToastType::failure);
        co_return;
    }
    if (!m_orderId)
        co_return;
    const std::vector<ConvertOption> options = convertOptions(m_order, uiText(u"genericDocument"_s));
    QVariantList rows;
    for (size_t i = 0; i < options.size(); ++i)
        rows << QVariantMap{{u"value"_s, int(i)}, {u"label"_s, options[i].name}, {u"icon"_s, u"swap"_s}, {u"chevron"_s, true}};
    const QVariant chosen = co_await Dialogs::instance().choose(uiText(u"convertDocumentTo"_s), rows);
    if (!stillShown(self) || !chosen.isValid())
        co_return;
    const ConvertOption &option = options.at(size_t(chosen.toInt()));
    Navigator::instance().open(u"OrderNewPage"_s, orderNewArgs(false, option.id, option.name, *m_orderId));
}

QCoro::Task<void> OrderDetailPageState::actionComplete()
{
    QPointer<OrderDetailPageState> self(this);
    if (!m_orderId)
        co_return;
    const qint64 id = *m_orderId;
    OrderActionLease lease(id);
    if (!lease.held())
        co_return;
    const bool confirmed = co_await _completeConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    const DocumentProcessResult result = co_await docComplete(id);
    if (!stillShown(self))
        co_return;
    const auto summary = processSummary(result);
    if (processSucceeded(result)) {
        if (processReplyLost(result))
            ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
        ToastMessage::show(summary.value_or(uiText(u"orderCompletedSuccess"_s)), ToastType::success);
        closeWithTrue();
    } else {
        ToastMessage::show(summary.value_or(uiText(u"errorCompleteOrder"_s)), ToastType::failure);
    }
}

QCoro::Task<bool> OrderDetailPageState::_returnCheck(qint64 orderId)
{
    QPointer<OrderDetailPageState> self(this);
    // Built in its own statement: GCC 12 frees a lambda temporary of a co_await expression twice.
    std::function<bool()> shown = [self] { return stillShown(self); };
    Json order = m_order;
    const ActiveReturnCheck check = co_await checkForActiveReturn(orderId, std::move(order), std::move(shown));
    if (check == ActiveReturnCheck::exists)
        closeWithTrue();
    co_return check == ActiveReturnCheck::none;
}

QCoro::Task<void> OrderDetailPageState::actionArc()
{
    QPointer<OrderDetailPageState> self(this);
    if (!m_orderId)
        co_return;
    const qint64 id = *m_orderId;
    OrderActionLease lease(id);
    if (!lease.held())
        co_return;
    if (!co_await _returnCheck(id) || !self)
        co_return;
    const bool confirmed = co_await _creditMemoConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    if (!co_await _returnCheck(id) || !self)
        co_return;
    const auto invoiceId = creditMemoInvoiceId(m_order);
    const WriteOutcome created = invoiceId ? co_await createCreditMemo(*invoiceId) : WriteOutcome{};
    if (!stillShown(self))
        co_return;
    if (created.replyLost)
        ToastMessage::show(uiText(u"replyLostDone"_s), ToastType::warning);
    if (created.done)
        closeWithTrue();
    else
        ToastMessage::show(uiText(u"noDocComplete"_s), ToastType::failure);
}

QCoro::Task<void> OrderDetailPageState::actionRefund()
{
    QPointer<OrderDetailPageState> self(this);
    if (!m_orderId)
        co_return;
    const qint64 id = *m_orderId;
    OrderActionLease lease(id);
    if (!lease.held())
        co_return;
    // A sale returns as long as something of it is left to return.
    std::function<bool()> shown = [self] { return stillShown(self); };
    const ReturnOpening opening = co_await checkReturnOpening(id, m_order, std::move(shown));
    if (!self)
        co_return;
    if (opening == ReturnOpening::nothingLeft)
        closeWithTrue();
    if (opening != ReturnOpening::open)
        co_return;
    const bool confirmed = co_await _refundConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    const QVariant result = co_await Navigator::instance().push(
        u"OrderNewPage"_s, orderNewArgs(true, POS::refundDocTypeId, POS::refundDocTypeName, id));
    if (stillShown(self) && closedWithTrue(result))
        closeWithTrue();
}

QCoro::Task<void> OrderDetailPageState::syncFE(qint64 cInvoiceID)
{
    QPointer<OrderDetailPageState> self(this);
    if (!m_orderId)
        co_return;
    OrderActionLease lease(*m_orderId);
    if (!lease.held())
        co_return;
    const bool confirmed = co_await _syncFEConfirmation();
    if (!confirmed || !stillShown(self))
        co_return;
    const DocumentProcessResult result = co_await syncFEProcess(cInvoiceID);
    if (!stillShown(self))
        co_return;
    const auto summary = processSummary(result);
    if (processSucceeded(result)) {
        BottomNotice::showLong(summary.value_or(uiText(u"invoiceSentSuccess"_s)), kNoticeSuccess);
        closeWithTrue();
    } else {
        BottomNotice::showLong(summary.value_or(uiText(u"invoiceSendError"_s)), kNoticeFailure);
    }
}

} // namespace velk
