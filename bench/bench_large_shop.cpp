// A large shop's day through the program's own window: the simulator with the large catalogue
// (50,115 products, 20,121 customers) as a process of its own, and the program, with its window,
// driven as a cashier drives it. Every step reports its wall time, the memory the program holds
// (resident set, MiB) and the machine's load (1-minute average) when it ended.
//
//   bench_large_shop [--runs N] [--sim PATH]
//
// Each run is three starts of the program, each a process of its own over its own data folder:
// - fill: sign-in, the product download and the customer download from their list screens (the
//   resident set before, after and at its highest during the customer download), then both
//   downloads once more over the unchanged catalogue; the box files and their logs after the
//   program ended;
// - day with the caches (over the folder the fill left), and day without caches (an empty
//   folder): the start-up, the sign-in to a usable order screen, the first customer search typed
//   into the order screen's customer field, the first "Mis órdenes", then order entry opened
//   20 times from the side menu of "Mis órdenes" (each opening's time, the longest freeze of
//   the window's thread over all of them, and the resident set after them).
//
//   bench_large_shop --card [--rounds N] [--sim PATH]
//
// What the window and a download cost the program beside what they cost the server: one start of
// the program signs in and first leaves order entry alone for a minute with the product field
// holding the keyboard, as after every sale (VELK_BENCH_IDLE_S: another span, 0 for none): the
// processor time by thread and the frames drawn. Then, round by round, it downloads each list
// (products, customers) into an emptied cache (as a new terminal's first download) and again
// over what it holds, each with the card over its list screen (started with the sync button)
// and with the card over order entry (the product field holding the keyboard: where a cashier
// who started it from a list screen and went back to selling stands). The server alone serving
// the same pages is measured right before, between and right after the two downloads: the very
// requests of the download over the list replayed alone, one after the other, each answer read
// whole (before a list's first measured download: those of an uncounted one over order entry). On a
// busy machine the server's own pace swings from one moment to the next as much as a download's
// does, so each download is set against the two measured right before and right after it: its
// wall time over each of them and over their mean (li/alone, or/alone: over the mean), and with
// --rounds N the median and the largest of those ratios over the rounds end the output. The
// requests are then fetched by a plain floor (the same pages fetched, parsed, normalised and
// written into SQLite the cheapest honest way, one transaction per page: plain_floor.h), whose
// store thread's processor time stands beside the program's. Each download gives its wall time, its
// longest event-loop turn (the stall probe) and the most processor time the window thread spent
// in one turn (its own work, without the time a busy machine kept it waiting), the frames the
// window drew (and those more than 100 ms after a notice: not the card's figures), the
// download's change notices and the processor time by thread: the window's, the renderer's (the
// scene graph's render thread and the software rasteriser's threads), the store's and the rest;
// and the window thread's own drawing (the frame's scene taken over until it is on screen: where
// the software path draws), which the table's drawing share counts with the renderer's.
// Under xvfb on xcb (scripts/bench card) the machine's OpenGL is Mesa's software rasteriser, as
// on a shop PC without a GPU driver, and the program chooses its drawing path as it does there
// (VELK_DRAWING=opengl or software: by hand). A summary table of the last round ends the
// output. VELK_BENCH_LISTS=products or customers and VELK_BENCH_PASSES=first or again measure
// only those (for a profile). VELK_BENCH_SCHEDSTAT=<file>: each download's and each replay's
// start and end leave every thread's scheduler figures, the program's and the simulator's, in
// the file (sched_marks.h; bench/schedstat_spans.py sums them: time on a core and time waiting
// for one, by thread).
//
//   bench_large_shop --orders [--runs N] [--sim PATH]
//
// The first "Mis órdenes" of a session: each run a fresh start of the program over an empty
// folder signs in, opens "Mis órdenes" from the menu of order entry, goes back to order entry
// and opens it again; each opening's time, longest freeze, most processor time in one turn and
// the turns in which the screen was made and its entries shown; then the frames drawn while the
// screen is left alone for 3 s (none: nothing on it changes). Each run has its own application
// name, so its QML disk cache starts empty (as on the program's first start after an install):
// the first opening compiles the screen's QML, and the QML thread writes each file's cache with
// a sync to disk that the window waits for. QML_DISK_CACHE_PATH set to one folder shares the
// cache between the runs (after the first: as on every later start of the program).
// The start-up (the sign-in screen's first opening) and the sign-in (order entry's first opening)
// report their longest freeze, most processor time in one turn and creation turn the same way.
// The figures of every run are listed at the end, step by step.
//
// Not run by ctest: it takes minutes.
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/window_clicks.h"

#include "app/dialogs.h"
#include "app/navigator.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/cache_startup.h"
#include "cache/bpartner_repository.h"
#include "cache/product_repository.h"
#include "cache/product_sync_controller.h"
#include "history/order_list_page_state.h"
#include "platform/box_store.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "shell/main_app.h"
#include "shell/startup.h"
#include "plain_floor.h"
#include "sched_marks.h"
#include "stall_probe.h"
#include "thread_cpu.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace velk;
using test::click;
using test::mainWindow;
using test::settle;
using test::shownItem;

namespace {

constexpr int kOpenings = 20;
qint64 benchmark_sink = 0; // the replayed answers' sizes, so that their reading is not left out
// On a shared machine the openings stop once the program holds more than this (MiB;
// VELK_BENCH_RSS_CAP_MIB), and say after how many.
const double kRssCapMiB = qEnvironmentVariableIsSet("VELK_BENCH_RSS_CAP_MIB")
                              ? qEnvironmentVariable("VELK_BENCH_RSS_CAP_MIB").toDouble()
                              : 8192.0;
const QString kCustomerQuery = QStringLiteral("itzel");

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// One figure of a step: printed for the parent to collect.
void report(const QString &step, const QString &what, double value, const QString &unit)
{
    std::printf("FIGURE\t%s\t%s\t%.1f\t%s\t%.2f\n", qPrintable(step), qPrintable(what), value, qPrintable(unit),
                loadAverage());
    std::fflush(stdout);
}

void reportStep(const QString &step, double ms)
{
    report(step, QStringLiteral("time"), ms, QStringLiteral("ms"));
    report(step, QStringLiteral("rss"), residentMiB(), QStringLiteral("MiB"));
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_large_shop: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::_Exit(3);
}

void require(bool ok, const QString &what)
{
    if (!ok)
        fail(what);
}

// The next frame the window shows, when something is left to draw (at most `ms` later).
void waitForFrame(int ms = 1000)
{
    QQuickWindow *window = mainWindow();
    if (!window)
        return;
    bool swapped = false;
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    window->requestUpdate();
    (void)QTest::qWaitFor([&] { return swapped; }, ms); // nothing left to draw: no frame comes
    QObject::disconnect(c);
}

// The highest resident set seen every 100 ms while it runs.
class PeakProbe {
public:
    PeakProbe()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_peak = std::max(m_peak, residentMiB()); });
        m_timer.start(100);
    }
    double peak() const { return std::max(m_peak, residentMiB()); }

private:
    QTimer m_timer;
    double m_peak = 0;
};

bool topDialogIs(const QString &kind)
{
    return settle([&] {
        const auto top = Dialogs::instance().top();
        return top && top->kind == kind;
    });
}

OrderNewPageState *orderScreen()
{
    return qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
}

