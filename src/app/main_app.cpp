/*
 * Loads the QML interface and turns login links into a return to the home page. start() gives the
 * route stack a page, builds a new engine and listens for links only once a root object exists;
 * dispose() ends both, so start() can run again. setLinkDelivery must come before start() for its
 * links to be taken.
 */
#include "app/main_app.h"

#include "cache/held_ticket_store.h"

#include "api/session.h"
#include "app/navigator.h"
#include "platform/link_delivery.h"

#include <QDebug>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QUrl>

namespace velk {

MainApp &MainApp::instance()
{
    static auto *m = new MainApp();
    return *m;
}

MainApp::~MainApp() = default;

QString MainApp::title() const
{
    return Base::title;
}

void MainApp::setLinkDelivery(LinkDelivery *links, std::optional<QString> initialLink)
{
    m_links = links;
    m_initialLink = std::move(initialLink);
}

bool MainApp::start()
{
    auto &nav = Navigator::instance();
    // Routes already on the stack are kept, so a restart shows them again.
    if (nav.depth() == 0)
        nav.replaceAll(homePage());
    dispose();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->load(QUrl(kMainQml));
    // load() returns nothing; a missing root object is the sign that it failed.
    if (m_engine->rootObjects().isEmpty())
        return false;
    _initDeepLinks();
    return true;
}

void MainApp::dispose()
{
    // Without this, a second start() would handle each received link twice.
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
            if (!link.isEmpty())
                _handleDeepLink(link);
        });
    }
}

// The link is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<void> MainApp::_handleDeepLink(QString link)
{
    if (!isLoginLink(link))
        co_return;
    // An open sale is parked before its screen goes.
    try {
        co_await HeldTicketStore::instance().runActiveOrderSaver();
    } catch (const std::exception &e) {
        // A failed save is only logged; the home page is still shown.
        qDebug() << "Error saving the open order before a link:" << e.what();
    }
    Navigator::instance().replaceAll(homePage());
}

} // namespace velk
