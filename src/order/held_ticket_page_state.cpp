#include "order/held_ticket_page_state.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "order/money.h"
#include "order/order_records.h"
#include "order/order_requests.h"
#include "order/payment_card_state.h"
#include "sale/sale_in_flight.h"
#include "sale/sale_in_progress.h"
#include "order/yappy_payment.h"
#include "order/yappy_requests.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A held ticket deleted is gone, with the Yappy code it held voided.
const Question kDeleteQuestion = declareQuestion(u"deleteHeldTicket"_s, YesAnswer::cannotBeUndone);

QString trimmedText(const Json &data, const char *key)
{
    return jsonAsText(data, key).value_or(QString()).trimmed();
}

bool isRefundTicket(const Json &data)
{
    const Json *v = member(data, "isRefund");
    return v && v->is_boolean() && v->get<bool>();
}

// A value of the ticket's data as a navigator argument: an integer, a text, or none.
QVariant idArgument(const Json &data, const char *key)
{
    const auto id = jsonRefId(data, key);
    return id ? QVariant::fromValue<qint64>(*id) : QVariant();
}

QVariant textArgument(const Json &data, const char *key)
{
    const auto text = jsonAsText(data, key);
    return text ? QVariant(*text) : QVariant();
}

} // namespace

HeldTicketPageState::HeldTicketPageState(QObject *parent)
    : QObject(parent)
{
    QTimer::singleShot(0, this, [this] { _reload(); });
    connect(&HeldTicketStore::instance(), &HeldTicketStore::processingChanged, this, [this] { _reload(); });
}

void HeldTicketPageState::_reload()
{
    const int generation = ++m_generation;
    m_status = u"loading"_s;
    emit changed();
    runLoad(generation);
}

void HeldTicketPageState::show(std::vector<HeldTicket> tickets)
{
    // A ticket whose sale is being processed is not offered: it is about to be sold.
    std::erase_if(tickets, [](const HeldTicket &t) { return HeldTicketStore::instance().isTicketProcessing(t.id); });
    _tickets.clear();
    for (const HeldTicket &ticket : tickets)
        _tickets.push_back(HeldTicketListing::of(ticket));
    m_status = _tickets.empty() ? u"empty"_s : u"ready"_s;
}

QCoro::Task<void> HeldTicketPageState::runLoad(int generation)
{
    QPointer<HeldTicketPageState> self(this);
    const auto current = [&] { return self && generation == m_generation; };
    std::optional<std::vector<HeldTicket>> stored;
    try {
        stored = co_await HeldTicketStore::instance().load();
    } catch (const std::exception &e) {
        qCDebug(lcHistory).noquote() << u"Tickets en espera no cargados: "_s + QString::fromUtf8(e.what());
    }
    if (!current())
        co_return;
    if (!stored) {
        _tickets.clear();
        m_status = u"failed"_s;
        m_settling = false;
        emit changed();
        co_return;
    }
    // The stored tickets at once; what the server has to say comes beside them.
    show(*stored);
    m_settling = true;
    emit changed();
    // A ticket whose sale was being sent when the program stopped, or whose outcome is still
    // unknown, is asked about by its key: a sale booked meanwhile is not offered again.
    const bool anyPending =
        std::any_of(stored->begin(), stored->end(), [](const HeldTicket &t) { return ticketInFlight(t.data); });
    if (anyPending) {
        std::vector<HeldTicket> settled;
        QStringList booked;
        try {
            for (const HeldTicket &ticket : *stored) {
                TicketSettlement one = co_await settleTicketInFlight(ticket);
                if (one.outcome == SaleSettlement::Booked)
                    booked << (one.documentNo.isEmpty() ? u"?"_s : one.documentNo);
                if (one.after)
                    settled.push_back(std::move(*one.after));
            }
        } catch (const std::exception &e) {
            qCDebug(lcHistory).noquote() << u"Tickets pendientes no comprobados: "_s + QString::fromUtf8(e.what());
            settled = *stored;
        }
        if (!booked.isEmpty())
            ToastMessage::show(uiTextWith(u"pendingSaleBooked"_s, u"number"_s, booked.join(u", "_s)),
                               ToastType::success);
        if (!current())
            co_return;
        show(std::move(settled));
        emit changed();
    }
    std::vector<PaymentMethodRecord> methods;
    try {
        methods = co_await fetchPaymentMethods();
    } catch (const std::exception &e) {
        qCDebug(lcHistory).noquote() << u"Tipos de pago no leídos: "_s + QString::fromUtf8(e.what());
    }
    if (!current())
        co_return;
    std::map<QString, QString> names;
    // A tender type without a name is left out: its payments are shown as a payment method.
    for (const auto &m : methods)
        if (!m.name.isEmpty())
            names[QString::number(m.id)] = m.name;
    if (!names.empty())
        _paymentMethodNames = std::move(names);
    if (!methods.empty()) {
        m_paymentMethodKinds.clear();
        for (const auto &m : methods)
            m_paymentMethodKinds[m.id] = m.kind;
    }
    m_settling = false;
    emit changed();
}