bool orderScreenUsable()
{
    OrderNewPageState *s = orderScreen();
    return s && test::orderScreenLoaded(s) && inside(s)._customerId.has_value() && Dialogs::instance().count() == 0
        && shownItem(QStringLiteral("customerField")) != nullptr;
}

// What keeps the order screen from being usable, for the failure's message.
QString orderScreenState()
{
    OrderNewPageState *s = orderScreen();
    if (!s)
        return QStringLiteral("no order screen (page %1)").arg(Navigator::instance().currentPage());
    const auto top = Dialogs::instance().top();
    return QStringLiteral("loaded %1, customer %2, dialogs %3 (%4), customer field shown %5")
        .arg(test::orderScreenLoaded(s))
        .arg(inside(s)._customerId.value_or(-1))
        .arg(Dialogs::instance().count())
        .arg(top ? top->kind : QString())
        .arg(shownItem(QStringLiteral("customerField")) != nullptr);
}

// While `run` runs (it reports the step's time): the longest freeze, the most processor time in
// one turn and the turn in which a screen came in (the route changed: the screen and its controls
// made), as for "Mis órdenes".
template <typename Run>
void timedTurns(const QString &step, Run run)
{
    StallProbe stalls;
    const QString creation = QStringLiteral("the screen's creation");
    const auto routes = QObject::connect(&Navigator::instance(), &Navigator::routesChanged,
                                         [&] { stalls.markTurn(creation); });
    run();
    QObject::disconnect(routes);
    report(step, QStringLiteral("longest freeze"), stalls.longestMs(), QStringLiteral("ms"));
    report(step, QStringLiteral("most processor time in one turn"), stalls.longestCpuMs(), QStringLiteral("ms"));
    report(step, creation + QStringLiteral(": its turn"), stalls.markedMs(creation), QStringLiteral("ms"));
    report(step, creation + QStringLiteral(": processor time"), stalls.markedCpuMs(creation), QStringLiteral("ms"));
}

// The program's start-up, as main() runs it, until the window shows its first frame.
void startProgram()
{
    const QString step = QStringLiteral("start-up");
    timedTurns(step, [&] {
        QElapsedTimer clock;
        clock.start();
        test::run(runStartup(defaultStartupHooks()));
        QQuickWindow *window = mainWindow();
        require(window && QTest::qWaitForWindowExposed(window), QStringLiteral("no window"));
        waitForFrame(5000);
        reportStep(step, double(clock.nsecsElapsed()) / 1e6);
    });
}

// The login screen's server dialog, the demo credentials, the cashier role and the
// organisation; the sign-in is timed from the continue button to a usable order screen.
void signIn(const QString &url)
{
    auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
    require(login, QStringLiteral("no login screen"));
    login->openServerDialog();
    require(topDialogIs(QStringLiteral("ServerDialog")), QStringLiteral("no server dialog"));
    login->urlController().setText(url);
    login->terminalController().setText(QString::number(test::demo::kTerminal));
    Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
    // another server than the one in force is asked about first
    require(settle([] {
                const auto top = Dialogs::instance().top();
                return top && (top->kind == u"ConfirmDialog" || top->kind == u"InfoDialog");
            }),
            QStringLiteral("no answer to the server dialog"));
    if (Dialogs::instance().top()->kind == u"ConfirmDialog")
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
    require(topDialogIs(QStringLiteral("InfoDialog")), QStringLiteral("no info dialog"));
    Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
    usuarioController().setText(test::demo::kUserName);
    claveController().setText(test::demo::kPassword);
    login->login();
    require(settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }, 30000),
            QStringLiteral("no configuration screen"));
    auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
    require(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }, 30000), QStringLiteral("no roles"));
    cfg->selectRole(test::demo::kCashierRole);
    require(settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }, 30000),
            QStringLiteral("no organisations"));
    cfg->selectOrganization(test::demo::kBellaVista);
    QTest::qWait(300);

    const QString step = QStringLiteral("sign-in to a usable order screen");
    timedTurns(step, [&] {
        QElapsedTimer clock;
        clock.start();
        cfg->continueSession();
        require(settle(orderScreenUsable, 600000), QStringLiteral("the order screen did not become usable"));
        waitForFrame();
        reportStep(step, double(clock.nsecsElapsed()) / 1e6);
    });
}

// The side menu of the shown screen opened; the menu last chosen from may still be sliding out.
bool openMenu()
{
    return settle([] { return !shownItem(QStringLiteral("menuDrawer")); }, 5000) && click(QStringLiteral("menuButton"));
}

// Opens a screen from the side menu.
bool openFromMenu(const QString &entry)
{
    if (!openMenu())
        return false;
    return click(QStringLiteral("menuEntry_") + entry);
}

// The side menu's first entry that opens order entry for a sale (not a return), as the menu
// shown on the current screen names it; "" when the menu shows none.
QString saleEntryOfShownMenu()
{
    QQuickItem *list = shownItem(QStringLiteral("menuEntries"));
    if (!list)
        return {};
    // the rows are the view's items, not its children as objects
    std::vector<QQuickItem *> rows;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            rows.push_back(child);
            collect(child);
        }
    };
    collect(list);
    QString best;
    qreal bestY = 0;
    for (QQuickItem *row : rows) {
        if (!row->objectName().startsWith(QStringLiteral("menuEntry_")) || !row->isVisible() || !row->isEnabled())
            continue;
        QVariant value = row->parentItem() ? row->parentItem()->property("entry") : QVariant();
        if (value.canConvert<QJSValue>())
            value = value.value<QJSValue>().toVariant();
        const QVariantMap entry = value.toMap();
        if (entry.value(QStringLiteral("page")).toString() != u"OrderNewPage"
            || entry.value(QStringLiteral("args")).toMap().value(QStringLiteral("isRefund")).toBool())
            continue;
        const qreal y = row->mapToScene(QPointF(0, 0)).y();
        if (best.isEmpty() || y < bestY) {
            best = row->objectName().mid(QStringLiteral("menuEntry_").size());
            bestY = y;
        }
    }
    return best;
}

// Order entry opened through the side menu of the current screen, as a cashier opens it: the
// menu opened, its sale entry looked up and tapped. The entry's name, "" when none was found.
QString openOrderEntryFromMenu()
{
    if (!openMenu())
        return {};
    QString entry;
    if (!settle([&] { return !(entry = saleEntryOfShownMenu()).isEmpty(); }, 10000))
        return {};
    return click(QStringLiteral("menuEntry_") + entry) ? entry : QString();
}

// Order entry opened through the side menu of the current screen, until it is usable.
void openUsableOrderEntry()
{
    QPointer<QObject> before = Navigator::instance().currentState();
    require(!openOrderEntryFromMenu().isEmpty(),
            QStringLiteral("no menu entry for a sale on ") + Navigator::instance().currentPage());
    require(settle([&] { return Navigator::instance().currentState() != before.data() && orderScreenUsable(); }, 120000),
            QStringLiteral("order entry did not open: ") + orderScreenState());
}

// The first row's search text in the shown suggestion list of that field ("" when none).
QString firstSuggestion(QQuickItem *field)
{
    QObject *state = field->property("searchState").value<QObject *>();
    if (!state)
        return {};
    const QVariant suggestions = state->property("suggestions");
    if (auto *model = suggestions.value<QAbstractItemModel *>()) {
        if (model->rowCount() == 0)
            return {};
        const int role = model->roleNames().key("searchText", -1);
        return model->data(model->index(0, 0), role).toString();
    }
    const QVariantList rows = suggestions.toList();
    return rows.isEmpty() ? QString() : rows.front().toMap().value(QStringLiteral("searchText")).toString();
}

