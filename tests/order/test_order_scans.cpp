// A scan is its own input on the order-entry screen, through the program's own window: a code
// scanned while any dialog the screen can open stands over it (taken from the screen's QML
// dialogs, so a new dialog cannot be left out) answers nothing, types nothing into the dialog,
// adds nothing and says so; a code scanned whatever field of the screen has the keyboard (taken
// from the screen as it stands) goes to the product field and adds its product, and nothing of
// it lands in the focused field.
#include "support/demo.h"
#include "support/main_window.h"
#include "support/order_entry.h"
#include "support/scan_keys.h"
#include "support/state_access.h"
#include "support/test_support.h"
#include "support/window_fit.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/dynamic_loading_dialog.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/toast_message.h"
#include "order/order_new_page_state.h"
#include "shell/main_app.h"
#include "shell/startup.h"
#include "simulator.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace velk;
using namespace Qt::StringLiterals;
using test::settle;
using test::toastTexts;

namespace {

constexpr qint64 kCash = 1000000;
constexpr qint64 kYappy = 1000003;
const QString kRiceCode = u"7451000000119"_s;    // Arroz Blanco Selecto 5 lb
const QString kPeanutsCode = u"7451003001960"_s; // Maní Salado 100 g
const QString kWindowPath = u"/api/v1/windows/sales-order"_s;

// The dialogs the order-entry screen can open: every QML dialog of order entry's folder, of the
// program's plain dialogs and of the shared sheets (a file whose root declares the `handle` the
// dialog host gives).
QStringList orderEntryDialogKinds()
{
    static const QRegularExpression declared(u"^    required property int handle$"_s, QRegularExpression::MultilineOption);
    QStringList kinds;
    for (const QString &folder : {u"order"_s, u"app"_s, u"shared"_s}) {
        const QDir dir(QStringLiteral(VELK_QML_SOURCE_DIR) + u'/' + folder);
        for (const QFileInfo &file : dir.entryInfoList({u"*.qml"_s}, QDir::Files, QDir::Name)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly) && declared.match(QString::fromUtf8(f.readAll())).hasMatch())
                kinds << file.completeBaseName();
        }
    }
    return kinds;
}

// Where an item stands in the window: the object names of it and its named ancestors.
QString pathOf(QQuickItem *item)
{
    QStringList names;
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            names.prepend(up->objectName());
    return names.join(u'/');
}

bool isTextInput(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// The text fields of the order screen as it stands: shown, with room, outside the side menu.
QList<QQuickItem *> orderScreenFields()
{
    QList<QQuickItem *> fields;
    QQuickWindow *window = test::mainWindow();
    if (!window)
        return fields;
    QQuickItem *page = nullptr;
    for (QQuickItem *item : test::itemsBelow(window->contentItem()))
        if (item->objectName() == u"orderNewPage" && item->isVisible())
            page = item;
    if (!page)
        return fields;
    for (QQuickItem *item : test::itemsBelow(page)) {
        if (!isTextInput(item) || !item->isEnabled() || item->width() <= 0 || pathOf(item).contains(u"menuDrawer"))
            continue;
        bool shown = true;
        for (QQuickItem *up = item; up && up != page; up = up->parentItem())
            shown = shown && up->isVisible();
        if (shown)
            fields << item;
    }
    return fields;
}

QQuickItem *fieldAt(const QString &path)
{
    for (QQuickItem *field : orderScreenFields())
        if (pathOf(field) == path)
            return field;
    return nullptr;
}

// The texts of every text field the dialog on top holds.
QStringList dialogTexts()
{
    QStringList texts;
    QQuickWindow *window = test::mainWindow();
    if (!window)
        return texts;
    for (QQuickItem *item : test::itemsBelow(window->contentItem()))
        if (isTextInput(item) && pathOf(item).startsWith(u"dialogHost"))
            texts << item->property("text").toString();
    return texts;
}

} // namespace