namespace {

// A parked payment's amount as the screens show money; a text that is no amount, as it was typed.
QString amountShown(const QString &typed)
{
    const money::MoneyReading read = money::readMoney(typed);
    return read.ok() ? formatMoney(read.amount()) : typed;
}

} // namespace

HeldTicketListing HeldTicketListing::of(const HeldTicket &ticket)
{
    const Json &data = ticket.data;
    HeldTicketListing listing;
    listing.ticket = ticket;
    listing.orderName = trimmedText(data, "orderName");
    listing.isRefund = isRefundTicket(data);
    listing.inFlight = ticketInFlight(data);
    listing.customerName = trimmedText(data, "customerName");
    const Json *total = member(data, "total");
    listing.total = total && total->is_number() ? total->get<double>() : 0.0;
    if (const Json *lines = member(data, "invoiceLines"); lines && lines->is_array()) {
        listing.lineCount = int(lines->size());
        if (ticket.version == HeldTicket::kOpenMapLines) {
            // Parked before lines had a form: open maps, some written by hand with "Name" and
            // "Quantity"; the row shows what is stored.
            const auto stored = [](const Json &line, const char *key, const char *otherSpelling) {
                const std::optional<QString> text = jsonAsText(line, key);
                return text ? text : jsonAsText(line, otherSpelling);
            };
            for (const Json &l : *lines)
                if (l.is_object())
                    listing.lines.push_back(Line{stored(l, "name", "Name"), stored(l, "quantity", "Quantity")});
        } else {
            for (const OrderEntryLine &line : heldTicketLines(ticket))
                listing.lines.push_back(Line{line.name, std::isfinite(line.quantity)
                                                            ? jsonAsText(quantityJson(line.quantity))
                                                            : std::nullopt});
        }
    }
    if (const Json *details = member(data, "paymentDetails"); details && details->is_array()) {
        std::vector<NamedPayment> named;
        for (const Json &p : *details)
            if (p.is_object())
                named.push_back(NamedPayment{jsonAsText(p, "name"), jsonAsText(p, "amount")});
        listing.namedPayments = std::move(named);
    } else if (const Json *payments = member(data, "payments"); payments && payments->is_object()) {
        for (auto it = payments->begin(); it != payments->end(); ++it)
            listing.typedAmounts.emplace_back(qstr(it.key()), jsonAsText(it.value()).value_or(QString()));
    }
    return listing;
}

QVariantList HeldTicketPageState::paymentsOf(const HeldTicketListing &listing) const
{
    QVariantList out;
    if (listing.namedPayments) {
        for (const HeldTicketListing::NamedPayment &p : *listing.namedPayments)
            out.append(QVariantMap{{u"name"_s, p.name ? *p.name : uiText(u"paymentMethod"_s)},
                                   {u"amount"_s, amountShown(p.amount.value_or(u"0.00"_s))}});
        return out;
    }
    for (const auto &[id, amount] : listing.typedAmounts) {
        // a text that is no amount counts as 0, as it does on the order screen
        if (money::typedAmount(amount) == 0)
            continue;
        auto name = _paymentMethodNames.find(id);
        out.append(QVariantMap{
            {u"name"_s, name != _paymentMethodNames.end() ? name->second : uiText(u"paymentMethod"_s)},
            {u"amount"_s, amountShown(amount)}});
    }
    return out;
}

QVariantMap HeldTicketPageState::cardOf(const HeldTicketListing &listing) const
{
    const QString title = listing.orderName.isEmpty() ? uiText(listing.isRefund ? u"creditNote"_s : u"newOrder"_s)
                                                      : listing.orderName;
    QVariantList products;
    for (const HeldTicketListing::Line &line : listing.lines)
        products.append(QVariantMap{{u"name"_s, line.name ? *line.name : uiText(u"product"_s)},
                                    {u"quantity"_s, line.quantity ? *line.quantity : u"0"_s}});
    QVariantMap card;
    card.insert(u"id"_s, listing.ticket.id);
    card.insert(u"title"_s, title);
    card.insert(u"isRefund"_s, listing.isRefund);
    // Sent, and not yet known to be booked or not; being asked about now.
    card.insert(u"pending"_s, listing.inFlight);
    card.insert(u"checking"_s, m_settling && listing.inFlight);
    card.insert(u"customerName"_s, listing.customerName);
    card.insert(u"productsText"_s, countedText(u"heldTicketProducts"_s, listing.lineCount));
    card.insert(u"totalText"_s, uiText(u"total"_s) + u": "_s + formatMoney(listing.total));
    card.insert(u"updatedText"_s, formatDateUI(heldTicketTimeText(listing.ticket.updatedAt)));
    card.insert(u"products"_s, products);
    card.insert(u"payments"_s, paymentsOf(listing));
    return card;
}

