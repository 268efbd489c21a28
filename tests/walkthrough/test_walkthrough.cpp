// The till's day through the program's own window against the simulator, control by control.
#include "support/demo.h"
#include "support/state_access.h"
#include "support/main_window.h"
#include "support/history_cards.h"
#include "support/idle_window.h"
#include "support/order_entry.h"
#include "support/scan_keys.h"
#include "support/hostile_server.h"
#include "support/window_clicks.h"
#include "support/window_fit.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/dialogs.h"
#include "shell/main_app.h"
#include "shell/menu_drawer_state.h"
#include "app/formatters.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "app/bottom_notice.h"
#include "auth/auth_requests.h"
#include "auth/config_page_state.h"
#include "auth/login_page_state.h"
#include "bpartner/bpartner_form_state.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/bpartner_repository.h"
#include "cache/held_ticket_store.h"
#include "closing/close_cash_detail_page_state.h"
#include "closing/close_cash_page_state.h"
#include "order/held_ticket_page_state.h"
#include "history/order_list_page_state.h"
#include "history/order_detail_page_state.h"
#include "cache/order_history_repository.h"
#include "settings/debug_page_state.h"
#include "invoice/invoice_payment_details_page_state.h"
#include "invoice/invoice_payment_dialog_state.h"
#include "invoice/invoice_payment_page_state.h"
#include "printing/print_format.h"
#include "order/line_dialog_state.h"
#include "order/order_new_page_state.h"
#include "order/refund_limits.h"
#include "order/active_return_checks.h"
#include "order/yappy_payment.h"
#include "order/product_selection_popup.h"
#include "sale/sale_in_flight.h"
#include "sale/sales_order_request.h"
#include "platform/bundled_fonts.h"
#include "platform/clock.h"
#include "platform/iso_date.h"
#include "platform/file_picker.h"
#include "platform/image_file.h"
#include "platform/json.h"
#include "platform/print_service.h"
#include "product/create_category_dialog.h"
#include "product/product_detail_page_state.h"
#include "product/product_list_page_state.h"
#include "product/product_new_page_state.h"
#include "settings/change_password_card_state.h"
#include "settings/debug_page_state.h"
#include "printing/pos_ticket.h"
#include "settings/org_settings_card_state.h"
#include "support/pdf_read_back.h"
#include "window_rest.h"
#include "sim_yappy.h"
#include "simulator.h"

#include <QClipboard>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cmath>
#include <functional>

using namespace velk;
using namespace Qt::StringLiterals;
using test::click;
using test::headerCovered;
using test::mainWindow;
using test::scrollIntoView;
using test::settle;
using test::shownItem;
using test::shownItemBelow;

namespace {

constexpr qint64 kCash = 1000000;
constexpr qint64 kCard = 1000001;
constexpr qint64 kYappy = 1000003;

bool topDialogIs(const QString &kind, int ms = test::kEventWaitMs)
{
    return settle([&] {
        const auto top = Dialogs::instance().top();
        return top && top->kind == kind;
    }, ms);
}

// The payment row of that tender type as the payment rows draw it; empty when there is none.
QVariantMap paymentRow(const OrderNewPageState &s, qint64 id)
{
    const OrderPaymentRowsModel &rows = *s.paymentCard()->paymentRows();
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.rowAt(i).value(QStringLiteral("methodId")).toLongLong() == id)
            return rows.rowAt(i);
    return {};
}

// Types an amount into a payment row, as the row's field does.
bool typePayment(OrderNewPageState &s, qint64 id, const QString &text)
{
    auto *field = qobject_cast<TextController *>(paymentRow(s, id).value(QStringLiteral("field")).value<QObject *>());
    if (!field)
        return false;
    field->setText(text);
    s.paymentCard()->paymentEdited(id, text);
    return true;
}

// The visible item of the window with that name, among all its objects; null when none is shown.
QQuickItem *visibleItem(const QString &objectName)
{
    QQuickWindow *window = mainWindow();
    if (!window)
        return nullptr;
    QList<QQuickItem *> items = window->findChildren<QQuickItem *>(objectName);
    items += window->contentItem()->findChildren<QQuickItem *>(objectName);
    for (QQuickItem *item : items)
        if (item->isVisible())
            return item;
    return nullptr;
}

// Runs a line of JavaScript in the scope of a window item, as the item's own handlers run.
QVariant runInItem(QObject *item, const QString &js)
{
    QQmlExpression e(qmlContext(item), item, js);
    const QVariant result = e.evaluate();
    if (e.hasError())
        qWarning().noquote() << e.error().toString();
    return result;
}

// A click in the middle of that item, as the user's.
bool tap(QQuickItem *item)
{
    if (!item)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// That text field tapped and the text typed into it with the keyboard, replacing what it held.
bool typeIntoField(QQuickItem *field, const QString &text)
{
    if (!field)
        return false;
    scrollIntoView(field);
    if (!test::standsStill(field))
        return false;
    auto *editor = field->property("editor").value<QQuickItem *>();
    if (!editor || !tap(field) || !settle([editor] { return editor->property("inputFocus").toBool(); }))
        return false;
    QTest::keyClick(mainWindow(), Qt::Key_A, Qt::ControlModifier); // what the field held is replaced
    if (text.isEmpty())
        QTest::keyClick(mainWindow(), Qt::Key_Backspace); // or taken away
    for (const QChar c : text)
        QTest::keyClick(mainWindow(), c.toLatin1());
    return settle([field, text] { return field->property("controller").value<QObject *>()->property("text").toString() == text; });
}

// The amount field of that payment row tapped and the text typed into it with the keyboard.
bool typeIntoPaymentRow(qint64 id, const QString &text)
{
    QQuickItem *row = shownItem(QStringLiteral("paymentRow_%1").arg(id));
    return typeIntoField(row ? shownItemBelow(row, QStringLiteral("amountField")) : nullptr, text);
}

// The reason a field shows under itself for its text; "" when it shows none.
QString refusalUnder(QQuickItem *field)
{
    QQuickItem *line = field ? shownItemBelow(field, QStringLiteral("fieldRefusal")) : nullptr;
    return line ? line->property("text").toString() : QString();
}

// The first product the field suggests for `text`, picked `times` times on an empty order (a line each time).
bool pickSuggested(OrderNewPageState &s, const QString &text, int times)
{
    inside(s)._productController->setText(text);
    const std::vector<Json> found = productFieldEntries(test::run(s.products()._searchProductSuggestions(text)));
    if (found.empty())
        return false;
    for (int i = 0; i < times; ++i)
        s.pickProduct(found.front());
    return settle([&s, times] { return s.lines().all().size() == std::size_t(times) && inside(s)._pendingPriceChecks.empty(); });
}

// "id x quantity @ price" per line, in order.
QStringList lineSummary(const OrderNewPageState &s)
{
    QStringList out;
    for (const auto &l : s.lines().all())
        out << QStringLiteral("%1 x%2 @%3")
                   .arg(jsonRefId(l.toJson(), "id").value_or(0))
                   .arg(jsonNumber(l.toJson(), "quantity").value_or(0))
                   .arg(jsonNumber(l.toJson(), "price").value_or(0));
    return out;
}

// The order detail's header: the electronic-invoice block and what it must leave in sight.
const QStringList kHeader{QStringLiteral("electronicInvoiceBlock"), QStringLiteral("customerName"),
                          QStringLiteral("createdText"), QStringLiteral("statusPill")};

// At the window's size now, the footer line stands at the bottom of the screen and, with the
// screen scrolled to its end, no control shows under it; what is wrong otherwise.
QString footerMisplaced()
{
    QQuickWindow *window = mainWindow();
    QQuickItem *footer = shownItem(QStringLiteral("footerText"));
    if (!footer)
        return QStringLiteral("no footer");
    std::vector<std::pair<QQuickItem *, QVariant>> scrolled; // put back afterwards
    for (QQuickItem *item : test::itemsBelow(window->contentItem()))
        if (item->isVisible() && item->inherits("QQuickFlickable") && !item->isAncestorOf(footer)) {
            scrolled.emplace_back(item, item->property("contentY"));
            item->setProperty("contentY", std::max(0.0, item->property("contentHeight").toReal() - item->height()));
        }
    const bool atRest = test::windowAtRest({QStringLiteral("footerText")});
    const QRectF box = test::sceneBox(footer);
    const QStringList under = test::controlsMeeting(window->contentItem(), box, footer);
    for (const auto &[item, y] : scrolled)
        item->setProperty("contentY", y);
    if (!atRest)
        return QStringLiteral("the window never came to rest");
    if (box.bottom() < window->height() - 12)
        return QStringLiteral("footer at %1 of %2").arg(box.bottom()).arg(window->height());
    return under.isEmpty() ? QString() : QStringLiteral("under the footer: ") + under.join(u", ");
}

// The tip the controls share, as the one over `control` (null when it has none).
QObject *tipOf(QQuickItem *control)
{
    for (QObject *child : control ? control->children() : QObjectList())
        if (child->inherits("QQuickToolTipAttached"))
            return child->property("toolTip").value<QObject *>();
    return nullptr;
}

// A save dialog of the system's print service is open, not yet answered.
bool saveDialogOpen()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog *>(w) && w->isVisible())
            return true;
    return false;
}

// What the input just sent started has run: QTest hands the input to the window at once, and
// what its handlers posted (queued calls, a coroutine's next step) runs here.
void inputHandled()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The shown item of the window with that name, enabled or not (the window's own finders pass over
// disabled items); null when none is shown.
QQuickItem *shownEnabledOrNot(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = shownEnabledOrNot(child, name))
            return found;
    return nullptr;
}

// Codes of the demo's products, as a scanner reads them off the packet.
const QString kRiceCode = QStringLiteral("7451000000119");    // Arroz Blanco Selecto 5 lb
const QString kPeanutsCode = QStringLiteral("7451003001960"); // Maní Salado 100 g

// A code scanned: its digits and Enter typed to the window as a scanner types them, with
// nothing tapped first, wherever the keyboard is.
void scan(const QString &code)
{
    test::scanCode(mainWindow(), code);
}

// The product field's text input has the keyboard.
bool productFieldHasTheKeys()
{
    return settle([] {
        QQuickItem *field = shownItem(QStringLiteral("productField"));
        QQuickItem *input = field ? field->property("input").value<QQuickItem *>() : nullptr;
        return input && input->hasActiveFocus();
    });
}

} // namespace

// The pauses of a search field before its remote search, held until the test ends them: a check
// that no late search changes anything waits for them to end, in place of a time.
class HeldPauses : public QObject {
    Q_OBJECT
public:
    CustomSearchFieldState::Delay delay()
    {
        return [self = QPointer<HeldPauses>(this)](std::chrono::milliseconds) { return hold(self); };
    }
    int waiting() const { return m_waiting; }
    void endAll() { emit ended(); }

signals:
    void ended();

private:
    static QCoro::Task<void> hold(QPointer<HeldPauses> self)
    {
        if (!self)
            co_return;
        ++self->m_waiting;
        co_await qCoro(self.data(), &HeldPauses::ended);
        if (self)
            --self->m_waiting;
    }
    int m_waiting = 0;
};

// A cashier's day in the demo, through the program's own window against the simulator:
// sign-in, a sale paid in cash and by card, a parked sale taken up again and sold.
//
// VELK_WALK_SYSTEM_PRINT=1 (with VELK_TEST_PLATFORM=xcb under xvfb-run): the machine's own
// print service instead of the recording stand-in, on a machine without printers; every ticket
// then goes through the save dialog, which the walk answers with a file of its own folder.
class TestWalkthrough : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::shared_ptr<RecordingPrintBackend> printer;
    std::unique_ptr<test::WarningCollector> warnings;
    int shot = 0;
    bool systemPrint = false;
    // the sale by weight of the day, refunded later
    qint64 weightSaleId = 0;
    QTemporaryDir savedFolder;
    QStringList savedFiles;
    QTimer saveDialogAnswerer;

    // Answers every save dialog with a file of the walk's folder, under the proposed name.
    void answerSaveDialogs()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            const QString target = savedFolder.filePath(proposed);
            dialog->selectFile(target);
            savedFiles << target;
            static_cast<QDialog *>(dialog)->accept(); // as its Save button does
            // the keyboard back to the cashier's window, as a window manager gives it back when
            // a dialog closes (an X server without one leaves it with no window)
            if (QQuickWindow *window = mainWindow())
                window->requestActivate();
        }
    }

    // Prints (stand-in) or shares (system, no printers) the tickets: how many went out so far.
    std::size_t ticketsOut() const { return systemPrint ? std::size_t(savedFiles.size()) : printer->jobs.size() + printer->shared.size(); }

    // The last ticket shared as a file: its name and bytes.
    std::pair<QString, QByteArray> lastSharedTicket() const
    {
        if (!systemPrint)
            return printer->shared.empty() ? std::pair<QString, QByteArray>{}
                                           : std::pair{printer->shared.back().fileName, printer->shared.back().pdf};
        if (savedFiles.isEmpty())
            return {};
        QFile f(savedFiles.back());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return {QFileInfo(savedFiles.back()).fileName(), f.readAll()};
    }

    // The ticket that went out last: printed (a job after the first `jobsBefore`), else shared.
    QByteArray ticketSince(std::size_t jobsBefore) const
    {
        return !systemPrint && printer->jobs.size() > jobsBefore ? printer->jobs.back().pdf : lastSharedTicket().second;
    }

    OrderNewPageState *orderScreen()
    {
        return qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
    }

    // The sale screen with one "Lentejas" on it, its card shown, and its total typed into the
    // cash row's field: ready to be processed; null otherwise.
    OrderNewPageState *lentejasPaidInCash()
    {
        auto *s = orderScreen();
        if (!s || !pickSuggested(*s, QStringLiteral("Lentejas"), 1)
            || !settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; })
            || !typeIntoPaymentRow(kCash, QString::number(s->netTotalAmount(), 'f', 2)))
            return nullptr;
        return inside(s)._canProcess ? s : nullptr;
    }

    // What the server and the printer hold before a sale is processed, to tell what it added:
    // the sale posts, the orders, the tickets out.
    struct SaleCounts {
        int posts = 0;
        std::size_t orders = 0;
        std::size_t tickets = 0;
    };
    SaleCounts saleCounts(const QString &window) const
    {
        return {fx->sim().countRequests(window, "POST"), fx->sim().table(QStringLiteral("C_Order")).size(), ticketsOut()};
    }

    // Back to the sale screen beneath the screens opened over it.
    static bool backToTheSale()
    {
        while (Navigator::instance().currentPage() != u"OrderNewPage" && Navigator::instance().canPop())
            Navigator::instance().pop();
        if (!settle([] { return shownItem(QStringLiteral("orderNewPage")) != nullptr; }))
            return false;
        if (!test::windowAtRest()) // the screens above have slid away
            return false;
        QQuickItem *page = shownItem(QStringLiteral("orderNewPage"));
        if (!page)
            return false;
        page->setProperty("menuOpen", false); // as a tap beside it leaves it
        return settle([] { return shownItem(QStringLiteral("menuDrawer")) == nullptr; }) // slid out of the way
            && Navigator::instance().currentPage() == u"OrderNewPage";
    }

    // One product picked through the product field's suggestions, paid in cash to the cent and
    // the sale completed without its ticket: its total, empty when the sale did not go through.
    QString sellInCash(const QString &product)
    {
        auto *s = orderScreen();
        if (!s || !pickSuggested(*s, product, 1))
            return {};
        const QString total = QString::number(s->netTotalAmount(), 'f', 2);
        if (!typePayment(*s, kCash, total) || !settle([s] { return inside(s)._canProcess; }))
            return {};
        auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t orderCount = orders.size();
        s->completeSale();
        const bool sold = settle([&] {
            acceptAllButTheTicket();
            return !s->isProcessing() && Dialogs::instance().count() == 0 && orders.size() == orderCount + 1;
        });
        return sold ? total : QString();
    }

    // "Cerrar Caja" tapped in the side menu opened with its button: the menu has gone at once.
    static bool closeCashFromTheSideMenu()
    {
        return click(QStringLiteral("menuButton")) && settle([] { return test::menuSlidIn(); })
            && click(QStringLiteral("menuEntry_closeCash")) && settle([] { return shownItem(QStringLiteral("menuDrawer")) == nullptr; });
    }

    // The notices of earlier steps closed, as the cashier taps them away.
    static bool closeToasts()
    {
        for (const Toast &t : ToastMessage::instance().history())
            ToastMessage::instance().close(t.id);
        return settle([] { return ToastMessage::instance().count() == 0; });
    }

    // The side menu opened with its button and an entry tapped: that entry's screen shown.
    static bool openFromTheMenu(const QString &entry, const QString &page)
    {
        return click(QStringLiteral("menuButton")) && click(QStringLiteral("menuEntry_") + entry)
            && settle([page] { return Navigator::instance().currentPage() == page; });
    }

    // "Mis órdenes" from the side menu; null when it did not open.
    static OrderListPageState *openMyOrders()
    {
        if (!openFromTheMenu(QStringLiteral("myOrders"), QStringLiteral("OrderListPage")))
            return nullptr;
        return qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
    }

    // The history neither loads, reads a page nor syncs.
    static bool historyIdle(OrderListPageState *history)
    {
        return !inside(history)._isLoadingHistory && !inside(history)._isPageLoading && !inside(history)._isSyncing;
    }

    // The dialog on top, if any, answered yes, but no to printing a ticket.
    static void acceptAllButTheTicket()
    {
        if (const auto top = Dialogs::instance().top())
            Dialogs::instance().answer(top->handle, top->args.value("message").toString() != u"¿Desea imprimir?");
    }

    // The first line's card tapped, the notices of earlier steps closed first: its line dialog
    // and the dialog's field of that name, once shown; nulls when either does not come.
    static std::pair<LineDialogState *, QQuickItem *> openFirstLineDialog(const QString &field)
    {
        if (!closeToasts() || !settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; })
            || !click(QStringLiteral("lineCard0")) || !topDialogIs(QStringLiteral("LineDialog")))
            return {};
        auto *dialog = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        if (!dialog || !settle([&field] { return shownItem(field) != nullptr; }))
            return {dialog, nullptr};
        return {dialog, shownItem(field)};
    }

    // VELK_SNAPSHOT_DIR=<folder>: the window as the cashier sees it, once its transitions have run.
    void snapshot(const QString &name) { test::snapshotMainWindow(QStringLiteral("walk"), shot, name); }

    void noWarnings()
    {
        const QStringList seen = test::programWarnings(warnings->warnings());
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u'\n')));
    }

    // Opens a screen from the side menu, the menu first when it is not shown yet.
    bool openFromMenu(const QString &entry)
    {
        if (!shownItem(QStringLiteral("menuDrawer")) && !click(QStringLiteral("menuButton")))
            return false;
        return click(QStringLiteral("menuEntry_") + entry);
    }

    // Back to the screen of `pages`, with the side menu it was left from closed (a tap beside it).
    bool backTo(const QStringList &pages)
    {
        while (Navigator::instance().pages().size() > pages.size())
            Navigator::instance().pop();
        if (!settle([&] { return Navigator::instance().pages() == pages; }))
            return false;
        if (!test::windowAtRest())
            return false;
        if (shownItem(QStringLiteral("menuDrawer"))) {
            QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, QPoint(mainWindow()->width() - 10, mainWindow()->height() / 2));
            return settle([] { return shownItem(QStringLiteral("menuDrawer")) == nullptr; });
        }
        return true;
    }

    // The id of the simulator's newest payment allocation.
    qint64 newestAllocationId() const
    {
        qint64 newest = 0;
        for (const Json &h : fx->sim().table(QStringLiteral("C_AllocationHdr")).all())
            newest = std::max(newest, jsonRefId(h, "id").value_or(0));
        return newest;
    }

    // "Mis órdenes" from the menu, loaded: the row of the receipt of that allocation, -1 when it is not listed.
    int openReceiptFromMyOrders(qint64 allocationId)
    {
        if (!openFromMenu(QStringLiteral("myOrders")))
            return -1;
        if (!settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }))
            return -1;
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        int row = -1;
        settle([&] {
            row = -1;
            if (!list || list->isLoadingHistory() || list->isPageLoading())
                return false;
            const auto &entries = list->entries()->entries();
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (const auto *r = std::get_if<InvoicePaymentReceipt>(&entries[i]); r && r->allocationId == allocationId)
                    row = int(i);
            return row >= 0;
        });
        return row;
    }

    // "Configuración", then "Información de la organización": the profile card, loaded.
    OrgSettingsCardState *openOrgProfile()
    {
        MenuDrawerState menu;
        menu.activate(QStringLiteral("settings"));
        if (!settle([] { return Navigator::instance().currentPage() == u"SettingsPage"; }))
            return nullptr;
        if (!test::windowAtRest()) // the page's entrance
            return nullptr;
        if (!click(QStringLiteral("organizationInfoEntry")))
            return nullptr;
        if (!settle([] { return Navigator::instance().currentPage() == u"OrgSettingsPage"; }))
            return nullptr;
        auto *card = qobject_cast<OrgSettingsCardState *>(Navigator::instance().currentState());
        if (card && !settle([card] { return !card->isLoading(); }))
            return nullptr;
        return card;
    }

    // The order's total typed into the Yappy row and paid through its QR code (the service
    // reports the code paid at its first look): the row locked, the transaction held; its id.
    std::optional<std::string> payByYappy(OrderNewPageState &s)
    {
        if (!closeToasts() || !settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; })
            || !test::windowAtRest({QStringLiteral("lineCard0")}))
            return std::nullopt;
        if (!typeIntoPaymentRow(kYappy, QString::number(s.netTotalAmount(), 'f', 2)))
            return std::nullopt;
        fx->sim().yappy().scriptNext({"COMPLETED"});
        if (!click(QStringLiteral("showYappyQR")) || !topDialogIs(QStringLiteral("YappyQRDialog")))
            return std::nullopt;
        const std::string id = fx->sim().yappy().transactions().back().id;
        if (!settle([&s] { return Dialogs::instance().count() == 0 && s.paymentCard()->receivedYappyPayment(); }))
            return std::nullopt;
        return id;
    }

    // Every line of the sale taken out with its delete mark: the order empty, nothing parked.
    static bool emptyTheOrder(OrderNewPageState &s)
    {
        while (!s.lines().all().empty()) {
            const std::size_t lines = s.lines().all().size();
            if (!click(QStringLiteral("deleteLine")) || !settle([&s, lines] { return s.lines().all().size() < lines; }))
                return false;
        }
        return settle([] { return HeldTicketStore::instance().ticketCount() == 0; });
    }

    // The sale parked with its button and "Tickets en espera" opened from the menu, its list
    // shown at rest; null when it did not come.
    HeldTicketPageState *parkAndOpenHeldTickets(OrderNewPageState &s)
    {
        if (!click(QStringLiteral("putOnHold")) || !settle([&s] { return s.lines().all().empty(); }) || !closeToasts())
            return nullptr;
        return openHeldTickets();
    }

    // "Tickets en espera" opened from the menu, its list shown at rest; null when it did not come.
    static HeldTicketPageState *openHeldTickets()
    {
        if (!openFromTheMenu(QStringLiteral("heldTickets"), QStringLiteral("HeldTicketPage")))
            return nullptr;
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        if (!list || !settle([list] { return list->status() == u"ready"; }) || !test::windowAtRest())
            return nullptr;
        return list;
    }

    // A code scanned while the question of that kind is open on top: the question stays, still
    // unanswered, and the refusal names the code.
    bool scanAnswersNothing(const QString &kind, const QString &code)
    {
        if (!topDialogIs(kind))
            return false;
        const int handle = Dialogs::instance().top()->handle;
        ToastMessage::instance().clearHistory();
        scan(code);
        inputHandled();
        return test::workSettled() && Dialogs::instance().top() && Dialogs::instance().top()->handle == handle
            && !ToastMessage::instance().history().isEmpty()
            && ToastMessage::instance().history().back().text == uiTextWith(QStringLiteral("scanRefusedDialogOpen"), QStringLiteral("code"), code);
    }

    // A code scanned as the next thing after whatever was done last: it adds its product. The
    // product field has the keyboard by then, unless the step left it elsewhere on purpose (a
    // code goes in wherever the keyboard is).
    enum class Keys { InTheProductField, Anywhere };
    bool scanAdds(OrderNewPageState &s, const QString &code, Keys keys = Keys::InTheProductField)
    {
        const std::size_t lines = s.lines().all().size();
        if (keys == Keys::InTheProductField && !productFieldHasTheKeys())
            return false;
        scan(code);
        return settle([&s, lines] { return s.lines().all().size() == lines + 1 && inside(s)._pendingPriceChecks.empty(); });
    }

