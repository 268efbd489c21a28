#pragma once
// What the order-entry tests share: waiting for queued work, a fresh screen stack and caches,
// and the order screen opened once its start-up loaders have finished.
#include "api/log.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/bpartner_repository.h"
#include "cache/held_ticket_store.h"
#include "cache/product_repository.h"
#include "order/order_new_page_state.h"
#include "sale/sales_order_request.h"
#include "support/order_state_access.h"
#include "support/sale_maps.h"
#include "platform/http.h"
#include "platform/preferences.h"
#include "support/data_files.h"
#include "support/demo.h"
#include "support/test_support.h"
#include "support/waits.h"
#include "simulator.h"

#include <QTest>

#include <algorithm>
#include <functional>

namespace velk::test {

// The demo shop's taxes as the server lists them: ITBMS 7 % (default), exempt, ITBMS 10 %.
inline std::vector<TaxRecord> demoTaxes()
{
    std::vector<TaxRecord> taxes;
    for (const char *row : {R"({"id":1000000,"Name":"ITBMS 7%","Rate":7.0,"IsSalesTax":true,"IsDefault":true})",
                            R"({"id":1000001,"Name":"Exento","Rate":0.0,"IsTaxExempt":true,"IsSalesTax":true})",
                            R"({"id":1000002,"Name":"ITBMS 10%","Rate":10.0,"IsSalesTax":true})"})
        taxes.push_back(TaxRecord::fromServer(Json::parse(row)));
    return taxes;
}

// A completed cash sale to a demo customer, as the screen posts it: 3 × 1.35 with 7% tax,
// 4.33 paid in cash.
inline SaleRequest demoCashSale()
{
    SaleRequest sale;
    sale.customerId = 1000028;
    sale.salesRepId = demo::kUser;
    sale.docAction = QStringLiteral("CO");
    sale.docTypeId = 1000000;
    sale.lines = saleLinesFrom(Json::parse(R"([{"M_Product_ID":1000012,"Price":1.35,"PriceList":1.35,"Quantity":3,"C_Tax_ID":1000000}])"));
    sale.payments = salePaymentsFrom(Json::parse(R"([{"PayAmt":4.33,"C_POSTenderType_ID":1000000}])"));
    return sale;
}

// Order lines from their JSON form, as the plain order rules take them.
inline std::vector<OrderEntryLine> linesOf(const Json &lines)
{
    std::vector<OrderEntryLine> out;
    for (const auto &l : lines)
        out.push_back(OrderEntryLine::fromOpenMap(l));
    return out;
}

// Replaces the screen's lines with these, each inserted as the screen inserts a line.
inline void setLines(OrderNewPageState &s, const Json &lines)
{
    inside(s)._invoiceLines.clear();
    for (const auto &l : lines)
        s.lines()._insertLine(OrderEntryLine::fromOpenMap(l));
}

// The texts of every toast shown since the last reset, oldest first.
inline QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

// No routes but a blank one, no dialogs or toasts, Spanish texts and empty product and customer
// caches. The caches keep their boxes open for the whole program: they are emptied, not deleted.
inline void resetOrderEntryScreens()
{
    Navigator::instance().clear();
    Dialogs::instance().dismissAll();
    Navigator::instance().replaceAll(QStringLiteral("Blank"));
    ToastMessage::instance().clearHistory();
    Localization::instance().setLanguage(QStringLiteral("es"));
    ProductRepository::instance().clearMemory();
    run(ProductRepository::instance().clearCache());
    run(BPartnerRepository::instance().clearCache());
}

// Held tickets are kept per server address and session, and a fresh simulator may listen on a
// port an earlier test's simulator had: every stored list goes, or a test could find the tickets
// an earlier one left under the same address (a recovered order, one ticket too many).
inline void forgetHeldTickets()
{
    Preferences &prefs = Preferences::instance();
    for (const QString &key : prefs.keys())
        if (key.startsWith(u"held_tickets_"))
            prefs.remove(key);
    run(HeldTicketStore::instance().refresh());
}

// The start of every order-entry test: no session values, an empty log, no held tickets, a
// fresh simulator and the screens and caches of resetOrderEntryScreens.
inline std::unique_ptr<SimFixture> startOrderEntryTest()
{
    SessionReset::everything();
    CurrentLogMessage::clear();
    forgetHeldTickets();
    forgetKeptWrites();
    auto fx = std::make_unique<SimFixture>();
    resetOrderEntryScreens();
    return fx;
}

// A terminal of the demo shop that may change prices; its token counts as fresh, so nothing
// signs in again behind a test.
inline void terminalSession(velksim::Simulator &sim)
{
    demo::quickSession(sim, true);
    POS::modifyPrice = true;
    _saveLastTokenGeneratedAt();
}

// A completed return order of the sale in the simulator, giving back these quantities of these
// products (made as the demo's return 1000005 of sale 1000003 is); its id.
inline qint64 insertReturnOrder(velksim::Simulator &sim, qint64 saleId, const std::vector<std::pair<qint64, double>> &given)
{
    auto &orders = sim.table(QStringLiteral("C_Order"));
    Json order = *orders.get(1000005);
    order.erase("id");
    order.erase("uid");
    order["Ref_Order_ID"] = saleId;
    order["DocStatus"] = "CO";
    order["DocumentNo"] = "R-" + std::to_string(saleId) + "-" + std::to_string(orders.size());
    const qint64 id = orders.insert(order);
    auto &lines = sim.table(QStringLiteral("C_OrderLine"));
    for (const auto &[product, quantity] : given) {
        Json line = *lines.get(1000018);
        line.erase("id");
        line.erase("uid");
        line["C_Order_ID"] = id;
        line["M_Product_ID"] = product;
        line["QtyOrdered"] = quantity;
        line["QtyEntered"] = quantity;
        lines.insert(line);
    }
    return id;
}

// Closes what a test left open and waits until the closed screens are gone, their queued work
// with them.
inline void closeOrderEntryScreens()
{
    closeScreens();
}

// The customer, seller and document action the screen shows chosen (its `customerId`,
// `salesRepId` and `docActionCode`); none when it shows none.
inline std::optional<qint64> shownCustomerId(const OrderNewPageState &s)
{
    const QVariant id = s.customerIdVariant();
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}
inline std::optional<qint64> shownSalesRepId(const OrderNewPageState &s)
{
    const QVariant id = s.salesRepIdVariant();
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}
inline std::optional<QString> shownDocAction(const OrderNewPageState &s)
{
    const QVariant code = s.docActionCodeVariant();
    return code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt;
}

// The payment rows locked on the screen's payment card (its `lockedPayments`), in lock order.
inline std::vector<qint64> lockedIds(const OrderNewPageState &s)
{
    std::vector<qint64> out;
    for (const QVariant &id : s.paymentCard()->lockedPaymentsList())
        out.push_back(id.toLongLong());
    return out;
}

// Whether the payment card shows the row of that tender type locked.
inline bool paymentLocked(const OrderNewPageState &s, qint64 tenderTypeId)
{
    const std::vector<qint64> ids = lockedIds(s);
    return std::find(ids.begin(), ids.end(), tenderTypeId) != ids.end();
}

// Whether the order screen's start-up loaders have all finished.
inline bool orderScreenLoaded(const OrderNewPageState *s)
{
    return !s->isLoadingTaxes() && !s->isLoadingCategories() && !s->isLoadingSalesReps()
        && !s->isLoadingDocumentActions() && !s->isInitialProductLoad() && !inside(s)._isLoadingCustomers
        && (!POS::multiplePaymentsOn() || !s->paymentCard()->isLoadingPayments());
}

// The order screen pushed over the current route, once its start-up loaders have finished;
// null when it did not open or did not finish loading in time.
inline OrderNewPageState *openOrderScreen(const OrderNewPageArgs &args = {}, int ms = kEventWaitMs)
{
    Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
    auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
    if (!s)
        return nullptr;
    return settle([s] { return orderScreenLoaded(s); }, ms) ? s : nullptr;
}

} // namespace velk::test
