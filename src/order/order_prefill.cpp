// The copy of an existing order (duplicate, convert, refund) and the resume of a held ticket.
#include "order/order_prefill.h"

#include "app/text_controller.h"
#include "order/customer_choice.h"
#include "order/order_in_progress.h"
#include "order/order_lines.h"
#include "order/order_lookups.h"
#include "order/payment_card_state.h"
#include "order/product_suggestions.h"
#include "sale/sale_sender.h"

#include "api/log.h"
#include "api/session.h"
#include "app/category_filter_sheet.h"
#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/toast_message.h"
#include "cache/bpartner_repository.h"
#include "order/active_return_checks.h"
#include "order/money.h"
#include "order/order_fetch.h"
#include "order/order_requests.h"
#include "order/order_totals.h"
#include "order/product_selection_popup.h"
#include "order/quantities.h"
#include "order/line_rules.h"
#include "order/refund_limits.h"
#include "sale/sale_in_flight.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velk {

using money::r2;

namespace {

// "Cargo por servicio ($5.00), ...": a line a copy leaves out and why, as the user reads it.
QString leftOutLineText(const BookedLine &row)
{
    QString name = row.chargeName.value_or(QString());
    if (name.isEmpty())
        name = row.description.value_or(uiText(u"copyLineWithoutProduct"_s));
    const std::optional<double> amount = row.netAmount;
    const QString line = amount ? name + u" ("_s + formatMoney(*amount) + u")"_s : name;
    return fillPlaceholders(uiText(u"copyChargeLeftOut"_s), {{u"line"_s, line}});
}

// The order entry's line of a booked line with a product, under `tax`. A return line keeps what
// the sale's line sold and at what price: a return gives back no more.
OrderEntryLine copiedLine(const BookedLine &row, std::optional<qint64> tax, bool forReturn)
{
    OrderEntryLine line;
    line.productId = row.productId;
    if (row.productName) {
        // The order is read with its products expanded: the product's own name.
        line.name = *row.productName;
    } else if (row.productIdentifier) {
        QStringList pieces = row.productIdentifier->split(u'_');
        pieces.removeFirst();
        line.name = pieces.join(u' ');
    } else {
        line.name = u"Producto"_s;
    }
    line.sku = QString();
    line.upc = QString();
    // The line takes the decimals of its unit (the order is read with it); a line whose unit is
    // not known counts in whole units.
    const int precision = unitPrecisionOfOrderLine(row);
    line.uomPrecision = precision;
    line.quantity = quantityCutTo(row.quantity, precision);
    line.price = row.price;
    line.listPrice = row.listPrice.value_or(0.0);
    line.discount = row.discount.value_or(0.0);
    line.taxId = tax;
    line.description = row.description.value_or(QString());
    if (forReturn)
        line.sold = SoldLine{line.quantity, row.price, tax};
    return line;
}

} // namespace

OrderPrefill::OrderPrefill(OrderPrefillScreen &screen, OrderLines &lines, OrderLookups &lookups, CustomerChoice &customer,
                           ProductSuggestions &products, OrderInProgress &inProgress)
    : m_screen(screen)
    , m_lines(lines)
    , m_lookups(lookups)
    , m_customer(customer)
    , m_products(products)
    , m_inProgress(inProgress)
{
}

bool prefillCopiesPayments(bool paymentsCardShown, const std::optional<QString> &targetDocSubType,
                           const std::optional<QString> &docAction)
{
    if (!paymentsCardShown)
        return false;
    // A quotation ("OB" binding, "ON" non-binding offer) takes no money.
    if (targetDocSubType == u"OB"_s || targetDocSubType == u"ON"_s)
        return false;
    return docAction != u"DR"_s && docAction != u"--"_s;
}

std::optional<QString> OrderPrefill::_targetDocSubType() const
{
    if (m_screen.widget().docSubTypeSO && !m_screen.widget().docSubTypeSO->isEmpty())
        return m_screen.widget().docSubTypeSO;
    if (!m_screen.widget().doctypeID || !POS::docTypesComplete.is_array())
        return std::nullopt;
    for (const Json &entry : POS::docTypesComplete)
        if (jsonRefId(entry, "id") == m_screen.widget().doctypeID)
            return jsonAsText(entry, "DocSubTypeSO");
    return std::nullopt;
}

