#pragma once
// What the order-entry tests share: waiting for queued work, a fresh screen stack and caches,
// and the order screen opened once its start-up loaders have finished.
#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "cache/bpartner_repository.h"
#include "cache/product_repository.h"
#include "order/order_new_page_state.h"
#include "support/test_support.h"

#include <QTest>

#include <functional>

namespace velk::test {

// Lets queued work (detached coroutines, their requests) run until `done` holds.
inline bool settle(const std::function<bool()> &done, int ms = 10000)
{
    return QTest::qWaitFor(done, ms);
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

// The order screen pushed over the current route, once its start-up loaders have finished;
// null when it did not open or did not finish loading in time.
inline OrderNewPageState *openOrderScreen(const OrderNewPageArgs &args = {}, int ms = 10000)
{
    Navigator::instance().push(QStringLiteral("OrderNewPage"), args.toVariantMap());
    auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
    if (!s)
        return nullptr;
    const bool loaded = settle(
        [s] {
            return !s->_isLoadingTaxes && !s->_isLoadingCategories && !s->_isLoadingSalesReps
                && !s->_isLoadingDocumentActions && !s->_isInitialProductLoad && !s->_isLoadingCustomers
                && (!POS::multiplePaymentsOn() || !s->_isLoadingPayments);
        },
        ms);
    return loaded ? s : nullptr;
}

} // namespace velk::test
