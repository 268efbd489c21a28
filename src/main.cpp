#include "app/main_app.h"
#include "app/navigator.h"
#include "app/startup.h"
#include "cache/cache_startup.h"
#include "platform/link_delivery.h"

#include <QApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <atomic>

Q_IMPORT_QML_PLUGIN(Velk_CorePlugin)
Q_IMPORT_QML_PLUGIN(VelkPlugin)

namespace {

std::atomic<int> g_warnings{0};
QtMessageHandler g_defaultHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        ++g_warnings;
    g_defaultHandler(type, context, message);
}

// A fault that escapes the start-up ends the program with a message: a detached task would
// otherwise keep it the error to itself and leave a process with no window.
void endStartup(const char *what)
{
    qCritical().noquote() << QStringLiteral("El programa no pudo arrancar: %1").arg(QString::fromUtf8(what));
    QCoreApplication::exit(2);
}

QCoro::Task<bool> startOrEnd()
{
    try {
        co_await velk::runStartup(velk::defaultStartupHooks());
        co_return true;
    } catch (const std::exception &e) {
        endStartup(e.what());
    } catch (...) {
        endStartup("error desconocido");
    }
    co_return false;
}

// --self-test: the main window shows its first screen without a single warning.
QCoro::Task<void> selfTest()
{
    if (!co_await startOrEnd())
        co_return;
    auto *engine = velk::MainApp::instance().engine();
    auto *window = engine && !engine->rootObjects().isEmpty()
                       ? qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst())
                       : nullptr;
    if (!window) {
        qCritical("self-test: the main window did not load");
        QCoreApplication::exit(1);
        co_return;
    }
    const auto frame = co_await qCoro(window, &QQuickWindow::frameSwapped, std::chrono::seconds(10));
    co_await QCoro::sleepFor(std::chrono::milliseconds(200)); // late warnings of the first frame
    const bool ok = frame.has_value() && g_warnings == 0
                    && velk::Navigator::instance().currentPage() == velk::MainApp::instance().homePage();
    if (!frame)
        qCritical("self-test: no frame was shown");
    QCoreApplication::exit(ok ? 0 : 1);
}

QCoro::Task<void> startProgram(velk::LinkDelivery *links, std::optional<QString> link)
{
    if (co_await links->forwardOrListen(link)) {
        QCoreApplication::exit(0); // the running instance takes the link
        co_return;
    }
    velk::MainApp::instance().setLinkDelivery(links, link);
    if (!co_await startOrEnd())
        co_return;
    auto *engine = velk::MainApp::instance().engine();
    if (!engine || engine->rootObjects().isEmpty())
        QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velkanto"));
    QApplication::setApplicationName(QStringLiteral("velkanto"));

    if (app.arguments().contains(QStringLiteral("--self-test"))) {
        QStandardPaths::setTestModeEnabled(true); // leave the user's own data alone
        g_defaultHandler = qInstallMessageHandler(countWarnings);
        QTimer::singleShot(0, &app, [] { selfTest(); });
        const int code = app.exec();
        velk::closeCaches();
        return code;
    }

    velk::LinkDelivery links;
    const auto link = velk::LinkDelivery::linkFromArguments(app.arguments());
    QTimer::singleShot(0, &app, [&links, link] { startProgram(&links, link); });
    const int code = app.exec();
    velk::closeCaches();
    return code;
}