QCoro::Task<void> OrderPrefill::_prefillFromExistingOrder()
{
    const auto self = watch(m_screen);
    if (!m_screen.widget().sourceOrderId)
        co_return;
    // However the copy ends, the order on the screen is kept from then on as it changes.
    const auto arm = qScopeGuard([this, self] {
        if (self && !self->isDisposed())
            m_inProgress.armOrderInProgress();
    });
    const qint64 sourceId = *m_screen.widget().sourceOrderId;
    try {
        while (self && !m_screen.isDisposed() && m_lookups.isLoadingTaxes())
            co_await QCoro::sleepFor(100ms);
        if (POS::multiplePaymentsOn())
            while (self && !m_screen.isDisposed() && m_screen.paymentCard()->isLoadingPayments())
                co_await QCoro::sleepFor(100ms);
        // The chosen action decides whether the copy takes the payments.
        while (self && !m_screen.isDisposed() && m_lookups.isLoadingDocumentActions())
            co_await QCoro::sleepFor(100ms);
        if (!stillShown(self))
            co_return;

        const std::optional<BookedOrder> order = co_await fetchOrderById(sourceId);
        if (!stillShown(self) || !order)
            co_return;
        // A return is copied into nothing: only its sale returns, within what it sold.
        if (!m_screen.widget().isRefund && refuseCopyOfReturn(*order))
            co_return;
        // A return of a sale takes what the earlier returns of it left.
        std::optional<ReturnedSoFar> returned;
        if (m_screen.widget().isRefund) {
            try {
                // Built in its own statement: GCC 12 mishandles temporaries inside a co_await.
                Json invoices = order->invoices();
                returned = co_await fetchReturnedSoFar(sourceId, std::move(invoices));
            } catch (const std::exception &) {
                // asked again before the return is sent (the completion's check)
            }
            if (!stillShown(self))
                co_return;
        }

        // customer
        const std::optional<qint64> customerId = order->partner().id;
        const QString customerName = order->partner().name.value_or(QString());
        if (customerId) {
            const bool hasLocation = co_await fetchBPartnerHasLocation(customerId);
            if (!stillShown(self))
                co_return;
            // The customer's price list, as its record stored just now holds it.
            std::optional<qint64> priceList;
            try {
                if (const std::optional<Json> stored = co_await BPartnerRepository::instance().readById(*customerId))
                    priceList = jsonRefId(*stored, "M_PriceList_ID");
            } catch (const std::exception &e) {
                qCInfo(lcOrder).noquote() << u"Prefill: no se pudo leer la lista de precios del cliente: "_s + QString::fromUtf8(e.what());
            }
            if (!stillShown(self))
                co_return;
            co_await m_customer._applyPrefillCustomer(customerId, customerName, hasLocation, priceList);
            if (!stillShown(self))
                co_return;
        } else {
            co_await m_customer._applyPrefillCustomer(std::nullopt, customerName, false, std::nullopt);
        }

        // lines
        std::vector<OrderEntryLine> built;
        QStringList leftOut;
        for (const BookedLine &row : order->lines()) {
            if (row.isDiscount())
                continue;
            // The line takes the decimals of its unit (the order is read with it); a line
            // whose unit is not known counts in whole units.
            if (!row.productId) {
                // A line without a product (a charge) cannot be sold again as a product line:
                // the copy says so.
                CurrentLogMessage::add(u"Línea sin producto omitida al copiar la orden "_s
                                           + QString::number(sourceId) + u" (línea "_s
                                           + (row.id ? QString::number(*row.id) : u"?"_s) + u")"_s,
                                       u"_prefillFromExistingOrder"_s, u"WARNING"_s);
                leftOut << leftOutLineText(row);
                continue;
            }
            std::optional<qint64> tax = row.taxId;
            if (!tax && m_lookups.selectedTax())
                tax = m_lookups.selectedTax()->taxId();
            built.push_back(copiedLine(row, tax, m_screen.widget().isRefund));
        }
        if (!built.empty()) {
            m_lines.all().clear();
            for (auto &l : built)
                m_lines._insertLine(std::move(l));
            m_screen._recalculateSummary();
            // The sale's discount comes with its goods: a return pays back what was paid for them,
            // and a copy costs what the order did. A session that cannot book a discount line
            // (no discount charge) says what its copy leaves out.
            const double saleDiscount = saleDiscountBase(order->lines());
            std::optional<SaleDiscountShare> share;
            if (saleDiscount > 0 && m_screen.subtotal() > 0) {
                if (m_screen.widget().isRefund || PaymentCardState::discountsConfigured()) {
                    share = SaleDiscountShare{saleDiscount, m_screen.subtotal()};
                    m_screen.setSaleDiscount(share);
                } else {
                    leftOut << fillPlaceholders(uiText(u"copyDiscountLeftOut"_s), {{u"amount"_s, formatMoney(saleDiscount)}});
                }
            }
            if (returned && returned->any()) {
                m_lines.limitReturnTo(*returned);
                m_screen._recalculateSummary();
                // what the earlier returns gave back carried its own part of the sale's discount
                if (share) {
                    share->returnedSubtotal = std::max(0.0, share->saleSubtotal - m_screen.subtotal());
                    m_screen.setSaleDiscount(share);
                    m_screen._recalculateSummary();
                }
            }
        }
        if (!leftOut.isEmpty())
            ToastMessage::show(fillPlaceholders(uiText(u"copyLeftOut"_s), {{u"items"_s, leftOut.join(u"; "_s)}}),
                               ToastType::warning);

        // payments: only where the screen shows them, and never into a quotation or a draft
        const std::vector<BookedPayment> &payments = order->payments();
        // A return of what earlier returns left pays back less than the sale was paid with: the
        // cashier types what goes out.
        const bool limitedReturn = returned && returned->any();
        if (!payments.empty() && !limitedReturn
            && prefillCopiesPayments(m_screen.showPaymentsCard(), _targetDocSubType(), m_lookups.docActionCode())) {
            std::vector<std::pair<qint64, double>> paid;
            for (const BookedPayment &p : payments)
                if (p.tenderId)
                    paid.emplace_back(*p.tenderId, r2(p.amount.value_or(0.0)));
            if (m_screen.widget().isRefund) {
                m_screen.paymentCard()->takeSalePaymentsForReturn(paid);
            } else {
                for (const auto &[tender, amount] : paid)
                    // Shown as money is typed: two decimals ("26.60", never "26.6").
                    if (TextController *field = m_screen.paymentCard()->amountField(tender))
                        field->setText(formatAmountUngrouped(amount));
            }
        }
        m_screen.partChanged();
        m_screen._validateForm();
        // The copy's lines are the order's now: one that breaks a line rule (more than a line
        // holds, a decimal its unit does not take) is said and marked on its card.
        m_lines._sayLineFault(m_lines._faultOfLines());
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Prefill error: "_s + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> OrderPrefill::_restoreHeldTicket(HeldTicket ticket)
{
    const auto self = watch(m_screen);
    OrderLookups &lookups = m_lookups;
    const auto waiting = [this, &lookups] {
        return lookups.isLoadingTaxes() || lookups.isLoadingSalesReps() || lookups.isLoadingDocumentActions()
            || (POS::multiplePaymentsOn() && m_screen.paymentCard()->isLoadingPayments());
    };
    while (stillShown(self) && waiting())
        co_await QCoro::sleepFor(50ms);
    if (!stillShown(self))
        co_return;

    const Json &data = ticket.data;
    CustomerChoice &customer = m_customer;
    customer.setId(jsonInt(data, "customerId"));
    const Json *name = member(data, "customerName");
    m_screen.customerController()->setText(name ? jsonAsText(*name).value_or(QString()) : QString());
    const Json *location = member(data, "hasLocationBPartner");
    customer.setHasLocation(location && location->is_boolean() && location->get<bool>());
    customer.setPriceListId(jsonInt(data, "bpartnerPriceListID"));
    std::optional<qint64> salesRep = jsonInt(data, "salesRepID");
    if (!salesRep)
        salesRep = UserData::id;
    lookups.setSalesRepId(salesRep);
    lookups.setDocActionCode(jsonAsText(data, "docActionCode"));

    m_lines.all().clear();
    for (OrderEntryLine &line : heldTicketLines(ticket))
        m_lines._insertLine(std::move(line));

    IdSet categories;
    if (const Json *cats = member(data, "selectedCategories"); cats && cats->is_array())
        for (const Json &c : *cats)
            if (const std::optional<qint64> category = jsonRefId(c))
                categories.insert(*category);
    m_products.setSelectedCategories(std::move(categories));

    if (const Json *tax = member(data, "selectedTax"); tax && tax->is_object()) {
        const TaxRecord stored = TaxRecord::fromJson(*tax);
        std::optional<TaxRecord> chosen;
        const auto wanted = stored.taxId();
        for (const auto &t : lookups.taxes())
            if (wanted && t.taxId() == wanted) {
                chosen = t;
                break;
            }
        lookups.setSelectedTax(chosen ? *chosen : stored);
        m_screen.taxController()->setText(lookups.selectedTax()->nameText());
    }

    const Json *saleDiscount = member(data, "saleDiscount");
    m_screen.setSaleDiscount(saleDiscount ? SaleDiscountShare::fromJson(*saleDiscount) : std::nullopt);
    m_screen.paymentCard()->restoreFromTicket(data);
    std::optional<QString> key;
    std::optional<Json> keyBody;
    if (auto k = jsonString(data, "orderKey"); k && !k->isEmpty()) {
        key = k;
        if (const Json *body = member(data, "orderBody"); body && body->is_object())
            keyBody = *body;
    }
    // Still pending confirmation (the server could not be asked on the way here): the order is
    // read-only until processing finds out from the server what became of it.
    m_screen.saleSender()->resume(std::move(key), std::move(keyBody), ticketInFlight(data), ticketLateCommitUntil(data));
    m_screen._lockOrderFields(!m_screen.orderEditable());
    if (m_screen.saleSender()->inFlight())
        ToastMessage::show(uiText(u"saleOutcomeStillUnknown"_s), ToastType::warning);

    m_screen.partChanged();
    m_screen._recalculateSummary();
    m_screen._validateForm();
    // A line the ticket holds against a line rule (the ticket was edited behind the program's
    // back, or parked by an older version) is said now and marked on its card; the sale is
    // refused until the line is mended.
    m_lines._sayLineFault(m_lines._faultOfLines());
    // the resumed ticket is the screen's order in progress from now on
    m_inProgress.keepResumedTicket();
}

} // namespace velk
