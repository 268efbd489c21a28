#pragma once
// The application object: the window with its title and home route, and the deep links
// ("velkanto://login" makes the login screen the only route). The language and the theme are
// followed by the window's bindings (Localization.language, Theme), so every screen shows a
// change at once.
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;

namespace velk {

class LinkDelivery;

class MainApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString homePage READ homePage CONSTANT)
public:
    static MainApp &instance();
    ~MainApp() override;

    static inline const QString kLinkScheme = QStringLiteral("velkanto");
    static inline const QString kLoginHost = QStringLiteral("login");
    static inline const QString kMainQml = QStringLiteral("qrc:/Velk/Main.qml");


    QString title() const;
    QString homePage() const { return QStringLiteral("LoginPage"); }

    // The link delivery to listen to and the link that started the program. A later start on
    // the same data folder brings the window forward: with a link, the link is handled; without
    // one, a toast says the program was open already, and the later start is answered with the
    // sentence it prints.
    void setLinkDelivery(LinkDelivery *links, std::optional<QString> initialLink);
    // The window comes to the front, out of the task bar if it was minimised.
    void bringForward();

    // Puts the home route on an empty stack, loads the window and then starts the deep-link
    // handling. False when the window could not be loaded.
    bool start();
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    // Tears the window down and stops listening to links (start() builds it again).
    void dispose();

    // Scheme "velkanto" and host "login" (as QUrl reads them: both case-insensitive);
    // path, query and fragment do not matter.
    static bool isLoginLink(const QString &link);
    // Whether the window may close now: not while a sale is being processed (a toast says why).
    Q_INVOKABLE bool mayCloseWindow() const;
    QCoro::Task<void> _handleDeepLink(QString link);
    void _initDeepLinks();

private:
    MainApp() = default;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    LinkDelivery *m_links = nullptr;
    std::optional<QString> m_initialLink;
    bool m_linksStarted = false;
};

} // namespace velk
