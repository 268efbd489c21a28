/*
 * Loads one closing by its id, holds it as JSON and derives from it the rows, totals and texts the
 * page draws. The constructor starts _load(); completing or recomputing the closing sends its
 * request and, on success, goes through _load() again, so the screen shows what was read back.
 * These are coroutines that can outlive the page, so after a wait they test their QPointer before
 * they touch a member. isLoading stays on from the request through the reload and keeps a
 * recomputation from starting meanwhile.
 */
#include "closing/close_cash_detail_page_state.h"

#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "closing/close_cash_status.h"
#include "closing/close_cash_requests.h"
#include "platform/print_service.h"
#include "printing/close_cash_report.h"
#include "printing/print_format.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A completed closing is never opened again.
const Question kCloseQuestion = declareQuestion(u"closeCash"_s, YesAnswer::cannotBeUndone);
const Question kPrintQuestion = declareQuestion(u"printClosing"_s, YesAnswer::canBeTakenBack);

// valueOf() returns a reference, so an absent member needs a null value that outlives the call.
const Json kNull;

const Json &valueOf(const Json &obj, std::string_view key)
{
    const Json *m = member(obj, key);
    return m ? *m : kNull;
}

QString nameOr(const Json &record, std::string_view key)
{
    const Json &ref = valueOf(record, key);
    const auto name = jsonAsText(ref, "name");
    return name && !name->isEmpty() ? *name : u"---"_s;
}

QString dateOr(const Json &record, std::string_view key)
{
    const QString text = jsonAsText(record, key).value_or(QString());
    return text.isEmpty() ? u"---"_s : formatCloseCashDateUI(text);
}

// A number with a fraction is cut toward zero, so 3.0 and 3.9 both show "3"; a missing member, or
// a number sent as text, shows "0".
QString countText(const Json &record, std::string_view key)
{
    const Json &v = valueOf(record, key);
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number())
        return QString::number(qint64(v.get<double>()));
    return u"0"_s;
}

QString moneyOf(const Json &record, std::string_view key)
{
    return closeCashMoney(closeCashToDouble(valueOf(record, key)));
}

// The amount of a payment line: the first present of "PayAmt", "Amount", "Amt".
double lineAmount(const Json &line)
{
    for (const char *key : {"PayAmt", "Amount", "Amt"})
        if (has(line, key))
            return closeCashToDouble(line[key]);
    return 0;
}

} // namespace

QString closeCashPeriodText(const Json &record)
{
    return dateOr(record, "DateFrom") + u" – "_s + dateOr(record, "DateTrx");
}

