/*
 * Owns the QML engine behind the window and turns links and later program starts into navigation.
 * setLinkDelivery() comes before start(), which fills an empty route stack, loads the window and
 * only then has _initDeepLinks() handle the first link and listen for more. A login link passes
 * the sale check and the parking of the open order before the stack is replaced by the home page.
 */
#include "shell/main_app.h"

#include "cache/held_ticket_store.h"

#include "api/session.h"
#include "api/log.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "sale/sale_in_progress.h"
#include "platform/link_delivery.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QWindow>

namespace velk {

MainApp &MainApp::instance()
{
    // The object is on the heap and is not deleted at exit, so the engine is released by dispose()
    // and not by static teardown.
    static auto *m = new MainApp();
    return *m;
}

// Defined here because the header only forward-declares QQmlApplicationEngine, and deleting it
// through the unique_ptr needs the complete type.
MainApp::~MainApp() = default;

QString MainApp::title() const
{
    return Base::title;
}

void MainApp::setLinkDelivery(LinkDelivery *links, std::optional<QString> initialLink)
{
    m_links = links;
    m_initialLink = std::move(initialLink);
    // The folder is copied into the answer now, but the sentence is looked up at each call.
    if (m_links)
        m_links->setAnswer([folder = m_links->dataDir()] { return uiTextWith(QStringLiteral("programAlreadyOpen"), QStringLiteral("folder"), folder); });
}

void MainApp::bringForward()
{
    auto *window = m_engine && !m_engine->rootObjects().isEmpty()
                       ? qobject_cast<QWindow *>(m_engine->rootObjects().constFirst())
                       : nullptr;
    if (!window)
        return;
    // Only the minimised bit is cleared, so a window that is also marked maximised comes back
    // maximised.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->requestActivate();
}

bool MainApp::start()
{
    auto &nav = Navigator::instance();
    if (nav.depth() == 0)
        nav.replaceAll(homePage());
    // A repeated start drops the old engine and link connections first; otherwise one link would
    // be handled twice.
    dispose();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->load(QUrl(kMainQml));
    if (m_engine->rootObjects().isEmpty())
        return false;
    _initDeepLinks();
    return true;
}

void MainApp::dispose()
{
    if (m_links)
        disconnect(m_links, nullptr, this, nullptr);
    m_linksStarted = false;
    m_engine.reset();
}

bool MainApp::isLoginLink(const QString &link)
{
    const QUrl url(link);
    return url.isValid() && url.scheme() == kLinkScheme && url.host() == kLoginHost;
}

void MainApp::_initDeepLinks()
{
    if (m_linksStarted)
        return;
    m_linksStarted = true;
    if (m_initialLink && !m_initialLink->isEmpty())
        _handleDeepLink(*m_initialLink);
    if (m_links) {
        connect(m_links, &LinkDelivery::linkReceived, this, [this](const QString &link) {
            bringForward();
            if (!link.isEmpty())
                _handleDeepLink(link);
        });
        connect(m_links, &LinkDelivery::plainStart, this, [this] {
            bringForward();
            ToastMessage::show(uiText(QStringLiteral("programAlreadyOpenHere")), ToastType::help);
        });
    }
}

// The link is taken by value because the caller does not wait and its string may be gone after the
// first suspension. Other links leave before the sale check, so they cause no refusal.
QCoro::Task<void> MainApp::_handleDeepLink(QString link)
{
    if (!isLoginLink(link))
        co_return;
    if (refusedWhileSaleInProgress())
        co_return;
    // An open sale is parked before its screen goes; when it cannot be parked, the screen stays.
    try {
        co_await HeldTicketStore::instance().runActiveOrderSaver();
    } catch (const std::exception &e) {
        CurrentLogMessage::add(QString::fromUtf8("No se pudo poner en espera la orden abierta antes del enlace: ")
                                   + QString::fromUtf8(e.what()),
                               QString::fromLatin1("_handleDeepLink"), QString::fromLatin1("ERROR"));
        ToastMessage::show(QString::fromUtf8("No se pudo poner en espera la orden abierta. El enlace no se abrió."),
                           ToastType::failure);
        co_return;
    }
    Navigator::instance().replaceAll(homePage());
}

bool MainApp::mayCloseWindow() const
{
    if (!HeldTicketStore::instance().isProcessing())
        return true;
    tellSaleInProgressOnClose();
    return false;
}

} // namespace velk