// The customer field tapped, its text replaced by a query typed with the keyboard; timed from
// the first key to the list showing customers that match.
void typeCustomerSearch()
{
    QQuickItem *field = shownItem(QStringLiteral("customerField"));
    require(field, QStringLiteral("no customer field"));
    QQuickItem *input = field->property("input").value<QQuickItem *>();
    require(input, QStringLiteral("no customer input"));
    const QPointF centre = input->mapToScene(QPointF(input->width() / 2, input->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    require(settle([input] { return input->hasActiveFocus(); }), QStringLiteral("the customer field took no focus"));
    QTest::qWait(1000); // the list of every customer shown on the focus settles
    QTest::keyClick(mainWindow(), Qt::Key_A, Qt::ControlModifier);
    QTest::qWait(300);

    StallProbe stalls;
    QElapsedTimer clock;
    clock.start();
    for (const QChar c : kCustomerQuery)
        QTest::keyClick(mainWindow(), c.toLatin1());
    // Without the customer cache the field filters only the first customers the server sent,
    // which hold no match: the step is not measured there.
    const bool cached = QFileInfo(appDataDir() + QStringLiteral("/bpartner_cache_v1.box")).size()
            + QFileInfo(appDataDir() + QStringLiteral("/bpartner_cache_v1.box-wal")).size()
        > 1024 * 1024;
    const bool shown = settle([field] { return firstSuggestion(field).toLower().contains(kCustomerQuery); },
                              cached ? 120000 : 5000);
    if (!cached && !shown) {
        std::fprintf(stderr, "bench_large_shop: no customer cache, the typed search is not measured\n");
        QTest::keyClick(mainWindow(), Qt::Key_Escape);
        QTest::qWait(200);
        return;
    }
    require(shown, QStringLiteral("the customer search showed nothing"));
    waitForFrame();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    report(QStringLiteral("first customer search typed"), QStringLiteral("time"), ms, QStringLiteral("ms"));
    report(QStringLiteral("first customer search typed"), QStringLiteral("longest freeze"), stalls.longestMs(),
           QStringLiteral("ms"));
    // the field left as it was found
    QTest::keyClick(mainWindow(), Qt::Key_Escape);
    QTest::qWait(200);
}

// "Mis órdenes" opened from the menu and its first page loaded.
void openMyOrders()
{
    require(openFromMenu(QStringLiteral("myOrders")), QStringLiteral("no menu entry myOrders"));
    require(settle([] {
                auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
                return list && !list->isLoadingHistory() && !list->isPageLoading();
            }, 600000),
            QStringLiteral("Mis órdenes did not load"));
}

// The processor time of this thread when the window last took an update request (a frame begins).
class UpdateRequests : public QObject {
public:
    explicit UpdateRequests(QQuickWindow *window) : m_window(window) { window->installEventFilter(this); }
    ~UpdateRequests() override { m_window->removeEventFilter(this); }
    qint64 cpuNs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::UpdateRequest)
            cpuNs = StallProbe::threadCpuNs();
        return false;
    }

private:
    QQuickWindow *m_window;
};

// "Mis órdenes" opened from the menu of order entry until its first page is shown: the time,
// the longest freeze, the most processor time in one turn, the turn in which the screen was
// made (the route came in: the page and its controls created), the longest turn in which the
// list took its entries, the longest turn that drew a frame, the processor time of the list's
// model being set (in all: the view makes the cards it shows then) and of the longest layout
// and drawing of a frame, on the window's thread.
void timedMyOrders(const QString &step)
{
    StallProbe stalls;
    const QString creation = QStringLiteral("the screen's creation");
    const QString cards = QStringLiteral("the entries shown");
    QMetaObject::Connection reset, inserted, aboutToReset, aboutToInsert;
    qint64 cpuBefore = 0;
    double cardsCpuMs = 0;
    const auto routes = QObject::connect(&Navigator::instance(), &Navigator::routesChanged, [&] {
        stalls.markTurn(creation);
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        if (!list || reset)
            return;
        QAbstractItemModel *model = list->property("entries").value<QAbstractItemModel *>();
        require(model, QStringLiteral("no entries on Mis órdenes"));
        // the list's view made its cards before these run (it listened first)
        const auto before = [&] { cpuBefore = StallProbe::threadCpuNs(); };
        const auto after = [&] {
            cardsCpuMs += double(StallProbe::threadCpuNs() - cpuBefore) / 1e6;
            stalls.markTurn(cards);
        };
        aboutToReset = QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, before);
        aboutToInsert = QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, before);
        reset = QObject::connect(model, &QAbstractItemModel::modelReset, after);
        inserted = QObject::connect(model, &QAbstractItemModel::rowsInserted, after);
    });
    // each frame: its items' layout (polish: where the cards' texts are laid out and the layouts
    // placed), from the window's update request until its animations ran, and its drawing (the
    // scene taken over and drawn)
    const QString frames = QStringLiteral("a frame");
    qint64 frameStart = 0;
    double layoutMs = 0, drawMs = 0;
    QQuickWindow *window = mainWindow();
    UpdateRequests requests(window);
    const auto animated = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
        frameStart = StallProbe::threadCpuNs();
        if (requests.cpuNs)
            layoutMs = std::max(layoutMs, double(frameStart - requests.cpuNs) / 1e6);
        requests.cpuNs = 0;
    }, Qt::DirectConnection);
    const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (frameStart)
            drawMs = std::max(drawMs, double(StallProbe::threadCpuNs() - frameStart) / 1e6);
        frameStart = 0;
        stalls.markTurn(frames);
    }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    openMyOrders();
    waitForFrame();
    for (const auto &c : {routes, reset, inserted, aboutToReset, aboutToInsert, animated, swapped})
        QObject::disconnect(c);
    reportStep(step, double(clock.nsecsElapsed()) / 1e6);
    report(step, QStringLiteral("longest freeze"), stalls.longestMs(), QStringLiteral("ms"));
    report(step, QStringLiteral("most processor time in one turn"), stalls.longestCpuMs(), QStringLiteral("ms"));
    for (const QString &turn : {creation, cards, frames}) {
        report(step, turn + QStringLiteral(": its turn"), stalls.markedMs(turn), QStringLiteral("ms"));
        report(step, turn + QStringLiteral(": processor time"), stalls.markedCpuMs(turn), QStringLiteral("ms"));
    }
    report(step, QStringLiteral("the list's model set: processor time"), cardsCpuMs, QStringLiteral("ms"));
    report(step, QStringLiteral("the longest layout of a frame: processor time"), layoutMs, QStringLiteral("ms"));
    report(step, QStringLiteral("the longest drawing of a frame: processor time"), drawMs, QStringLiteral("ms"));
}

void firstMyOrders()
{
    timedMyOrders(QStringLiteral("first Mis órdenes"));
}