QVariantList HeldTicketPageState::cards() const
{
    QVariantList out;
    for (const auto &t : _tickets)
        out.append(cardOf(t));
    return out;
}

void HeldTicketPageState::resume(int index)
{
    if (index >= 0 && index < int(_tickets.size()))
        _resume(_tickets[std::size_t(index)].ticket);
}

void HeldTicketPageState::remove(int index)
{
    if (index >= 0 && index < int(_tickets.size()))
        _delete(_tickets[std::size_t(index)].ticket);
}

QCoro::Task<void> HeldTicketPageState::_resume(HeldTicket shown)
{
    QPointer<HeldTicketPageState> self(this);
    if (refusedWhileSaleInProgress())
        co_return;
    if (HeldTicketStore::instance().activeOrderSaver())
        co_await HeldTicketStore::instance().runActiveOrderSaver();
    if (!stillShown(self))
        co_return;
    const std::vector<HeldTicket> stored = co_await HeldTicketStore::instance().load();
    if (!stillShown(self))
        co_return;
    // A ticket sold (or removed) meanwhile is not opened again: the list is read anew.
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const HeldTicket &t) { return t.id == shown.id; });
    if (found == stored.end() || HeldTicketStore::instance().isTicketProcessing(shown.id)) {
        _reload();
        co_return;
    }
    HeldTicket ticket = *found;
    // A ticket whose Yappy payment is being voided is not opened until the service answers: it
    // would be sold as paid by a payment about to be reversed.
    if (const std::optional<QString> transaction = jsonString(ticket.data, "yappyTransactionId");
        transaction && !transaction->isEmpty()) {
        PaymentGuard::Change change;
        change.door = PaymentGuard::Door::TicketResume;
        change.transactionId = transaction;
        if (const PaymentGuard::Decision decision = PaymentGuard::decide(change); decision.step != PaymentGuard::Step::Pass) {
            PaymentGuard::say(change, decision);
            co_return;
        }
    }
    if (ticketInFlight(ticket.data)) {
        const TicketSettlement settled = co_await settleTicketInFlight(ticket);
        if (!stillShown(self))
            co_return;
        if (!settled.after) {
            QString text = uiText(u"heldTicketAlreadySold"_s);
            if (settled.outcome == SaleSettlement::Booked && settled.changeDue > 0)
                text += u' ' + uiTextWith(u"pendingSaleChangeDue"_s, u"amount"_s, formatMoney(settled.changeDue));
            ToastMessage::show(text, ToastType::warning);
            _reload();
            co_return;
        }
        // Still unknown: the order opens read-only, and its processing asks the server again.
        ticket = *settled.after;
    }
    const Json &data = ticket.data;
    QVariantMap args;
    args.insert(u"isRefund"_s, isRefundTicket(data));
    args.insert(u"doctypeID"_s, idArgument(data, "doctypeID"));
    args.insert(u"orderName"_s, textArgument(data, "orderName"));
    args.insert(u"sourceOrderId"_s, idArgument(data, "sourceOrderId"));
    args.insert(u"docSubTypeSO"_s, textArgument(data, "docSubTypeSO"));
    args.insert(u"heldTicket"_s, QString::fromStdString(ticket.toJson().dump()));
    const QString page = u"OrderNewPage"_s;
    const QVariant result = co_await Navigator::instance().push(page, args);
    if (!stillShown(self))
        co_return;
    const bool completedRefund = result.isValid() && result.toBool() && isRefundTicket(data)
        && jsonRefId(data, "sourceOrderId").has_value();
    if (completedRefund)
        Navigator::instance().replace(u"OrderListPage"_s);
    else
        _reload();
}

