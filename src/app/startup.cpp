/*
 * Brings the program up through a set of replaceable hooks, run in a fixed order. The default
 * hooks bind the toolkit, fonts and page factories first, then set up the services, and start the
 * main app last. The cache step is the one that is awaited, so what follows it runs after that
 * task completes.
 */
#include "app/startup.h"

#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "order/order_detail_page_state.h"
#include "history/held_ticket_page_state.h"
#include "invoice/invoice_payment_page_state.h"
#include "order/new_record_page_state.h"
#include "order/order_new_page_state.h"

#include "api/session.h"
#include "app/app_themes.h"
#include "app/localization.h"
#include "app/main_app.h"
#include "app/navigator.h"
#include "cache/cache_startup.h"
#include "platform/http.h"
#include "platform/url_scheme_registrar.h"

#include <QDir>
#include <QFontDatabase>
#include <QQuickStyle>

namespace velk {

void loadBundledFonts()
{
    // The ":/" prefix reads from the resources built into the program, so no font file is needed
    // on disk. Adding fonts requires an existing QGuiApplication.
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
}

void bindToolkit()
{
    // Only before the first Controls import: a later call is refused with a warning.
    if (QQuickStyle::name() != QStringLiteral("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
    registerPageStates();
}

// Ties each page name to a factory that makes a new state object per call. Factories with an
// unnamed parameter ignore the arguments passed to the page.
void registerPageStates()
{
    Navigator::registerPage(QStringLiteral("LoginPage"), [](const QVariantMap &) { return new LoginPageState(); });
    Navigator::registerPage(QStringLiteral("ConfigPage"), [](const QVariantMap &args) { return new ConfigPageState(args); });
    Navigator::registerPage(QStringLiteral("OrderNewPage"), [](const QVariantMap &args) { return new OrderNewPageState(args); });
    Navigator::registerPage(QStringLiteral("OrderDetailPage"), [](const QVariantMap &args) { return new OrderDetailPageState(args); });
    Navigator::registerPage(QStringLiteral("HeldTicketPage"), [](const QVariantMap &) { return new HeldTicketPageState(); });
    // This name and the next build the same class, so the arguments alone can tell the two pages
    // apart.
    Navigator::registerPage(QStringLiteral("BPartnerNewPage"), [](const QVariantMap &args) { return new NewRecordPageState(args); });
    Navigator::registerPage(QStringLiteral("ProductNewPage"), [](const QVariantMap &args) { return new NewRecordPageState(args); });
    Navigator::registerPage(QStringLiteral("InvoicePaymentPage"), [](const QVariantMap &) { return new InvoicePaymentPageState(); });
}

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
    h.startMainApp = [] { MainApp::instance().start(); };
    return h;
}

// The hooks are taken by value because the coroutine still needs them after it suspends, when a
// caller's own object may be gone.
QCoro::Task<void> runStartup(StartupHooks hooks)
{
    hooks.bindToolkit();
    hooks.registerUrlScheme();
    hooks.installHttpClientSettings();
    hooks.initializeLocalization();
    // The steps above run before the first suspension. If this task throws, the steps below do not
    // run.
    co_await hooks.initializeCaches();
    hooks.loadUserData();
    hooks.applyStoredTheme();
    hooks.startMainApp();
}

} // namespace velk