// Only the first "Mis órdenes" of a session and a second one after order entry (--phase orders,
// a fresh process each time: what the first opening costs beside a later one).
void myOrdersTwice()
{
    firstMyOrders();
    QTest::qWait(500);
    openUsableOrderEntry();
    QTest::qWait(500);
    timedMyOrders(QStringLiteral("second Mis órdenes"));
    // left alone, the screen draws nothing: nothing on it changes
    QTest::qWait(1000);
    int frames = 0;
    const auto counter = QObject::connect(mainWindow(), &QQuickWindow::frameSwapped, mainWindow(), [&] { ++frames; });
    QTest::qWait(3000);
    QObject::disconnect(counter);
    report(QStringLiteral("Mis órdenes left alone 3 s"), QStringLiteral("frames"), frames, QStringLiteral("frames"));
}

void reopenOrderEntry()
{
    std::vector<double> times;
    StallProbe stalls;
    for (int i = 0; i < kOpenings; ++i) {
        // Order entry from the menu over order entry is the screen already shown: each opening
        // comes from "Mis órdenes", as a cashier's does.
        if (Navigator::instance().currentPage() != u"OrderListPage") {
            require(openFromMenu(QStringLiteral("myOrders")), QStringLiteral("no menu entry myOrders"));
            require(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }, 120000),
                    QStringLiteral("Mis órdenes did not open"));
            QTest::qWait(300);
        }
        QElapsedTimer clock;
        clock.start();
        openUsableOrderEntry();
        waitForFrame();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        QTest::qWait(100);
        if (residentMiB() > kRssCapMiB)
            break;
    }
    const double freeze = stalls.longestMs();
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const QString step = QStringLiteral("order entry opened %1 times").arg(kOpenings);
    report(step, QStringLiteral("openings done (fewer: the resident set passed the cap)"), double(times.size()),
           QStringLiteral("times"));
    report(step, QStringLiteral("first opening"), times.front(), QStringLiteral("ms"));
    report(step, QStringLiteral("median opening"), sorted[sorted.size() / 2], QStringLiteral("ms"));
    report(step, QStringLiteral("slowest opening"), sorted.back(), QStringLiteral("ms"));
    report(step, QStringLiteral("longest freeze"), freeze, QStringLiteral("ms"));
    report(step, QStringLiteral("rss"), residentMiB(), QStringLiteral("MiB"));
}

// The event loop run, as the program runs it, until the download has ended (at most 30 minutes):
// a polling wait would sleep between its looks and hold every answer and stored page back.
bool runUntilEnded(CatalogSyncController &controller)
{
    QEventLoop loop;
    const auto c = QObject::connect(&controller, &CatalogSyncController::changed, &loop, [&] {
        if (!controller.isRunning())
            loop.quit();
    });
    QTimer::singleShot(1800000, &loop, &QEventLoop::quit);
    if (controller.isRunning())
        loop.exec();
    QObject::disconnect(c);
    return !controller.isRunning();
}

// A download started with the sync button of the list screen, until it ends.
double download(const QString &menuEntry, const QString &page, CatalogSyncController &controller)
{
    if (Navigator::instance().currentPage() != page) {
        require(openFromMenu(menuEntry), QStringLiteral("no menu entry ") + menuEntry);
        require(settle([&] { return Navigator::instance().currentPage() == page; }, 60000),
                QStringLiteral("no ") + page);
        QTest::qWait(1000);
    }
    QElapsedTimer clock;
    clock.start();
    require(click(QStringLiteral("syncButton")), QStringLiteral("no sync button on ") + page);
    require(settle([&] { return controller.isRunning(); }, 10000), QStringLiteral("the download did not start"));
    require(runUntilEnded(controller), QStringLiteral("the download did not end"));
    require(!controller.lastError().has_value(), QStringLiteral("the download failed: ") + controller.lastError().value_or(QString()));
    return double(clock.nsecsElapsed()) / 1e6;
}

// The GET requests the program sends while it runs (url and headers), to replay them alone.
class RequestRecorder {
public:
    RequestRecorder()
    {
        m_connection = QObject::connect(&http::client(), &QNetworkAccessManager::finished, [this](QNetworkReply *reply) {
            if (reply->operation() == QNetworkAccessManager::GetOperation)
                m_requests.push_back(reply->request());
        });
    }
    ~RequestRecorder() { QObject::disconnect(m_connection); }
    const std::vector<QNetworkRequest> &requests() const { return m_requests; }

private:
    QMetaObject::Connection m_connection;
    std::vector<QNetworkRequest> m_requests;
};

// The recorded requests sent again one after the other, each answer read whole and dropped:
// the server's own time to serve them on this machine. Gives the wall milliseconds. `mark`
// names the span for the scheduler's figures (sched_marks.h).
double replayAlone(const std::vector<QNetworkRequest> &requests, const QString &mark)
{
    sched_marks::mark(mark + QStringLiteral(" start"));
    QElapsedTimer clock;
    clock.start();
    for (const QNetworkRequest &request : requests) {
        QNetworkReply *reply = http::client().get(request);
        QEventLoop wait;
        QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        if (!reply->isFinished())
            wait.exec();
        require(reply->error() == QNetworkReply::NoError, QStringLiteral("a replayed request failed: ") + reply->errorString());
        benchmark_sink += reply->readAll().size();
        reply->deleteLater();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    sched_marks::mark(mark + QStringLiteral(" end"));
    return ms;
}

// The processor time the window's own thread spends drawing frames, from the frame's scene taken
// over until it is on screen: where the software path (and any path that does not draw on a
// render thread of its own) draws. A frame finished on another thread is the renderer threads'.
class WindowDrawing {
public:
    explicit WindowDrawing(QQuickWindow *window)
    {
        m_animated = QObject::connect(window, &QQuickWindow::afterAnimating, window, [this, window] {
            m_start = QThread::currentThread() == window->thread() ? StallProbe::threadCpuNs() : 0;
        }, Qt::DirectConnection);
        m_swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, window] {
            if (m_start && QThread::currentThread() == window->thread())
                m_ns += StallProbe::threadCpuNs() - m_start;
            m_start = 0;
        }, Qt::DirectConnection);
    }
    ~WindowDrawing()
    {
        QObject::disconnect(m_animated);
        QObject::disconnect(m_swapped);
    }
    WindowDrawing(const WindowDrawing &) = delete;
    WindowDrawing &operator=(const WindowDrawing &) = delete;
    // seconds so far
    double seconds() const { return double(m_ns) / 1e9; }

private:
    QMetaObject::Connection m_animated, m_swapped;
    qint64 m_start = 0;
    qint64 m_ns = 0;
};

// The share of a span's processor time spent drawing: the renderer threads' and the window
// thread's own drawing.
double drawingShare(const CpuShares &cpu, double windowDrawing)
{
    return cpu.process > 0 ? 100 * (cpu.renderer + windowDrawing) / cpu.process : 0;
}

struct Timed {
    double ms = 0;
    double longestTurnMs = 0;
    double longestTurnCpuMs = 0; // the window thread's own processor time in one turn, at most
    int turnsOverFrame = 0;
    int frames = 0;  // frames the window put on screen
    int notices = 0; // change notices of the download (what the card follows)
    // frames drawn more than 100 ms after the download's last notice: not the card's figures
    // (an animation, a list behind the card)
    int framesApart = 0;
    CpuShares cpu;
    double windowDrawing = 0; // seconds of the window thread's own drawing (WindowDrawing)
    std::vector<QNetworkRequest> requests;
};