QCoro::Task<bool> HeldTicketPageState::askToDelete()
{
    QVariantMap args;
    args.insert(u"title"_s, uiText(u"deleteHeldTicket"_s));
    args.insert(u"message"_s, uiText(u"deleteHeldTicketMessage"_s));
    args.insert(u"note"_s, uiText(u"deleteCannotBeUndone"_s));
    const QString kind = u"WarningConfirmDialog"_s;
    const QVariant answer = co_await Dialogs::instance().custom(kind, kDeleteQuestion.asked(args));
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<bool> HeldTicketPageState::voidTicketYappy(TicketYappyPayment payment)
{
    QPointer<HeldTicketPageState> self(this);
    YappyTransactions &transactions = YappyTransactions::instance();
    if (co_await transactions.voidTransaction(payment.transactionId))
        co_return true;
    if (!self)
        co_return false;
    // Its answer went missing: the ticket stays until the service shows what became of it.
    if (transactions.voidUnderWay(payment.transactionId)) {
        transactions.sayNotVoided(payment.transactionId, u"heldTicketYappyNotVoided"_s);
        co_return false;
    }
    // Refused: a code never paid that ended on the service's side holds nothing to void; one the
    // customer paid after it was parked is money received, and the ticket stays.
    const std::optional<QString> status = co_await yappyTransactionStatus(payment.transactionId);
    if (!self)
        co_return false;
    if (!payment.received() && status && *status != kYappyPending && *status != kYappyCompleted)
        co_return true;
    const bool paidMeanwhile = !payment.received() && status == kYappyCompleted;
    ToastMessage::show(uiText(paidMeanwhile ? u"heldTicketYappyPaid"_s : u"heldTicketYappyNotVoided"_s), ToastType::failure);
    co_return false;
}

QCoro::Task<void> HeldTicketPageState::_delete(HeldTicket ticket)
{
    QPointer<HeldTicketPageState> self(this);
    if (ticketInFlight(ticket.data)) {
        // Its sale is on its way or may still be booked: the server is asked first, and the
        // ticket goes only once it is known not to be booked.
        const TicketSettlement settled = co_await settleTicketInFlight(ticket);
        if (!self)
            co_return;
        if (settled.outcome == SaleSettlement::Booked) {
            ToastMessage::show(pendingSaleBookedText(settled), ToastType::success);
            _reload();
            co_return;
        }
        if (!settled.after || ticketInFlight(settled.after->data)) {
            const std::optional<QDateTime> until = ticketLateCommitUntil(ticket.data);
            ToastMessage::show(uiTextWith(u"heldTicketPendingNoDelete"_s, u"time"_s,
                                          until ? formatDateTimeUI(onShopClock(*until)) : u"?"_s),
                               ToastType::failure);
            _reload();
            co_return;
        }
        ticket = *settled.after;
    }
    // A Yappy payment the customer made is money received: the ticket goes only once the payment
    // is voided on the service, after the cashier agrees to it by its amount. An open code is
    // voided too, so that nobody pays a sale that no longer exists.
    // The tender type is named by the ticket itself (its payments as parked), else by the
    // tender types the list loaded.
    const auto isYappy = [this, &ticket](qint64 id) {
        const Json *named = nullptr;
        if (const Json *details = member(ticket.data, "paymentDetails"); details && details->is_array())
            for (const Json &detail : *details)
                if (jsonRefId(detail, "id") == id)
                    named = &detail;
        if (named && !jsonAsText(*named, "name").value_or(QString()).isEmpty())
            return tenderTraits(parkedTenderKind(*named)).needsService;
        const auto kind = m_paymentMethodKinds.find(id);
        return kind != m_paymentMethodKinds.end() && tenderTraits(kind->second).needsService;
    };
    const std::optional<TicketYappyPayment> yappy = ticketYappyPayment(ticket.data, isYappy);
    if (yappy && yappy->received()) {
        // The payment guard asks, naming the amount, and voids it on the service first.
        PaymentGuard::Change change;
        change.door = PaymentGuard::Door::TicketDelete;
        change.transactionId = yappy->transactionId;
        change.received = yappy->amount;
        change.yappyTender = yappy->tenderTypeId;
        const bool voided = co_await PaymentGuard::pass(change);
        if (!self || !voided)
            co_return;
        ToastMessage::show(uiText(u"yappyVoided"_s), ToastType::help);
    } else {
        if (yappy) {
            // an open code whose void is under way already: nothing to ask yet
            PaymentGuard::Change change;
            change.door = PaymentGuard::Door::TicketDelete;
            change.transactionId = yappy->transactionId;
            if (const PaymentGuard::Decision decision = PaymentGuard::decide(change); decision.step != PaymentGuard::Step::Pass) {
                PaymentGuard::say(change, decision);
                co_return;
            }
        }
        const bool agreed = co_await askToDelete();
        if (!self || !agreed)
            co_return;
        if (yappy) {
            const bool voided = co_await voidTicketYappy(*yappy);
            if (!self || !voided)
                co_return;
        }
    }
    co_await HeldTicketStore::instance().deleteTicket(ticket.id);
    if (stillShown(self))
        _reload();
}

} // namespace velk
