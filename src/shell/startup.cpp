/*
 * Supplies the program's start-up steps and runs them one after another. defaultStartupHooks()
 * fills the hooks and runStartup() calls them, waiting only for the caches. The first step also
 * registers a state factory for each page and the listeners for a session change, so both are in
 * place before the last step puts the home page on the stack and loads the window. After that the
 * factories are reached by page name through Navigator, and the listeners through SessionChange.
 */
#include "shell/startup.h"

#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_page_state.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "history/order_detail_page_state.h"
#include "order/held_ticket_page_state.h"
#include "history/order_list_page_state.h"
#include "invoice/invoice_payment_page_state.h"
#include "order/order_new_page_state.h"
#include "product/product_detail_page_state.h"
#include "product/product_list_page_state.h"
#include "product/product_new_page_state.h"
#include "bpartner/bpartner_form_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "settings/org_settings_card_state.h"
#include "settings/settings_pages.h"


#include "api/session.h"
#include "app/app_themes.h"
#include "app/localization.h"
#include "shell/main_app.h"
#include "app/navigator.h"
#include "cache/bpartner_repository.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/cache_startup.h"
#include "cache/product_sync_controller.h"
#include "dashboard/chart_caches.h"
#include "order/product_selection_popup.h"
#include "platform/bundled_fonts.h"
#include "platform/drawing_path.h"
#include "platform/http.h"
#include "platform/url_scheme_registrar.h"
#include "invoice/invoice_payment_details_page_state.h"
#include "dashboard/dashboard_page_state.h"

#include <QDir>
#include <QFontDatabase>
#include "invoice/invoice_payment_pending.h"
#include "sale/sale_in_flight.h"

#include <QQuickStyle>