// Everything measured around one download: its requests, the window thread's turns, the
// window's frames, the download's notices and the processor time by thread. `mark` names the
// span for the scheduler's figures (sched_marks.h).
Timed measured(CatalogSyncController &controller, const std::function<double()> &download, const QString &mark)
{
    Timed t;
    QQuickWindow *window = mainWindow();
    std::atomic<int> frames = 0;
    std::atomic<int> framesApart = 0;
    QElapsedTimer sinceNotice;
    sinceNotice.start();
    std::atomic<qint64> lastNotice = 0; // ms on sinceNotice
    // counted where they are made: a threaded renderer swaps on its own thread
    const auto frameCounter = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            ++frames;
            if (sinceNotice.elapsed() - lastNotice > 100)
                ++framesApart;
        },
        Qt::DirectConnection);
    const auto noticeCounter = QObject::connect(&controller, &CatalogSyncController::changed, [&] {
        ++t.notices;
        lastNotice = sinceNotice.elapsed();
    });
    RequestRecorder recorder;
    StallProbe probe;
    WindowDrawing drawing(window);
    ThreadCpuProbe cpu;
    sched_marks::mark(mark + QStringLiteral(" start"));
    t.ms = download();
    sched_marks::mark(mark + QStringLiteral(" end"));
    t.cpu = cpu.spent();
    t.windowDrawing = drawing.seconds();
    t.longestTurnMs = probe.longestMs();
    t.longestTurnCpuMs = probe.longestCpuMs();
    t.turnsOverFrame = probe.overFrame();
    t.requests = recorder.requests();
    QObject::disconnect(frameCounter);
    QObject::disconnect(noticeCounter);
    t.frames = frames;
    t.framesApart = framesApart;
    return t;
}

// A download with the card shown: started with the sync button of its list screen.
Timed downloadShown(const QString &menuEntry, const QString &page, CatalogSyncController &controller, const QString &mark)
{
    if (Navigator::instance().currentPage() != page) {
        require(openFromMenu(menuEntry), QStringLiteral("no menu entry ") + menuEntry);
        require(settle([&] { return Navigator::instance().currentPage() == page; }, 60000), QStringLiteral("no ") + page);
        QTest::qWait(1000);
    }
    return measured(controller, [&] { return download(menuEntry, page, controller); }, mark);
}

// A line of the summary table, for the parent to print as it is.
void tableLine(const QString &line)
{
    std::printf("TABLE\t%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Order entry on screen, opened from the side menu, with the product field holding the keyboard
// as after every sale.
void showOrderEntry()
{
    if (Navigator::instance().currentPage() != u"OrderNewPage")
        openUsableOrderEntry();
    require(settle([] {
                QQuickItem *field = shownItem(QStringLiteral("productField"));
                QQuickItem *input = field ? field->property("input").value<QQuickItem *>() : nullptr;
                return input && input->hasActiveFocus();
            }, 30000),
            QStringLiteral("the product field took no keyboard"));
    QTest::qWait(1000); // the screen's last loads and transitions end
    waitForFrame();
}

// A download with the user on order entry and the card over it, as a cashier who started it
// from a list screen and went back to selling sees it.
Timed downloadOverOrderEntry(CatalogSyncController &controller, const QString &mark)
{
    showOrderEntry();
    return measured(controller, [&] {
        QElapsedTimer clock;
        clock.start();
        controller.startInBackground();
        require(settle([&] { return controller.isRunning(); }, 10000), QStringLiteral("the download did not start"));
        require(runUntilEnded(controller), QStringLiteral("the download did not end"));
        require(!controller.lastError().has_value(),
                QStringLiteral("the download failed: ") + controller.lastError().value_or(QString()));
        return double(clock.nsecsElapsed()) / 1e6;
    }, mark);
}

// Order entry left alone with the product field holding the keyboard (its cursor blinking) for
// `seconds`: the processor time by thread and the frames drawn.
void idleOrderEntry(int seconds)
{
    showOrderEntry();
    QQuickWindow *window = mainWindow();
    std::atomic<int> frames = 0;
    const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; },
                                          Qt::DirectConnection);
    WindowDrawing drawing(window);
    ThreadCpuProbe cpu;
    QElapsedTimer clock;
    clock.start();
    // the program's own event loop, asleep until something comes: QTest::qWait would wake the
    // window thread every 10 ms and count its own polling as the program's
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const CpuShares spent = cpu.spent();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    QObject::disconnect(counter);
    const QString step = QStringLiteral("order entry idle, product field focused, %1 s").arg(seconds);
    report(step, QStringLiteral("cpu, whole process, % of a core"), 100 * spent.process / wall, QStringLiteral("%"));
    report(step, QStringLiteral("cpu, window thread, % of a core"), 100 * spent.window / wall, QStringLiteral("%"));
    report(step, QStringLiteral("cpu, renderer threads, % of a core"), 100 * spent.renderer / wall, QStringLiteral("%"));
    report(step, QStringLiteral("cpu, drawing on the window thread, % of a core"), 100 * drawing.seconds() / wall,
           QStringLiteral("%"));
    report(step, QStringLiteral("frames"), frames, QStringLiteral("frames"));
    tableLine(QStringLiteral("idle order entry (product field focused) %1 s: %2 % of a core (window %3 %, of it drawing %4 %; "
                             "renderer threads %5 %), %6 frames")
                  .arg(seconds)
                  .arg(100 * spent.process / wall, 0, 'f', 2)
                  .arg(100 * spent.window / wall, 0, 'f', 2)
                  .arg(100 * drawing.seconds() / wall, 0, 'f', 2)
                  .arg(100 * spent.renderer / wall, 0, 'f', 2)
                  .arg(int(frames)));
}

void reportTimed(const QString &step, const Timed &t)
{
    report(step, QStringLiteral("time"), t.ms, QStringLiteral("ms"));
    report(step, QStringLiteral("longest turn"), t.longestTurnMs, QStringLiteral("ms"));
    report(step, QStringLiteral("most processor time in one turn"), t.longestTurnCpuMs, QStringLiteral("ms"));
    report(step, QStringLiteral("turns over 16 ms"), t.turnsOverFrame, QStringLiteral("times"));
    report(step, QStringLiteral("requests"), double(t.requests.size()), QStringLiteral("requests"));
    report(step, QStringLiteral("frames"), t.frames, QStringLiteral("frames"));
    report(step, QStringLiteral("change notices"), t.notices, QStringLiteral("times"));
    report(step, QStringLiteral("frames over 100 ms after a notice"), t.framesApart, QStringLiteral("frames"));
    report(step, QStringLiteral("cpu, whole process"), t.cpu.process * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("cpu, window thread"), t.cpu.window * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("cpu, renderer threads"), t.cpu.renderer * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("cpu, store thread"), t.cpu.store * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("cpu, other threads"), t.cpu.rest() * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("window thread, waiting for a core"), t.cpu.windowQueued * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("store thread, waiting for a core"), t.cpu.storeQueued * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("store thread, asleep"),
           std::max(0.0, t.ms / 1000 - t.cpu.store - t.cpu.storeQueued) * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("window thread, sleeps"), double(t.cpu.windowSleeps), QStringLiteral("times"));
    report(step, QStringLiteral("store thread, sleeps"), double(t.cpu.storeSleeps), QStringLiteral("times"));
    report(step, QStringLiteral("renderer share of the cpu"), t.cpu.process > 0 ? 100 * t.cpu.renderer / t.cpu.process : 0,
           QStringLiteral("%"));
    report(step, QStringLiteral("cpu, drawing on the window thread"), t.windowDrawing * 1000, QStringLiteral("ms"));
    report(step, QStringLiteral("drawing share of the cpu (renderer threads and the window thread's drawing)"),
           drawingShare(t.cpu, t.windowDrawing), QStringLiteral("%"));
}

