#include "shell/main_app.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "cache/cache_startup.h"
#include "app/localization.h"
#include "platform/log_categories.h"
#include "platform/link_delivery.h"
#include "platform/paths.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <cstdio>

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
    qCCritical(velk::lcStartup).noquote() << QStringLiteral("El programa no pudo arrancar: %1").arg(QString::fromUtf8(what));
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

// Said on the terminal: the start that ends here has no window of its own.
void tell(const QString &sentence)
{
    fprintf(stderr, "%s\n", qUtf8Printable(sentence));
}

// The program open on the data folder that answers no later start: this start says so and ends.
void endUnanswered(const velk::LinkDelivery &links)
{
    const QString sentence = velk::uiTextWith(QStringLiteral("programOpenNoAnswer"), QStringLiteral("folder"), links.dataDir());
    tell(sentence);
    QMessageBox::warning(nullptr, QCoreApplication::applicationName(), sentence);
    QCoreApplication::exit(1);
}

// The self-test started outside a desktop session (a build machine, a shell) has no runtime
// folder of the session's: it takes one of its own beside its data, where Qt would otherwise
// pick one and warn that it did.
void useOwnRuntimeFolder()
{
#ifdef Q_OS_UNIX
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/runtime");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
#endif
}

// --self-test: the main window shows its first screen without a single warning.
QCoro::Task<void> selfTest(velk::LinkDelivery *links)
{
    // Its own data folder, held as the program holds its own: another program on it fails it.
    const auto start = co_await links->start(std::nullopt);
    if (start != velk::LinkDelivery::Start::Run) {
        if (start == velk::LinkDelivery::Start::HandedOver)
            tell(links->answer());
        qCCritical(velk::lcStartup, "self-test: another program holds the data folder");
        QCoreApplication::exit(1);
        co_return;
    }
    if (!co_await startOrEnd())
        co_return;
    auto *engine = velk::MainApp::instance().engine();
    auto *window = engine && !engine->rootObjects().isEmpty()
                       ? qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst())
                       : nullptr;
    if (!window) {
        qCCritical(velk::lcStartup, "self-test: the main window did not load");
        QCoreApplication::exit(1);
        co_return;
    }
    // A threaded render loop tells of a frame from its own thread, as often as it draws: the first
    // one is taken on this thread through a receiver of this coroutine's own, so no later one can
    // reach the coroutine once it has gone on.
    bool frame = false;
    {
        QObject receiver;
        QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&frame] { frame = true; },
                         Qt::QueuedConnection);
        for (int waited = 0; !frame && waited < 10000; waited += 20)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(200)); // late warnings of the first frame
    const bool ok = frame && g_warnings == 0
                    && velk::Navigator::instance().currentPage() == velk::MainApp::instance().homePage();
    if (!frame)
        qCCritical(velk::lcStartup, "self-test: no frame was shown");
    QCoreApplication::exit(ok ? 0 : 1);
}

QCoro::Task<void> startProgram(velk::LinkDelivery *links, std::optional<QString> link)
{
    switch (co_await links->start(link)) {
    case velk::LinkDelivery::Start::Run:
        break;
    case velk::LinkDelivery::Start::HandedOver:
        // The program open on the data folder took the link, or came forward and said so.
        if (!link)
            tell(links->answer().isEmpty() ? velk::uiTextWith(QStringLiteral("programAlreadyOpen"), QStringLiteral("folder"), links->dataDir())
                                           : links->answer());
        QCoreApplication::exit(0);
        co_return;
    case velk::LinkDelivery::Start::NoAnswer:
        endUnanswered(*links);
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
    // The installed menu entry's name: the desktop shows the window under its entry and icon.
    QApplication::setDesktopFileName(QStringLiteral("velkanto"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/img/velkanto.png")));

    if (app.arguments().contains(QStringLiteral("--self-test"))) {
        QStandardPaths::setTestModeEnabled(true); // leave the user's own data alone
        g_defaultHandler = qInstallMessageHandler(countWarnings);
        useOwnRuntimeFolder();
        velk::LinkDelivery links(velk::appDataDir());
        QTimer::singleShot(0, &app, [&links] { selfTest(&links); });
        const int code = app.exec();
        velk::closeCaches();
        return code;
    }

    velk::LinkDelivery links(velk::appDataDir());
    const auto link = velk::LinkDelivery::linkFromArguments(app.arguments());
    QTimer::singleShot(0, &app, [&links, link] { startProgram(&links, link); });
    const int code = app.exec();
    velk::closeCaches();
    return code;
}