double closeCashToDouble(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    // Commas count as grouping and are dropped before parsing: "1,234.50" becomes 1234.5, while a
    // text such as "n/a" fails to parse and gives 0.
    QString text = value.is_string() ? qstr(value.get<std::string>()) : jsonAsText(value).value_or(QString());
    text.remove(u',');
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

QString closeCashMoney(double value)
{
    return formatMoneyUngrouped(value);
}

CloseCashDetailPageState::CloseCashDetailPageState(const QVariantMap &closeCash, QObject *parent)
    : QObject(parent)
    , m_closeCash(fromVariant(closeCash))
{
    // Lookups by key expect an object, so anything else becomes an empty one; closingId() then
    // finds no id and _load() sets its notice.
    if (!m_closeCash.is_object())
        m_closeCash = Json::object();
    // Connected before refresh(), so a count that changes during the refresh still reaches the
    // page.
    connect(&HeldTicketStore::instance(), &HeldTicketStore::ticketCountChanged, this, &CloseCashDetailPageState::heldNoticeChanged);
    HeldTicketStore::instance().refresh();
    _load();
}

QString CloseCashDetailPageState::heldNotice() const
{
    const int held = HeldTicketStore::instance().ticketCount();
    // The empty text also lets _showCloseCashDialog() ask its question without a warning in front.
    if (held <= 0)
        return {};
    return fillPlaceholders(uiText(held == 1 ? u"closeCashHeldOne"_s : u"closeCashHeldMany"_s), {{u"count"_s, QString::number(held)}});
}

void CloseCashDetailPageState::setNeedsComputation(bool on)
{
    if (m_needsComputation == on)
        return;
    m_needsComputation = on;
    emit computationChanged();
}

QVariantMap CloseCashDetailPageState::_kv(const QString &label, const QString &value)
{
    return {{u"label"_s, label}, {u"value"_s, value}};
}

std::optional<qint64> CloseCashDetailPageState::closingId() const
{
    // The id comes from the map the page was opened with, not from _detail, so it stays the same
    // through every reload. Once "id" counts as present, "Record_ID" is not tried, even if "id"
    // gives no readable number.
    return has(m_closeCash, "id") ? jsonRefId(m_closeCash, "id") : jsonRefId(m_closeCash, "Record_ID");
}

bool CloseCashDetailPageState::isShownNow() const
{
    // A state the navigator never held (a test, a preview) counts as shown.
    if (m_page.isShown()) {
        // Remembers that the page was once on screen; the field is mutable because this const
        // query sets it. From then on a page no longer shown gives false, while one not shown yet
        // gives true.
        m_seen = true;
        return true;
    }
    return !m_seen;
}

void CloseCashDetailPageState::setLoading(bool on)
{
    _isLoading = on;
    emit loadingChanged();
}

void CloseCashDetailPageState::setNotice(const QString &text)
{
    _notice = text;
    emit noticeChanged();
}

// Does not turn isLoading on itself: the field starts true for the first load, and the later
// callers set it before they come here. needsComputation is only raised here, never cleared, so a
// caller that wants it off clears it first.
QCoro::Task<void> CloseCashDetailPageState::_load()
{
    QPointer<CloseCashDetailPageState> self(this);
    const std::optional<qint64> id = closingId();
    // An id of 0 or below ends like a missing one, without a request.
    if (!id || *id < 1) {
        setLoading(false);
        setNotice(u"No se pudo determinar el ID del cierre de caja."_s);
        emit loadFinished();
        co_return;
    }
    try {
        std::optional<Json> record = co_await fetchCloseCash(*id);
        // A page closed during the request gets no notice and no loadFinished.
        if (!self || !isShownNow())
            co_return;
        if (record) {
            // A draft not computed for its period is offered its computation.
            if (!close_cash_report::figuresComputed(*record))
                setNeedsComputation(true);
            // Moved only after figuresComputed() has read the record. When the reply holds none,
            // _detail keeps its earlier value, and shown() uses the opening map if there was no
            // earlier one.
            _detail = std::move(record);
        } else {
            setNotice(uiText(u"closeCashDetailPartial"_s));
        }
        emit detailChanged();
        setLoading(false);
    } catch (const std::exception &) {
        if (!self || !isShownNow())
            co_return;
        setLoading(false);
        setNotice(uiText(u"closeCashDetailError"_s));
    }
    emit loadFinished();
}

QVariantMap CloseCashDetailPageState::view() const
{
    const Json &r = shown();
    // A draft whose figures are not computed for its period shows none of them.
    const bool computed = close_cash_report::figuresComputed(r);
    const QString notComputed = uiText(u"closeCashNotComputedValue"_s);
    // This and the next lambda make the choice for all figures, so a draft not computed shows the
    // same text for every count and amount instead of a zero that looks real.
    const auto count = [&](std::string_view key) { return computed ? countText(r, key) : notComputed; };
    const auto money = [&](std::string_view key) { return computed ? moneyOf(r, key) : notComputed; };
    QVariantList orders{
        _kv(uiText(u"closeCashOrderCount"_s), count("QtyOrders")),
        _kv(uiText(u"closeCashTaxBase"_s), money("TaxBaseAmt")),
        _kv(uiText(u"closeCashTax"_s), money("TaxAmt")),
        _kv(uiText(u"closeCashExempt"_s), money("ExemptAmt")),
        _kv(uiText(u"closeCashOrdersTotal"_s), money("TotalOrdersAmt")),
    };
    // The narrow list carries the grand total as its last row; the wide one leaves it out, and the
    // total is also given by itself under "grandTotal".
    QVariantList ordersNarrow = orders;
    ordersNarrow << _kv(uiText(u"closeCashGrandTotal"_s), money("GrandTotal"));
    const QVariantList returns{
        _kv(uiText(u"closeCashReturnCount"_s), count("QtyReturns")),
        _kv(uiText(u"closeCashReturnTaxBase"_s), money("ReturnTaxBaseAmt")),
        _kv(uiText(u"closeCashReturnTax"_s), money("ReturnTaxAmt")),
        _kv(uiText(u"closeCashReturnExempt"_s), money("ReturnExemptAmt")),
        _kv(uiText(u"closeCashReturnsTotal"_s), money("TotalReturnsAmt")),
    };
    // Stays empty for a draft not computed and for a member that is not an array, and skips
    // entries that are not objects; paymentsEmptyText tells the first case from the others.
    QVariantList payments;
    const Json &lines = valueOf(r, "payments");
    if (computed && lines.is_array())
        for (const Json &line : lines)
            if (line.is_object())
                payments << _kv(close_cash_report::tenderName(line), closeCashMoney(lineAmount(line)));
    // An empty DocStatus counts as none, so closeCashStatusMap() is called only with a non-empty
    // code.
    const std::optional<QString> status = jsonString(r, "DocStatus");
    const bool hasStatus = status && !status->isEmpty();
    return {
        {u"terminal"_s, nameOr(r, "C_POS_ID")},
        {u"representative"_s, nameOr(r, "SalesRep_ID")},
        {u"dateTrx"_s, dateOr(r, "DateTrx")},
        {u"dateFrom"_s, dateOr(r, "DateFrom")},
        {u"period"_s, closeCashPeriodText(r)},
        {u"processed"_s, jsonBoolStrict(valueOf(r, "Processed")).value_or(false)},
        {u"hasStatus"_s, hasStatus},
        {u"status"_s, hasStatus ? closeCashStatusMap(*status) : QVariantMap()},
        {u"ordersWide"_s, orders},
        {u"ordersNarrow"_s, ordersNarrow},
        {u"returns"_s, returns},
        {u"grandTotal"_s, money("GrandTotal")},
        {u"payments"_s, payments},
        {u"computed"_s, computed},
        {u"paymentsEmptyText"_s, computed ? uiText(u"noData"_s) : notComputed},
    };
}

QCoro::Task<void> CloseCashDetailPageState::_showCloseCashDialog()
{
    QPointer<CloseCashDetailPageState> self(this);
    QString question = u"¿Desea realizar el cierre de caja?"_s;
    if (const QString held = heldNotice(); !held.isEmpty())
        question = held + u"\n\n"_s + question;
    // A completed closing cannot be reopened: Enter never answers this question.
    const bool yes = co_await Dialogs::instance().confirm(kCloseQuestion, uiText(u"closeCash"_s), question, u"Sí"_s, u"Cancelar"_s);
    if (!yes || !self)
        co_return;
    setLoading(true);
    // The record on screen goes along with the id, so the figures the cashier confirmed are the
    // ones handed over.
    const CloseCashCompletion completion = co_await completeCloseCash(closingId().value_or(0), shown());
    if (!self)
        co_return;
    const WriteResult &outcome = completion.outcome;
    // Success is handled before the isShownNow() test below, because _load() makes that test
    // itself after its read.
    if (outcome.isBooked()) {
        setNeedsComputation(false);
        co_await _load();
        co_return;
    }
    if (!isShownNow())
        co_return;
    // Each refusal sets the flag anew: NotComputed raises it, any other lowers it. This comes
    // before the reload below, which may raise it again from the fresh record.
    setNeedsComputation(completion.refusal == CloseCashRefusal::NotComputed);
    if (completion.refusal == CloseCashRefusal::FiguresChanged) {
        // The figures computed now are shown, for the cashier to confirm again.
        co_await _load();
        if (!self)
            co_return;
    }
    ToastMessage::show(outcome.sentenceOr(u"Error al cerrar el cierre de caja."_s), ToastType::failure);
    setLoading(false);
}

QCoro::Task<void> CloseCashDetailPageState::_recompute()
{
    QPointer<CloseCashDetailPageState> self(this);
    const std::optional<qint64> id = closingId();
    // isLoading doubles as the lock: a second press, or one during a load or a completion under
    // way, ends here.
    if (!id || _isLoading)
        co_return;
    setLoading(true);
    // not while a completion of it may still stand
    const std::optional<QString> pending = co_await closingCompletionPending(*id);
    if (!self)
        co_return;
    // The pending text is itself the warning to show, and no computation is requested.
    if (pending) {
        if (isShownNow())
            ToastMessage::show(*pending, ToastType::warning);
        setLoading(false);
        co_return;
    }
    const WriteResult computed = co_await refreshCloseCash(*id);
    if (!self)
        co_return;
    if (!computed.isBooked()) {
        if (isShownNow())
            ToastMessage::show(computed.sentenceOr(uiText(u"closeCashNotComputed"_s)), ToastType::failure);
        setLoading(false);
        co_return;
    }
    // Cleared before the reload, because _load() only raises the flag: if the record read back is
    // still not computed, the offer returns.
    setNeedsComputation(false);
    co_await _load();
}

QCoro::Task<bool> CloseCashDetailPageState::_printTicketConfirmation()
{
    co_return co_await Dialogs::instance().confirm(kPrintQuestion, uiText(u"confirmPrintTicket"_s), uiText(u"printTicketMessage"_s),
                                                   uiText(u"yes"_s), uiText(u"no"_s));
}

QCoro::Task<void> CloseCashDetailPageState::_shareReport(bool roll)
{
    QPointer<CloseCashDetailPageState> self(this);
    // The order matters: the answer is awaited first, then self is tested, and only then is
    // isShownNow() called on the page, which may have been destroyed while the question was open.
    if (!co_await _printTicketConfirmation() || !self || !isShownNow())
        co_return;
    try {
        // A copy, so that a reload while the PDF is built cannot change the record under the
        // report.
        const Json record = shown();
        QByteArray pdf;
        if (roll)
            pdf = co_await generateCloseCashPOSTicket(record);
        else
            pdf = co_await generateCloseCashCartaTicket(record);
        const auto id = closingId();
        const QString fileName = sanitizedPdfFileName(uiText(u"pdfFileCashClosing"_s), id ? QString::number(*id) : QString());
        co_await PrintService::instance().sharePdf(pdf, fileName);
        if (self)
            emit reportShared(fileName);
    } catch (const std::exception &) {
        // A report that cannot be built or shared leaves the screen as it is.
    }
}

// The returned task is dropped, as in the three actions below; a QCoro coroutine starts at once
// and runs on without its task object.
void CloseCashDetailPageState::closeCashAction()
{
    _showCloseCashDialog();
}

void CloseCashDetailPageState::recomputeAction()
{
    _recompute();
}

void CloseCashDetailPageState::printCarta()
{
    _shareReport(false);
}

void CloseCashDetailPageState::printPos()
{
    _shareReport(true);
}

void CloseCashDetailPageState::back()
{
    Navigator::instance().pop();
}

} // namespace velk