// Whether `value` is among the comma-separated values of the variable `name` (all when unset).
bool benchOption(const char *name, const QString &value)
{
    return !qEnvironmentVariableIsSet(name) || qEnvironmentVariable(name).split(u',').contains(value);
}

// A cache emptied, as on a new terminal.
void emptyCache(CatalogSyncController &controller)
{
    if (&controller == &ProductSyncController::instance())
        test::run(ProductRepository::instance().clearCache());
    else
        test::run(BPartnerRepository::instance().clearCache());
}

// The median of some figures (the mean of the middle two of an even count).
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A download's wall time over the server alone serving its requests right before it and right
// after it: over each of the two and over their mean.
struct OverAlone {
    double before = 0, after = 0, mean = 0;
    OverAlone(double ms, double aloneBefore, double aloneAfter)
        : before(ms / aloneBefore), after(ms / aloneAfter), mean(ms / ((aloneBefore + aloneAfter) / 2))
    {
    }
};

// Idle order entry first; then each list downloaded into an empty cache (a first download) and
// again over what it holds, each with the card shown over its list screen and with the card over
// order entry, from the server alone right before, between and right after the two, and by the
// plain floor; round after round, with a summary table of the last round and each download's
// ratios over the server alone, median and largest, over the rounds.
void cardCost(int rounds)
{
    struct List {
        QString name, menuEntry, page;
        CatalogSyncController &controller;
    };
    const List lists[] = {
        {QStringLiteral("products"), QStringLiteral("products"), QStringLiteral("ProductListPage"), ProductSyncController::instance()},
        {QStringLiteral("customers"), QStringLiteral("customers"), QStringLiteral("BPartnerListPage"), BPartnerSyncController::instance()},
    };
    std::fprintf(stderr, "bench_large_shop: platform %s, drawing %s, threads: %s\n",
                 qPrintable(QGuiApplication::platformName()),
                 mainWindow()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "OpenGL",
                 qPrintable(ThreadCpuProbe::threadNames().join(QStringLiteral(", "))));
    const int idleSeconds = qEnvironmentVariableIsSet("VELK_BENCH_IDLE_S") ? qEnvironmentVariableIntValue("VELK_BENCH_IDLE_S") : 60;
    if (idleSeconds > 0)
        idleOrderEntry(idleSeconds);
    // the requests of each download (list and pass) as last sent, replayed alone before the next
    std::map<QString, std::vector<QNetworkRequest>> lastRequests;
    // each download's ratios over the server alone, round by round, in the order first measured
    std::vector<std::pair<QString, std::vector<OverAlone>>> overRounds;
    QStringList table;
    for (int r = 1; r <= rounds; ++r) {
        table = {QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15 %16")
                     .arg(QStringLiteral("download"), -16)
                     .arg(QStringLiteral("list s"), 7)
                     .arg(QStringLiteral("order s"), 7)
                     .arg(QStringLiteral("alone s"), 7)
                     .arg(QStringLiteral("floor s"), 7)
                     .arg(QStringLiteral("li/alone"), 8)
                     .arg(QStringLiteral("or/alone"), 8)
                     .arg(QStringLiteral("store cpu s li/or"), 18)
                     .arg(QStringLiteral("floor cpu s"), 11)
                     .arg(QStringLiteral("draw% li/or"), 12)
                     .arg(QStringLiteral("frames li/or"), 13)
                     .arg(QStringLiteral("turn ms li/or"), 14)
                     .arg(QStringLiteral("turn cpu ms li/or"), 18)
                     .arg(QStringLiteral("alone s bef/mid/aft"), 20)
                     .arg(QStringLiteral("li/alone bef/aft"), 17)
                     .arg(QStringLiteral("or/alone bef/aft"), 17)};
        for (const List &list : lists) {
            if (!benchOption("VELK_BENCH_LISTS", list.name))
                continue;
            for (const bool first : {true, false}) {
                if (!benchOption("VELK_BENCH_PASSES", first ? QStringLiteral("first") : QStringLiteral("again")))
                    continue;
                const QString name = list.name + (first ? QStringLiteral(" first") : QStringLiteral(" again"));
                const QString step = name + QStringLiteral(", round %1").arg(r);
                std::vector<QNetworkRequest> &requests = lastRequests[name];
                // The server alone right before the first download needs its requests: one download
                // over order entry sends them, uncounted (and stores what a download again needs).
                if (requests.empty()) {
                    if (first)
                        emptyCache(list.controller);
                    requests = downloadOverOrderEntry(list.controller, step + QStringLiteral(", requests")).requests;
                }
                if (first)
                    emptyCache(list.controller);
                const double aloneBefore = replayAlone(requests, step + QStringLiteral(", server alone before"));
                const Timed shown = downloadShown(list.menuEntry, list.page, list.controller,
                                                  step + QStringLiteral(", card over its list"));
                requests = shown.requests;
                if (first)
                    emptyCache(list.controller);
                const double aloneBetween = replayAlone(requests, step + QStringLiteral(", server alone between"));
                const Timed order = downloadOverOrderEntry(list.controller, step + QStringLiteral(", card over order entry"));
                const double aloneAfter = replayAlone(requests, step + QStringLiteral(", server alone after"));
                const double alone = (aloneBefore + aloneBetween + aloneAfter) / 3;
                const OverAlone listOver(shown.ms, aloneBefore, aloneBetween);
                const OverAlone orderOver(order.ms, aloneBetween, aloneAfter);
                for (const auto &[which, over] : {std::pair{name + QStringLiteral(", card over its list"), listOver},
                                                     std::pair{name + QStringLiteral(", card over order entry"), orderOver}}) {
                    auto seen = std::find_if(overRounds.begin(), overRounds.end(), [&](const auto &d) { return d.first == which; });
                    if (seen == overRounds.end())
                        seen = overRounds.insert(overRounds.end(), {which, {}});
                    seen->second.push_back(over);
                }
                const FloorRun floor = plainFloor(shown.requests, appDataDir() + u'/' + list.name + QStringLiteral("_floor.sqlite"),
                                                  first);
                reportTimed(step + QStringLiteral(", card over its list"), shown);
                reportTimed(step + QStringLiteral(", card over order entry"), order);
                // the mean of the three: before the list's download, between the two, after order entry's
                report(step + QStringLiteral(", server alone"), QStringLiteral("time"), alone, QStringLiteral("ms"));
                report(step + QStringLiteral(", server alone before"), QStringLiteral("time"), aloneBefore, QStringLiteral("ms"));
                report(step + QStringLiteral(", server alone between"), QStringLiteral("time"), aloneBetween, QStringLiteral("ms"));
                report(step + QStringLiteral(", server alone after"), QStringLiteral("time"), aloneAfter, QStringLiteral("ms"));
                report(step + QStringLiteral(", plain floor"), QStringLiteral("time"), floor.ms, QStringLiteral("ms"));
                report(step + QStringLiteral(", plain floor"), QStringLiteral("cpu, store thread"), floor.storeCpuMs,
                       QStringLiteral("ms"));
                report(step + QStringLiteral(", plain floor"), QStringLiteral("rows"), double(floor.rows), QStringLiteral("rows"));
                report(step, QStringLiteral("list / order entry"), shown.ms / order.ms, QStringLiteral("x"));
                // each download over the mean of the server alone right before and right after it
                report(step, QStringLiteral("list / server alone"), listOver.mean, QStringLiteral("x"));
                report(step, QStringLiteral("order entry / server alone"), orderOver.mean, QStringLiteral("x"));
                report(step, QStringLiteral("list / server alone before it"), listOver.before, QStringLiteral("x"));
                report(step, QStringLiteral("list / server alone after it"), listOver.after, QStringLiteral("x"));
                report(step, QStringLiteral("order entry / server alone before it"), orderOver.before, QStringLiteral("x"));
                report(step, QStringLiteral("order entry / server alone after it"), orderOver.after, QStringLiteral("x"));
                report(step, QStringLiteral("store thread / floor's, card over its list"),
                       floor.storeCpuMs > 0 ? shown.cpu.store * 1000 / floor.storeCpuMs : 0, QStringLiteral("x"));
                report(step, QStringLiteral("store thread / floor's, card over order entry"),
                       floor.storeCpuMs > 0 ? order.cpu.store * 1000 / floor.storeCpuMs : 0, QStringLiteral("x"));
                const auto share = [](const Timed &t) { return drawingShare(t.cpu, t.windowDrawing); };
                const auto pair = [](double a, double b, int decimals) {
                    return QStringLiteral("%1/%2").arg(a, 0, 'f', decimals).arg(b, 0, 'f', decimals);
                };
                table << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15 %16")
                             .arg(name, -16)
                             .arg(shown.ms / 1000, 7, 'f', 2)
                             .arg(order.ms / 1000, 7, 'f', 2)
                             .arg(alone / 1000, 7, 'f', 2)
                             .arg(floor.ms / 1000, 7, 'f', 2)
                             .arg(listOver.mean, 8, 'f', 2)
                             .arg(orderOver.mean, 8, 'f', 2)
                             .arg(pair(shown.cpu.store, order.cpu.store, 2), 18)
                             .arg(floor.storeCpuMs / 1000, 11, 'f', 2)
                             .arg(pair(share(shown), share(order), 1), 12)
                             .arg(QStringLiteral("%1/%2").arg(shown.frames).arg(order.frames), 13)
                             .arg(pair(shown.longestTurnMs, order.longestTurnMs, 0), 14)
                             .arg(pair(shown.longestTurnCpuMs, order.longestTurnCpuMs, 0), 18)
                             .arg(QStringLiteral("%1/%2/%3")
                                      .arg(aloneBefore / 1000, 0, 'f', 2)
                                      .arg(aloneBetween / 1000, 0, 'f', 2)
                                      .arg(aloneAfter / 1000, 0, 'f', 2), 20)
                             .arg(pair(listOver.before, listOver.after, 2), 17)
                             .arg(pair(orderOver.before, orderOver.after, 2), 17);
            }
        }
    }
    // what the program holds after both downloads and the rounds, once its freed memory is handed
    // back (a moment after the last download's end)
    QTest::qWait(2000);
    report(QStringLiteral("after the rounds"), QStringLiteral("rss"), residentMiB(), QStringLiteral("MiB"));
    tableLine(QStringLiteral("resident set after the rounds: %1 MiB").arg(residentMiB(), 0, 'f', 0));
    tableLine(QStringLiteral("round %1 of %2 (load %3):").arg(rounds).arg(rounds).arg(loadAverage(), 0, 'f', 1));
    for (const QString &line : std::as_const(table))
        tableLine(line);
    // each download over the server alone right before it, right after it and their mean: the
    // median and the largest over the rounds
    tableLine(QStringLiteral("over the server alone, %1 rounds, median/largest:").arg(rounds));
    tableLine(QStringLiteral("%1 %2 %3 %4")
                  .arg(QStringLiteral("download"), -40)
                  .arg(QStringLiteral("/alone"), 11)
                  .arg(QStringLiteral("/before"), 11)
                  .arg(QStringLiteral("/after"), 11));
    for (const auto &[download, overs] : overRounds) {
        const auto cell = [&overs](double OverAlone::*ratio) {
            std::vector<double> values;
            for (const OverAlone &over : overs)
                values.push_back(over.*ratio);
            return QStringLiteral("%1/%2").arg(median(values), 0, 'f', 2).arg(*std::max_element(values.begin(), values.end()), 0, 'f', 2);
        };
        tableLine(QStringLiteral("%1 %2 %3 %4")
                      .arg(download, -40)
                      .arg(cell(&OverAlone::mean), 11)
                      .arg(cell(&OverAlone::before), 11)
                      .arg(cell(&OverAlone::after), 11));
    }
}