class TestOrderScans : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    QQuickWindow *window() const { return test::mainWindow(); }
    int windowPosts() { return fx->sim().countRequests(kWindowPath, "POST"); }

    // A fresh sale screen of the terminal in the window, its customer chosen and its tender types
    // loaded; null when it did not come.
    OrderNewPageState *openSaleScreen()
    {
        Dialogs::instance().dismissAll();
        OrderNewPageArgs args;
        args.doctypeID = POS::salesDocTypeId;
        Navigator::instance().replaceAll(u"OrderNewPage"_s, args.toVariantMap());
        auto *s = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
        if (!s || !settle([s] { return test::orderScreenLoaded(s) && s->customer().id() && s->customer().hasLocation(); }))
            return nullptr;
        if (!test::windowSettled(window()))
            return nullptr;
        ToastMessage::instance().clearHistory();
        return s;
    }

    // A code scanned adds its product: one line more, its price checked.
    bool scanAdds(OrderNewPageState *s, const QString &code)
    {
        const std::size_t lines = s->lines().all().size();
        test::scanCode(window(), code);
        return settle([s, lines] { return s->lines().all().size() == lines + 1 && s->lines().pendingPriceChecks().empty(); })
            && test::workSettled();
    }

    static QStringList linesText(OrderNewPageState *s)
    {
        QStringList out;
        for (const auto &line : s->lines().all())
            out << qstr(line.toJson().dump());
        return out;
    }

    // The dialog of that kind opened over the screen through a door of the screen that opens
    // it, or as the flows of the program open it; false for a kind no row knows.
    bool openOver(OrderNewPageState *s, const QString &kind)
    {
        const auto top = [&kind] {
            return settle([&kind] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == kind; });
        };
        const auto payCash = [s](double extra) {
            s->paymentCard()->amountField(kCash)->setText(QString::number(s->netTotalAmount() + extra, 'f', 2));
            s->_validateForm();
            return s->canProcess();
        };
        if (kind == u"LineDialog") {
            s->editLine(0);
        } else if (kind == u"ProductSelectionPopup") {
            s->showProductPicker();
        } else if (kind == u"CategoryFilterSheet") {
            s->showCategorySheet();
        } else if (kind == u"YappyQRDialog") {
            s->paymentCard()->amountField(kYappy)->setText(QString::number(s->netTotalAmount(), 'f', 2));
            s->paymentCard()->openYappyQR(kYappy);
        } else if (kind == u"ConfirmDialog") { // the sale's confirmation
            if (!payCash(0))
                return false;
            s->completeSale();
        } else if (kind == u"ChangeDialog") { // "Vuelto", once the sale is booked
            if (!payCash(5))
                return false;
            s->completeSale();
            if (!settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->kind == u"ConfirmDialog"; }))
                return false;
            Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        } else if (kind == u"WarningConfirmDialog") {
            Dialogs::instance().ask(kind, {{u"title"_s, u"Eliminar ticket en espera"_s}, {u"message"_s, u"¿Eliminar?"_s}});
        } else if (kind == u"ChooseDialog") {
            Dialogs::instance().choose(u"Tipo de documento"_s, {u"Orden"_s, u"Cotización"_s});
        } else if (kind == u"TextDialog") {
            Dialogs::instance().text(u"Nota"_s, u"Texto"_s, u"30"_s);
        } else if (kind == u"DynamicLoadingDialog") {
            DynamicLoadingDialog::show(u"closeCashRunning"_s);
        } else {
            return false;
        }
        return top() && test::windowSettled(window());
    }

    // Every dialog answered "no" or dismissed until none is left and no sale is on its way (a
    // flow may ask the next one after a wait).
    static bool noDialogsLeft(OrderNewPageState *s)
    {
        return settle([s] {
            if (const auto top = Dialogs::instance().top()) {
                if (top->kind == u"YappyQRDialog")
                    Dialogs::instance().dismiss(top->handle);
                else
                    Dialogs::instance().answer(top->handle, false);
            }
            return Dialogs::instance().count() == 0 && !s->isProcessing();
        });
    }