namespace velk {

void loadBundledFonts() { registerBundledFonts(); }

// Needs an existing application object. The drawing path and the style have to be settled before
// any window or Controls import, and the page factories before the first route is set.
void bindToolkit()
{
    // Before the first window: a shop PC without a graphics driver draws in software.
    chooseDrawingPath();
    // Only before the first Controls import: a later call is refused with a warning.
    if (QQuickStyle::name() != QStringLiteral("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
    registerPageStates();
}

// The names are the contract with the rest of the program: Navigator calls such as
// showAboveFirst() and the menu rows use these same strings, so a renamed page must be changed
// there too. Factories that take args pass them to the state; the others ignore whatever the
// caller sent.
void registerPageStates()
{
    Navigator::registerPage(QStringLiteral("LoginPage"), [](const QVariantMap &) { return new LoginPageState(); });
    Navigator::registerPage(QStringLiteral("ConfigPage"), [](const QVariantMap &args) { return new ConfigPageState(args); });
    Navigator::registerPage(QStringLiteral("OrderNewPage"), [](const QVariantMap &args) { return new OrderNewPageState(args); });
    Navigator::registerPage(QStringLiteral("OrderDetailPage"), [](const QVariantMap &args) { return new OrderDetailPageState(args); });
    Navigator::registerPage(QStringLiteral("HeldTicketPage"), [](const QVariantMap &) { return new HeldTicketPageState(); });
    Navigator::registerPage(QStringLiteral("OrderListPage"), [](const QVariantMap &) { return new OrderListPageState(); });
    Navigator::registerPage(QStringLiteral("ProductNewPage"), [](const QVariantMap &args) { return new ProductNewPageState(args); });
    Navigator::registerPage(QStringLiteral("ProductDetailPage"), [](const QVariantMap &args) { return new ProductDetailPageState(args); });
    Navigator::registerPage(QStringLiteral("ProductListPage"), [](const QVariantMap &args) { return new ProductListPageState(args); });
    Navigator::registerPage(QStringLiteral("BPartnerNewPage"), [](const QVariantMap &args) { return new BPartnerNewPageState(args); });
    Navigator::registerPage(QStringLiteral("BPartnerDetailPage"), [](const QVariantMap &args) { return new BPartnerDetailPageState(args); });
    Navigator::registerPage(QStringLiteral("BPartnerListPage"), [](const QVariantMap &) { return new BPartnerListPageState(); });
    Navigator::registerPage(QStringLiteral("CloseCashPage"), [](const QVariantMap &) { return new CloseCashPageState(); });
    Navigator::registerPage(QStringLiteral("CloseCashDetailPage"), [](const QVariantMap &args) { return new CloseCashDetailPageState(args); });
    // These two have the factory signature already and are given directly. The first may return
    // null, for a content it does not know.
    Navigator::registerPage(QStringLiteral("SettingsContentPage"), &makeSettingsContentState);
    Navigator::registerPage(QStringLiteral("DebugPage"), &makeDebugPageState);
    Navigator::registerPage(QStringLiteral("InvoicePaymentDetailsPage"),
                            [](const QVariantMap &args) { return new InvoicePaymentDetailsPageState(args); });
    Navigator::registerPage(QStringLiteral("InvoicePaymentPage"), [](const QVariantMap &) { return new InvoicePaymentPageState(); });
    Navigator::registerPage(QStringLiteral("DashboardPage"), [](const QVariantMap &) { return new DashboardPageState(); });
    Navigator::registerPage(QStringLiteral("OrgSettingsPage"), [](const QVariantMap &) { return new OrgSettingsCardState(); });
    subscribeCachesToSessionChange();
    // The session's first order screen asks about the sales left unknown, and the invoice
    // payments too.
    PendingSaleChecks::instance().setAlsoAsk(&settlePendingInvoicePayments);
}

void subscribeCachesToSessionChange()
{
    // The customer mirror is prepared last on purpose: cancelling the customer download also drops
    // that repository's memory, so a mirror started earlier would be lost. Add a listener that
    // clears data before the one that fills it again.
    SessionChange::setListeners({
        &clearChartCaches,
        &ProductSelectionPopup::clearGlobalCache,
        [] { ProductSyncController::instance().cancelForSessionChange(); },
        [] { BPartnerSyncController::instance().cancelForSessionChange(); },
        // The order screen's first customer search is answered from memory built meanwhile.
        [] { BPartnerRepository::instance().prepareMirror(); },
    });
}

// The hooks are plain functions or lambdas without captures, so the set can be copied and single
// steps replaced before it is run. Singletons are reached inside the lambdas, which means that
// making the hooks does not create them yet.
StartupHooks defaultStartupHooks()
{
    StartupHooks h;
    h.bindToolkit = &bindToolkit;
    h.registerUrlScheme = [] { UrlSchemeRegistrar::registerScheme(MainApp::kLinkScheme); };
    h.installHttpClientSettings = &http::installClientSettings;
    h.initializeLocalization = [] { Localization::instance().initialize(); };
    h.initializeCaches = &initializeCaches;
    h.loadUserData = &UserData::loadFromCache;
    h.applyStoredTheme = &applyStoredTheme;
    // The result of start() is not passed on, as the hook returns nothing; a window that could not
    // be loaded does not show in runStartup().
    h.startMainApp = [] { MainApp::instance().start(); };
    return h;
}

// The hooks are taken by value, so they stay in the coroutine's frame while the caches are
// awaited. Every hook must be set, since calling an empty std::function throws, and an exception
// from one step keeps the later ones from running.
QCoro::Task<void> runStartup(StartupHooks hooks)
{
    hooks.bindToolkit();
    hooks.registerUrlScheme();
    hooks.installHttpClientSettings();
    hooks.initializeLocalization();
    co_await hooks.initializeCaches();
    // User data and theme are read before the window is loaded, so its first bindings already see
    // the stored values.
    hooks.loadUserData();
    hooks.applyStoredTheme();
    hooks.startMainApp();
}

} // namespace velk