void fill()
{
    const double products = download(QStringLiteral("products"), QStringLiteral("ProductListPage"),
                                     ProductSyncController::instance());
    reportStep(QStringLiteral("product download"), products);

    QTest::qWait(500);
    report(QStringLiteral("customer download"), QStringLiteral("rss before"), residentMiB(), QStringLiteral("MiB"));
    PeakProbe peak;
    const double customers = download(QStringLiteral("customers"), QStringLiteral("BPartnerListPage"),
                                      BPartnerSyncController::instance());
    report(QStringLiteral("customer download"), QStringLiteral("highest rss"), peak.peak(), QStringLiteral("MiB"));
    reportStep(QStringLiteral("customer download"), customers);

    const double customers2 = download(QStringLiteral("customers"), QStringLiteral("BPartnerListPage"),
                                       BPartnerSyncController::instance());
    reportStep(QStringLiteral("second customer download (unchanged)"), customers2);
    const double products2 = download(QStringLiteral("products"), QStringLiteral("ProductListPage"),
                                      ProductSyncController::instance());
    reportStep(QStringLiteral("second product download (unchanged)"), products2);
}

void reportBoxFiles(const QString &when, const QString &folder)
{
    for (const QString &name : {QStringLiteral("product_cache_v1"), QStringLiteral("bpartner_cache_v1")}) {
        const QString path = folder + u'/' + name + QStringLiteral(".box");
        report(when, name + QStringLiteral(".box"), double(QFileInfo(path).size()) / 1048576.0, QStringLiteral("MiB"));
        report(when, name + QStringLiteral(".box-wal"), double(QFileInfo(path + QStringLiteral("-wal")).size()) / 1048576.0,
               QStringLiteral("MiB"));
    }
}

// One start of the program in this process.
int child(const QString &phase, const QString &url)
{
    startProgram();
    signIn(url);
    if (phase == u"fill") {
        fill();
    } else if (phase == u"orders") {
        myOrdersTwice();
    } else if (phase == u"card") {
        cardCost(qEnvironmentVariableIntValue("VELK_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VELK_BENCH_ROUNDS") : 2);
    } else {
        typeCustomerSearch();
        firstMyOrders();
        reopenOrderEntry();
    }
    reportBoxFiles(QStringLiteral("box files before the end"), appDataDir());
    Dialogs::instance().dismissAll();
    Navigator::instance().clear();
    QTest::qWait(100);
    MainApp::instance().dispose();
    // as the program's main() ends
    QElapsedTimer clock;
    clock.start();
    closeCaches();
    report(QStringLiteral("the end"), QStringLiteral("closing the caches"), double(clock.nsecsElapsed()) / 1e6,
           QStringLiteral("ms"));
    return 0;
}