private slots:
    void initTestCase()
    {
        // the controls follow the resting mouse as on a desktop, on the offscreen platform too
        qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
        fx = std::make_unique<test::SimFixture>();
        systemPrint = qEnvironmentVariableIntValue("VELK_WALK_SYSTEM_PRINT") == 1;
        if (systemPrint) {
            QVERIFY(PrintService::instance().printers().isEmpty());
            QVERIFY(savedFolder.isValid());
            connect(&saveDialogAnswerer, &QTimer::timeout, this, &TestWalkthrough::answerSaveDialogs);
            saveDialogAnswerer.start(100);
        } else {
            printer = std::make_shared<RecordingPrintBackend>();
            printer->printerList = {{QStringLiteral("Térmica"), true}};
            PrintService::instance().setBackend(printer);
        }
        warnings = std::make_unique<test::WarningCollector>();
        test::run(runStartup(defaultStartupHooks()));
        QQuickWindow *window = mainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // the window the cashier works in has the keyboard (an X server without a window manager
        // gives it to no window by itself)
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(Navigator::instance().pages(), QStringList{"LoginPage"});
    }

    void cleanupTestCase()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        // what the dialogs and screens left under way has ended, and what they left to delete is gone
        test::requestsSettled();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainApp::instance().dispose();
        PrintService::instance().setBackend(nullptr);
        warnings.reset();
        fx.reset();
    }

    // 1. The server and terminal through the gear dialog, the demo credentials, the cashier
    // role and the organisation: the order-entry screen.
    void signInAsTheTerminal()
    {
        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        snapshot(QStringLiteral("login"));

        login->openServerDialog();
        QVERIFY(topDialogIs(QStringLiteral("ServerDialog")));
        login->urlController().setText(fx->url());
        login->terminalController().setText(QString::number(test::demo::kTerminal));
        snapshot(QStringLiteral("server-dialog"));
        // Enter in the terminal field saves, as the check button does
        QQuickItem *terminalField = shownItem(QStringLiteral("terminalField"));
        QVERIFY(tap(terminalField));
        QVERIFY(settle([terminalField] { return terminalField->property("editor").value<QQuickItem *>()->property("inputFocus").toBool(); }));
        QTest::keyClick(mainWindow(), Qt::Key_Return);
        // another server than the one in force: asked first, for what this computer keeps goes
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(topDialogIs(QStringLiteral("InfoDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));
        // the dialog saved again unchanged: nothing asked, nothing cleared
        login->openServerDialog();
        QVERIFY(topDialogIs(QStringLiteral("ServerDialog")));
        QVERIFY(click(QStringLiteral("confirmServer")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(Base::url, std::optional<QString>(fx->url()));
        QCOMPARE(POS::terminalId, std::optional<qint64>(test::demo::kTerminal));
        QCOMPARE(POS::terminalId, std::optional<qint64>(test::demo::kTerminal));

        usuarioController().setText(test::demo::kUserName);
        claveController().setText(test::demo::kPassword);
        snapshot(QStringLiteral("credentials"));
        // Enter in the user field signs in, as the button does
        QQuickItem *userField = shownItem(QStringLiteral("userField"));
        QVERIFY(tap(userField));
        QVERIFY(settle([userField] { return userField->property("editor").value<QQuickItem *>()->property("inputFocus").toBool(); }));
        QTest::keyClick(mainWindow(), Qt::Key_Return);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }));
        auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        cfg->selectRole(test::demo::kCashierRole);
        QVERIFY(settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }));
        cfg->selectOrganization(test::demo::kBellaVista);
        snapshot(QStringLiteral("config"));
        cfg->continueSession();

        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"OrderNewPage"}; }));
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->customer().id().has_value(); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(s->customer().id(), POS::defaultCustomerId);
        QVERIFY(s->lines().all().empty());
        QVERIFY(POS::isPOS);
        snapshot(QStringLiteral("order-entry"));
        noWarnings();
    }

    // 1b. The first screen takes the scanner at once: the product field has the keyboard, a
    // code scanned goes in. The customer list opened over the product field closes on a tap
    // beside it, which gives the keyboard back to the product field.
    void firstScreenTakesTheScan()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([] { return shownItem(QStringLiteral("productField")) != nullptr; }));
        QVERIFY(test::windowAtRest());
        QVERIFY(scanAdds(*s, kRiceCode));
        QVERIFY(closeToasts());
        // the products' list read again after the scan's Enter has come back
        QVERIFY(settle([s] { return !s->isLoadingProducts(); }));
        QVERIFY(test::workSettled());

        QQuickItem *customer = shownItem(QStringLiteral("customerField"));
        QVERIFY(customer);
        QVERIFY(tap(customer->property("input").value<QQuickItem *>()));
        CustomSearchFieldState *customers = test::searchStateOf(QStringLiteral("customerField"));
        QVERIFY(customers);
        QVERIFY(settle([customers] { return customers->listOpen() && shownItem(QStringLiteral("suggestionList")) != nullptr; }));
        snapshot(QStringLiteral("customer-list-open"));
        // a tap on the summary card's empty space, beside every control
        QQuickItem *summary = shownItem(QStringLiteral("summaryCard"));
        QVERIFY(summary);
        const QPointF beside = summary->mapToScene(QPointF(summary->width() / 2, 6));
        QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, beside.toPoint());
        QVERIFY(settle([] { return shownItem(QStringLiteral("suggestionList")) == nullptr; }));
        QVERIFY(scanAdds(*s, kPeanutsCode));

        QVERIFY(emptyTheOrder(*s));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 2. One product through the product field's suggestions, two more through the picker.
    void addProducts()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        inside(s)._productController->setText(QStringLiteral("Arroz"));
        const std::vector<Json> found = productFieldEntries(test::run(s->products()._searchProductSuggestions(QStringLiteral("Arroz"))));
        QVERIFY(!found.empty());
        const Json rice = found.front();
        QVERIFY(jsonAsText(rice, "name").value_or(QString()).contains(QStringLiteral("Arroz")));
        s->pickProduct(found.front());
        QVERIFY(settle([s] { return s->lines().all().size() == 1 && s->lines().pendingPriceChecks().empty(); }));
        const qint64 riceId = *jsonRefId(rice, "id");
        QCOMPARE(jsonRefId(s->lines().all().front().toJson(), "id"), std::optional<qint64>(riceId));
        QCOMPARE(jsonNumber(s->lines().all().front().toJson(), "quantity"), std::optional<double>(1));
        QVERIFY(inside(s)._total > 0);
        snapshot(QStringLiteral("search-added"));

        inside(s)._productController->clear();
        s->showProductPicker();
        QVERIFY(topDialogIs(QStringLiteral("ProductSelectionPopup")));
        auto *picker = qobject_cast<ProductSelectionPopupState *>(Dialogs::instance().top()->state);
        QVERIFY(picker);
        QVERIFY(settle([picker] { return !picker->loading() && inside(picker)._products.size() > 2; }));
        std::vector<qint64> chosen;
        for (const ProductRecord &p : inside(picker)._products) {
            const auto id = p.id;
            if (id && *id != riceId && chosen.size() < 2)
                chosen.push_back(*id);
        }
        QCOMPARE(chosen.size(), std::size_t(2));
        snapshot(QStringLiteral("picker"));
        picker->setCurrentTab(1); // from the (empty) favourites to all products
        picker->increment(chosen[0]);
        picker->increment(chosen[0]);
        picker->increment(chosen[1]);
        QCOMPARE(picker->_selectedUnitCount(), 4); // the rice already on the order counts too
        snapshot(QStringLiteral("picker-chosen"));
        picker->addToOrder(Dialogs::instance().top()->handle);
        QVERIFY(settle([s] { return s->lines().all().size() == 3 && s->lines().pendingPriceChecks().empty(); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(jsonRefId(s->lines().all()[0].toJson(), "id"), std::optional<qint64>(riceId));
        QCOMPARE(jsonNumber(s->lines().all()[0].toJson(), "quantity"), std::optional<double>(1));
        QCOMPARE(jsonRefId(s->lines().all()[1].toJson(), "id"), std::optional<qint64>(chosen[0]));
        QCOMPARE(jsonNumber(s->lines().all()[1].toJson(), "quantity"), std::optional<double>(2));
        QCOMPARE(jsonRefId(s->lines().all()[2].toJson(), "id"), std::optional<qint64>(chosen[1]));
        QCOMPARE(jsonNumber(s->lines().all()[2].toJson(), "quantity"), std::optional<double>(1));
        QCOMPARE(s->lineCount(), 3);
        snapshot(QStringLiteral("three-lines"));
        noWarnings();
    }

    // 3. Part by card, the rest in cash with change; the sale completed, on the server and printed.
    void payAndComplete()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QCOMPARE(s->lines().all().size(), std::size_t(3));
        const double total = s->netTotalAmount();
        QVERIFY(total > 1);
        QVERIFY(!paymentRow(*s, kCash).isEmpty());
        QVERIFY(paymentRow(*s, kCash).value("isCash").toBool());
        QVERIFY(!paymentRow(*s, kCard).isEmpty());
        // Half the total by card (down to the cent), then a round cash amount above the rest.
        const double card = std::floor(total * 50) / 100;
        const double cash = std::ceil((total - card) / 10 + 0.01) * 10;
        QVERIFY(typePayment(*s, kCard, QString::number(card, 'f', 2)));
        QVERIFY(typePayment(*s, kCash, QString::number(cash, 'f', 0)));
        const double change = std::round((card + cash - total) * 100) / 100;
        QVERIFY(change > 0);
        QCOMPARE(s->paymentCard()->changeAmount(), change);
        QVERIFY(inside(s)._canProcess);
        snapshot(QStringLiteral("payments"));

        const QStringList sold = lineSummary(*s);
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t ordersBefore = orders.size();
        s->completeSale();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        snapshot(QStringLiteral("confirm-sale"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("amount").toString(),
                 QStringLiteral("$") + QString::number(change, 'f', 2));
        snapshot(QStringLiteral("change"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("message").toString(), QStringLiteral("¿Desea imprimir?"));
        snapshot(QStringLiteral("print-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([s] { return !s->isProcessing(); }));

        // The simulator holds the order as the screen showed it.
        QCOMPARE(orders.size(), ordersBefore + 1);
        qint64 orderId = 0;
        for (const Json &o : orders.all())
            orderId = std::max(orderId, jsonRefId(o, "id").value_or(0));
        const Json order = *orders.get(orderId);
        QCOMPARE(order["DocStatus"], Json("CO"));
        QCOMPARE(*jsonNumber(order, "GrandTotal"), total);
        QStringList serverLines;
        for (const Json &l : fx->sim().table(QStringLiteral("C_OrderLine")).all())
            if (jsonRefId(l, "C_Order_ID") == orderId)
                serverLines << QStringLiteral("%1 x%2 @%3")
                                   .arg(jsonRefId(l, "M_Product_ID").value_or(0))
                                   .arg(jsonNumber(l, "QtyOrdered").value_or(0))
                                   .arg(jsonNumber(l, "PriceActual").value_or(0));
        QCOMPARE(serverLines, sold);
        std::map<qint64, double> paid;
        for (const Json &p : fx->sim().table(QStringLiteral("C_POSPayment")).all())
            if (jsonRefId(p, "C_Order_ID") == orderId)
                paid[*jsonRefId(p, "C_POSTenderType_ID")] += *jsonNumber(p, "PayAmt");
        QCOMPARE(paid.size(), std::size_t(2));
        QCOMPARE(paid[kCard], card);
        QCOMPARE(std::round(paid[kCash] * 100) / 100, std::round((total - card) * 100) / 100); // the change stays out

        // The ticket went to the default printer as a PDF (without printers: saved as a file).
        if (systemPrint) {
            QCOMPARE(savedFiles.size(), 1);
            QVERIFY(lastSharedTicket().second.startsWith("%PDF"));
        } else {
            QCOMPARE(printer->jobs.size(), std::size_t(1));
            QCOMPARE(printer->jobs[0].printer, QStringLiteral("Térmica"));
            QVERIFY(printer->jobs[0].pdf.startsWith("%PDF"));
        }
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        // The screen is ready for the next customer.
        QVERIFY(s->lines().all().empty());
        QVERIFY(settle([s] { return s->customer().id() == POS::defaultCustomerId; }));
        QCOMPARE(inside(s)._paymentControllers.field(kCash)->text(), QString());
        snapshot(QStringLiteral("after-sale"));
        noWarnings();
    }

    // 3b. A Yappy payment that was never collected: the whole amount typed into the Yappy row
    // (with a comma for the decimals) holds the sale back and the payment card says why; the
    // QR code shown and cancelled empties the row, and the transaction is void on the service.
    // The order, emptied again, leaves nothing among the held tickets.
    void cancelledYappyIsNoPayment()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->paymentCard()->yappyAvailable());
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        const double total = s->netTotalAmount();
        QString typed = QString::number(total, 'f', 2);
        typed.replace(u'.', u',');
        QVERIFY(closeToasts());
        // the line's card laid out first: the page below it has stopped moving
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        QVERIFY(test::windowAtRest({QStringLiteral("lineCard0")}));
        QVERIFY2(typeIntoPaymentRow(kYappy, typed),
                 qPrintable(inside(s)._paymentControllers.field(kYappy)->text() + u" / "_s + typed));
        QCOMPARE(s->paymentCard()->_controllerAmount(kYappy), total);
        QVERIFY(!inside(s)._canProcess);
        QVERIFY(settle([] { return shownItem(QStringLiteral("paymentMessage")) != nullptr; }));
        QCOMPARE(shownItem(QStringLiteral("paymentMessage"))->property("text").toString(), uiText(QStringLiteral("yappyNotCollected")));
        QVERIFY(!visibleItem(QStringLiteral("processButton"))->isEnabled());
        snapshot(QStringLiteral("yappy-not-collected"));

        const std::size_t transactions = fx->sim().yappy().transactions().size();
        QVERIFY(click(QStringLiteral("showYappyQR")));
        QVERIFY(topDialogIs(QStringLiteral("YappyQRDialog")));
        QCOMPARE(fx->sim().yappy().transactions().size(), transactions + 1);
        const std::string id = fx->sim().yappy().transactions().back().id;
        snapshot(QStringLiteral("yappy-qr"));
        QVERIFY(click(QStringLiteral("cancelYappyQR")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(settle([s] { return inside(s)._paymentControllers.field(kYappy)->text().isEmpty(); }));
        QCOMPARE(fx->sim().yappy().transaction(id)->status, std::string("REVERSED"));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(!inside(s)._canProcess);
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Pago cancelado o tiempo agotado"));
        snapshot(QStringLiteral("yappy-cancelled"));

        QVERIFY(click(QStringLiteral("deleteLine")));
        QVERIFY(settle([s] { return s->lines().all().empty(); }));
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 3b'. A Yappy payment received, then a product scanned: the question that would void it
    // opens with "Anular pago" and "Conservar pago" and no answer on Enter, so the scanner's next
    // code typed while it is open answers nothing. "Conservar pago" keeps the payment on the
    // service, and the product field, empty, has the keyboard: the next scan asks again, and
    // "Anular pago" voids the payment and lets the product in.
    void yappyQuestionTakesNoScan()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        const std::optional<std::string> transaction = payByYappy(*s);
        QVERIFY(transaction);
        QVERIFY(closeToasts());
        QVERIFY(productFieldHasTheKeys());
        scan(kPeanutsCode);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        const QVariantMap asked = Dialogs::instance().top()->args;
        QCOMPARE(asked.value(QStringLiteral("confirmText")).toString(), QStringLiteral("Anular pago"));
        QCOMPARE(asked.value(QStringLiteral("cancelText")).toString(), QStringLiteral("Conservar pago"));
        QVERIFY(settle([] { return shownItem(QStringLiteral("confirmDialogAccept")) != nullptr; }));
        // the next code scanned while the question is open
        scan(kRiceCode);
        inputHandled();
        QCOMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(fx->sim().yappy().transaction(*transaction)->cancels, 0);
        snapshot(QStringLiteral("yappy-question"));
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(test::workSettled());
        QCOMPARE(s->lines().all().size(), std::size_t(1));
        QCOMPARE(fx->sim().yappy().transaction(*transaction)->status, std::string("COMPLETED"));
        QVERIFY(s->paymentCard()->receivedYappyPayment());
        QCOMPARE(inside(s)._productController->text(), QString());

        QVERIFY(productFieldHasTheKeys());
        scan(kPeanutsCode);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([s] { return s->lines().all().size() == 2 && s->lines().pendingPriceChecks().empty(); }));
        QCOMPARE(fx->sim().yappy().transaction(*transaction)->status, std::string("REVERSED"));
        QVERIFY(!s->paymentCard()->yappyTransactionId());
        QVERIFY(emptyTheOrder(*s));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 3b''. A sale paid by Yappy parked: in "Tickets en espera" its bin asks to void the payment,
    // naming its amount, with no answer on Enter; "Anular pago" voids it on the service and only
    // then the ticket goes.
    void parkedTicketWithAYappyPaymentDeleted()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        const double total = s->netTotalAmount();
        const std::optional<std::string> transaction = payByYappy(*s);
        QVERIFY(transaction);
        QVERIFY(click(QStringLiteral("putOnHold")));
        QVERIFY(settle([s] { return s->lines().all().empty(); }));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QVERIFY(closeToasts());

        auto *list = openHeldTickets();
        QVERIFY(list);
        QVERIFY(click(QStringLiteral("deleteTicket")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("message")).toString(),
                 fillPlaceholders(uiText(QStringLiteral("heldTicketYappyReceived")), {{QStringLiteral("amount"), formatMoney(total)}}));
        QTest::keyClick(mainWindow(), Qt::Key_Return); // Enter answers nothing
        inputHandled();
        QCOMPARE(Dialogs::instance().count(), 1);
        snapshot(QStringLiteral("held-yappy-delete"));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));
        QCOMPARE(fx->sim().yappy().transaction(*transaction)->status, std::string("REVERSED"));
        QVERIFY(settle([list] { return list->status() == u"empty"; }));
        QCOMPARE(ToastMessage::instance().history().back().text, uiText(QStringLiteral("yappyVoided")));
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 3b4. A parked sale paid by Yappy whose void is on its way is not resumed: its bin asks to
    // void the payment, "Anular pago" sends the void to a service slow to answer, and a tap on
    // "Reanudar" meanwhile is refused with the sentence (the ticket would be sold as paid by a
    // payment about to be reversed). The void failing at last (the service gone), the ticket
    // stays with its payment; voided through the service, it goes.
    void resumeDuringASlowVoid()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        const std::optional<std::string> transaction = payByYappy(*s);
        QVERIFY(transaction);
        QVERIFY(parkAndOpenHeldTickets(*s));

        // the service takes the void and does not answer yet
        const std::optional<QString> service = Base::yappyUrl;
        auto slow = std::make_unique<test::HostileServer>();
        slow->stall();
        Base::yappyUrl = slow->url();
        QVERIFY(click(QStringLiteral("deleteTicket")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([&] { return !slow->requests().isEmpty(); }));
        Base::yappyUrl = service;
        QVERIFY(YappyTransactions::instance().voidUnderWay(qstr(*transaction)));

        QVERIFY(click(QStringLiteral("resumeTicket")));
        QVERIFY(settle([] {
            return !ToastMessage::instance().history().isEmpty()
                && ToastMessage::instance().history().back().text == uiText(QStringLiteral("yappyVoidUnderWay"));
        }));
        // the void still waits on the service: what the tap set off has run, the void aside
        QVERIFY(test::queuedWorkRan());
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("HeldTicketPage"));
        snapshot(QStringLiteral("resume-during-void"));

        // the service gone after the void left: whether it reversed it is not known, so the
        // ticket stays with its payment and the void is still under way, and says so
        slow.reset();
        const QString id = qstr(*transaction);
        QVERIFY(settle([&] { return !YappyTransactions::voidNotKnownYet(id).isEmpty(); }));
        QVERIFY(settle([&] { return ToastMessage::instance().history().back().text == YappyTransactions::voidNotKnownYet(id); }));
        QVERIFY(YappyTransactions::instance().voidUnderWay(id));
        // the service's late window passes with the transaction still paid: the void did not stand
        const int window = writeLateWindowMs;
        writeLateWindowMs = 0;
        test::run(PendingSaleChecks::instance().check());
        writeLateWindowMs = window;
        QVERIFY(!YappyTransactions::instance().voidUnderWay(id));
        QCOMPARE(HeldTicketStore::instance().ticketCount(), 1);
        QCOMPARE(fx->sim().yappy().transaction(*transaction)->status, std::string("COMPLETED"));
        // voided through the service, it goes
        QVERIFY(closeToasts());
        QVERIFY(click(QStringLiteral("deleteTicket")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));
        QCOMPARE(fx->sim().yappy().transaction(*transaction)->status, std::string("REVERSED"));
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 3b5. The program stopped while a Yappy code was shown (the customer holding the QR): the
    // order comes back from "Tickets en espera" and asks the service about its code first,
    // showing no second code. Still payable, the code holds the sale back whatever the rows say:
    // with the total typed as cash beside it, "Procesar" stays off with the
    // sentence, and the code's row keeps what the code charges. The customer pays on the phone:
    // the next answer finds the code paid, and the sale is booked once, paid by that transaction.
    void openCodeAskedAfterAStop()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        const double total = s->netTotalAmount();
        const QString amount = QString::number(total, 'f', 2);
        QVERIFY(closeToasts());
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        QVERIFY(test::windowAtRest({QStringLiteral("lineCard0")}));
        QVERIFY(typeIntoPaymentRow(kYappy, amount));
        // the customer has not paid: the service says so whenever it is asked
        fx->sim().yappy().scriptNext({"PENDING"});
        QVERIFY(click(QStringLiteral("showYappyQR")));
        QVERIFY(topDialogIs(QStringLiteral("YappyQRDialog")));
        const std::string id = fx->sim().yappy().transactions().back().id;
        const std::size_t codes = fx->sim().yappy().transactions().size();
        // the order in progress is kept with its code
        QVERIFY(settle([&] {
            const auto kept = test::run(HeldTicketStore::instance().load());
            return kept.size() == 1 && jsonString(kept.front().data, "yappyTransactionId") == qstr(id);
        }));

        // the program stops: its screens go without a word to the service, and it starts again
        // on order entry, with no device session of the service
        const Route root = Navigator::instance().routes().front();
        QCOMPARE(root.page, QStringLiteral("OrderNewPage"));
        QList<QPointer<QObject>> stopped;
        for (const Route &r : Navigator::instance().routes())
            stopped << r.state;
        for (const PendingDialog &d : Dialogs::instance().pending())
            stopped << d.state;
        Dialogs::instance().dismissAll();
        POS::yappyDeviceToken.reset();
        Navigator::instance().replaceAll(root.page, root.args);
        QVERIFY(settle([&] { return std::all_of(stopped.cbegin(), stopped.cend(), [](const QPointer<QObject> &o) { return o.isNull(); }); }));
        s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([s] { return test::orderScreenLoaded(s); }));
        QVERIFY(settle([] { return test::toastTexts().contains(uiText(QStringLiteral("orderInProgressRecovered"))); }));
        QCOMPARE(fx->sim().yappy().transaction(id)->status, std::string("PENDING"));
        QCOMPARE(fx->sim().yappy().transaction(id)->cancels, 0);
        QVERIFY(test::windowAtRest());
        QVERIFY(closeToasts());

        // resumed from the list: the service is asked before anything, and no code is shown
        QVERIFY(openHeldTickets());
        const int polls = fx->sim().yappy().transaction(id)->polls;
        QVERIFY(click(QStringLiteral("resumeTicket")));
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"OrderNewPage", "HeldTicketPage", "OrderNewPage"}; }));
        auto *resumed = orderScreen();
        QVERIFY(resumed && resumed != s);
        QVERIFY(settle([resumed] { return test::orderScreenLoaded(resumed) && resumed->lines().all().size() == 1; }));
        QVERIFY(settle([&] { return fx->sim().yappy().transaction(id)->polls > polls; }));
        QVERIFY(test::workSettled());
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(fx->sim().yappy().transactions().size(), codes);
        const QString waits = uiText(QStringLiteral("yappyAskedAfterResume"));
        const auto saleHeldBack = [&] {
            QQuickItem *message = shownItem(QStringLiteral("paymentMessage"));
            QQuickItem *process = shownEnabledOrNot(mainWindow()->contentItem(), QStringLiteral("processButton"));
            return message && message->property("text").toString() == waits && process && !process->isEnabled()
                && !inside(resumed)._canProcess;
        };
        QVERIFY(settle(saleHeldBack));
        snapshot(QStringLiteral("resumed-open-code"));

        // the code's row keeps what the code charges: its field takes no keys and offers no fill
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const int posts = fx->sim().countRequests(window, "POST");
        QVERIFY(closeToasts());
        QQuickItem *yappyRow = shownItem(QStringLiteral("paymentRow_%1").arg(kYappy));
        QQuickItem *yappyField = yappyRow ? shownItemBelow(yappyRow, QStringLiteral("amountField")) : nullptr;
        QVERIFY(yappyField);
        QVERIFY(yappyField->property("readOnly").toBool());
        QVERIFY(!shownItemBelow(yappyRow, QStringLiteral("fillWithMaximum")));
        QVERIFY(shownItemBelow(yappyRow, QStringLiteral("cancelYappy")));
        QVERIFY(tap(yappyField));
        QTest::keyClick(mainWindow(), Qt::Key_Backspace);
        QTest::keyClick(mainWindow(), Qt::Key_1);
        QVERIFY(test::typedKeysHandedOn());
        inputHandled();
        QCOMPARE(inside(resumed)._paymentControllers.field(kYappy)->text(), amount);
        // the total typed as cash beside it: still no sale while the code is open
        QVERIFY(typeIntoPaymentRow(kCash, amount));
        QVERIFY(test::workSettled());
        QVERIFY(saleHeldBack());
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts);

        // the customer pays on the phone: the next answer finds it paid
        QVERIFY(typeIntoPaymentRow(kCash, QString()));
        fx->sim().yappy().script(id, {"COMPLETED"});
        QVERIFY(settle([resumed] { return resumed->paymentCard()->receivedYappyPayment().has_value(); }, test::kEventWaitMs + 2 * YappyPayment::kResumedPollMs));
        QVERIFY(settle([resumed] { return inside(resumed)._canProcess; }));
        QCOMPARE(inside(resumed)._paymentControllers.field(kYappy)->text(), amount);
        QVERIFY(closeToasts());
        auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t ordersBefore = orders.size();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("message").toString(), QStringLiteral("¿Desea imprimir?"));
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([&] { return !resumed->isProcessing() && orders.size() == ordersBefore + 1; }));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        const Json sent = fx->sim().lastRequest(window, "POST")->json();
        QVERIFY2(dumpJson(sent).find(id) != std::string::npos, dumpJson(sent).c_str());
        qint64 orderId = 0;
        for (const Json &o : orders.all())
            orderId = std::max(orderId, jsonRefId(o, "id").value_or(0));
        std::map<qint64, double> paid;
        for (const Json &p : fx->sim().table(QStringLiteral("C_POSPayment")).all())
            if (jsonRefId(p, "C_Order_ID") == orderId)
                paid[*jsonRefId(p, "C_POSTenderType_ID")] += *jsonNumber(p, "PayAmt");
        QCOMPARE(paid, (std::map<qint64, double>{{kYappy, total}}));
        QCOMPARE(fx->sim().yappy().transaction(id)->status, std::string("COMPLETED"));
        QCOMPARE(fx->sim().yappy().transactions().size(), codes);
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));
        // back to the first sale screen, beneath the list and the resumed one
        QVERIFY(backTo({QStringLiteral("OrderNewPage")}));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 3c. Figures read as typed, through the window: "2.5" typed into the line dialog's quantity
    // stays 2.5 with the reason under the field and is refused on "Editar" (the line keeps its
    // unit); "7,80" typed as cash reads 7.80 and gives its change; "1,000" stays on screen
    // refused with its reason and holds the sale back.
    void typedFiguresReadAsTyped()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        QVERIFY(closeToasts());
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        QVERIFY(test::windowAtRest({QStringLiteral("lineCard0")}));

        QVERIFY(click(QStringLiteral("lineCard0")));
        QVERIFY(topDialogIs(QStringLiteral("LineDialog")));
        auto *dialog = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(dialog);
        QVERIFY(settle([] { return shownItem(QStringLiteral("quantityField")) != nullptr; }));
        {   // Tab three times and keys typed go round the dialog's own controls: the sale behind,
            // its product field and its payment rows, stays as it was
            const QStringList lines = lineSummary(*s);
            const QString product = inside(s)._productController->text();
            const double cash = s->paymentCard()->_controllerAmount(kCash);
            QVERIFY(test::tabsAndKeysInTheDialog(QStringLiteral("7x")));
            QCOMPARE(lineSummary(*s), lines);
            QCOMPARE(inside(s)._productController->text(), product);
            QCOMPARE(s->paymentCard()->_controllerAmount(kCash), cash);
            QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("LineDialog"));
        }
        QQuickItem *quantity = shownItem(QStringLiteral("quantityField"));
        // the dialog's card where it stands before its message appears
        const auto card = [] {
            QQuickItem *field = shownItem(QStringLiteral("quantityField"));
            for (QQuickItem *up = field; up && up->parentItem(); up = up->parentItem())
                if (up->parentItem()->inherits("QQuickLoader"))
                    return test::sceneBox(up);
            return QRectF();
        };
        QVERIFY(test::standsStill(mainWindow(), card));
        const QRectF standing = card();
        QVERIFY(!standing.isEmpty());
        QVERIFY2(typeIntoField(quantity, QStringLiteral("2.5")), qPrintable(dialog->quantityField()->text()));
        const QString wholeUnits = uiText(QStringLiteral("quantityRefusedWholeUnits"));
        QVERIFY(settle([&] { return refusalUnder(quantity) == wholeUnits; }));
        // the message makes the dialog grow downwards: its top stays where it was
        QVERIFY(test::standsStill(mainWindow(), card));
        QCOMPARE(card().top(), standing.top());
        QVERIFY(card().height() > standing.height());
        snapshot(QStringLiteral("quantity-refused"));
        QVERIFY(click(QStringLiteral("confirmLine")));
        QVERIFY(settle([&] { return ToastMessage::instance().history().back().text == wholeUnits; }));
        QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("LineDialog"));
        QCOMPARE(dialog->quantityField()->text(), QStringLiteral("2.5"));
        QCOMPARE(s->lines().all().size(), std::size_t(1));
        QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(1));
        QVERIFY(click(QStringLiteral("cancelLine")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(closeToasts());

        const double total = s->netTotalAmount();
        QVERIFY(total > 0 && total < 7.80);
        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("7,80")));
        QCOMPARE(s->paymentCard()->_controllerAmount(kCash), 7.80);
        QCOMPARE(s->paymentCard()->changeAmount(), std::round((7.80 - total) * 100) / 100);
        QVERIFY(settle([] { return shownItem(QStringLiteral("changeAmount")) != nullptr; }));
        QCOMPARE(shownItem(QStringLiteral("changeAmount"))->property("text").toString(),
                 QStringLiteral("Vuelto: ") + formatMoney(inside(s)._changeAmount));
        QVERIFY(inside(s)._canProcess);

        QQuickItem *cashField = shownItemBelow(shownItem(QStringLiteral("paymentRow_%1").arg(kCash)), QStringLiteral("amountField"));
        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("1,000")));
        const QString decimals = uiText(QStringLiteral("amountRefusedDecimals"));
        QVERIFY(settle([&] { return refusalUnder(cashField) == decimals; }));
        QVERIFY(!inside(s)._canProcess);
        QCOMPARE(s->paymentCard()->paymentMessage(), decimals);
        QVERIFY(!visibleItem(QStringLiteral("processButton"))->isEnabled());
        snapshot(QStringLiteral("amount-refused"));

        // the order emptied again: nothing left among the held tickets
        QVERIFY(typePayment(*s, kCash, QString()));
        QVERIFY(click(QStringLiteral("deleteLine")));
        QVERIFY(settle([s] { return s->lines().all().empty(); }));
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 3d. A sale by weight through the line dialog: "Guineo (libra)" takes two decimals, so
    // "2.555" stays typed with the reason under the field and "2.5" is taken; 2.5 lb at 0.55 is
    // 1.38 on the screen, on the server and on the ticket.
    void saleByWeight()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Guineo"), 1));
        QCOMPARE(s->lines().all()[0].toJson()["uomPrecision"], Json(2));
        const auto [dialog, quantity] = openFirstLineDialog(QStringLiteral("quantityField"));
        QVERIFY(dialog && quantity);
        QVERIFY2(typeIntoField(quantity, QStringLiteral("2.555")), qPrintable(dialog->quantityField()->text()));
        const QString twoDecimals = QStringLiteral("Este producto se vende con hasta 2 decimales.");
        QVERIFY(settle([&] { return refusalUnder(quantity) == twoDecimals; }));
        snapshot(QStringLiteral("weight-refused"));
        QVERIFY2(typeIntoField(quantity, QStringLiteral("2.5")), qPrintable(dialog->quantityField()->text()));
        QVERIFY(settle([&] { return refusalUnder(quantity).isEmpty(); }));
        QVERIFY(click(QStringLiteral("confirmLine")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(2.5));
        QCOMPARE(s->netTotalAmount(), 1.38);
        snapshot(QStringLiteral("weight-line"));
        {   // reopened, the line's 2.5 shows no refusal under it
            const auto [again, field] = openFirstLineDialog(QStringLiteral("quantityField"));
            QVERIFY(again && field);
            QCOMPARE(again->quantityField()->text(), QStringLiteral("2.5"));
            QVERIFY(settle([] { return test::windowAtRest(); }));
            QCOMPARE(refusalUnder(field), QString());
            QVERIFY(click(QStringLiteral("cancelLine")));
            QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        }

        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("2")));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        const std::size_t out = ticketsOut();
        const std::size_t jobsBefore = systemPrint ? 0 : printer->jobs.size();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("amount").toString(), QStringLiteral("$0.62"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return !s->isProcessing() && ticketsOut() == out + 1; }));

        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        for (const Json &o : orders.all())
            weightSaleId = std::max(weightSaleId, jsonRefId(o, "id").value_or(0));
        QCOMPARE(*jsonNumber(*orders.get(weightSaleId), "GrandTotal"), 1.38);
        QStringList serverLines;
        for (const Json &l : fx->sim().table(QStringLiteral("C_OrderLine")).all())
            if (jsonRefId(l, "C_Order_ID") == weightSaleId)
                serverLines << QStringLiteral("%1 x%2 = %3").arg(jsonAsText(l, "QtyOrdered").value_or(QString()),
                                                               jsonAsText(l, "PriceActual").value_or(QString()),
                                                               jsonAsText(l, "LineNetAmt").value_or(QString()));
        QCOMPARE(serverLines, QStringList{QStringLiteral("2.5 x0.55 = 1.38")});
        const QByteArray ticket = !systemPrint && printer->jobs.size() > jobsBefore ? printer->jobs.back().pdf
                                                                                     : lastSharedTicket().second;
        test::ReadBack pdf(ticket);
        const QString text = test::squeezed(pdf.allText());
        QVERIFY2(text.contains(QStringLiteral("B/.0.55x2.50")) && text.contains(QStringLiteral("B/.1.38")), qPrintable(pdf.allText()));
        QVERIFY(s->lines().all().empty());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 4. A second sale parked, found in the held-ticket list and taken up again.
    void parkAndResume()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 2));
        QVERIFY(typePayment(*s, kCard, QStringLiteral("1.00")));
        const QStringList lines = lineSummary(*s);
        const double total = s->netTotalAmount();
        snapshot(QStringLiteral("second-sale"));

        s->putOnHold();
        QVERIFY(settle([s] { return s->lines().all().empty(); }));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("El ticket fue puesto en espera."));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QVERIFY(settle([s] { return s->customer().id() == POS::defaultCustomerId; }));
        snapshot(QStringLiteral("parked"));

        auto listed = Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(page);
        QVERIFY(settle([page] { return page->status() == u"ready" && !page->settling(); }));
        const QVariantList cards = page->cards();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].toMap().value("totalText").toString(),
                 QStringLiteral("Total: $") + QString::number(total, 'f', 2));
        QCOMPARE(cards[0].toMap().value("productsText").toString(), QStringLiteral("2 productos"));
        snapshot(QStringLiteral("held-tickets"));

        page->resume(0);
        QVERIFY(settle([] {
            return Navigator::instance().pages() == QStringList{"OrderNewPage", "HeldTicketPage", "OrderNewPage"};
        }));
        auto *resumed = orderScreen();
        QVERIFY(resumed && resumed != s);
        QVERIFY(settle([resumed] { return test::orderScreenLoaded(resumed) && resumed->lines().all().size() == 2; }));
        QCOMPARE(lineSummary(*resumed), lines);
        QCOMPARE(inside(resumed)._paymentControllers.field(kCard)->text(), QStringLiteral("1.00"));
        QCOMPARE(resumed->netTotalAmount(), total);
        QCOMPARE(resumed->customer().id(), POS::defaultCustomerId);
        snapshot(QStringLiteral("resumed"));
        snapshot(QStringLiteral("resumed-settled"));
        noWarnings();
    }

    // 5. The resumed sale paid in cash and completed on a machine without a printer: the ticket
    // is offered as a file to share, and the parked ticket is gone.
    void completeResumedAndShare()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QCOMPARE(s->lines().all().size(), std::size_t(2));
        const double total = s->netTotalAmount();
        const double cash = std::ceil((total - 1.00) / 10 + 0.01) * 10;
        QVERIFY(typePayment(*s, kCash, QString::number(cash, 'f', 0)));
        const double change = std::round((1.00 + cash - total) * 100) / 100;
        QCOMPARE(s->paymentCard()->changeAmount(), change);
        QVERIFY(inside(s)._canProcess);
        if (printer)
            printer->printerList.clear();
        const std::size_t out = ticketsOut();

        s->completeSale();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([s] { return !s->isProcessing(); }));

        QCOMPARE(ticketsOut(), out + 1);
        const auto [fileName, pdf] = lastSharedTicket();
        QVERIFY2(fileName.startsWith(QStringLiteral("Pedido_")), qPrintable(fileName));
        QVERIFY(fileName.endsWith(QStringLiteral(".pdf")));
        QVERIFY(pdf.startsWith("%PDF"));
        // The bundled fonts were registered once, at start-up, never again for a document.
        QCOMPARE(bundledFontRegistrations(), int(QDir(QStringLiteral(":/assets/fonts")).entryList({QStringLiteral("*.ttf")}).size()));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        QVERIFY(s->lines().all().empty());
        snapshot(QStringLiteral("resumed-sold"));
        noWarnings();
    }

    // 6. A sale made only through the window's controls: a customer and a seller from their
    // lists, two products from the field's suggestions; then cash with change. Every id and whole quantity reaches the server as a JSON integer.
    void saleThroughTheWindowsControls()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->lines().all().empty());

        // the customer field tapped: its list, and a customer other than the walk-in one tapped
        QVERIFY(test::typeIntoSearchField(QStringLiteral("customerField"), QString()));
        QVERIFY(test::tapSuggestion(QStringLiteral("customerField"),
                                    [](const Json &c) { return jsonRefId(c, "id") != POS::defaultCustomerId; }));
        QVERIFY(settle([s] { return s->customer().id() && s->customer().id() != POS::defaultCustomerId; }));
        const qint64 customerId = *inside(s)._customerId;

        QQuickItem *seller = visibleItem(QStringLiteral("sellerDropdown"));
        QVERIFY(seller);
        QVERIFY(runInItem(seller, QStringLiteral("items.length")).toInt() > 0);
        runInItem(seller, QStringLiteral("changed(dropdownState.choose(items[items.length - 1]))"));
        QVERIFY(s->lookups().salesRepId());
        const qint64 sellerId = *inside(s)._salesRepId;

        // two products typed into the product field and tapped in its list (the suggestions of
        // each text, not those of the one before)
        const std::vector<std::pair<QString, QString>> typed = {{QStringLiteral("Arroz"), QStringLiteral("Arroz")},
                                                                {QStringLiteral("At"), QStringLiteral("Atún")}};
        for (std::size_t i = 0; i < typed.size(); ++i) {
            const auto &[text, name] = typed[i];
            QVERIFY(test::typeIntoSearchField(QStringLiteral("productField"), text));
            QVERIFY(test::tapSuggestion(QStringLiteral("productField"), [name = name](const Json &p) {
                return jsonAsText(p, "name").value_or(QString()).contains(name);
            }));
            QVERIFY(settle([s, i] { return s->lines().all().size() == i + 1; }));
            // the list closed and the field emptied for the next product
            QVERIFY(settle([s] { return inside(s)._productController->text().isEmpty(); }));
            // the focus back in the field for the next product and every search answered: what
            // would open the list again has happened
            QVERIFY(settle([] {
                QQuickItem *field = shownItem(QStringLiteral("productField"));
                QQuickItem *input = field ? field->property("input").value<QQuickItem *>() : nullptr;
                return input && input->hasActiveFocus();
            }));
            QVERIFY(test::requestsSettled());
            QVERIFY(!test::searchStateOf(QStringLiteral("productField"))->listOpen());
        }
        QVERIFY(settle([s] { return s->lines().all().size() == 2 && s->lines().pendingPriceChecks().empty(); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(jsonRefId(s->lines().all()[0].toJson(), "id") != jsonRefId(s->lines().all()[1].toJson(), "id"));

        QString expectedLines;
        for (const auto &l : s->lines().all())
            expectedLines += QStringLiteral(R"({"M_Product_ID":{"id":%1},"QtyEntered":%2,"C_Tax_ID":{"id":%3}},)")
                                 .arg(*jsonRefId(l.toJson(), "id"))
                                 .arg(qint64(*jsonNumber(l.toJson(), "quantity")))
                                 .arg(*jsonRefId(l.toJson(), "C_Tax_ID"));
        expectedLines = QStringLiteral("[") + expectedLines.chopped(1) + QStringLiteral("]");

        const double total = s->netTotalAmount();
        const QString cash = QString::number(std::ceil(total / 10 + 0.01) * 10, 'f', 0);
        QVERIFY(typePayment(*s, kCash, cash));
        QVERIFY(inside(s)._canProcess);
        snapshot(QStringLiteral("window-sale"));

        const int posts = fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST");
        s->completeSale();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false); // no ticket
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST"), posts + 1);

        const Json body = fx->sim().lastRequest(QStringLiteral("/api/v1/windows/sales-order"), "POST")->json();
        Json lines = Json::array();
        for (const Json &l : body["order-line"])
            lines.push_back(Json{{"M_Product_ID", l["M_Product_ID"]}, {"QtyEntered", l["QtyEntered"]}, {"C_Tax_ID", l["C_Tax_ID"]}});
        QCOMPARE(qstr(dumpJson(lines)), expectedLines);
        const Json header{{"C_BPartner_ID", body["C_BPartner_ID"]}, {"SalesRep_ID", body["SalesRep_ID"]},
                          {"tender", body["pos-payment"][0]["C_POSTenderType_ID"]}};
        QCOMPARE(qstr(dumpJson(header)),
                 QStringLiteral(R"({"C_BPartner_ID":{"id":%1},"SalesRep_ID":{"id":%2},"tender":{"id":%3}})")
                     .arg(customerId).arg(sellerId).arg(kCash));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        noWarnings();
    }

    // 6b. A sale through the picker and the payment rows: a favourite marked with the walk-in
    // customer is still offered once a customer of another price list is chosen (the terminal
    // sells at its own list); two products tapped in the picker, the card and cash amounts typed
    // into their rows, the sale sent with its ids and whole quantities as JSON integers.
    void saleThroughThePickerAndTenderRows()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->lines().all().empty());
        QVERIFY(settle([s] { return s->customer().id() == POS::defaultCustomerId; }));
        const auto card = [](qint64 id) { return QStringLiteral("productCard_%1").arg(id); };
        const auto closePicker = [] {
            QQuickItem *host = shownItem(QStringLiteral("dialogHost"));
            QQuickItem *close = host ? shownItemBelow(host, QStringLiteral("closeButton")) : nullptr;
            return close && tap(close) && settle([] { return Dialogs::instance().count() == 0; });
        };

        // a favourite marked with the walk-in customer
        QVERIFY(click(QStringLiteral("multipleSelection")));
        QVERIFY(topDialogIs(QStringLiteral("ProductSelectionPopup")));
        auto *picker = qobject_cast<ProductSelectionPopupState *>(Dialogs::instance().top()->state);
        QVERIFY(picker);
        QVERIFY(settle([picker] { return !picker->loading() && inside(picker)._products.size() > 2; }));
        const qint64 favourite = *inside(picker)._products[0].id;
        const qint64 other = *inside(picker)._products[1].id;
        QVERIFY(click(QStringLiteral("tab_products")));
        QVERIFY(settle([&] { return shownItem(card(favourite)) != nullptr; }));
        QVERIFY(test::windowAtRest({card(favourite)})); // the dialog has grown to its size
        QVERIFY(tap(shownItemBelow(shownItem(card(favourite)), QStringLiteral("favoriteButton"))));
        QVERIFY(settle([picker, favourite] { return inside(picker)._favoriteIds.count(favourite) == 1; }));
        QVERIFY(closePicker());

        // a customer with a price list of its own, from the field's suggestions
        QVERIFY(test::typeIntoSearchField(QStringLiteral("customerField"), QStringLiteral("Distribuidora")));
        QVERIFY(test::tapSuggestion(QStringLiteral("customerField"), [](const Json &c) {
            return jsonAsText(c, "name").value_or(QString()).contains(QStringLiteral("Distribuidora"));
        }));
        QVERIFY(settle([s] { return s->customer().id() && s->customer().id() != POS::defaultCustomerId && inside(s)._hasLocationBPartner; }));
        const qint64 customerId = *inside(s)._customerId;
        QVERIFY(inside(s)._bpartnerPriceListId && inside(s)._bpartnerPriceListId != POS::priceListId);

        // the picker again: the favourite on its first tab, tapped once; another product twice
        QVERIFY(click(QStringLiteral("multipleSelection")));
        QVERIFY(topDialogIs(QStringLiteral("ProductSelectionPopup")));
        picker = qobject_cast<ProductSelectionPopupState *>(Dialogs::instance().top()->state);
        QVERIFY(picker);
        QVERIFY(settle([picker] { return !picker->loading(); }));
        QCOMPARE(picker->currentTab(), 0);
        QVERIFY(settle([&] { return shownItem(card(favourite)) != nullptr; }));
        QVERIFY(test::windowAtRest({card(favourite)}));
        snapshot(QStringLiteral("picker-favourites"));
        QVERIFY(click(card(favourite)));
        QVERIFY(click(QStringLiteral("tab_products")));
        QVERIFY(click(card(other)));
        QVERIFY(settle([picker] { return picker->_selectedUnitCount() == 2; }));
        QVERIFY(click(card(other)));
        QVERIFY(settle([picker] { return picker->_selectedUnitCount() == 3; }));
        snapshot(QStringLiteral("picker-tapped"));
        QVERIFY(click(QStringLiteral("addToOrder")));
        QVERIFY(settle([s] { return s->lines().all().size() == 2 && s->lines().pendingPriceChecks().empty(); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QString expectedLines;
        for (const auto &[id, quantity] : std::vector<std::pair<qint64, int>>{{favourite, 1}, {other, 2}}) {
            const auto line = std::find_if(s->lines().all().begin(), s->lines().all().end(),
                                           [id](const auto &l) { return jsonRefId(l.toJson(), "id") == id; });
            QVERIFY(line != s->lines().all().end());
            expectedLines += QStringLiteral(R"({"M_Product_ID":{"id":%1},"QtyEntered":%2,"C_Tax_ID":{"id":%3}},)")
                                 .arg(id).arg(quantity).arg(*line->taxId);
        }
        expectedLines = QStringLiteral("[") + expectedLines.chopped(1) + QStringLiteral("]");

        // the amounts typed into the payment rows: part by card, the rest in cash with change
        const double total = s->netTotalAmount();
        const double byCard = std::floor(total * 40) / 100;
        const double cash = std::ceil((total - byCard) / 10 + 0.01) * 10;
        QVERIFY(typeIntoPaymentRow(kCard, QString::number(byCard, 'f', 2)));
        QVERIFY(typeIntoPaymentRow(kCash, QString::number(cash, 'f', 0)));
        QCOMPARE(inside(s)._paymentControllers.field(kCard)->text(), QString::number(byCard, 'f', 2));
        QCOMPARE(inside(s)._paymentControllers.field(kCash)->text(), QString::number(cash, 'f', 0));
        const double change = std::round((byCard + cash - total) * 100) / 100;
        QVERIFY(change > 0);
        QCOMPARE(s->paymentCard()->changeAmount(), change);
        QVERIFY(settle([] { return shownItem(QStringLiteral("changeAmount")) != nullptr; }));
        QVERIFY(inside(s)._canProcess);
        snapshot(QStringLiteral("typed-tenders"));

        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const int posts = fx->sim().countRequests(window, "POST");
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("amount").toString(), QStringLiteral("$") + QString::number(change, 'f', 2));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false); // no ticket
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);

        const Json body = fx->sim().lastRequest(window, "POST")->json();
        Json lines = Json::array();
        for (const Json &l : body["order-line"])
            lines.push_back(Json{{"M_Product_ID", l["M_Product_ID"]}, {"QtyEntered", l["QtyEntered"]}, {"C_Tax_ID", l["C_Tax_ID"]}});
        QCOMPARE(qstr(dumpJson(lines)), expectedLines);
        const Json header{{"C_BPartner_ID", body["C_BPartner_ID"]}, {"M_PriceList_ID", body["M_PriceList_ID"]}};
        QCOMPARE(qstr(dumpJson(header)), QStringLiteral(R"({"C_BPartner_ID":{"id":%1},"M_PriceList_ID":{"id":%2}})")
                                             .arg(customerId).arg(*POS::priceListId));
        QStringList tenders;
        std::map<qint64, double> paid;
        for (const Json &p : body["pos-payment"]) {
            tenders << qstr(dumpJson(p["C_POSTenderType_ID"]));
            paid[jsonRefId(p, "C_POSTenderType_ID").value_or(0)] += jsonNumber(p, "PayAmt").value_or(0);
        }
        tenders.sort();
        QCOMPARE(tenders, (QStringList{QStringLiteral(R"({"id":%1})").arg(kCash), QStringLiteral(R"({"id":%1})").arg(kCard)}));
        QCOMPARE(paid[kCard], byCard);
        QCOMPARE(std::round(paid[kCash] * 100) / 100, std::round((total - byCard) * 100) / 100); // the change stays out

        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QVERIFY(s->lines().all().empty());
        QVERIFY(settle([s] { return s->customer().id() == POS::defaultCustomerId; }));
        noWarnings();
    }

    // 6b2. A code typed into the product field by hand and Enter before its search has answered
    // (the searches of the partial codes are held): the product goes in as one line, the field is
    // emptied and its list closed for the next code, and no late search adds a second line.
    void scanAProductCode()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->lines().all().empty());
        QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->customer().id().has_value(); }));
        QVERIFY(closeToasts());
        // the searches of the partial codes wait until the test ends their pause
        CustomSearchFieldState *field = test::searchStateOf(QStringLiteral("productField"));
        QVERIFY(field);
        HeldPauses pauses;
        field->setDelay(pauses.delay());
        const auto ownPauses = qScopeGuard([field = QPointer<CustomSearchFieldState>(field)] {
            if (field)
                field->setDelay([](std::chrono::milliseconds ms) -> QCoro::Task<void> { co_await QCoro::sleepFor(ms); });
        });
        const QString rice = QStringLiteral("7451000000119"); // ABA-001 Arroz Blanco Selecto 5 lb
        QVERIFY(test::typeIntoSearchField(QStringLiteral("productField"), rice, true));
        QVERIFY(settle([s] { return s->lines().all().size() == 1 && s->lines().pendingPriceChecks().empty(); }));
        QVERIFY(pauses.waiting() > 0);
        // their pause over and whatever they asked answered: a second line would have come by now
        pauses.endAll();
        QVERIFY(settle([&] { return pauses.waiting() == 0; }));
        QVERIFY(test::requestsSettled());
        QCOMPARE(lineSummary(*s), QStringList{QStringLiteral("1000000 x1 @%1").arg(jsonNumber(s->lines().all().front().toJson(), "price").value_or(0))});
        QCOMPARE(inside(s)._productController->text(), QString());
        QVERIFY(!test::searchStateOf(QStringLiteral("productField"))->listOpen());
        snapshot(QStringLiteral("scanned"));

        // the order left as it was found
        s->deleteLine(0);
        QVERIFY(settle([s] { return s->lines().all().empty(); }));
        noWarnings();
    }

    // 6b'. The product field has the keyboard after every dialog over the sale and after a
    // sale: a code scanned right after each one (its digits and Enter typed to the window,
    // nothing tapped first) adds its product. The line dialog cancelled and confirmed, the
    // picker closed, the process question answered no; then a sale's confirmation, change and
    // print questions.
    void scanRightAfterEachDialog()
    {
        QVERIFY(backToTheSale());
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->lines().all().empty());
        QVERIFY(closeToasts());
        QVERIFY(scanAdds(*s, kRiceCode));

        QVERIFY(closeToasts());
        QVERIFY(click(QStringLiteral("lineCard0")));
        QVERIFY(topDialogIs(QStringLiteral("LineDialog")));
        QVERIFY(click(QStringLiteral("cancelLine")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(scanAdds(*s, kPeanutsCode));

        QVERIFY(click(QStringLiteral("lineCard0")));
        QVERIFY(topDialogIs(QStringLiteral("LineDialog")));
        QVERIFY(click(QStringLiteral("confirmLine")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(scanAdds(*s, kRiceCode));

        QVERIFY(click(QStringLiteral("multipleSelection")));
        QVERIFY(topDialogIs(QStringLiteral("ProductSelectionPopup")));
        QVERIFY(click(QStringLiteral("closeButton")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(scanAdds(*s, kPeanutsCode));

        QVERIFY(typeIntoPaymentRow(kCash, QString::number(std::ceil(s->netTotalAmount() + 1), 'f', 0)));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(scanAdds(*s, kRiceCode));

        // the sale, through its questions: the next code goes into the next order
        QVERIFY(typeIntoPaymentRow(kCash, QString::number(std::ceil(s->netTotalAmount() + 1), 'f', 0)));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        const std::size_t out = ticketsOut();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        QVERIFY(click(QStringLiteral("closeChange")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("message").toString(), QStringLiteral("¿Desea imprimir?"));
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([s] { return !s->isProcessing() && s->lines().all().empty(); }));
        QCOMPARE(ticketsOut(), out);
        QVERIFY(scanAdds(*s, kPeanutsCode));
        QCOMPARE(lineSummary(*s).size(), 1);

        QVERIFY(emptyTheOrder(*s));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 6b3. A code scanned while a question stands over the sale answers nothing: the process
    // question, then "Vuelto" and "¿Desea imprimir?" of a sale, and "Eliminar ticket en espera"
    // each stay open and unanswered with the refusal naming the code; nothing is added, sold or
    // deleted by it, and the cashier's own taps answer. A code scanned while a payment field has
    // the keyboard (after a person's "30") goes to the product field, never into the amount;
    // after the side menu closes by Escape and by a tap beside it the next code goes in; and
    // Enter on a code typed by hand, long after its search answered, adds its product.
    void scanDuringEachQuestion()
    {
        QVERIFY(backToTheSale());
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->lines().all().empty());
        QVERIFY(closeToasts());
        QVERIFY(scanAdds(*s, kRiceCode, Keys::Anywhere));
        const SaleCounts before = saleCounts(QStringLiteral("/api/v1/windows/sales-order"));

        // the process question
        QVERIFY(typeIntoPaymentRow(kCash, QString::number(s->netTotalAmount(), 'f', 2)));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(scanAnswersNothing(QStringLiteral("ConfirmDialog"), kPeanutsCode));
        snapshot(QStringLiteral("scan-during-question"));
        QCOMPARE(s->lines().all().size(), std::size_t(1));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST"), before.posts);
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(test::workSettled());
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST"), before.posts);

        // "Vuelto" and "¿Desea imprimir?" of a sale with change
        QVERIFY(typeIntoPaymentRow(kCash, QString::number(std::ceil(s->netTotalAmount() + 1), 'f', 0)));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        const std::size_t out = ticketsOut();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(scanAnswersNothing(QStringLiteral("ChangeDialog"), kPeanutsCode));
        QVERIFY(click(QStringLiteral("closeChange")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("message").toString(), QStringLiteral("¿Desea imprimir?"));
        QVERIFY(scanAnswersNothing(QStringLiteral("ConfirmDialog"), kPeanutsCode));
        QCOMPARE(ticketsOut(), out);
        QVERIFY(click(QStringLiteral("confirmDialogCancel")));
        QVERIFY(settle([s] { return !s->isProcessing() && s->lines().all().empty(); }));
        QCOMPARE(ticketsOut(), out);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST"), before.posts + 1);
        // the sale went as it was confirmed: one line, nothing of the refused codes
        QVERIFY(scanAdds(*s, kPeanutsCode, Keys::Anywhere));
        QCOMPARE(lineSummary(*s).size(), 1);

        // "Eliminar ticket en espera"
        QVERIFY(parkAndOpenHeldTickets(*s));
        QVERIFY(click(QStringLiteral("deleteTicket")));
        QVERIFY(scanAnswersNothing(QStringLiteral("WarningConfirmDialog"), kRiceCode));
        QCOMPARE(HeldTicketStore::instance().ticketCount(), 1);
        QVERIFY(click(QStringLiteral("yesButton")));
        QVERIFY(settle([] { return HeldTicketStore::instance().ticketCount() == 0; }));
        QVERIFY(backToTheSale());
        s = orderScreen();
        QVERIFY(s);
        QVERIFY(closeToasts());

        // a payment field has the keyboard, a person typed 30 into it: the code goes to the product field
        QVERIFY(scanAdds(*s, kRiceCode, Keys::Anywhere));
        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("30")));
        QVERIFY(scanAdds(*s, kPeanutsCode, Keys::Anywhere));
        QCOMPARE(inside(s)._paymentControllers.field(kCash)->text(), QStringLiteral("0.00")); // a line change resets the payments
        QVERIFY(!inside(s)._paymentControllers.field(kCash)->text().contains(kPeanutsCode));

        // the side menu closed by Escape, then by a tap beside it: the next code goes in
        QVERIFY(click(QStringLiteral("menuButton")));
        QVERIFY(settle([] { return test::menuSlidIn(); }));
        // the tap gave the window the keyboard, as a window manager does on a tap into a window
        mainWindow()->requestActivate();
        QVERIFY(settle([] { return QGuiApplication::focusWindow() == mainWindow(); }));
        QTest::keyClick(mainWindow(), Qt::Key_Escape);
        QVERIFY(settle([] { return shownItem(QStringLiteral("menuDrawer")) == nullptr; }));
        QVERIFY(scanAdds(*s, kRiceCode, Keys::Anywhere));
        QVERIFY(click(QStringLiteral("menuButton")));
        QVERIFY(settle([] { return test::menuSlidIn(); }));
        QTest::mouseClick(mainWindow(), Qt::LeftButton, {}, QPoint(mainWindow()->width() - 10, mainWindow()->height() / 2));
        QVERIFY(settle([] { return shownItem(QStringLiteral("menuDrawer")) == nullptr; }));
        QVERIFY(scanAdds(*s, kPeanutsCode, Keys::Anywhere));

        // a code typed by hand, its search answered, and Enter a good while later
        QVERIFY(test::typeIntoSearchField(QStringLiteral("productField"), kRiceCode));
        CustomSearchFieldState *field = test::searchStateOf(QStringLiteral("productField"));
        QVERIFY(field);
        QVERIFY(settle([field] { return field->suggestions()->count() > 0 && field->listOpen(); }));
        QVERIFY(test::workSettled());
        const std::size_t lines = s->lines().all().size();
        QTest::keyClick(mainWindow(), Qt::Key_Return);
        QVERIFY(settle([s, lines] { return s->lines().all().size() == lines + 1 && inside(s)._pendingPriceChecks.empty(); }));
        QCOMPARE(inside(s)._productController->text(), QString());

        QVERIFY(emptyTheOrder(*s));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 6c. While a slow server books a sale, the order on the screen stands still: the line's
    // delete mark and the payment fields take nothing, and the sale goes out as confirmed.
    void orderStandsStillWhileItIsSent()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        QVERIFY(test::windowAtRest({QStringLiteral("lineCard0")}));
        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("100")));
        QVERIFY(inside(s)._canProcess);
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const int posts = fx->sim().countRequests(window, "POST");
        // held by the server until the window's controls have been tried
        fx->sim().failNext("POST", window, velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return fx->sim().countRequests(window, "POST") == posts + 1; }));
        QVERIFY(s->isProcessing());

        // the shown delete mark, disabled (the window's own finders pass over disabled items)
        std::function<QQuickItem *(QQuickItem *)> find = [&find](QQuickItem *item) -> QQuickItem * {
            if (!item->isVisible())
                return nullptr;
            if (item->objectName() == u"deleteLine")
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        QQuickItem *trash = find(mainWindow()->contentItem());
        QVERIFY(trash);
        QVERIFY(!trash->isEnabled());
        QVERIFY(tap(trash));
        QQuickItem *cashRow = shownItem(QStringLiteral("paymentRow_%1").arg(kCash));
        QQuickItem *cashField = cashRow ? shownItemBelow(cashRow, QStringLiteral("amountField")) : nullptr;
        QVERIFY(cashField);
        QVERIFY(cashField->property("readOnly").toBool());
        QVERIFY(tap(cashField));
        QTest::keyClick(mainWindow(), Qt::Key_9);
        snapshot(QStringLiteral("sale-being-sent"));
        inputHandled();
        QCOMPARE(s->lines().all().size(), std::size_t(1));
        QCOMPARE(inside(s)._paymentControllers.field(kCash)->text(), QStringLiteral("100"));
        QCOMPARE(fx->sim().countAnswered(window, "POST"), posts); // checked while the sale was being sent

        fx->sim().releaseHeld();
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QCOMPARE(fx->sim().lastRequest(window, "POST")->json()["order-line"].size(), std::size_t(1));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 6d. The mouse resting on a button shows its tip beside it, over no other control: "fill
    // with the maximum" leaves "Total a pagar", its own field and the summary's controls in
    // sight, the picker's "Limpiar" its close button, "Favoritos" the tabs.
    void tipsBesideTheirControls()
    {
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        QQuickWindow *window = mainWindow();
        // what is wrong with the tip `control` shows: "" when it stands beside it, clear of `others`
        const auto tipMisplaced = [window](QQuickItem *control, const QList<QQuickItem *> &others) -> QString {
            if (!control)
                return QStringLiteral("no control");
            const QRectF tip = test::hoverTip(window, control);
            const QRectF box = test::sceneBox(control);
            QString wrong;
            if (tip.isEmpty())
                wrong = QStringLiteral("no tip");
            else if (tip.intersects(box))
                wrong = QStringLiteral("over its own control");
            else if (!tip.intersects(box.adjusted(-12, -12, 12, 12)))
                wrong = QStringLiteral("away from its control");
            for (QQuickItem *other : others)
                if (wrong.isEmpty() && (!other || test::seenBox(other).intersects(tip)))
                    wrong = QStringLiteral("over ") + (other ? other->objectName() : QStringLiteral("(missing)"));
            if (!wrong.isEmpty())
                wrong += QStringLiteral(" (tip at %1,%2 %3x%4, control at %5,%6)").arg(tip.x()).arg(tip.y()).arg(tip.width())
                             .arg(tip.height()).arg(box.x()).arg(box.y());
            QTest::mouseMove(window, QPoint(window->width() - 4, window->height() - 4)); // away again
            QObject *shared = tipOf(control);
            if (!settle([shared] { return !shared || !shared->property("visible").toBool(); }))
                wrong += QStringLiteral(" (the tip stayed after the mouse left)");
            return wrong;
        };

        QQuickItem *cash = shownItem(QStringLiteral("paymentRow_%1").arg(kCash));
        QVERIFY(cash);
        QString wrong = tipMisplaced(shownItemBelow(cash, QStringLiteral("fillWithMaximum")),
                                     {shownItem(QStringLiteral("totalToPay")), shownItemBelow(cash, QStringLiteral("textfieldInput")),
                                      shownItem(QStringLiteral("documentActionDropdown"))});
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("fill with the maximum: ") + wrong));

        QVERIFY(click(QStringLiteral("multipleSelection")));
        QVERIFY(topDialogIs(QStringLiteral("ProductSelectionPopup")));
        auto *picker = qobject_cast<ProductSelectionPopupState *>(Dialogs::instance().top()->state);
        QVERIFY(picker);
        QVERIFY(settle([picker] { return !picker->loading() && inside(picker)._products.size() > 2; }));
        QVERIFY(test::windowAtRest({QStringLiteral("clearSearch")})); // the dialog has grown to its size
        QQuickItem *host = shownItem(QStringLiteral("dialogHost"));
        QVERIFY(host);
        wrong = tipMisplaced(shownItemBelow(host, QStringLiteral("clearSearch")),
                             {shownItemBelow(host, QStringLiteral("closeButton")), shownItemBelow(host, QStringLiteral("pickerSearch"))});
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("clear: ") + wrong));
        // what is pasted into the picker's search box is searched as one line
        QQuickItem *pickerSearch = shownItemBelow(host, QStringLiteral("pickerSearch"));
        QVERIFY(pickerSearch);
        QGuiApplication::clipboard()->setText(QStringLiteral("Arroz\n\tBlanco"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("Arroz\n\tBlanco"), test::kEventWaitMs);
        pickerSearch->forceActiveFocus();
        QTest::keySequence(window, QKeySequence::Paste);
        QCOMPARE(pickerSearch->property("text").toString(), QStringLiteral("Arroz  Blanco"));
        QVERIFY(settle([picker] { return picker->searchText() == QStringLiteral("Arroz  Blanco"); }));
        QVERIFY(tap(shownItemBelow(host, QStringLiteral("clearSearch"))));
        QVERIFY(settle([picker] { return picker->searchText().isEmpty() && !picker->loading(); }));
        QVERIFY(click(QStringLiteral("tab_products")));
        const QString firstCard = QStringLiteral("productCard_%1").arg(*inside(picker)._products[0].id);
        QVERIFY(settle([&] { return shownItem(firstCard) != nullptr; }));
        QVERIFY(test::windowAtRest({firstCard}));
        snapshot(QStringLiteral("picker-products"));
        wrong = tipMisplaced(shownItemBelow(shownItem(firstCard), QStringLiteral("favoriteButton")),
                             {shownItem(QStringLiteral("tab_favorites")), shownItem(QStringLiteral("tab_products")),
                              shownItem(QStringLiteral("tab_categories"))});
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("favourites: ") + wrong));
        QVERIFY(tap(shownItemBelow(host, QStringLiteral("closeButton"))));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        noWarnings();
    }

    // 7. The menu opened while a slow server still books a sale: the screen says the server has
    // not answered yet, the menu's entry is refused at once with the reason, the sale completes,
    // and nothing of the refused entry is carried out afterwards.
    void menuRefusedWhileTheSaleIsBeingProcessed()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        QVERIFY(typePayment(*s, kCash, QStringLiteral("100")));
        QVERIFY(inside(s)._canProcess);
        const QStringList before = Navigator::instance().pages();

        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const int posts = fx->sim().countRequests(window, "POST");
        inside(s).sender.slowReplyNoticeMs = 300;
        // committed at once, the reply held by the server until the menu has been tried
        fx->sim().failNext("POST", window, velksim::Failure::heldUntilReleased(velksim::Failure::slowReply(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        s->completeSale();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return fx->sim().countRequests(window, "POST") == posts + 1; }));
        QVERIFY(settle([] {
            QQuickItem *notice = visibleItem(QStringLiteral("slowReplyNotice"));
            return notice && notice->property("text").toString() == u"El servidor aún no responde; la venta se sigue enviando.";
        }));
        snapshot(QStringLiteral("sale-still-sending"));

        int routeChanges = 0;
        const auto watch = connect(&Navigator::instance(), &Navigator::routesChanged, this, [&] { ++routeChanges; });
        QQuickItem *menuButton = visibleItem(QStringLiteral("menuButton"));
        QVERIFY(menuButton);
        QVERIFY(QMetaObject::invokeMethod(menuButton, "clicked"));
        QVERIFY(settle([] { return visibleItem(QStringLiteral("menuDrawer")) != nullptr; }));
        snapshot(QStringLiteral("menu-while-processing"));
        runInItem(visibleItem(QStringLiteral("menuDrawer")), QStringLiteral("menuState.activate('products')")); // as its entry does
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Hay una venta en proceso. Espere a que termine."));
        QVERIFY(s->isProcessing());
        shownItem(QStringLiteral("orderNewPage"))->setProperty("menuOpen", false); // as a tap beside it leaves it

        fx->sim().releaseHeld();
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(!visibleItem(QStringLiteral("slowReplyNotice")));
        // the refused entry had its chance: the menu slid out and went with its state, and nothing
        // is under way
        QVERIFY(settle([] { return visibleItem(QStringLiteral("menuDrawer")) == nullptr; }));
        QVERIFY(test::requestsSettled());
        inputHandled();
        disconnect(watch);
        QCOMPARE(routeChanges, 0);
        QCOMPARE(Navigator::instance().pages(), before);
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 7b. A sale whose reply is lost once: the server booked it, the screen looks it up by the
    // sale's key and shows it as sold, with the notice; one order on the server, one ticket.
    void saleWhoseReplyIsLost()
    {
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        const double total = s->netTotalAmount();
        QVERIFY(typePayment(*s, kCash, QString::number(total, 'f', 2)));
        QVERIFY(inside(s)._canProcess);
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const int posts = fx->sim().countRequests(window, "POST");
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t ordersBefore = orders.size();
        const std::size_t out = ticketsOut();

        fx->sim().failNext("POST", window, velksim::Failure::lostReply());
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog"))); // the print question: the sale was found
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return !s->isProcessing() && ticketsOut() == out + 1; }));
        snapshot(QStringLiteral("reply-lost-sale"));

        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        QCOMPARE(orders.size(), ordersBefore + 1);
        const std::string key = fx->sim().lastRequest(window, "POST")->json()["C_Order_UU"].get<std::string>();
        int withKey = 0;
        for (const Json &o : orders.all())
            withKey += o.value("uid", std::string()) == key;
        QCOMPARE(withKey, 1);
        QVERIFY(test::toastTexts().contains(QStringLiteral("Se perdió la respuesta del servidor, pero la venta quedó registrada.")));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QVERIFY(s->lines().all().empty());
        // the lost reply's connection closed, every request answered and no save dialog left: a
        // second ticket would be out by now
        QVERIFY(settle([&] { return fx->sim().countAnswered(window, "POST") == posts + 1; }));
        QVERIFY(test::requestsSettled());
        QVERIFY(settle([] { return !saveDialogOpen(); }));
        QCOMPARE(ticketsOut(), out + 1);
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 7c. A sale the server holds without a word waits a bounded time, the screen drawing
    // nothing meanwhile but its still "Procesando la venta…"; then it is settled by its key: the
    // server had booked it, so it is shown and printed as sold. It was sent once.
    void stalledSaleSettledByItsKey()
    {
        auto *s = lentejasPaidInCash();
        QVERIFY(s);
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const auto [posts, ordersBefore, out] = saleCounts(window);
        const int bound = saleAnswerWaitMs;
        const auto restore = qScopeGuard([bound] { saleAnswerWaitMs = bound; });
        saleAnswerWaitMs = 15000;
        QVERIFY(closeToasts());

        // committed at once, its reply held by the server past the till's wait
        fx->sim().failNext("POST", window, velksim::Failure::heldUntilReleased(velksim::Failure::slowReply(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return fx->sim().countRequests(window, "POST") == posts + 1; }));
        QVERIFY(settle([] {
            QQuickItem *busy = shownItem(QStringLiteral("processingButton"));
            QQuickItem *text = busy ? shownItemBelow(busy, QStringLiteral("loadingText")) : nullptr;
            return text && text->property("text").toString() == u"Procesando la venta…";
        }));
        QVERIFY(!shownItem(QStringLiteral("processButton")));
        snapshot(QStringLiteral("sale-held-by-the-server"));
        // the wait costs no drawing: once the dialog's exit and the busy button are drawn, the
        // screen stands still (measured again until a span shows it at rest, however slow the
        // machine, for as long as the sale waits)
        test::IdleFigures waiting;
        do {
            QVERIFY(s->isProcessing());
            waiting = test::measureIdle(mainWindow(), 1000);
        } while (waiting.frames > 3 && s->isProcessing() && !Dialogs::instance().top());
        // a machine too slow to show one quiet span before the look-up's answer has nothing to
        // measure: the answer's dialog is drawn then, as it should be
        if (!Dialogs::instance().top())
            QVERIFY2(waiting.frames <= 3, qPrintable(QStringLiteral("%1 frames in 1 s").arg(waiting.frames)));
        QVERIFY(s->isProcessing());

        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog"))); // the print question: found by its key
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return !s->isProcessing() && ticketsOut() == out + 1; }));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        QCOMPARE(orders.size(), ordersBefore + 1);
        QVERIFY(test::toastTexts().contains(QStringLiteral("Se perdió la respuesta del servidor, pero la venta quedó registrada.")));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QVERIFY(s->lines().all().empty());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 7d. A sale whose outcome stays unknown (its reply lost, the server unable to say whether it
    // holds it) waits in "Tickets en espera" pending confirmation, and the screen takes the next
    // order. Opened from there while the server still cannot tell, the order is read-only and
    // says why; "Procesar" only asks the server again, and once the server answers the sale is
    // settled by its key: booked once, printed, its ticket gone.
    void saleChangedAfterAnUnknownOutcome()
    {
        auto *s = lentejasPaidInCash();
        QVERIFY(s);
        // a screen resumed in an earlier step goes when the menu opens the held tickets, and its
        // memory may go to the screen opened next: watched, not compared by address
        const QPointer<OrderNewPageState> sold(s);
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const auto [posts, ordersBefore, out] = saleCounts(window);
        QVERIFY(closeToasts());

        fx->sim().failNext("POST", window, velksim::Failure::lostReply());
        velksim::Failure unavailable = velksim::Failure::withStatus(503);
        unavailable.count = -1;
        // however the step ends, the steps after it find the server answering
        const auto answering = qScopeGuard([this] { fx->sim().clearFailures(); });
        fx->sim().failNext("GET", QStringLiteral("/api/v1/models/C_Order"), unavailable);
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        const QString pendingText = uiText(QStringLiteral("saleOutcomeUnknown"));
        // said with why the outcome is unknown before it
        const auto pendingSaid = [&] {
            const QStringList toasts = test::toastTexts();
            return std::any_of(toasts.begin(), toasts.end(), [&](const QString &t) { return t.endsWith(pendingText); });
        };
        QVERIFY(settle([&] { return !s->isProcessing() && pendingSaid(); }));
        QVERIFY(settle([s] { return s->lines().all().empty() && s->orderEditable(); }));
        QCOMPARE(orders.size(), ordersBefore + 1);
        snapshot(QStringLiteral("sale-pending-confirmation"));
        QVERIFY(closeToasts());

        // the held-ticket list shows it pending; opened, it is read-only and says why
        QVERIFY(openFromTheMenu(QStringLiteral("heldTickets"), QStringLiteral("HeldTicketPage")));
        // (once the server has been asked again, which still cannot tell)
        QVERIFY(settle([] {
            QQuickItem *badge = shownItem(QStringLiteral("pendingBadge"));
            return badge && badge->property("text").toString() == u"Pendiente de confirmación";
        }));
        snapshot(QStringLiteral("held-ticket-pending"));
        QVERIFY(click(QStringLiteral("resumeTicket")));
        QVERIFY(settle([] {
            return Navigator::instance().pages() == QStringList{"OrderNewPage", "HeldTicketPage", "OrderNewPage"};
        }));
        auto *pending = orderScreen();
        QVERIFY(pending && pending != sold.data());
        QVERIFY(settle([pending] { return test::orderScreenLoaded(pending) && pending->lines().all().size() == 1; }));
        const QString stillUnknown = uiText(QStringLiteral("saleOutcomeStillUnknown"));
        QVERIFY(settle([&] { return test::toastTexts().contains(stillUnknown); }));
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        snapshot(QStringLiteral("pending-sale-read-only"));
        QVERIFY(!pending->orderEditable());
        QVERIFY(!shownItem(QStringLiteral("productField"))); // shown, but takes no product
        QQuickItem *cashRow = shownItem(QStringLiteral("paymentRow_%1").arg(kCash));
        QQuickItem *cashField = cashRow ? shownItemBelow(cashRow, QStringLiteral("amountField")) : nullptr;
        QVERIFY(cashField);
        QVERIFY(cashField->property("readOnly").toBool());
        const QString cashBefore = inside(pending)._paymentControllers.field(kCash)->text();
        QVERIFY(tap(cashField));
        QTest::keyClick(mainWindow(), Qt::Key_9);
        QCOMPARE(inside(pending)._paymentControllers.field(kCash)->text(), cashBefore);
        QCOMPARE(pending->lines().all().size(), std::size_t(1));

        // "Procesar" asks the server, which still cannot tell
        QVERIFY(closeToasts());
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(settle([&] {
            return !pending->isProcessing() && !ToastMessage::instance().history().isEmpty()
                && ToastMessage::instance().history().back().text == stillUnknown;
        }));
        QVERIFY(!pending->orderEditable());
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);

        // the server answers again: settled by the key, printed as sold
        fx->sim().clearFailures();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog"))); // the print question
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return !pending->isProcessing() && ticketsOut() == out + 1; }));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        QCOMPARE(orders.size(), ordersBefore + 1);
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Nueva Orden"));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        QVERIFY(pending->lines().all().empty());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 7e. A sale the server commits only after the till has stopped waiting: the brief look-ups
    // right after find nothing, which proves nothing, so the sale waits in "Tickets en espera"
    // pending confirmation, the wait said in seconds, and the screen takes the next order; opened
    // meanwhile it is read-only. Once the server has committed it, the held-ticket list finds it
    // booked and names its number: one sale on the server, never a second one.
    void lateCommittedSaleBooksOnce()
    {
        auto *s = lentejasPaidInCash();
        QVERIFY(s);
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const auto [posts, ordersBefore, out] = saleCounts(window);
        const int wait = saleAnswerWaitMs;
        const int spacing = saleLookUpSpacingMs;
        const auto restore = qScopeGuard([wait, spacing] {
            saleAnswerWaitMs = wait;
            saleLookUpSpacingMs = spacing;
        });
        saleAnswerWaitMs = 4000;
        saleLookUpSpacingMs = 200;
        QVERIFY(closeToasts());
        // the header names the number the sale is to take
        const QString name = Navigator::instance().routes().front().args.value(QStringLiteral("orderName")).toString();
        QVERIFY(!name.isEmpty());
        const auto header = [] {
            QQuickItem *title = shownItem(QStringLiteral("documentTitle"));
            return title ? title->property("text").toString() : QString();
        };
        QVERIFY(settle([&] { return header().startsWith(name + u": "_s); }));

        // the server holds the sale past the till's wait, and commits it once let go, whether the
        // till waits or not
        fx->sim().failNext("POST", window, velksim::Failure::heldUntilReleased(velksim::Failure::lateCommit(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        const QString pending = u"El servidor no respondió en 4 segundos. "_s + uiText(QStringLiteral("saleOutcomeUnknown"));
        QVERIFY(settle([&] { return !s->isProcessing() && test::toastTexts().contains(pending); }));
        QVERIFY(settle([s] { return s->lines().all().empty() && s->orderEditable(); }));
        QCOMPARE(orders.size(), ordersBefore);
        // the next order's header names no number while the server may still book the sale under it
        QVERIFY(settle([&] { return header() == name; }));
        snapshot(QStringLiteral("late-commit-no-number"));
        QVERIFY(closeToasts());

        // pending in the list; opened, read-only
        QVERIFY(openFromTheMenu(QStringLiteral("heldTickets"), QStringLiteral("HeldTicketPage")));
        QVERIFY(settle([] {
            QQuickItem *badge = shownItem(QStringLiteral("pendingBadge"));
            return badge && badge->property("text").toString() == u"Pendiente de confirmación";
        }));
        QVERIFY(click(QStringLiteral("resumeTicket")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage" && Navigator::instance().depth() >= 3; }));
        auto *held = orderScreen();
        QVERIFY(held && held != s);
        QVERIFY(settle([held] { return test::orderScreenLoaded(held) && held->lines().all().size() == 1; }));
        QVERIFY(!held->orderEditable());
        QQuickItem *cashRow = shownItem(QStringLiteral("paymentRow_%1").arg(kCash));
        QQuickItem *cashField = cashRow ? shownItemBelow(cashRow, QStringLiteral("amountField")) : nullptr;
        QVERIFY(cashField);
        const QString cashBefore = inside(held)._paymentControllers.field(kCash)->text();
        QVERIFY(tap(cashField));
        QTest::keyClick(mainWindow(), Qt::Key_9);
        QCOMPARE(inside(held)._paymentControllers.field(kCash)->text(), cashBefore);

        // the server commits; back in the list, the sale is found booked and named
        QCOMPARE(fx->sim().heldCount(), 1);
        fx->sim().releaseHeld();
        QVERIFY(settle([&] { return orders.size() == ordersBefore + 1; }));
        QVERIFY(closeToasts());
        QVERIFY(click(QStringLiteral("backButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"HeldTicketPage"; }));
        const std::string key = fx->sim().lastRequest(window, "POST")->json()["C_Order_UU"].get<std::string>();
        QString number;
        int withKey = 0;
        for (const Json &o : orders.all())
            if (o.value("uid", std::string()) == key) {
                ++withKey;
                number = qstr(o.value("DocumentNo", std::string()));
            }
        QCOMPARE(withKey, 1);
        // named by its number (and the change still to hand over, when its payments left some)
        const QString booked = fillPlaceholders(uiText(QStringLiteral("pendingSaleBooked")), {{QStringLiteral("number"), number}});
        QVERIFY(settle([&] {
            const QStringList toasts = test::toastTexts();
            return std::any_of(toasts.begin(), toasts.end(), [&](const QString &t) { return t.startsWith(booked); });
        }));
        QVERIFY(settle([] {
            QQuickItem *empty = shownItem(QStringLiteral("statusText"));
            return empty && empty->property("text").toString() == uiText(QStringLiteral("noHeldTickets"));
        }));
        snapshot(QStringLiteral("late-commit-found-booked"));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        QCOMPARE(orders.size(), ordersBefore + 1);
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
        QVERIFY(backToTheSale());
        // the sale settled, the header names the number after the one it took
        QVERIFY(settle([&] { return header() == name + u": "_s + QString::number(number.toLongLong() + 1); }));
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 7f. The connection drops as soon as the sale leaves, and the server commits it later: the
    // look-ups right after find nothing, which proves nothing, so the sale waits pending
    // confirmation and nothing says it was not recorded. Its ticket's trash is refused with a
    // sentence while the server may still book it (no question to answer with Enter); once the
    // server has committed it, the list finds it booked: one sale on the server.
    void saleWhoseConnectionDropsBeforeALateCommit()
    {
        auto *s = lentejasPaidInCash();
        QVERIFY(s);
        const QString window = QStringLiteral("/api/v1/windows/sales-order");
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const auto [posts, ordersBefore, out] = saleCounts(window);
        const int spacing = saleLookUpSpacingMs;
        const auto restore = qScopeGuard([spacing] { saleLookUpSpacingMs = spacing; });
        saleLookUpSpacingMs = 200;
        QVERIFY(closeToasts());

        fx->sim().failNext("POST", window, velksim::Failure::answerNowCommitWhenReleased(velksim::Failure::drop()));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        const QString pending = uiText(QStringLiteral("saleOutcomeUnknown"));
        const auto pendingSaid = [&] {
            const QStringList toasts = test::toastTexts();
            return std::any_of(toasts.begin(), toasts.end(), [&](const QString &t) { return t.endsWith(pending); });
        };
        QVERIFY(settle([&] { return !s->isProcessing() && pendingSaid(); }));
        QVERIFY(!test::toastTexts().join(u'\n').contains(u"no se registró"_s));
        QVERIFY(settle([s] { return s->lines().all().empty() && s->orderEditable(); }));
        QCOMPARE(orders.size(), ordersBefore);
        QVERIFY(closeToasts());

        // pending in the list; its trash is refused with a sentence, and asks nothing
        QVERIFY(openFromTheMenu(QStringLiteral("heldTickets"), QStringLiteral("HeldTicketPage")));
        QVERIFY(settle([] {
            QQuickItem *badge = shownItem(QStringLiteral("pendingBadge"));
            return badge && badge->property("text").toString() == u"Pendiente de confirmación";
        }));
        QVERIFY(click(QStringLiteral("deleteTicket")));
        const QString refused = uiText(QStringLiteral("heldTicketPendingNoDelete")).section(u'{', 0, 0);
        QVERIFY(settle([&] {
            const QStringList toasts = test::toastTexts();
            return std::any_of(toasts.begin(), toasts.end(), [&](const QString &t) { return t.startsWith(refused); });
        }));
        QVERIFY(!Dialogs::instance().top());
        snapshot(QStringLiteral("pending-ticket-not-deleted"));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        QVERIFY(closeToasts());

        // the server commits; the list asked again finds it booked
        QCOMPARE(fx->sim().heldCount(), 1);
        fx->sim().releaseHeld();
        QVERIFY(settle([&] { return orders.size() == ordersBefore + 1; }));
        test::run(PendingSaleChecks::instance().check());
        QVERIFY(settle([] { return test::run(HeldTicketStore::instance().load()).empty(); }));
        QCOMPARE(fx->sim().countRequests(window, "POST"), posts + 1);
        QCOMPARE(orders.size(), ordersBefore + 1);
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 6. The catalogue from the menu: a search, a category filter, a new category and a new
    // product with its price, found in the list, its price changed and seen there.
    void maintainProducts()
    {
        MenuDrawerState menu;
        menu.activate(QStringLiteral("products"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductListPage"; }));
        auto *list = qobject_cast<ProductListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !list->initialLoading() && list->hasRows(); }));
        snapshot(QStringLiteral("products"));

        list->searchController()->setText(QStringLiteral("Arroz"));
        list->search();
        QVERIFY(settle([list] { return !list->pageLoading(); }));
        QVERIFY(list->hasRows());
        snapshot(QStringLiteral("products-search"));

        list->searchController()->clear();
        list->openCategoryFilter();
        QVERIFY(topDialogIs(QStringLiteral("CategoryFilterSheet")));
        snapshot(QStringLiteral("products-category-sheet"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, QVariantList{1000001});
        QVERIFY(settle([list] { return list->selectedChips().size() == 1 && !list->pageLoading(); }));
        for (const ProductRecord &row : list->rows()->rows())
            QCOMPARE(row.category, std::optional<qint64>(1000001));
        snapshot(QStringLiteral("products-filtered"));
        list->removeCategory(1000001);
        QVERIFY(settle([list] { return list->selectedChips().isEmpty() && !list->pageLoading(); }));

        list->toggleActionMenu();
        snapshot(QStringLiteral("products-actions"));
        list->createCategory();
        QVERIFY(topDialogIs(QStringLiteral("CreateCategoryDialog")));
        auto *dialog = qobject_cast<CreateCategoryDialogState *>(Dialogs::instance().top()->state);
        dialog->nameController()->setText(QStringLiteral("Congelados"));
        snapshot(QStringLiteral("category-dialog"));
        dialog->save();
        QVERIFY(topDialogIs(QStringLiteral("CategoryConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Categoría creada con éxito"));

        list->toggleActionMenu();
        list->createProduct();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductNewPage"; }));
        auto *form = qobject_cast<ProductNewPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([form] { return !form->loadingCategories() && !form->loadingTaxes(); }));
        form->codeController()->setText(QStringLiteral("CON-001"));
        form->nameController()->setText(QStringLiteral("Helado de Coco 1 L"));
        form->categoryController()->setText(QStringLiteral("Congelados"));
        QVERIFY(form->categoryIdValue().isValid());
        form->chooseTaxCategory(1000000);
        form->priceController()->setText(QStringLiteral("4.50"));
        QVERIFY(form->formValid());
        snapshot(QStringLiteral("product-new"));
        form->save();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductListPage"; }));

        list->searchController()->setText(QStringLiteral("Helado de Coco"));
        list->search();
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        const QModelIndex first = list->rows()->index(0);
        QCOMPARE(first.data(ProductRowsModel::PriceTextRole).toString(), QStringLiteral("$4.50"));
        snapshot(QStringLiteral("product-found"));

        list->openProduct(0);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductDetailPage"; }));
        auto *edit = qobject_cast<ProductDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([edit] { return !edit->loadingCategories() && !edit->loadingTaxes(); }));
        QCOMPARE(edit->priceController()->text(), QStringLiteral("4.5"));
        edit->priceController()->setText(QStringLiteral("5.25"));
        QVERIFY(edit->formValid());
        snapshot(QStringLiteral("product-edit"));
        edit->save();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductListPage"; }));
        QVERIFY(settle([list] {
            return !list->pageLoading() && list->rows()->rowCount() == 1
                && list->rows()->index(0).data(ProductRowsModel::PriceTextRole).toString() == u"$5.25";
        }));
        snapshot(QStringLiteral("product-updated"));
        noWarnings();
    }

    // 7. Back in order entry, a product that is not found is created on the spot and sold.
    void createProductOnTheSpot()
    {
        Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([s] { return test::orderScreenLoaded(s); }));
        inside(s)._productController->setText(QStringLiteral("Pan de Yuca"));
        auto creating = s->products()._createProduct(QStringLiteral("Pan de Yuca"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductNewPage"; }));
        auto *form = qobject_cast<ProductNewPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([form] { return !form->loadingCategories() && !form->loadingTaxes(); }));
        QCOMPARE(form->nameController()->text(), QStringLiteral("Pan de Yuca"));
        form->categoryController()->setText(QStringLiteral("Abarrotes"));
        form->chooseTaxCategory(1000001);
        form->priceController()->setText(QStringLiteral("0.85"));
        snapshot(QStringLiteral("product-on-the-spot"));
        form->save();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        test::run(std::move(creating));
        QCOMPARE(inside(s)._productController->text(), QStringLiteral("Pan de Yuca"));
        const std::vector<Json> found = productFieldEntries(test::run(s->products()._searchProductSuggestions(QStringLiteral("Pan de Yuca"))));
        QCOMPARE(found.size(), std::size_t(1));
        s->pickProduct(found.front());
        QVERIFY(settle([s] { return s->lines().all().size() == 1 && s->lines().pendingPriceChecks().empty(); }));
        QCOMPARE(jsonNumber(s->lines().all().front().toJson(), "price"), std::optional<double>(0.85));
        snapshot(QStringLiteral("product-on-the-spot-sold"));
        noWarnings();
    }

    // 7. Customers from the menu: a taxpayer created with RUC, DV, e-mail and address, found by
    // its tax id, its address edited; then a customer created on the spot from order entry
    // becomes the sale's customer.
    void maintainCustomers()
    {
        QVERIFY(orderScreen());
        QVERIFY(click(QStringLiteral("menuButton")));
        QVERIFY(click(QStringLiteral("menuEntry_customers")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        auto *list = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !list->loading() && list->hasRows(); }));
        snapshot(QStringLiteral("customers"));

        QVERIFY(click(QStringLiteral("addButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        auto *form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        form->chooseCustomerType(1);
        form->nameField()->setText(QStringLiteral("Ferretería Los Andes, S.A."));
        form->chooseGroup(1000000);
        form->chooseTaxType(1000000);
        form->taxIdField()->setText(QStringLiteral("155700100-2-2024"));
        QVERIFY(!form->formValid()); // a taxpayer needs the DV
        form->dvField()->setText(QStringLiteral("58"));
        // An e-mail that is no address keeps "Guardar" off and says why under the field.
        form->addressField()->setText(QStringLiteral("Vía Ricardo J. Alfaro, Local 4"));
        form->emailField()->setText(QStringLiteral("correo-malo"));
        QVERIFY(settle([] {
            const QQuickItem *reason = shownItem(QStringLiteral("emailError"));
            return reason && reason->property("text").toString() == uiText(QStringLiteral("emailNotValid"))
                && !shownItem(QStringLiteral("saveButton"));
        }));
        form->emailField()->setText(QStringLiteral("compras@ferrelosandes.com.pa"));
        QVERIFY(settle([] { return !shownItem(QStringLiteral("emailError")) && shownItem(QStringLiteral("saveButton")); }));
        form->addressField()->setText(QStringLiteral("Vía Ricardo J. Alfaro, Local 4"));
        QVERIFY(form->formValid());
        snapshot(QStringLiteral("new-customer"));
        QVERIFY(click(QStringLiteral("saveButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        QCOMPARE(list->searchField()->text(), QStringLiteral("Ferretería Los Andes, S.A."));
        snapshot(QStringLiteral("customer-created"));

        list->searchField()->setText(QStringLiteral("155700100-2-2024"));
        QVERIFY(click(QStringLiteral("searchButton")));
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        const QModelIndex found = list->rows()->index(0);
        QCOMPARE(found.data(BPartnerListModel::NameRole).toString(), QStringLiteral("Ferretería Los Andes, S.A."));
        QCOMPARE(found.data(BPartnerListModel::DvTextRole).toString(), QStringLiteral("DV: 58"));
        snapshot(QStringLiteral("customer-found"));

        QVERIFY(click(QStringLiteral("customerCard0")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerDetailPage"; }));
        auto *detail = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        QCOMPARE(detail->addressField()->text(), QStringLiteral("Vía Ricardo J. Alfaro, Local 4"));
        QVERIFY(settle([detail] { return !detail->loadingGroups() && detail->formValid(); }));
        detail->addressField()->setText(QStringLiteral("Calle 50, Torre Global, Piso 12"));
        for (const Toast &t : ToastMessage::instance().history()) // the earlier sales' notices
            ToastMessage::instance().close(t.id);
        QVERIFY(settle([] { return ToastMessage::instance().count() == 0; }));
        QVERIFY(test::windowAtRest());
        QVERIFY(click(QStringLiteral("saveButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(settle([list] { return !list->pageLoading() && list->rows()->rowCount() == 1; }));
        QVERIFY(test::windowAtRest()); // the edit page has slid away
        QVERIFY(click(QStringLiteral("customerCard0")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerDetailPage"; }));
        detail = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        QCOMPARE(detail->addressField()->text(), QStringLiteral("Calle 50, Torre Global, Piso 12"));
        QVERIFY(settle([] { return shownItem(QStringLiteral("emailField")) != nullptr; }));
        scrollIntoView(shownItem(QStringLiteral("emailField")));
        snapshot(QStringLiteral("customer-edited"));
        QVERIFY(click(QStringLiteral("backButton")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));

        // back to the sale: the customer field's create entry opens the create page
        Navigator::instance().pop();
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([] { return shownItem(QStringLiteral("orderNewPage")) != nullptr; }));
        shownItem(QStringLiteral("orderNewPage"))->setProperty("menuOpen", false); // still open from the way in
        s->createCustomer(QStringLiteral("Carlos Mendieta"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups(); }));
        QCOMPARE(form->nameField()->text(), QStringLiteral("Carlos Mendieta"));
        QCOMPARE(form->customerType(), QVariant(2));
        form->chooseGroup(1000000);
        form->chooseTaxType(1000001);
        form->taxIdField()->setText(QStringLiteral("8-765-4321"));
        form->addressField()->setText(QStringLiteral("Betania, Calle 3"));
        snapshot(QStringLiteral("customer-on-the-spot"));
        QVERIFY(click(QStringLiteral("saveButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QVERIFY(settle([s] { return inside(s)._customerController->text() == u"Carlos Mendieta"; }));
        const auto created = test::run(BPartnerRepository::instance().readById(*inside(s)._customerId));
        QVERIFY(created);
        QCOMPARE(jsonAsText(*created, "TaxID"), std::optional<QString>(QStringLiteral("8-765-4321")));
        snapshot(QStringLiteral("sale-customer"));
        noWarnings();
    }

    // 8. "Cerrar Caja" in the menu: the day's two sales under "Órdenes" and their tenders under
    // "Métodos de pago"; completed; the roll report shared; the closing in "Mis Cierres de Caja".
    void closeTheCash()
    {
        MenuDrawerState menu;
        menu.activate(QStringLiteral("closeCash"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"; }));
        auto *detail = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        QVERIFY(settle([detail] { return !detail->isLoading(); }));
        QVERIFY(!menu.isClosingCash());
        const QVariantMap view = detail->view();
        // the two sales of this run, besides the demo's own sales of the day
        QVERIFY(view.value("ordersWide").toList().value(0).toMap().value("value").toString().toInt() >= 2);
        QStringList tenders;
        for (const auto &p : view.value("payments").toList())
            tenders << p.toMap().value("label").toString();
        QVERIFY2(tenders.contains(QStringLiteral("Efectivo")), qPrintable(tenders.join(u',')));
        QVERIFY(!view.value("processed").toBool());
        snapshot(QStringLiteral("closing"));

        QVERIFY(test::windowAtRest());
        const int writes = fx->sim().countRequests(QStringLiteral("/api/v1/"), "POST") + fx->sim().countRequests(QStringLiteral("/api/v1/"), "PUT");
        QVERIFY(click(QStringLiteral("closeCashButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(Dialogs::instance().top()->args.value("message").toString().endsWith(u"¿Desea realizar el cierre de caja?"_s));
        // a code scanned meanwhile closes nothing
        QVERIFY(scanAnswersNothing(QStringLiteral("ConfirmDialog"), kRiceCode));
        QVERIFY(!detail->view().value("processed").toBool());
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/"), "POST") + fx->sim().countRequests(QStringLiteral("/api/v1/"), "PUT"), writes);
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([detail] { return !detail->isLoading() && detail->view().value("processed").toBool(); }));
        QCOMPARE(detail->view().value("status").toMap().value("label").toString(), QStringLiteral("Completado"));
        snapshot(QStringLiteral("closing-completed"));

        const qint64 id = detail->closingId().value_or(0);
        const std::size_t out = ticketsOut();
        detail->printPos();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return ticketsOut() == out + 1 && lastSharedTicket().second.startsWith("%PDF"); }));
        QCOMPARE(lastSharedTicket().first, QStringLiteral("Cierre_de_Caja_%1.pdf").arg(id));
        snapshot(QStringLiteral("closing-report"));

        MenuDrawerState second;
        second.activate(QStringLiteral("mycloseCashs"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"CloseCashPage"; }));
        auto *list = qobject_cast<CloseCashPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !list->isLoading(); }));
        QCOMPARE(list->rows().at(0)["id"], Json(id));
        snapshot(QStringLiteral("closing-list"));
        noWarnings();
    }

    // 9. An order opened from "Mis órdenes": printed after the confirmation, its refund started
    // (the confirmation, then the order-entry screen as a return of it), and below 600 pixels
    // the "more" menu in place of the buttons; back to the screen the step started from.
    void orderDetailFromTheHistory()
    {
        const int depth = Navigator::instance().depth();
        MenuDrawerState menu;
        menu.activate(QStringLiteral("myOrders"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderListPage"; }));
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return !inside(list)._isLoadingHistory && !inside(list)._isPageLoading && !list->isSyncing(); }));
        HistoryEntriesModel *cards = list->entries();
        int row = -1;
        for (int i = 0; i < cards->rowCount() && row < 0; ++i)
            if (cards->data(cards->index(i), HistoryEntriesModel::SubtitleRole).toString().endsWith(QStringLiteral(" #10225")))
                row = i;
        QVERIFY(row >= 0);
        list->openEntry(row);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderDetailPage"; }));
        auto *detail = qobject_cast<OrderDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail);
        QVERIFY(settle([detail] { return detail->hasElectronicInvoice(); }));
        QCOMPARE(detail->buttonActions(), QStringList({"share", "duplicate", "convert", "refund", "printTicket"}));
        snapshot(QStringLiteral("order-detail"));
        {   // each action says what it does under its icon, without a hover first; the net amount
            // is called so
            const std::vector<std::pair<QString, QString>> named{
                {u"share"_s, u"Exportar PDF"_s}, {u"duplicate"_s, uiText(u"duplicate"_s)}, {u"convert"_s, uiText(u"convert"_s)},
                {u"refund"_s, uiText(u"refund"_s)}, {u"printTicket"_s, uiText(u"printTicket"_s)}};
            for (const auto &[action, name] : named) {
                QQuickItem *button = shownItem(u"action_"_s + action);
                QQuickItem *label = button ? shownItemBelow(button, u"actionLabel"_s) : nullptr;
                QVERIFY2(label, qPrintable(action));
                QCOMPARE(label->property("text").toString(), name);
            }
            QQuickItem *net = shownItem(u"grossTotalLabel"_s);
            QVERIFY(net);
            QCOMPARE(net->property("text").toString(), u"Total neto:"_s);
        }
        {   // the electronic invoice's QR block covers nothing of the header, on a small window either
            QVERIFY(test::windowAtRest(kHeader));
            QVERIFY2(headerCovered().isEmpty(), qPrintable(headerCovered().join(u", ")));
            QQuickWindow *window = mainWindow();
            const QSize size = window->size();
            window->resize(1024, 640);
            QVERIFY(test::windowAtRest(kHeader));
            QVERIFY2(headerCovered().isEmpty(), qPrintable(headerCovered().join(u", ")));
            snapshot(QStringLiteral("order-detail-small"));
            window->resize(size);
            QVERIFY(test::windowAtRest(kHeader));
        }

        const std::size_t out = ticketsOut();
        QVERIFY(click(QStringLiteral("action_printTicket")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return ticketsOut() == out + 1; }));
        if (!systemPrint)
            QCOMPARE(printer->jobs.back().jobName, QStringLiteral("Document"));
        QCOMPARE(Navigator::instance().currentState(), detail);

        QVERIFY(click(QStringLiteral("action_refund")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value("title").toString(), QStringLiteral("Confirmar Devolución"));
        // a code scanned meanwhile opens no return
        QVERIFY(scanAnswersNothing(QStringLiteral("WarningConfirmDialog"), kRiceCode));
        QCOMPARE(Navigator::instance().currentState(), detail);
        snapshot(QStringLiteral("refund-confirmation"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *refund = orderScreen();
        QVERIFY(refund);
        QVERIFY(refund->isRefund());
        QVERIFY(settle([refund] { return !refund->lines().all().empty(); }));
        snapshot(QStringLiteral("refund-screen"));
        Navigator::instance().pop();
        QVERIFY(settle([detail] { return Navigator::instance().currentState() == detail && !detail->actionRunning(); }));

        QQuickWindow *window = mainWindow();
        const QSize size = window->size();
        window->resize(590, size.height());
        const auto restoreSize = qScopeGuard([window, size] { window->resize(size); });
        QVERIFY(settle([] { return shownItem(QStringLiteral("moreButton")) != nullptr; }));
        // the order-entry screen has slid away and the bar laid out anew
        QVERIFY(test::windowAtRest(kHeader + QStringList{QStringLiteral("moreButton")}));
        QVERIFY(!shownItem(QStringLiteral("action_share")));
        QVERIFY2(headerCovered().isEmpty(), qPrintable(headerCovered().join(u", ")));
        QVERIFY(click(QStringLiteral("moreButton")));
        QVERIFY(settle([] { return shownItem(QStringLiteral("menu_refund")) != nullptr; }));
        snapshot(QStringLiteral("order-detail-narrow-menu"));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(settle([] { return shownItem(QStringLiteral("menu_refund")) == nullptr; }));
        window->resize(size);

        while (Navigator::instance().depth() > depth)
            Navigator::instance().pop();
        QVERIFY(test::windowAtRest());
        noWarnings();
    }

    // 9. The sale by weight refunded from "Mis órdenes": its line's price raised in the line
    // dialog is refused with the price it was sold at, and the line stays as sold; at that price
    // the 2.5 lb go back and the return pays out the 1.38 the sale took.
    void refundAtARaisedPriceIsRefused()
    {
        QVERIFY(weightSaleId > 0);
        QVERIFY(backToTheSale());
        auto *history = openMyOrders();
        QVERIFY(history);
        const auto idle = [history] { return historyIdle(history); };
        int row = -1;
        QVERIFY(settle([&] {
            row = test::cards::rowOffering(history, QStringLiteral("refund"),
                                           [this](const BookedOrder &o) { return o.id() == weightSaleId; });
            return idle() && row >= 0;
        }));
        QVERIFY(test::cards::chooseFromCardMenu(row, QStringLiteral("refund")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->isRefund());
        QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->lines().all().size() == 1 && inside(s)._prefillCustomerSet
                                    && inside(s)._pendingPriceChecks.empty(); }));
        QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(2.5));
        const auto [dialog, price] = openFirstLineDialog(QStringLiteral("priceField"));
        QVERIFY(dialog && price);
        QVERIFY(dialog->priceEditable());
        QVERIFY2(typeIntoField(price, QStringLiteral("5.50")), qPrintable(dialog->priceField()->text()));
        QVERIFY(click(QStringLiteral("confirmLine")));
        const QString refusal = fillPlaceholders(uiText(QStringLiteral("refundPriceBeyondSale")), {{QStringLiteral("price"), QStringLiteral("$0.55")}});
        QVERIFY(settle([&] { return !ToastMessage::instance().history().isEmpty() && ToastMessage::instance().history().back().text == refusal; }));
        snapshot(QStringLiteral("refund-price-refused"));
        QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("LineDialog"));
        QCOMPARE(s->lines().all()[0].toJson()["price"], Json(0.55));
        QVERIFY2(typeIntoField(price, QStringLiteral("0.55")), qPrintable(dialog->priceField()->text()));
        QVERIFY(click(QStringLiteral("confirmLine")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(closeToasts());

        // more typed than the return pays back is no change owed to anybody: "Procesar" stays
        // off with the sentence, and no "Vuelto" is shown
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineCard0")) != nullptr; }));
        QVERIFY(test::windowAtRest({QStringLiteral("lineCard0")}));
        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("2.00")));
        const QString above = fillPlaceholders(uiText(QStringLiteral("refundAboveTotal")), {{QStringLiteral("total"), formatMoney(1.38)}});
        QVERIFY(settle([&] {
            QQuickItem *message = shownItem(QStringLiteral("paymentMessage"));
            return message && message->property("text").toString() == above;
        }));
        QVERIFY(!inside(s)._canProcess);
        QVERIFY(!shownItem(QStringLiteral("changeAmount")));
        QCOMPARE(s->paymentCard()->changeAmount(), 0.0);
        QVERIFY(!shownEnabledOrNot(mainWindow()->contentItem(), QStringLiteral("processButton"))->isEnabled());
        snapshot(QStringLiteral("refund-above-its-total"));
        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("1.38")));

        if (!inside(s)._canProcess)
            QVERIFY(typePayment(*s, kCash, QStringLiteral("1.38")));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        QCOMPARE(s->netTotalAmount(), 1.38);
        auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t ordersBefore = orders.size();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(settle([&] {
            acceptAllButTheTicket();
            return Dialogs::instance().count() == 0 && Navigator::instance().currentState() == history;
        }));
        QCOMPARE(orders.size(), ordersBefore + 1);
        qint64 returnId = 0;
        for (const Json &o : orders.all())
            returnId = std::max(returnId, jsonRefId(o, "id").value_or(0));
        QCOMPARE(jsonRefId(*orders.get(returnId), "Ref_Order_ID"), std::optional<qint64>(weightSaleId));
        QCOMPARE(*jsonNumber(*orders.get(returnId), "GrandTotal"), 1.38);
        QVERIFY(backToTheSale());
        noWarnings();
    }

    // 9'. A return whose tax was raised is refused: the return of sale 10232 (two lines at
    // 7 %) offers no tax to choose in its line dialog and says why; parked, and its first line's
    // tax raised to 10 % behind the program's back, it comes back from "Tickets en espera" with
    // the line marked and the reason said, and "Procesar" refuses it before anything is asked or
    // sent. The parked return is then deleted from the list.
    void refundWithARaisedTaxIsRefused()
    {
        const qint64 saleId = 1000013;
        QVERIFY(backToTheSale());
        // tickets of earlier steps may stand in the list (this one will be the newest)
        const int held = HeldTicketStore::instance().ticketCount();
        auto *history = openMyOrders();
        QVERIFY(history);
        int row = -1;
        QVERIFY(settle([&] {
            row = test::cards::rowOffering(history, QStringLiteral("refund"),
                                           [saleId](const BookedOrder &o) { return o.id() == saleId; });
            return historyIdle(history) && row >= 0;
        }));
        {   // on a window of 1024 x 640 the card's menu shows each action's whole name
            QQuickWindow *window = mainWindow();
            const QSize size = window->size();
            window->resize(1024, 640);
            const auto restoreSize = qScopeGuard([window, size] { window->resize(size); });
            QVERIFY(test::windowAtRest());
            QQuickItem *card = test::cards::cardAt(row);
            QQuickItem *button = card ? test::cards::shownIn(card, QStringLiteral("orderMenuButton")) : nullptr;
            QVERIFY(button);
            QVERIFY(tap(button));
            QVERIFY(settle([] { return shownItem(QStringLiteral("orderAction_refund")) != nullptr; }));
            QVERIFY(test::windowAtRest());
            int entries = 0;
            for (QQuickItem *item : test::itemsBelow(window->contentItem()))
                if (item->isVisible() && item->objectName().startsWith(u"orderAction_")) {
                    ++entries;
                    QVERIFY2(item->implicitWidth() <= item->width() + 0.5,
                             qPrintable(item->objectName() + u' ' + QString::number(item->implicitWidth()) + u'/'
                                        + QString::number(item->width())));
                }
            QVERIFY(entries >= 3);
            snapshot(QStringLiteral("card-menu-small"));
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(settle([] { return shownItem(QStringLiteral("orderAction_refund")) == nullptr; }));
        }
        QVERIFY(test::windowAtRest());
        QVERIFY(settle([&] {
            row = test::cards::rowOffering(history, QStringLiteral("refund"),
                                           [saleId](const BookedOrder &o) { return o.id() == saleId; });
            return historyIdle(history) && row >= 0;
        }));
        QVERIFY(test::cards::chooseFromCardMenu(row, QStringLiteral("refund")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *s = orderScreen();
        QVERIFY(s && s->isRefund());
        QVERIFY(settle([s] { return test::orderScreenLoaded(s) && s->lines().all().size() == 2 && inside(s)._prefillCustomerSet
                                    && inside(s)._pendingPriceChecks.empty(); }));
        QVERIFY(test::requestsSettled());

        const auto [dialog, fixed] = openFirstLineDialog(QStringLiteral("taxFixed"));
        QVERIFY(dialog && fixed);
        QCOMPARE(fixed->property("text").toString(), uiText(QStringLiteral("taxFixedOnReturn")));
        QVERIFY(!dialog->taxEditable());
        QQuickItem *taxes = shownEnabledOrNot(mainWindow()->contentItem(), QStringLiteral("taxDropdown"));
        QVERIFY(taxes);
        QVERIFY(!taxes->isEnabled());
        snapshot(QStringLiteral("refund-tax-fixed"));
        QVERIFY(click(QStringLiteral("cancelLine")));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));

        QVERIFY(click(QStringLiteral("putOnHold")));
        QVERIFY(settle([held] { return HeldTicketStore::instance().ticketCount() == held + 1; }));
        std::vector<HeldTicket> tickets = test::run(HeldTicketStore::instance().load());
        QVERIFY(!tickets.empty());
        QCOMPARE(jsonRefId(tickets.front().data, "sourceOrderId"), std::optional<qint64>(saleId));
        tickets.front().data["invoiceLines"][0]["C_Tax_ID"] = 1000002; // ITBMS 10 %
        test::run(HeldTicketStore::instance().save(tickets.front()));
        QVERIFY(closeToasts());

        QVERIFY(openFromTheMenu(QStringLiteral("heldTickets"), QStringLiteral("HeldTicketPage")));
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return list->status() == u"ready"; }));
        QVERIFY(test::windowAtRest());
        QVERIFY(click(QStringLiteral("resumeTicket")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *resumed = orderScreen();
        QVERIFY(resumed && resumed->isRefund());
        QVERIFY(settle([resumed] { return test::orderScreenLoaded(resumed) && resumed->lines().all().size() == 2; }));
        const QString refusal = QStringLiteral("Una devolución devuelve el impuesto que se cobró: esta línea se vendió con ITBMS 7%.");
        QVERIFY(settle([&] { return !ToastMessage::instance().history().isEmpty() && ToastMessage::instance().history().back().text == refusal; }));
        QVERIFY(settle([] { return shownItem(QStringLiteral("lineFault")) != nullptr; }));
        QCOMPARE(shownItem(QStringLiteral("lineFault"))->property("text").toString(), refusal);
        snapshot(QStringLiteral("refund-tax-raised"));
        QVERIFY(closeToasts());
        if (!inside(resumed)._canProcess)
            QVERIFY(typeIntoPaymentRow(kCash, QString::number(resumed->netTotalAmount(), 'f', 2)));
        QVERIFY(settle([resumed] { return inside(resumed)._canProcess; }));
        const int posts = fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST");
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(settle([&] { return !ToastMessage::instance().history().isEmpty() && ToastMessage::instance().history().back().text == refusal; }));
        QVERIFY(settle([resumed] { return !resumed->isProcessing(); }));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/windows/sales-order"), "POST"), posts);

        // back to the list (the return is parked again on the way), where it is deleted
        QVERIFY(click(QStringLiteral("backButton")));
        QVERIFY(settle([list] { return Navigator::instance().currentState() == list && list->status() == u"ready"; }));
        QVERIFY(test::windowAtRest());
        QCOMPARE(jsonRefId(test::run(HeldTicketStore::instance().load()).front().data, "sourceOrderId"), std::optional<qint64>(saleId));
        QVERIFY(click(QStringLiteral("deleteTicket")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([held] { return HeldTicketStore::instance().ticketCount() == held; }));
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 9. "Mis órdenes" from the menu: a completed sale refunded from its card's menu. After the
    // return check and the warning the order-entry screen opens with the sale's lines as a
    // return; completed there, it goes back to the list, read again: the return on top and the
    // sale's card marked "Devolución generada".
    void refundFromMyOrders()
    {
        QVERIFY(backToTheSale());
        auto *history = openMyOrders();
        QVERIFY(history);
        const auto idle = [history] { return historyIdle(history); };
        QVERIFY(settle([&] { return idle() && history->entries()->rowCount() > 0; }));
        QVERIFY(test::windowAtRest());
        snapshot(QStringLiteral("my-orders"));
        const int row = test::cards::rowOffering(history, QStringLiteral("refund"));
        QVERIFY(row >= 0);
        const qint64 sourceId = *std::get<BookedOrder>(history->entries()->entries()[std::size_t(row)]).id();

        QVERIFY(test::cards::chooseFromCardMenu(row, QStringLiteral("refund")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        QCOMPARE(Dialogs::instance().top()->args.value(QStringLiteral("icon")).toString(), QStringLiteral("warning"));
        snapshot(QStringLiteral("refund-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        QCOMPARE(Navigator::instance().pages().mid(Navigator::instance().pages().size() - 3),
                 QStringList({"OrderNewPage", "OrderListPage", "OrderNewPage"}));
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(settle([s] { return test::orderScreenLoaded(s) && !s->lines().all().empty() && inside(s)._prefillCustomerSet
                                    && inside(s)._pendingPriceChecks.empty(); }));

        // -- a return beyond the sale: the first line raised with the dialog's plus button to one
        // more unit than the sale sold is refused with the reason, and stays as it was
        {
            const auto sold = jsonNumber(s->lines().all()[0].toJson(), SoldLine::kQuantityKey);
            QVERIFY(sold);
            QVERIFY(!s->lines().all()[0].toJson()["name"].get<std::string>().empty());
            QVERIFY(click(QStringLiteral("lineCard0")));
            QVERIFY(topDialogIs(QStringLiteral("LineDialog")));
            auto *dialog = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
            QVERIFY(dialog);
            QCOMPARE(dialog->quantityField()->text(), QString::number(*sold));
            QVERIFY(click(QStringLiteral("increaseQuantity")));
            QVERIFY(settle([&] { return dialog->quantityField()->text() == QString::number(*sold + 1); }));
            QVERIFY(click(QStringLiteral("confirmLine")));
            const QString refusal = fillPlaceholders(uiText(QStringLiteral("refundQuantityBeyondSale")),
                                                     {{QStringLiteral("sold"), QString::number(*sold)}});
            QVERIFY(settle([&] { return ToastMessage::instance().history().back().text == refusal; }));
            snapshot(QStringLiteral("refund-beyond-the-sale"));
            QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("LineDialog"));
            QCOMPARE(s->lines().all()[0].toJson()["quantity"], Json(*sold));
            QVERIFY(click(QStringLiteral("cancelLine")));
            QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
            QVERIFY(closeToasts());
        }

        if (!inside(s)._canProcess) // a sale without payments on record: the return paid back in cash
            QVERIFY(typePayment(*s, kCash, QString::number(s->netTotalAmount(), 'f', 2)));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        snapshot(QStringLiteral("refund-entry"));
        // the payment card pays back: its total is what is refunded
        QVERIFY(shownItem(QStringLiteral("totalToPay")));
        QCOMPARE(shownItem(QStringLiteral("totalToPay"))->property("label").toString(), QStringLiteral("Total a devolver"));
        const std::size_t printedBefore = printer ? printer->jobs.size() : 0;

        auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t ordersBefore = orders.size();
        const std::size_t out = ticketsOut();
        s->completeSale();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        // the change paid back, when the return pays any, comes before the print question
        QVERIFY(settle([] {
            const auto top = Dialogs::instance().top();
            return top && (top->kind == u"ChangeDialog" || top->kind == u"ConfirmDialog");
        }));
        if (Dialogs::instance().top()->kind == u"ChangeDialog")
            Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return ticketsOut() == out + 1; }));
        QVERIFY(settle([history] { return Navigator::instance().currentState() == history; }));
        // its ticket says it is a refund, with what was paid out
        {
            const QByteArray ticket = printer && printer->jobs.size() > printedBefore ? printer->jobs.back().pdf
                                                                                      : lastSharedTicket().second;
            const QString text = test::ReadBack(ticket).lines().join(u' ');
            QVERIFY2(text.contains(QStringLiteral("DEVOLUCIÓN")) && text.contains(QStringLiteral("Total devuelto")),
                     qPrintable(text));
            // shared as a file, it is named as a return
            if (!(printer && printer->jobs.size() > printedBefore))
                QVERIFY2(lastSharedTicket().first.startsWith(QStringLiteral("Devolucion_")), qPrintable(lastSharedTicket().first));
        }

        // the return on the server, referring to the sale
        QCOMPARE(orders.size(), ordersBefore + 1);
        qint64 returnId = 0;
        for (const Json &o : orders.all())
            returnId = std::max(returnId, jsonRefId(o, "id").value_or(0));
        QCOMPARE(jsonRefId(*orders.get(returnId), "Ref_Order_ID"), std::optional<qint64>(sourceId));
        // the list read again: the return first, the sale marked
        QVERIFY(settle([&] {
            const int sale = test::cards::rowOfOrder(history, sourceId);
            return idle() && test::cards::rowOfOrder(history, returnId) == 0 && sale >= 0
                && test::cards::cardPills(sale).endsWith(u"+Devolución generada");
        }));
        QVERIFY(history->entries()->index(0).data(HistoryEntriesModel::IsReturnRole).toBool());
        // the sale returned whole: its return is refused with the sentence, asking nothing
        {
            QVERIFY(closeToasts());
            const int sale = test::cards::rowOffering(history, QStringLiteral("refund"),
                                                      [sourceId](const BookedOrder &o) { return o.id() == sourceId; });
            QVERIFY(sale >= 0);
            QVERIFY(test::cards::chooseFromCardMenu(sale, QStringLiteral("refund")));
            QVERIFY(settle([] {
                return !ToastMessage::instance().history().isEmpty()
                    && ToastMessage::instance().history().back().text == uiText(QStringLiteral("saleFullyReturned"));
            }));
            QVERIFY(test::workSettled());
            QCOMPARE(Dialogs::instance().count(), 0);
            QVERIFY(settle([&] { return idle(); }));
        }
        // the return's card in "Mis órdenes" gives its total as refunded
        {
            QQuickItem *card = test::cards::cardAt(0);
            QQuickItem *total = card ? test::cards::shownIn(card, QStringLiteral("cardTotal")) : nullptr;
            QVERIFY(total);
            QCOMPARE(total->property("label").toString(), QStringLiteral("Total devuelto"));
        }
        test::cards::cardAt(test::cards::rowOfOrder(history, sourceId));
        snapshot(QStringLiteral("refund-done"));
        QVERIFY(backToTheSale());
        noWarnings();
    }

    // 9b. "Duplicar" on a completed return in "Mis órdenes" is refused with the sentence: no new
    // refund opens and no money going out is filled in.
    void duplicateOfAReturnRefused()
    {
        QVERIFY(backToTheSale());
        auto *history = openMyOrders();
        QVERIFY(history);
        QVERIFY(settle([history] { return historyIdle(history) && history->entries()->rowCount() > 0; }));
        QVERIFY(test::windowAtRest());
        QVERIFY(closeToasts());
        const int row = test::cards::rowOffering(history, QStringLiteral("duplicate"), [](const BookedOrder &o) { return o.isReturn(); });
        QVERIFY(row >= 0);
        const int depth = Navigator::instance().depth();
        QVERIFY(test::cards::chooseFromCardMenu(row, QStringLiteral("duplicate")));
        QVERIFY(settle([] {
            return !ToastMessage::instance().history().isEmpty()
                && ToastMessage::instance().history().back().text == uiText(QStringLiteral("returnNotCopied"));
        }));
        QVERIFY(test::workSettled());
        QCOMPARE(Navigator::instance().depth(), depth);
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("OrderListPage"));
        snapshot(QStringLiteral("duplicate-of-a-return"));
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        noWarnings();
    }

    // 10. "Configuración" from the menu, then "Cambiar contraseña": a new password of eight
    // letters with upper and lower case typed in both fields and confirmed; the session ends and
    // only the login screen is left. Signed in again with the new password, back at the sale.
    void changeThePassword()
    {
        QVERIFY(backToTheSale());
        QVERIFY(closeToasts());
        QVERIFY(openFromTheMenu(QStringLiteral("settings"), QStringLiteral("SettingsPage")));
        snapshot(QStringLiteral("settings"));
        QVERIFY(click(QStringLiteral("changePasswordEntry")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"SettingsContentPage"; }));
        auto *card = qobject_cast<ChangePasswordCardState *>(Navigator::instance().currentState());
        QVERIFY(card);
        QVERIFY(settle([] { return shownItem(QStringLiteral("pageTitle")) != nullptr; }));
        QCOMPARE(shownItem(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("Cambiar contraseña"));

        // typed in both fields, as their text edits hand it to the card
        const QString newPassword = QStringLiteral("VelaAzul");
        QVERIFY(shownItem(QStringLiteral("newPasswordField")) && shownItem(QStringLiteral("confirmPasswordField")));
        card->newPasswordController()->setText(newPassword);
        card->confirmPasswordController()->setText(newPassword);
        QCOMPARE(card->newPasswordController()->text(), newPassword);
        QCOMPARE(card->confirmPasswordController()->text(), newPassword);
        QVERIFY(settle([card] { return card->canUpdate(); }));
        QCOMPARE(card->strength(), 1.0);
        snapshot(QStringLiteral("new-password"));
        QVERIFY(click(QStringLiteral("updateButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        snapshot(QStringLiteral("password-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"LoginPage"}; }));
        QCOMPARE(usuarioController().text(), test::demo::kUserName);
        // the login screen's password field is empty: its eye has no old password to show
        QCOMPARE(claveController().text(), QString());
        QVERIFY(settle([] { return shownItem(QStringLiteral("passwordField")) != nullptr; }));
        QQuickItem *passwordInput = shownItemBelow(shownItem(QStringLiteral("passwordField")), QStringLiteral("textfieldInput"));
        QVERIFY(passwordInput);
        QCOMPARE(passwordInput->property("text").toString(), QString());
        snapshot(QStringLiteral("password-changed"));

        auto *login = qobject_cast<LoginPageState *>(Navigator::instance().currentState());
        QVERIFY(login);
        claveController().setText(newPassword);
        login->login();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ConfigPage"; }));
        auto *cfg = qobject_cast<ConfigPageState *>(Navigator::instance().currentState());
        QVERIFY(cfg);
        QVERIFY(settle([cfg] { return cfg->roles().size() == 2 && !cfg->busy(); }));
        cfg->selectRole(test::demo::kCashierRole);
        QVERIFY(settle([cfg] { return cfg->organizations().size() == 2 && !cfg->busy(); }));
        cfg->selectOrganization(test::demo::kBellaVista);
        cfg->continueSession();
        QVERIFY(settle([] { return Navigator::instance().pages() == QStringList{"OrderNewPage"}; }));
        QVERIFY(settle([this] { return orderScreen() && test::orderScreenLoaded(orderScreen()); }));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(closeToasts());
        snapshot(QStringLiteral("signed-in-again"));

        // the demo password back for whatever comes after, on the server and in the login field
        // that a renewed session signs in with
        auto &users = fx->sim().table(QStringLiteral("AD_User"));
        QVERIFY(users.update(test::demo::kUser, Json{{"Password", test::demo::kPassword.toStdString()}}));
        claveController().setText(test::demo::kPassword);
        noWarnings();
    }

    // 11. "Consola" from the menu: the session values and the three cache sizes; the product
    // cache emptied (the notice, its size falls); the log read at the end of the page.
    void readTheConsole()
    {
        QVERIFY(backToTheSale());
        QVERIFY(openFromTheMenu(QStringLiteral("console"), QStringLiteral("DebugPage")));
        auto *console = qobject_cast<DebugPageState *>(Navigator::instance().currentState());
        QVERIFY(console);
        const QString calculating = Localization::instance().text(QStringLiteral("calculating"));
        const auto sizes = [console] {
            return QStringList{console->productCacheSize(), console->orderCacheSize(), console->customerCacheSize()};
        };
        QVERIFY(settle([&] { return !sizes().contains(calculating); }));
        const auto bytes = [](const QString &text) {
            const QStringList parts = text.split(u' ');
            const QStringList units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};
            return parts.size() == 2 ? parts[0].toDouble() * std::pow(1024.0, units.indexOf(parts[1])) : -1.0;
        };
        for (const QString &size : sizes())
            QVERIFY2(bytes(size) > 0, qPrintable(size));
        QString userName;
        for (const QVariant &section : console->sections())
            for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
                if (row.toMap().value(QStringLiteral("label")).toString() == Localization::instance().text(QStringLiteral("name")))
                    userName = row.toMap().value(QStringLiteral("value")).toString();
        QVERIFY(!userName.isEmpty());
        QVERIFY(test::windowAtRest());
        snapshot(QStringLiteral("console"));

        const double productsBefore = bytes(console->productCacheSize());
        QVERIFY(click(QStringLiteral("clear:") + Localization::instance().text(QStringLiteral("productCacheSize"))));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        snapshot(QStringLiteral("clear-products-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return BottomNotice::instance().shown(); }));
        QVERIFY(settle([&] {
            const double now = bytes(console->productCacheSize());
            return now >= 0 && now < productsBefore;
        }));
        snapshot(QStringLiteral("products-cleared"));

        // the panel holds the in-app log as it stands (this walk's failures, when any)
        QCOMPARE(std::size_t(console->log()->rowCount()), CurrentLogMessage::log.size());
        QVERIFY(settle([] { return visibleItem(QStringLiteral("logPanel")) != nullptr; }));
        scrollIntoView(visibleItem(QStringLiteral("logPanel")));
        QVERIFY(test::windowAtRest({QStringLiteral("logPanel")}));
        snapshot(QStringLiteral("console-log"));
        QVERIFY(backToTheSale());
        noWarnings();
    }

    // 9. "Configuración", then "Información de la organización": a new phone, a new address
    // (country, city, line), a new logo picked from the project's images and new ticket header
    // lines, saved; the next sale's ticket shows the new lines and logo without a new sign-in, and
    // the page opened again shows what was saved.
    void organisationProfile()
    {
        // from the sale screen
        while (Navigator::instance().currentPage() != u"OrderNewPage" && Navigator::instance().pages().size() > 1)
            Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        const QStringList start = Navigator::instance().pages();
        auto picker = std::make_shared<RecordingFilePickerBackend>();
        FilePicker::instance().setBackend(picker);
        // the picked file: one of the project's images, as a file of the user's
        QTemporaryDir pictures;
        const QString newLogo = pictures.filePath(QStringLiteral("logo-sucursal.png"));
        QVERIFY(QFile::copy(QStringLiteral(":/assets/img/yappyLogo.png"), newLogo));
        // what is kept and uploaded is the picture re-encoded as PNG
        const QByteArray logoBytes = readImageFileNow(newLogo).png;
        QVERIFY(!logoBytes.isEmpty() && logoBytes != POS::printerLogo.value_or(QByteArray()));

        // The new logo's slate blue, which the text's black and the earlier logo do not have (the
        // electronic invoice's own mark has a little).
        const auto bluish = [](QByteArray bytes) {
            test::ReadBack doc(std::move(bytes));
            const QImage img = doc.render(0, 2);
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    n += c.blue() - c.red() > 25 && c.blue() < 160;
                }
            return n;
        };
        // the first ticket of the walk, else one built now: the logo before the change
        QByteArray earlier = systemPrint ? QByteArray() : (printer->jobs.empty() ? QByteArray() : printer->jobs.front().pdf);
        if (systemPrint && !savedFiles.isEmpty()) {
            QFile first(savedFiles.front());
            if (first.open(QIODevice::ReadOnly))
                earlier = first.readAll();
        }
        if (earlier.isEmpty())
            earlier = buildPOSTicket(BookedOrder(Json{{"DocumentNo", "0"}, {"GrandTotal", 0}}), DocumentFigures{}, std::nullopt).toPdf();
        const int bluishBefore = bluish(earlier);

        auto *card = openOrgProfile();
        QVERIFY(card);
        QCOMPARE(card->lineController(0)->text(), QStringLiteral("VELK DEMO, S.A."));
        snapshot(QStringLiteral("org-profile"));
        for (const QSize size : {QSize(1024, 640), mainWindow()->size()}) { // the footer at the bottom, over no field
            mainWindow()->resize(size);
            QVERIFY(test::windowAtRest({QStringLiteral("footerText")}));
            const QString misplaced = footerMisplaced();
            QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        }

        card->phoneController()->setText(QStringLiteral("6555-0101"));

        QVERIFY(click(QStringLiteral("addressTap")));
        QVERIFY(topDialogIs(QStringLiteral("OrgLocationDialog")));
        qint64 costaRica = 0;
        for (const QVariant &c : card->countries())
            if (c.toMap().value(QStringLiteral("CountryCode")) == QStringLiteral("CR"))
                costaRica = c.toMap().value(QStringLiteral("id")).toLongLong();
        QVERIFY(costaRica > 0);
        QVERIFY(settle([] { return shownItem(QStringLiteral("countryDropdown")) != nullptr; }));
        QQuickItem *country = shownItem(QStringLiteral("countryDropdown"));
        QMetaObject::invokeMethod(country, "changed", Q_ARG(QVariant, QVariant(costaRica))); // as its list's choice does
        QVERIFY(settle([card] { return card->cities().size() == 5; }));
        QQuickItem *city = shownItem(QStringLiteral("cityDropdown"));
        QVERIFY(city);
        QMetaObject::invokeMethod(city, "changed", Q_ARG(QVariant, QVariant(qint64(700))));
        QCOMPARE(card->cityName(), QStringLiteral("San José"));
        card->address1Controller()->setText(QStringLiteral("Avenida Central, Local 8"));
        snapshot(QStringLiteral("org-address"));
        QVERIFY(click(QStringLiteral("acceptAddress")));
        QVERIFY(settle([card] { return card->visualAddressController()->text() == u"Avenida Central, Local 8"; }));

        picker->answers.push_back(newLogo);
        QVERIFY(click(QStringLiteral("logoTap")));
        QVERIFY(settle([&] { return card->logoBytes() == logoBytes; }));

        QVERIFY(click(QStringLiteral("printerLinesTap")));
        QVERIFY(topDialogIs(QStringLiteral("OrgPrinterLinesDialog")));
        card->lineController(0)->setText(QStringLiteral("VELK DEMO COSTA RICA"));
        card->lineController(1)->setText(QStringLiteral("Sucursal San José"));
        snapshot(QStringLiteral("org-ticket-lines"));
        QVERIFY(click(QStringLiteral("acceptPrinterLines")));
        QVERIFY(settle([card] { return card->printerChanged(); }));
        snapshot(QStringLiteral("org-changed"));

        const int toasts = int(ToastMessage::instance().history().size());
        QVERIFY(click(QStringLiteral("saveOrgButton")));
        QVERIFY(settle([&] { return int(ToastMessage::instance().history().size()) > toasts && !card->isLoading(); }));
        QCOMPARE(ToastMessage::instance().history().back().text, QStringLiteral("Ajustes guardados exitosamente"));
        QCOMPARE(POS::header1, std::optional<QString>(QStringLiteral("VELK DEMO COSTA RICA")));
        QCOMPARE(POS::printerLogo, std::optional<QByteArray>(logoBytes));
        snapshot(QStringLiteral("org-saved"));
        FilePicker::instance().setBackend(nullptr);

        // back to the sale screen, and the next sale
        Navigator::instance().pop();
        Navigator::instance().pop();
        QVERIFY(settle([&] { return Navigator::instance().pages() == start; }));
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 1));
        QVERIFY(typePayment(*s, kCash, QStringLiteral("100")));
        QVERIFY(inside(s)._canProcess);
        const std::size_t out = ticketsOut();
        const std::size_t jobsBefore = systemPrint ? 0 : printer->jobs.size();
        s->completeSale();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ChangeDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return !s->isProcessing() && ticketsOut() == out + 1; }));
        // printed on the default printer, or shared as a file when it could not be
        const QByteArray ticket = !systemPrint && printer->jobs.size() > jobsBefore ? printer->jobs.back().pdf
                                                                                     : lastSharedTicket().second;
        test::ReadBack pdf(ticket);
        const QString text = test::squeezed(pdf.allText());
        QVERIFY2(text.contains(QStringLiteral("VELKDEMOCOSTARICA")) && text.contains(QStringLiteral("SucursalSanJosé")),
                 qPrintable(pdf.allText()));
        // the new address, and the client's name above it as at every sign-in
        QVERIFY2(text.contains(QStringLiteral("VelkDemo")) && text.contains(QStringLiteral("AvenidaCentral,Local8")),
                 qPrintable(pdf.allText()));
        QVERIFY(bluish(ticket) > bluishBefore + 100);
        if (const QString dir = qEnvironmentVariable("VELK_SNAPSHOT_DIR"); !dir.isEmpty())
            pdf.render(0, 2).save(dir + QStringLiteral("/walk-org-next-sale-ticket.png"));
        snapshot(QStringLiteral("org-next-sale"));

        // the page opened again shows what was saved
        card = openOrgProfile();
        QVERIFY(card);
        QCOMPARE(card->phoneController()->text(), QStringLiteral("6555-0101"));
        QVERIFY(card->visualAddressController()->text().startsWith(QStringLiteral("Avenida Central, Local 8")));
        QCOMPARE(card->countryId().toLongLong(), costaRica);
        QCOMPARE(card->cityId().toLongLong(), qint64(700));
        QCOMPARE(card->lineController(0)->text(), QStringLiteral("VELK DEMO COSTA RICA"));
        QCOMPARE(card->lineController(1)->text(), QStringLiteral("Sucursal San José"));
        QCOMPARE(card->logoBytes(), std::optional<QByteArray>(logoBytes));
        QVERIFY(!card->hasChanges());
        snapshot(QStringLiteral("org-reopened"));
        QVERIFY(backTo(start));
        noWarnings();
    }

    // 9b. A file that is no picture, named .png, picked as the logo: refused with the sentence
    // that says so, the logo shown before stays, nothing is saved or sent.
    void refuseANonImageLogo()
    {
        while (Navigator::instance().currentPage() != u"OrderNewPage" && Navigator::instance().pages().size() > 1)
            Navigator::instance().pop();
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        const QStringList start = Navigator::instance().pages();
        QTemporaryDir folder;
        const QString fake = folder.filePath(QStringLiteral("logo-nuevo.png"));
        {
            QFile f(fake);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QRandomGenerator random(4345);
            QByteArray noise(5 * 1024, Qt::Uninitialized);
            for (char &c : noise)
                c = char(random.bounded(256));
            f.write(noise);
        }
        auto picker = std::make_shared<RecordingFilePickerBackend>();
        FilePicker::instance().setBackend(picker);
        auto *card = openOrgProfile();
        QVERIFY(card);
        QVERIFY(settle([card] { return card->hasLogoImage(); }));
        const std::optional<QByteArray> logoBefore = card->logoBytes();
        const int puts = fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_OrgInfo"), "PUT");
        const int toasts = int(ToastMessage::instance().history().size());
        picker->answers.push_back(fake);
        QVERIFY(click(QStringLiteral("logoTap")));
        QVERIFY(settle([&] { return int(ToastMessage::instance().history().size()) > toasts && !card->logoBusy(); }));
        QCOMPARE(ToastMessage::instance().history().back().text, Localization::instance().text(QStringLiteral("imageNotAnImage")));
        QCOMPARE(card->logoBytes(), logoBefore);
        QVERIFY(card->hasLogoImage());
        QVERIFY(!card->hasChanges() && !card->canSave());
        snapshot(QStringLiteral("org-logo-refused"));
        QCOMPARE(fx->sim().countRequests(QStringLiteral("/api/v1/models/AD_OrgInfo"), "PUT"), puts);
        FilePicker::instance().setBackend(nullptr);
        QVERIFY(backTo(start));
        noWarnings();
    }

    // 9. "Pago a Factura" from the menu: the seller and the customer with two open invoices, one
    // paid in part and one whole through the amount dialog, cash and the card's "fill with the
    // remaining amount"; processed, the receipt printed, the screen ready for the next customer;
    // the customer chosen again shows the lower debt.
    void payInvoicesOfACustomer()
    {
        static constexpr qint64 kTrapiche = 1000007; // two open invoices in the demo
        const QStringList before = Navigator::instance().pages();
        if (printer)
            printer->printerList = {{QStringLiteral("Térmica"), true}};
        QVERIFY(openFromMenu(QStringLiteral("invoicePayment")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"InvoicePaymentPage"; }));
        auto *s = qobject_cast<InvoicePaymentPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(settle([s] { return !s->loadingSalesReps() && !s->loadingPaymentMethods() && !s->loadingCustomers(); }));
        QVERIFY(settle([] { return shownItem(QStringLiteral("invoicePaymentPage")) != nullptr; }));
        QQuickItem *page = shownItem(QStringLiteral("invoicePaymentPage"));
        snapshot(QStringLiteral("invoice-payment"));
        for (const QSize size : {QSize(1024, 640), mainWindow()->size()}) { // the footer at the bottom, over no field
            mainWindow()->resize(size);
            QVERIFY(test::windowAtRest({QStringLiteral("footerText")}));
            const QString misplaced = footerMisplaced();
            QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        }

        // the signed-in user is the seller shown, and is chosen
        QQuickItem *seller = shownItemBelow(page, QStringLiteral("sellerDropdown"));
        QVERIFY(seller);
        const auto shownSeller = [seller] {
            const QObject *text = seller->findChild<QObject *>(QStringLiteral("dropdownText"));
            return text ? text->property("text").toString() : QString();
        };
        QCOMPARE(shownSeller(), QStringLiteral("Demo Vendedor"));
        runInItem(seller, QStringLiteral("changed(dropdownState.choose(items[0]))"));
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(test::demo::kUser));
        QVERIFY(shownItemBelow(page, QStringLiteral("customerField")));
        // the customer's name and Enter: the one match is chosen
        QVERIFY(test::typeIntoSearchField(QStringLiteral("customerField"), QStringLiteral("Trapiche"), true));
        QVERIFY(settle([s] { return s->selectedCustomerId() == kTrapiche && !s->loadingInvoices(); }));
        QCOMPARE(s->invoices()->count(), 2);
        const Json first = s->invoices()->rows()[0];
        const Json second = s->invoices()->rows()[1];
        snapshot(QStringLiteral("invoice-customer"));

        // part of the first invoice, the whole of the second
        QVERIFY(click(QStringLiteral("invoiceTile0")));
        QVERIFY(topDialogIs(QStringLiteral("InvoicePaymentDialog")));
        auto *dialog = qobject_cast<InvoicePaymentDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(dialog);
        {   // Tab three times and keys typed stay in the amount dialog: the screen behind keeps
            // its customer, its choice of invoices and its empty payment rows
            QVERIFY(settle([] { return shownItem(QStringLiteral("submitButton")) != nullptr; }));
            const QString customer = test::searchStateOf(QStringLiteral("customerField"))->controller()->text();
            QVERIFY(test::tabsAndKeysInTheDialog(QStringLiteral("9z")));
            QCOMPARE(test::searchStateOf(QStringLiteral("customerField"))->controller()->text(), customer);
            QCOMPARE(s->selection().size(), 0);
            QCOMPARE(s->paymentField(kCash)->text(), QString());
            QCOMPARE(s->selectedCustomerId(), kTrapiche);
            QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("InvoicePaymentDialog"));
        }
        dialog->amountController()->setText(QStringLiteral("50"));
        snapshot(QStringLiteral("invoice-amount"));
        QVERIFY(click(QStringLiteral("submitButton")));
        QVERIFY(settle([s] { return s->selection().size() == 1 && Dialogs::instance().count() == 0; }));
        QVERIFY(click(QStringLiteral("invoiceTile1")));
        QVERIFY(topDialogIs(QStringLiteral("InvoicePaymentDialog")));
        dialog = qobject_cast<InvoicePaymentDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(dialog);
        const double secondDebt = *jsonNumber(second, "outstandingDebt");
        dialog->amountController()->setText(print::fixed2(secondDebt));
        QVERIFY(click(QStringLiteral("submitButton")));
        QVERIFY(settle([s] { return s->selection().size() == 2 && Dialogs::instance().count() == 0; }));

        // 50 in cash, the rest by card
        s->paymentField(kCash)->setText(QStringLiteral("50"));
        QVERIFY(click(QStringLiteral("fillWithRemaining_%1").arg(kCard)));
        QCOMPARE(s->paymentField(kCard)->text(), print::fixed2(secondDebt));
        QVERIFY(s->canProcessPayments());
        snapshot(QStringLiteral("invoice-ready"));

        const std::size_t out = ticketsOut();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] {
            const auto top = Dialogs::instance().top();
            return top && top->args.value(QStringLiteral("title")).toString() == QStringLiteral("Confirmar impresión");
        }));
        snapshot(QStringLiteral("invoice-print-question"));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([s] { return !s->isProcessing(); }));
        QVERIFY(settle([&] { return ticketsOut() == out + 1; }));
        if (systemPrint)
            QVERIFY(lastSharedTicket().first.startsWith(QStringLiteral("Recibo_Pago_")));
        else
            QVERIFY(printer->jobs.back().jobName.startsWith(QStringLiteral("Recibo_Pago_")));
        QCOMPARE(ToastMessage::instance().history().back().text, uiText(QStringLiteral("invoicePaymentsCreated")));
        QVERIFY(!s->customerSelected());
        QCOMPARE(s->selection().size(), 0);
        QCOMPARE(s->paymentField(kCash)->text(), QString());
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(test::demo::kUser));
        QVERIFY(settle([&] { return shownSeller() == u"Demo Vendedor"; }));
        snapshot(QStringLiteral("invoice-paid"));

        QVERIFY(test::typeIntoSearchField(QStringLiteral("customerField"), QStringLiteral("Trapiche"), true));
        QVERIFY(settle([s] { return s->selectedCustomerId() == kTrapiche && !s->loadingInvoices(); }));
        QCOMPARE(s->invoices()->count(), 1);
        QCOMPARE(s->invoices()->rows()[0]["id"], first["id"]);
        QCOMPARE(*jsonNumber(s->invoices()->rows()[0], "outstandingDebt"),
                 std::round((*jsonNumber(first, "outstandingDebt") - 50) * 100) / 100);
        snapshot(QStringLiteral("invoice-lower-debt"));
        s->clearCustomer();
        QVERIFY(backTo(before));
        noWarnings();
    }

    // 10. The payment's receipt in "Mis órdenes"; its page; printed with no printer listed, it is
    // shared as a file named after its number.
    void findThePaymentReceipt()
    {
        const QStringList before = Navigator::instance().pages();
        const qint64 allocationId = newestAllocationId();
        QVERIFY(allocationId > 0);
        const QString number = jsonAsText(*fx->sim().table(QStringLiteral("C_AllocationHdr")).get(allocationId), "DocumentNo").value_or(QString());
        QVERIFY(!number.isEmpty());
        const int row = openReceiptFromMyOrders(allocationId);
        QVERIFY(row >= 0);
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        snapshot(QStringLiteral("receipt-in-my-orders"));

        list->openEntry(row); // as a tap on its card
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"InvoicePaymentDetailsPage"; }));
        auto *details = qobject_cast<InvoicePaymentDetailsPageState *>(Navigator::instance().currentState());
        QVERIFY(details);
        QCOMPARE(details->title(), QStringLiteral("Pago a facturas #") + number);
        QVERIFY(settle([] { return shownItem(QStringLiteral("invoicePaymentDetailsPage")) != nullptr; }));
        snapshot(QStringLiteral("receipt-page"));
        {   // every text of the receipt in its own place, and the representative as the paper names it
            QVERIFY(test::windowAtRest({QStringLiteral("receiptBody")}));
            QStringList texts, overlapping;
            std::vector<QRectF> boxes;
            for (QQuickItem *item : test::itemsBelow(shownItem(QStringLiteral("receiptBody"))))
                if (item->inherits("QQuickText") && item->isVisible() && item->height() > 0
                    && !item->property("text").toString().isEmpty()) {
                    texts << item->property("text").toString();
                    boxes.push_back(test::sceneBox(item));
                }
            for (std::size_t i = 0; i < boxes.size(); ++i)
                for (std::size_t j = i + 1; j < boxes.size(); ++j)
                    if (boxes[i].intersects(boxes[j]))
                        overlapping << texts[qsizetype(i)] + u'/' + texts[qsizetype(j)];
            QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join(u", ")));
            QVERIFY2(texts.contains(QStringLiteral("Demo Vendedor")), qPrintable(texts.join(u", ")));
        }

        if (printer)
            printer->printerList.clear();
        // the walk saved this receipt once already, after the payment: no question to overwrite it
        if (systemPrint)
            QFile::remove(savedFolder.filePath(QStringLiteral("Recibo_Pago_%1.pdf").arg(number)));
        const std::size_t out = ticketsOut();
        QVERIFY(click(QStringLiteral("printButton")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return ticketsOut() == out + 1 && lastSharedTicket().second.startsWith("%PDF"); }));
        QCOMPARE(lastSharedTicket().first, QStringLiteral("Recibo_Pago_%1.pdf").arg(number));
        snapshot(QStringLiteral("receipt-shared"));
        QVERIFY(backTo(before));
        noWarnings();
    }

    // 11. The order cache emptied in "Consola": the receipt comes back from the server with its
    // representative and its terminal.
    void receiptBackFromTheServer()
    {
        const QStringList before = Navigator::instance().pages();
        const qint64 allocationId = newestAllocationId();
        QVERIFY(openFromMenu(QStringLiteral("console")));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"DebugPage"; }));
        auto *console = qobject_cast<DebugPageState *>(Navigator::instance().currentState());
        QVERIFY(console);
        console->clearOrderHistoryCache(); // as its clear button does
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; }));
        QVERIFY(settle([] {
            return OrderHistoryRepository::instance().box() && OrderHistoryRepository::instance().box()->count() == 0;
        }));
        snapshot(QStringLiteral("order-cache-emptied"));
        QVERIFY(backTo(before));

        const int row = openReceiptFromMyOrders(allocationId);
        QVERIFY(row >= 0);
        auto *list = qobject_cast<OrderListPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        const auto &receipt = std::get<InvoicePaymentReceipt>(list->entries()->entries()[std::size_t(row)]);
        QVERIFY(!receipt.salesRepName.isEmpty());
        QVERIFY(receipt.salesRepId > 0);
        QCOMPARE(receipt.posId, std::optional<qint64>(test::demo::kTerminal));
        list->openEntry(row);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"InvoicePaymentDetailsPage"; }));
        auto *details = qobject_cast<InvoicePaymentDetailsPageState *>(Navigator::instance().currentState());
        QVERIFY(details);
        QStringList labels;
        for (const QVariant &r : details->rows())
            labels << r.toMap().value(QStringLiteral("label")).toString() + u'=' + r.toMap().value(QStringLiteral("value")).toString();
        QVERIFY2(labels.contains(QStringLiteral("Representante=") + receipt.salesRepName), qPrintable(labels.join(u',')));
        QVERIFY2(labels.filter(QStringLiteral("POS=")).size() == 1, qPrintable(labels.join(u',')));
        QVERIFY(settle([] { return shownItem(QStringLiteral("invoicePaymentDetailsPage")) != nullptr; }));
        snapshot(QStringLiteral("receipt-from-server"));
        QVERIFY(backTo(before));
        noWarnings();
    }

    // 12. The cash closed from the menu, a sale, and the cash closed again: the second closing
    // starts where the first ended and holds that one sale, once; in each test zone, and with the
    // terminal's clock ahead of the server's. After an hour's quiet (the token expired on the
    // server) "Cerrar Caja" takes up the same draft and makes no second one.
    void saleBetweenTwoClosings_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("ahead"); // the terminal's clock ahead of the server's, in seconds
        for (const QByteArray &zone : test::InZone::testZones())
            QTest::newRow(qPrintable(QString::fromLatin1(zone) + QStringLiteral(", clocks in step"))) << zone << 0;
        QTest::newRow("Asia/Tokyo, terminal clock ahead of the server by 90 s") << QByteArray("Asia/Tokyo") << 90;
    }
    void saleBetweenTwoClosings()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, ahead);
        test::InZone in(zone);
        Clock::set([ahead] { return QDateTime::currentDateTimeUtc().addSecs(ahead); });
        const auto inStep = qScopeGuard([] { Clock::reset(); });
        auto &closings = fx->sim().table(QStringLiteral("QVT_CloseCash"));
        const auto closeFromTheMenu = [this]() -> CloseCashDetailPageState * {
            // back to the sale, its side menu closed (it was left open when the closing showed)
            if (!backToTheSale() || !settle([] { return shownItem(QStringLiteral("menuDrawer")) == nullptr; })
                || !openFromMenu(QStringLiteral("closeCash")))
                return nullptr;
            if (!settle([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"; }))
                return nullptr;
            auto *detail = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
            return detail && settle([detail] { return !detail->isLoading(); }) ? detail : nullptr;
        };
        CloseCashDetailPageState *first = closeFromTheMenu();
        QVERIFY(first);
        const qint64 draft = first->closingId().value_or(0);
        QVERIFY(draft > 0);

        // an hour's quiet: signed in 61 minutes ago, and the server has let the token expire
        const QDateTime signedInAt = Clock::now().addSecs(-61 * 60);
        Clock::set([signedInAt] { return signedInAt; });
        _saveLastTokenGeneratedAt();
        Clock::set([ahead] { return QDateTime::currentDateTimeUtc().addSecs(ahead); });
        fx->sim().expireAllTokens();
        const std::size_t closingCount = closings.size();
        const qsizetype toasts = ToastMessage::instance().history().size();
        const int signIns = fx->sim().countRequests(QStringLiteral("/api/v1/auth/tokens"), "POST");
        first = closeFromTheMenu();
        QVERIFY(first);
        QCOMPARE(first->closingId().value_or(0), draft); // the same draft, taken up again
        QCOMPARE(closings.size(), closingCount);
        QVERIFY(fx->sim().countRequests(QStringLiteral("/api/v1/auth/tokens"), "POST") > signIns);
        QCOMPARE(ToastMessage::instance().history().size(), toasts); // no failure told

        const QString firstEnd = first->view().value("dateTrx").toString();
        QCOMPARE(first->view().value("period").toString(), first->view().value("dateFrom").toString() + QStringLiteral(" – ") + firstEnd);
        // the period on screen, from – to with the day
        QVERIFY(settle([] { return shownItem(QStringLiteral("period")) != nullptr; }));
        QQuickItem *period = shownItemBelow(shownItem(QStringLiteral("period")), QStringLiteral("value"));
        QVERIFY(period);
        QCOMPARE(period->property("text").toString(), first->view().value("period").toString());
        first->closeCashAction();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(settle([] { return shownItem(QStringLiteral("confirmDialogAccept")) != nullptr; }));
        QCOMPARE(shownItem(QStringLiteral("confirmDialogAccept"))->property("text").toString(), QStringLiteral("Sí"));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([first] { return !first->isLoading() && first->view().value("processed").toBool(); }));
        snapshot(QStringLiteral("first-closing-completed"));

        QVERIFY(backToTheSale());
        const QString totalText = sellInCash(QStringLiteral("Arroz"));
        QVERIFY(!totalText.isEmpty());
        auto &orders = fx->sim().table(QStringLiteral("C_Order"));

        // a closing ends on the server's clock cut to the second, up to a second before it: the
        // server's clock has gone past the sale's stamp by more than that, as it would at a till
        qint64 newest = 0, stamped = 0;
        for (const Json &o : orders.all())
            if (jsonRefId(o, "id").value_or(0) > newest) {
                newest = jsonRefId(o, "id").value_or(0);
                stamped = jsonInt(o, "DateOrdered").value_or(0);
            }
        QVERIFY(stamped > 0);
        QVERIFY(settle([&] { return fx->sim().now().toMSecsSinceEpoch() >= stamped + 2000; }));
        CloseCashDetailPageState *second = closeFromTheMenu();
        QVERIFY(second);
        const QVariantMap view = second->view();
        QCOMPARE(view.value("dateFrom").toString(), firstEnd);
        QCOMPARE(view.value("ordersWide").toList().value(0).toMap().value("value").toString(), QStringLiteral("1"));
        QCOMPARE(view.value("returns").toList().value(0).toMap().value("value").toString(), QStringLiteral("0"));
        QCOMPARE(view.value("grandTotal").toString(), QStringLiteral("$") + totalText);
        const QVariantList payments = view.value("payments").toList();
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].toMap().value("label").toString(), QStringLiteral("Efectivo"));
        QCOMPARE(payments[0].toMap().value("value").toString(), QStringLiteral("$") + totalText);
        // never ahead of the server's clock
        const auto end = parseIsoDateTime(jsonAsText(*closings.get(second->closingId().value_or(0)), "DateTrx").value_or(QString()));
        QVERIFY(end && *end <= fx->sim().now());
        snapshot(QStringLiteral("second-closing"));

        // completed, so that the next zone's walk starts from it
        second->closeCashAction();
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([second] { return !second->isLoading() && second->view().value("processed").toBool(); }));
        noWarnings();
    }

    // 13. "Cerrar Caja" from the sale's side menu takes the menu away at once; a sale, then
    // "Cerrar Caja" again with the server's computation failing: the draft's end moved, its figures
    // not. Opened from "Mis Cierres de Caja", it is not completed so: the completion's computation
    // fails too and is refused with a sentence, "Recalcular" brings the sale into its figures, and
    // then it completes with the sale in it, once.
    void closingAfterAFailedRecomputation()
    {
        const QString process = QStringLiteral("/api/v1/processes/qvt_closecash_process");
        auto &closings = fx->sim().table(QStringLiteral("QVT_CloseCash"));
        // the draft, from the side menu: the menu is gone before the closing shows
        QVERIFY(backToTheSale() && closeToasts());
        QVERIFY(closeCashFromTheSideMenu());
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"; }));
        auto *draft = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(draft && settle([draft] { return !draft->isLoading(); }));
        const qint64 id = draft->closingId().value_or(0);
        QVERIFY(id > 0);
        const QString before = draft->view().value("grandTotal").toString();
        const int ordersBefore = draft->view().value("ordersWide").toList().value(0).toMap().value("value").toString().toInt();

        // a sale, after the draft's end on the server's clock
        QVERIFY(backToTheSale() && closeToasts());
        const QString saleTotal = sellInCash(QStringLiteral("Arroz"));
        QVERIFY(!saleTotal.isEmpty());
        auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        qint64 stamped = 0;
        for (const Json &o : orders.all())
            stamped = std::max(stamped, jsonInt(o, "DateOrdered").value_or(0));
        QVERIFY(settle([&] { return fx->sim().now().toMSecsSinceEpoch() >= stamped + 2000; }));

        // "Cerrar Caja" again: the end moves, the computation fails; the failure told, no screen
        fx->sim().failNext("POST", process, velksim::Failure::withStatus(500));
        const qsizetype toasts = ToastMessage::instance().history().size();
        QVERIFY(closeToasts());
        QVERIFY(closeCashFromTheSideMenu());
        QVERIFY(settle([toasts] { return ToastMessage::instance().history().size() > toasts; }));
        QCOMPARE(ToastMessage::instance().history().last().text, QStringLiteral("Error al ejecutar el proceso de cierre de caja (HTTP 500)."));
        QVERIFY(settle([] { return Dialogs::instance().count() == 0; })); // the busy sign gone
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("OrderNewPage"));
        // the product field takes the next scan: nothing of the menu is left under it
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(test::typeIntoSearchField(QStringLiteral("productField"), QStringLiteral("Arroz")));
        QVERIFY(settle([s] { return inside(s)._productController->text() == u"Arroz"; }));
        inside(s)._productController->setText(QString());

        // "Mis Cierres de Caja": the draft's old figures are not its period's, and say so
        QVERIFY(closeToasts());
        QVERIFY(openFromTheMenu(QStringLiteral("mycloseCashs"), QStringLiteral("CloseCashPage")));
        auto *list = qobject_cast<CloseCashPageState *>(Navigator::instance().currentState());
        QVERIFY(list && settle([list] { return !list->isLoading(); }));
        int row = -1;
        for (int i = 0; i < int(list->rows().size()) && row < 0; ++i)
            if (jsonInt(list->rows().at(i), "id") == id)
                row = i;
        QVERIFY(row >= 0);
        QCOMPARE(list->records()->data(list->records()->index(row, 0), CloseCashRecordsModel::GrandTotalRole).toString(),
                 QStringLiteral("Sin calcular"));
        QVERIFY(click(QStringLiteral("closeCashRow%1").arg(row)));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"CloseCashDetailPage"; }));
        auto *detail = qobject_cast<CloseCashDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(detail && settle([detail] { return !detail->isLoading(); }));
        QCOMPARE(detail->view().value("grandTotal").toString(), QStringLiteral("Sin calcular"));
        QVERIFY(detail->needsComputation());
        QVERIFY(settle([] { return shownItem(QStringLiteral("recomputeButton")) != nullptr; }));
        QVERIFY(before != QStringLiteral("Sin calcular"));
        snapshot(QStringLiteral("closing-figures-not-computed"));

        // completed: the computation runs first, fails, and nothing is completed
        fx->sim().failNext("POST", process, velksim::Failure::withStatus(500));
        QVERIFY(click(QStringLiteral("closeCashButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([detail] { return !detail->isLoading() && detail->needsComputation(); }));
        QVERIFY(ToastMessage::instance().history().last().text.startsWith(
            QStringLiteral("El cierre no se completó: sus cifras no están calculadas para su período actual")));
        QCOMPARE((*closings.get(id))["DocStatus"], Json("DR"));
        snapshot(QStringLiteral("closing-not-computed"));

        // "Recalcular": the sale in the figures
        QVERIFY(click(QStringLiteral("recomputeButton")));
        QVERIFY(settle([detail] { return !detail->isLoading() && !detail->needsComputation(); }));
        const double expected = closeCashToDouble(Json(before.mid(1).toStdString())) + saleTotal.toDouble();
        QCOMPARE(detail->view().value("grandTotal").toString(), closeCashMoney(expected));
        QCOMPARE(detail->view().value("ordersWide").toList().value(0).toMap().value("value").toString(), QString::number(ordersBefore + 1));

        // completed with those figures
        QVERIFY(click(QStringLiteral("closeCashButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        QVERIFY(click(QStringLiteral("confirmDialogAccept")));
        QVERIFY(settle([detail] { return !detail->isLoading() && detail->view().value("processed").toBool(); }));
        QCOMPARE(detail->view().value("grandTotal").toString(), closeCashMoney(expected));
        QCOMPARE((*closings.get(id))["DocStatus"], Json("CO"));
        snapshot(QStringLiteral("closing-completed-after-recomputation"));
        noWarnings();
    }

    // 17. A sale with a global discount of 1.00, refunded from "Mis órdenes": the return's
    // summary shows the sale's discount, it pays back what the customer paid, not the goods'
    // full prices, and so does the server's return.
    void refundOfADiscountedSale()
    {
        constexpr qint64 kGlobalDiscount = 1000006;
        QVERIFY(backToTheSale());
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(pickSuggested(*s, QStringLiteral("Lentejas"), 2)); // two lines of one
        QVERIFY(typePayment(*s, kGlobalDiscount, QStringLiteral("1.00")));
        const double paid = s->netTotalAmount();
        QCOMPARE(std::round((s->total() - paid) * 100), 100.0);
        const QString paidText = QString::number(paid, 'f', 2);
        QVERIFY(typePayment(*s, kCash, paidText));
        QVERIFY(settle([s] { return s->canProcess(); }));
        auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        const std::size_t orderCount = orders.size();
        s->completeSale();
        QVERIFY(settle([&] {
            acceptAllButTheTicket();
            return !s->isProcessing() && Dialogs::instance().count() == 0 && orders.size() == orderCount + 1;
        }));
        qint64 saleId = 0;
        for (const Json &o : orders.all())
            saleId = std::max(saleId, jsonRefId(o, "id").value_or(0));
        QCOMPARE(*jsonNumber(*orders.get(saleId), "GrandTotal"), paid);

        auto *history = openMyOrders();
        QVERIFY(history);
        const auto idle = [history] { return historyIdle(history); };
        int row = -1;
        QVERIFY(settle([&] { return idle() && (row = test::cards::rowOfOrder(history, saleId)) >= 0; }));
        QVERIFY(test::cards::chooseFromCardMenu(row, QStringLiteral("refund")));
        QVERIFY(topDialogIs(QStringLiteral("WarningConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        auto *refund = orderScreen();
        QVERIFY(refund && refund->isRefund());
        QVERIFY(settle([refund] { return test::orderScreenLoaded(refund) && refund->lineCount() == 2
                                         && refund->customerIdVariant().isValid(); }));
        QCOMPARE(refund->netTotalAmount(), paid);
        // the summary names the sale's discount; the total to pay back is what was paid
        const auto shownWithLabel = [](const QString &label) {
            std::vector<QQuickItem *> open{mainWindow()->contentItem()};
            while (!open.empty()) { // the window's items as drawn, the repeated rows among them
                QQuickItem *item = open.back();
                open.pop_back();
                if (!item->isVisible())
                    continue;
                if (item->property("label").toString() == label)
                    return item;
                for (QQuickItem *child : item->childItems())
                    open.push_back(child);
            }
            return static_cast<QQuickItem *>(nullptr);
        };
        QVERIFY(settle([&] { return shownWithLabel(QStringLiteral("Descuento de la venta")) != nullptr; }));
        QVERIFY(settle([&] { return shownItem(QStringLiteral("totalToPay"))
                                    && shownItem(QStringLiteral("totalToPay"))->property("amount").toString().endsWith(paidText); }));
        QVERIFY(settle([refund] { return refund->canProcess(); }));
        snapshot(QStringLiteral("refund-of-a-discounted-sale"));

        refund->completeSale();
        // confirmed, no ticket printed: back to the list
        QVERIFY(settle([&] {
            acceptAllButTheTicket();
            return Navigator::instance().currentState() == history && Dialogs::instance().count() == 0;
        }));
        QCOMPARE(orders.size(), orderCount + 2);
        qint64 returnId = 0;
        for (const Json &o : orders.all())
            returnId = std::max(returnId, jsonRefId(o, "id").value_or(0));
        QCOMPARE(jsonRefId(*orders.get(returnId), "Ref_Order_ID"), std::optional<qint64>(saleId));
        QCOMPARE(*jsonNumber(*orders.get(returnId), "GrandTotal"), paid);
        QVERIFY(backToTheSale());
        noWarnings();
    }

    // 18. Rice alone, exempt, 1.00 off typed into the global discount's row: the summary shows
    // no tax below zero and 3.25 to pay; the server books the discount under the exempt tax (its
    // tax lines: 3.25 taxed nothing), and the ticket reads ITBMS 0.00.
    void discountedExemptSaleHasNoNegativeTax()
    {
        constexpr qint64 kGlobalDiscount = 1000006;
        constexpr qint64 kRice = 1000000; // 4.25, exempt
        QVERIFY(backToTheSale() && closeToasts());
        auto *s = orderScreen();
        QVERIFY(s);
        QVERIFY(s->lines().all().empty());
        QVERIFY(test::typeIntoSearchField(QStringLiteral("productField"), QStringLiteral("Arroz")));
        QVERIFY(test::tapSuggestion(QStringLiteral("productField"), [kRice](const Json &p) { return jsonRefId(p, "id") == kRice; }));
        QVERIFY(settle([s] { return s->lines().all().size() == 1 && s->lines().pendingPriceChecks().empty(); }));
        QCOMPARE(s->total(), 4.25);
        QVERIFY(typeIntoPaymentRow(kGlobalDiscount, QStringLiteral("1.00")));
        QVERIFY(settle([s] { return s->netTotalAmount() == 3.25; }));
        QVERIFY(settle([] { return shownItem(QStringLiteral("totalToPay")) != nullptr; }));
        QVERIFY(shownItem(QStringLiteral("totalToPay"))->property("amount").toString().endsWith(QStringLiteral("3.25")));
        // the summary's tax rows as drawn: none below zero
        for (const QVariant &row : s->taxRows())
            QVERIFY2(row.toMap().value(QStringLiteral("amount")).toDouble() >= 0, qPrintable(row.toMap().value(QStringLiteral("label")).toString()));
        QCOMPARE(s->saleTaxTotal(), 0.0);
        snapshot(QStringLiteral("exempt-sale-discounted"));

        QVERIFY(typeIntoPaymentRow(kCash, QStringLiteral("3.25")));
        QVERIFY(settle([s] { return inside(s)._canProcess; }));
        const std::size_t out = ticketsOut();
        const std::size_t jobsBefore = systemPrint ? 0 : printer->jobs.size();
        QVERIFY(click(QStringLiteral("processButton")));
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog")));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(topDialogIs(QStringLiteral("ConfirmDialog"))); // the ticket: printed
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return !s->isProcessing() && ticketsOut() == out + 1; }));

        // the server's document: its discount under the exempt tax, its tax lines never below zero
        const auto &orders = fx->sim().table(QStringLiteral("C_Order"));
        qint64 saleId = 0;
        for (const Json &o : orders.all())
            saleId = std::max(saleId, jsonRefId(o, "id").value_or(0));
        QCOMPARE(*jsonNumber(*orders.get(saleId), "GrandTotal"), 3.25);
        QStringList taxLines;
        for (const Json &t : fx->sim().table(QStringLiteral("C_OrderTax")).all())
            if (jsonRefId(t, "C_Order_ID") == saleId)
                taxLines << QStringLiteral("%1:%2/%3").arg(jsonRefId(t, "C_Tax_ID").value_or(0))
                                .arg(jsonNumber(t, "TaxBaseAmt").value_or(-1) + 0.0, 0, 'f', 2)
                                .arg(jsonNumber(t, "TaxAmt").value_or(-1) + 0.0, 0, 'f', 2);
        QCOMPARE(taxLines, QStringList{QStringLiteral("1000001:3.25/0.00")});
        // the ticket: no negative tax printed
        const QString text = test::squeezed(test::ReadBack(ticketSince(jobsBefore)).allText());
        QVERIFY2(text.contains(QStringLiteral("ITBMS:B/.0.00")) && text.contains(QStringLiteral("Total:B/.3.25")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("ITBMS:B/.-")), qPrintable(text));
        QVERIFY(s->lines().all().empty());
        QVERIFY(closeToasts());
        noWarnings();
    }
};

VELK_TEST_MAIN(TestWalkthrough)
#include "test_walkthrough.moc"