private slots:
    void initTestCase()
    {
        registerPageStates();
        QVERIFY(MainApp::instance().start());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->resize(1366, 900);
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }
    void init()
    {
        // as startOrderEntryTest, with no screen in the window in place of a blank one
        SessionReset::everything();
        CurrentLogMessage::clear();
        test::forgetHeldTickets();
        fx = std::make_unique<test::SimFixture>();
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        ToastMessage::instance().clearHistory();
        Localization::instance().setLanguage(u"es"_s);
        ProductRepository::instance().clearMemory();
        test::run(ProductRepository::instance().clearCache());
        test::run(BPartnerRepository::instance().clearCache());
        usuarioController().clear();
        claveController().clear();
        QVERIFY(test::demo::signIn(true));
        POS::modifyPrice = true;
    }
    void cleanup()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        QVERIFY(test::requestsSettled());
        fx.reset();
    }
    void cleanupTestCase()
    {
        Navigator::instance().clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainApp::instance().dispose();
    }

    // A code scanned while a dialog stands over the sale: the dialog stays open unanswered with
    // its fields as they were, no line comes and no sale goes, and the refusal names the code.
    // Once the dialogs are gone the next code scanned goes in.
    void aScanDuringEveryDialog_data()
    {
        QTest::addColumn<QString>("kind");
        const QStringList kinds = orderEntryDialogKinds();
        QVERIFY(kinds.contains(u"LineDialog"_s) && kinds.contains(u"ConfirmDialog"_s));
        for (const QString &kind : kinds)
            QTest::newRow(qPrintable(kind)) << kind;
    }
    void aScanDuringEveryDialog()
    {
        QFETCH(QString, kind);
        auto *s = openSaleScreen();
        QVERIFY(s);
        QVERIFY(scanAdds(s, kRiceCode));
        ToastMessage::instance().clearHistory();
        QVERIFY2(openOver(s, kind), qPrintable(u"no door of the sale screen opens "_s + kind + u": give it a row"_s));
        const int handle = Dialogs::instance().top()->handle;
        const QStringList lines = linesText(s);
        const QStringList texts = dialogTexts();
        const int posts = windowPosts();
        ToastMessage::instance().clearHistory();

        test::scanCode(window(), kPeanutsCode);
        QVERIFY(test::workSettled());
        QVERIFY(Dialogs::instance().top());
        QCOMPARE(Dialogs::instance().top()->handle, handle);
        QCOMPARE(dialogTexts(), texts);
        QCOMPARE(linesText(s), lines);
        QCOMPARE(windowPosts(), posts);
        QCOMPARE(toastTexts(), QStringList{uiTextWith(u"scanRefusedDialogOpen"_s, u"code"_s, kPeanutsCode)});

        QVERIFY(noDialogsLeft(s));
        QVERIFY(test::workSettled());
        ToastMessage::instance().clearHistory();
        QVERIFY2(scanAdds(s, kPeanutsCode), qPrintable(toastTexts().join(u'|') + u" / "_s + s->productController()->text()));
    }

    // A code scanned while a field of the screen has the keyboard, after a person typed "30"
    // into it: the product goes in through the product field, the code lands in no other field,
    // and the field holds what the person typed (a payment field the "0.00" every line change
    // leaves in the payments).
    void aScanIntoEveryField_data()
    {
        QTest::addColumn<QString>("field");
        // the screen as a row will see it (init and cleanup do not run around a table's rows' making)
        init();
        const auto done = qScopeGuard([this] { cleanup(); });
        auto *s = openSaleScreen();
        QVERIFY(s);
        QVERIFY(scanAdds(s, kRiceCode));
        QVERIFY(test::windowSettled(window()));
        const QList<QQuickItem *> fields = orderScreenFields();
        QVERIFY(fields.size() > 3);
        QStringList paths;
        for (QQuickItem *field : fields)
            paths << pathOf(field);
        QVERIFY(!paths.filter(u"productField"_s).isEmpty());
        QVERIFY(!paths.filter(u"paymentRow_%1"_s.arg(kCash)).isEmpty());
        for (const QString &path : paths)
            QTest::newRow(qPrintable(path)) << path;
    }
    void aScanIntoEveryField()
    {
        QFETCH(QString, field);
        auto *s = openSaleScreen();
        QVERIFY(s);
        QVERIFY(scanAdds(s, kRiceCode));
        QVERIFY(test::windowSettled(window()));
        QQuickItem *input = fieldAt(field);
        QVERIFY(input);
        input->forceActiveFocus(Qt::MouseFocusReason);
        QVERIFY(input->hasActiveFocus());
        const bool editable = !input->property("readOnly").toBool();
        test::typeAsPerson(window(), u"30"_s);
        if (editable)
            QTRY_VERIFY(input->property("text").toString().contains(u"30"_s) || field.contains(u"productField"_s));
        QVERIFY(test::workSettled());
        const QString before = input->property("text").toString();
        const bool paymentRow = field.contains(u"paymentRow_"_s);
        ToastMessage::instance().clearHistory();

        QVERIFY(scanAdds(s, kPeanutsCode));
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(!input->property("text").toString().contains(kPeanutsCode));
        if (field.contains(u"productField"_s))
            QCOMPARE(input->property("text").toString(), QString());
        else if (paymentRow)
            QCOMPARE(input->property("text").toString(), u"0.00"_s);
        else
            QCOMPARE(input->property("text").toString(), before);
    }
};

VELK_TEST_MAIN(TestOrderScans)
#include "test_order_scans.moc"