// The summary lines the children printed, for the end of the parent's output.
QStringList g_tables;

struct Figure {
    QString step, what, unit;
    std::vector<std::pair<double, double>> runs; // value, load
};

// Starts this program as a child for one phase over the data folder; collects its figures.
bool runChild(const QString &phase, const QString &data, const QString &url, std::vector<Figure> &figures,
              const QString &label)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELK_BENCH_DATA"), data);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--phase"), phase, QStringLiteral("--url"), url});
    auto take = [&](const QByteArray &line) {
        if (line.startsWith("TABLE\t")) {
            g_tables << QString::fromUtf8(line.mid(6).chopped(line.endsWith('\n') ? 1 : 0));
            return;
        }
        const QList<QByteArray> cells = line.trimmed().split('\t');
        if (cells.size() != 6 || cells[0] != "FIGURE")
            return;
        const QString step = label + QStringLiteral(": ") + QString::fromUtf8(cells[1]);
        const QString what = QString::fromUtf8(cells[2]);
        auto it = std::find_if(figures.begin(), figures.end(), [&](const Figure &f) { return f.step == step && f.what == what; });
        if (it == figures.end())
            it = figures.insert(figures.end(), Figure{step, what, QString::fromUtf8(cells[4]), {}});
        it->runs.emplace_back(cells[3].toDouble(), cells[5].toDouble());
        std::printf("  %s / %s: %s %s (load %s)\n", qPrintable(step), qPrintable(what), cells[3].constData(),
                    cells[4].constData(), cells[5].constData());
        std::fflush(stdout);
    };
    // the figures as they come, so that a run that fails keeps those of its steps before
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 3 * 3600000) {
        p.waitForReadyRead(1000);
        while (p.canReadLine())
            take(p.readLine());
    }
    p.waitForFinished(10000);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        take(line);
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "bench_large_shop: the %s run failed (exit %d)\n", qPrintable(phase), p.exitCode());
    // the box files once the program has ended
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/VelkantoBench/") + data;
    for (const QString &name : {QStringLiteral("product_cache_v1"), QStringLiteral("bpartner_cache_v1")})
        for (const QString &suffix : {QStringLiteral(".box"), QStringLiteral(".box-wal")})
            take(QStringLiteral("FIGURE\tbox files after the end\t%1\t%2\tMiB\t%3")
                     .arg(name + suffix)
                     .arg(double(QFileInfo(folder + u'/' + name + suffix).size()) / 1048576.0, 0, 'f', 1)
                     .arg(loadAverage(), 0, 'f', 2)
                     .toUtf8());
    return ok;
}

int parent(int runs, const QString &simPath, bool card, bool orders)
{
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath, {QStringLiteral("--seed"), QStringLiteral("large"), QStringLiteral("--port"), QStringLiteral("0")});
    QString url;
    const QRegularExpression ready(QStringLiteral("ready on (\\S+)"));
    QElapsedTimer clock;
    clock.start();
    while (url.isEmpty() && clock.elapsed() < 300000 && sim.state() != QProcess::NotRunning) {
        sim.waitForReadyRead(1000);
        const auto m = ready.match(QString::fromUtf8(sim.readAllStandardOutput()));
        if (m.hasMatch())
            url = m.captured(1);
    }
    if (url.isEmpty()) {
        std::fprintf(stderr, "bench_large_shop: the simulator did not start (%s)\n", qPrintable(simPath));
        return 2;
    }
    std::printf("simulator with the large seed at %s\n", qPrintable(url));
    qputenv("VELK_BENCH_SIM_PID", QByteArray::number(sim.processId())); // for the children's sched_marks

    std::vector<Figure> figures;
    bool ok = true;
    // card or orders: each run one start of the program over its own folder, removed after it
    for (int r = 1; r <= runs && (card || orders); ++r) {
        const QString phase = card ? QStringLiteral("card") : QStringLiteral("orders");
        const QString data =
            QStringLiteral("bench_large_shop-%1-%2-%3").arg(QCoreApplication::applicationPid()).arg(phase).arg(r);
        ok = runChild(phase, data, url, figures, phase) && ok;
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VelkantoBench/") + data)
            .removeRecursively();
    }
    for (int r = 1; r <= runs && !card && !orders; ++r) {
        std::printf("run %d of %d\n", r, runs);
        const QString filled = QStringLiteral("bench_large_shop-%1-filled-%2").arg(QCoreApplication::applicationPid()).arg(r);
        const QString empty = QStringLiteral("bench_large_shop-%1-empty-%2").arg(QCoreApplication::applicationPid()).arg(r);
        // a day that fails (as one that grows past the cap) still lets the next one run
        ok = runChild(QStringLiteral("fill"), filled, url, figures, QStringLiteral("fill"));
        ok = runChild(QStringLiteral("day"), filled, url, figures, QStringLiteral("with caches")) && ok;
        ok = runChild(QStringLiteral("day"), empty, url, figures, QStringLiteral("without caches")) && ok;
        for (const QString &name : {filled, empty}) {
            QStandardPaths::setTestModeEnabled(true);
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VelkantoBench/")
                 + name).removeRecursively();
        }
    }
    sim.kill();
    sim.waitForFinished();

    std::printf("\n%-70s %8s", "step / figure", "unit");
    for (int r = 1; r <= runs; ++r)
        std::printf("   run %d (load)", r);
    std::printf("\n");
    for (const Figure &f : figures) {
        std::printf("%-70s %8s", qPrintable(f.step + QStringLiteral(" / ") + f.what), qPrintable(f.unit));
        for (const auto &[value, load] : f.runs)
            std::printf(" %9.1f (%4.1f)", value, load);
        std::printf("\n");
    }
    if (!g_tables.isEmpty())
        std::printf("\n%s\n", qPrintable(g_tables.join(u'\n')));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const QString data = qEnvironmentVariable("VELK_BENCH_DATA");
    // VELK_TEST_PLATFORM=xcb: the program's window under a real display server (xvfb-run)
    qputenv("QT_QPA_PLATFORM", data.isEmpty() ? QByteArray("offscreen")
                                              : qEnvironmentVariable("VELK_TEST_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    qputenv("TZ", "America/Panama");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VelkantoBench"));
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    if (!data.isEmpty()) {
        QApplication::setApplicationName(data);
        return child(option(QStringLiteral("--phase"), QStringLiteral("day")), option(QStringLiteral("--url"), QString()));
    }
    QApplication::setApplicationName(QStringLiteral("bench_large_shop"));
    const QString simPath = option(QStringLiteral("--sim"),
                                   QCoreApplication::applicationDirPath() + QStringLiteral("/../velk-sim"));
    if (args.contains(QStringLiteral("--card")))
        qputenv("VELK_BENCH_ROUNDS", option(QStringLiteral("--rounds"), QStringLiteral("2")).toUtf8());
    return parent(option(QStringLiteral("--runs"), QStringLiteral("1")).toInt(), simPath,
                  args.contains(QStringLiteral("--card")), args.contains(QStringLiteral("--orders")));
}
