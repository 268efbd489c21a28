// The order-entry screen: the product picker, prefill from an order, created customers and
// products, held tickets.
#include "support/demo.h"
#include "support/state_access.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "app/app_themes.h"
#include "app/custom_search_field.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/request_failure.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "bpartner/bpartner_form_state.h"
#include "cache/bpartner_repository.h"
#include "cache/held_ticket_store.h"
#include "cache/product_repository.h"
#include "order/held_ticket_page_state.h"
#include "order/order_new_page_state.h"
#include "order/product_selection_popup.h"
#include "platform/box_store.h"
#include "platform/preferences.h"
#include "platform/sqlite_db.h"
#include "product/product_new_page_state.h"
#include "simulator.h"
#include "support/window_clicks.h"

#include <QQmlComponent>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

#include <sqlite3.h>

using namespace velk;
using namespace Qt::StringLiterals;
using test::settle;
using test::demoTaxes;
using test::setLines;
using test::shownCustomerId;

namespace {

// "id:quantity:price:Description" per line, in order; "-" for a missing key.
QString linesText(const OrderNewPageState &s)
{
    // The text is built from each line's JSON form, not from its typed fields, so the number's
    // spelling counts: a price stored as 5.0 prints "5.0" while a whole quantity prints "2". The
    // expected strings in pickerMerge_data depend on that. An order with no lines gives an empty
    // string.
    QStringList out;
    for (const auto &l : inside(s)._invoiceLines) {
        // The "-" appears when the key is absent from the line's JSON, which keeps a missing
        // product id apart from an empty description: the charge line gives "-:2:1.0:", with
        // nothing after the last colon.
        const auto text = [&l](const char *key) { return jsonAsText(l.toJson(), key).value_or(QStringLiteral("-")); };
        out << text("id") + u':' + text("quantity") + u':' + text("price") + u':' + text("Description");
    }
    return out.join(u' ');
}

// Reads the compact quantity column of the merge tests: "1=5 2=1" becomes {1: 5.0, 2: 1.0}. A
// product left out of the text is absent from the map, which the merge treats differently from
// "1=0", a request to take the product out.
std::map<qint64, double> quantityMap(const QString &text)
{
    std::map<qint64, double> out;
    // Skipping empty parts makes an empty text an empty map. Each part must hold a "=", since the
    // value is read at index 1 without a check; if an id came twice, the later value would win.
    for (const QString &pair : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(u'=');
        out[kv[0].toLongLong()] = kv[1].toDouble();
    }
    return out;
}

// The product as the cache hands it.
ProductRecord productOf(const Json &record)
{
    return ProductRecord::fromJson(record);
}

// Builds a catalogue record whose name and value follow from its id. The tax is a nested object,
// the form from which a new order line takes its C_Tax_ID, and fromCache decides whether the
// line's price starts as "pending" or "valid".
Json product(qint64 id, double price, double priceList, bool fromCache = false)
{
    Json p = Json::object();
    p["id"] = id;
    p["name"] = "Producto " + std::to_string(id);
    p["value"] = "P-" + std::to_string(id);
    p["price"] = price;
    p["priceList"] = priceList;
    p["tax"] = Json{{"id", 1000000}};
    p["fromCache"] = fromCache;
    return p;
}

// A dialog's answer reaches the code awaiting it from the event loop, as a posted event (see
// PendingAnswer): delivers the answers given so far.
void deliverAnswers()
{
    // Handles just the events posted up to now and does not wait for later ones, so call it after
    // the answer or the dismissal. It fits checks that nothing changed, where there is no new
    // state for settle to wait on.
    QCoreApplication::sendPostedEvents();
}

// Builds a ticket whose age is set through its update time. With minutesAgo = 10 it was updated
// 600 seconds ago and created 900 seconds ago, so creation comes before the update. The held
// tickets' page lists the latest update first, so the age also fixes a card's position.
HeldTicket ticket(const QString &id, const Json &data, int minutesAgo)
{
    HeldTicket t;
    t.id = id;
    t.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * (minutesAgo + 5));
    t.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    t.data = data;
    return t;
}

} // namespace

// Each test, and each row of a data-driven test, runs between init and cleanup with a simulator of
// its own. Most of what the tests act on lives in singletons and static session values (Navigator,
// Dialogs, ToastMessage, POS), so a test sets those it depends on before opening its screen.
// Private members are reached through inside(), and coroutines are driven to their end with
// test::run.
class TestOrderScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    // Callers check the returned pointer with QVERIFY before using it. The screen is built from
    // the session as it stands, so POS values such as defaultCustomerId have to be set before this
    // call.
    OrderNewPageState *open(const OrderNewPageArgs &args = {}) { return test::openOrderScreen(args); }

    // The C_OrderLine rows of a simulator order, in id order.
    std::vector<Json> orderLines(qint64 orderId)
    {
        // Rows are kept in the order in which the table returns them, because prefill compares row
        // i with line i of the screen. The result is a copy, so rows that a test inserts
        // afterwards do not change its size.
        std::vector<Json> out;
        for (const Json &row : fx->sim().table(QStringLiteral("C_OrderLine")).all())
            if (jsonRefId(row, "C_Order_ID") == orderId)
                out.push_back(row);
        return out;
    }

    // Serves both as the condition to wait on and as the accessor. It gives null while no dialog
    // is open or while another kind of dialog is on top, so callers settle on a non-null result
    // first and then call it again for the pointer.
    ProductSelectionPopupState *openPicker()
    {
        const auto top = Dialogs::instance().top();
        if (!top || top->kind != u"ProductSelectionPopup")
            return nullptr;
        return qobject_cast<ProductSelectionPopupState *>(top->state);
    }

    // What a search field suggests for `typed`, its "create" row aside; none when it answered nothing.
    static std::optional<QStringList> suggestedNames(CustomSearchFieldState &field, const QString &typed)
    {
        // The two empty results mean different things: nullopt says the search gave no answer,
        // while an empty list says it answered with no suggestion other than, possibly, the create
        // row. Callers therefore verify the optional before they look at the names.
        const auto rows = test::run(field._onSearchItems(typed));
        if (!rows)
            return std::nullopt;
        QStringList names;
        for (const auto &row : *rows)
            if (!row.isCreate)
                names << row.searchText;
        return names;
    }

    // The held tickets' list opened, and its cards once it is ready (none when it is not).
    QVariantList heldTicketCardsShown()
    {
        // Opens the page by name and waits for its "ready" status with nothing settling. A page
        // that reports "empty" never meets that condition, so the wait runs out and the result is
        // an empty list; callers notice by comparing the number of cards.
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        if (!page || !settle([page] { return page->status() == u"ready" && !page->settling(); }))
            return {};
        return page->cards();
    }

private slots:
    // Runs once for the whole class, before the first init. The tests below push pages by name and
    // cast the navigator's current state to the page's own type, which needs the page states
    // registered beforehand.
    void initTestCase() { registerPageStates(); }
    // The order matters: the fixture provides the simulator that the terminal session is then set
    // up on. Preferences are emptied so that favourites stored by one test do not appear in the
    // next. Tests that need a back-office session replace this terminal session themselves.
    void init()
    {
        fx = test::startOrderEntryTest();
        Preferences::instance().clear();
        test::terminalSession(fx->sim());
    }
    // Qt Test calls this also after a test that failed halfway. The screens are closed before the
    // fixture goes, because their loaders and answers still refer to the simulator it holds.
    void cleanup()
    {
        test::closeOrderEntryScreens();
        fx.reset();
    }

    // --- the merge of the picker's result ---

    void pickerMerge_data()
    {
        // The quantities and initial columns hold totals per product, not per line. The merge
        // applies the difference between the two: 1=7 against 1=5 means two more of product 1,
        // wherever its lines are. Equal totals mean the product was not touched, and its lines
        // must come out exactly as they went in.
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("products");
        QTest::addColumn<QString>("quantities");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("expected");

        const QString one = QStringLiteral(R"([{"id":1,"name":"Uno","price":5.0,"quantity":2,"Description":"a"}])");
        // Product 1 stands on two lines, 2 at 5.0 and 3 at 4.5, so its total is 5, with product 2
        // between them. The rows that use it show that a change never merges the two lines or
        // reorders them.
        const QString twoOfOne = QStringLiteral(
            R"([{"id":1,"name":"Uno","price":5.0,"quantity":2,"Description":"a"},
                {"id":2,"name":"Dos","price":3.0,"quantity":1,"Description":""},
                {"id":1,"name":"Uno","price":4.5,"quantity":3,"Description":"rebajado"}])");
        // A product the order does not hold yet needs its record in the products column, since the
        // new line's price comes from there. The other rows that change or remove lines get by
        // with an empty product list.
        QTest::newRow("added") << "[]" << R"([{"id":7,"name":"Siete","price":2.5,"priceList":2.5}])"
                               << "7=2" << "" << "7:2:2.5:";
        QTest::newRow("removed") << one << "[]" << "1=0" << "1=2" << "";
        QTest::newRow("changed keeps price and description") << one << "[]" << "1=5" << "1=2" << "1:5:5.0:a";
        QTest::newRow("untouched duplicates stay separate") << twoOfOne << "[]" << "1=5 2=1" << "1=5 2=1"
                                                            << "1:2:5.0:a 2:1:3.0: 1:3:4.5:rebajado";
        // The total goes from 5 to 7, and the difference of 2 lands on the last line of the
        // product: 3 becomes 5, while the first line stays at 2 with its own price and
        // description.
        QTest::newRow("duplicates raised on the last line") << twoOfOne << "[]" << "1=7 2=1" << "1=5 2=1"
                                                            << "1:2:5.0:a 2:1:3.0: 1:5:4.5:rebajado";
        // The total goes from 5 to 4, so the last line drops from 3 to 2. Product 2 is in the
        // initial totals but not in the new ones, and its line stays: absence from the quantities
        // is not a removal, only an explicit 0 is.
        QTest::newRow("duplicates lowered from the last line") << twoOfOne << "[]" << "1=4" << "1=5 2=1"
                                                               << "1:2:5.0:a 2:1:3.0: 1:2:4.5:rebajado";
        // The total goes from 5 to 1, four fewer. The last line gives its 3 and disappears, and
        // the one still to be taken comes off the line before it, 2 becoming 1.
        QTest::newRow("duplicates lowered past the last line") << twoOfOne << "[]" << "1=1" << "1=5 2=1"
                                                               << "1:1:5.0:a 2:1:3.0:";
        QTest::newRow("duplicates all removed") << twoOfOne << "[]" << "1=0 2=1" << "1=5 2=1" << "2:1:3.0:";
        // The initial total of 3 differs from the 2.5 on the line, yet both totals are equal, so
        // the product counts as untouched and the line keeps its 2.5. Comparing the new total with
        // the line itself would wrongly turn it into 3.
        QTest::newRow("fractional quantity untouched")
            << R"([{"id":1,"name":"Queso","price":6.0,"quantity":2.5}])" << "[]" << "1=3" << "1=3" << "1:2.5:6.0:";
        // Without a uomPrecision the line ends on a whole quantity: one more than the initial 3
        // gives 4, not the 3.5 that adding the difference to the line's 2.5 would give. The rows
        // with a uomPrecision of 2 show the other case, where decimals survive.
        QTest::newRow("fractional quantity raised")
            << R"([{"id":1,"name":"Queso","price":6.0,"quantity":2.5}])" << "[]" << "1=4" << "1=3" << "1:4:6.0:";
        // A product sold by weight keeps its decimals: one pound more on 1.25 lb is 2.25 lb, and
        // one less on 2.25 lb is 1.25 lb; with two lines the change lands on the last one.
        const QString tomato = QStringLiteral(R"([{"id":1,"name":"Tomate","price":1.2,"quantity":1.25,"uomPrecision":2}])");
        QTest::newRow("weight raised by one unit") << tomato << "[]" << "1=2.25" << "1=1.25" << "1:2.25:1.2:";
        QTest::newRow("weight lowered by one unit")
            << R"([{"id":1,"name":"Tomate","price":1.2,"quantity":2.25,"uomPrecision":2}])" << "[]" << "1=1.25" << "1=2.25"
            << "1:1.25:1.2:";
        // The two lines add up to 1.5 + 0.35 = 1.85, and the new total of 2.85 puts one pound on
        // the last line: 0.35 becomes 1.35. The comparison is on text, so a tail left by binary
        // fractions would fail the row.
        QTest::newRow("weight on two lines raised on the last")
            << R"([{"id":1,"price":1.2,"quantity":1.5,"uomPrecision":2},{"id":1,"price":1.2,"quantity":0.35,"uomPrecision":2}])"
            << "[]" << "1=2.85" << "1=1.85" << "1:1.5:1.2: 1:1.35:1.2:";
        QTest::newRow("weight left as it was") << tomato << "[]" << "1=1.25" << "1=1.25" << "1:1.25:1.2:";
        // The line has no product id, so no entry of the maps can refer to it. It keeps its
        // quantity of 2 even though the quantities ask for product 1 to be taken out, and its id
        // prints as "-".
        QTest::newRow("line without product id never touched")
            << R"([{"name":"Cargo","price":1.0,"quantity":2}])" << "[]" << "1=0" << "" << "-:2:1.0:";
        // The products column may also carry records of products already in the order. Product 1
        // is at its initial total, so it must neither be added a second time nor lose its
        // description, while product 8 gets a new line of its own.
        QTest::newRow("untouched line beside a new product")
            << one << R"([{"id":1,"name":"Uno","price":5.0,"quantity":2,"Description":"a"},{"id":8,"price":1.0}])"
            << "1=2 8=1" << "1=2" << "1:2:5.0:a 8:1:1.0:";
    }
    void pickerMerge()
    {
        QFETCH(QString, lines);
        QFETCH(QString, products);
        QFETCH(QString, quantities);
        QFETCH(QString, initial);
        QFETCH(QString, expected);
        // The state is built directly, off the navigator, because the merge works on the lines
        // alone. It lives on the stack: its destructor takes it out of the test object's children,
        // so the parent does not delete it a second time.
        OrderNewPageState s(OrderNewPageArgs{}, this);
        // The taxes are put in by hand before the lines are merged, so the merge does not depend
        // on a loader having answered.
        inside(s)._taxes = demoTaxes();
        setLines(s, Json::parse(lines.toStdString()));
        ProductSelectionResult r;
        for (const Json &p : Json::parse(products.toStdString()))
            r.products.push_back(productOf(p));
        // Both maps are needed: the new totals say what was chosen, and the initial ones say what
        // the picker started from. A product in the first map alone, such as 7=2 in the "added"
        // row, is new to the order.
        r.quantities = quantityMap(quantities);
        r.initialQuantities = quantityMap(initial);
        s.lines()._mergeProductSelection(r);
        QCOMPARE(linesText(s), expected);
    }

    // The keys a new line gets from its product record, to the cent.
    void pickerNewLineKeys_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("priceList");
        QTest::addColumn<bool>("fromCache");
        QTest::addColumn<double>("linePrice");
        QTest::addColumn<double>("lineList");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QString>("sync");
        // The price is rounded to the cent first, 9.999 to 10.00, and the discount follows from
        // the rounded price: (12.5 - 10) / 12.5 = 20 %. From the raw price it would be 20.008 %,
        // which rounds to 20.01. A record from the cache leaves its price "pending".
        QTest::newRow("9.999 of 12.5") << 9.999 << 12.5 << true << 10.0 << 12.5 << 20.0 << "pending";
        // A list price of 0 must not be divided by: the discount is 0 and the price stands as it
        // is. The record does not come from the cache, so its price counts as "valid" from the
        // start.
        QTest::newRow("list price 0") << 4.0 << 0.0 << false << 4.0 << 0.0 << 0.0 << "valid";
    }
    void pickerNewLineKeys()
    {
        QFETCH(double, price);
        QFETCH(double, priceList);
        QFETCH(bool, fromCache);
        QFETCH(double, linePrice);
        QFETCH(double, lineList);
        QFETCH(double, discount);
        QFETCH(QString, sync);
        OrderNewPageState s(OrderNewPageArgs{}, this);
        Json record = product(5, price, priceList, fromCache);
        // Replaces the 0.0 that product() wrote with a whole-number 0, so the row also covers a
        // list price that arrives as a JSON integer.
        if (priceList == 0)
            record["priceList"] = 0;
        ProductSelectionResult r;
        r.products.push_back(productOf(record));
        r.quantities[5] = 3;
        // No initial quantities are given, so product 5 counts as new. The merge returns the lines
        // it created, one here, and the checks below read the same line back from the screen's own
        // list.
        const auto created = s.lines()._mergeProductSelection(r);
        QCOMPARE(created.size(), std::size_t(1));
        const Json &v = inside(s)._invoiceLines.front().toJson();
        QCOMPARE(v["quantity"].get<qint64>(), qint64(3));
        QCOMPARE(v["price"].get<double>(), linePrice);
        QCOMPARE(v["PriceList"].get<double>(), lineList);
        QCOMPARE(v["Discount"].get<double>(), discount);
        // The price at the time of adding is kept beside the line's price, and it is the rounded
        // one, so a later comparison of the two does not see a difference of a fraction of a cent.
        QCOMPARE(v["catalogPriceAtAdd"].get<double>(), linePrice);
        QCOMPARE(v["C_Tax_ID"].get<qint64>(), qint64(1000000));
        QCOMPARE(qstr(v["priceSyncState"].get<std::string>()), sync);
    }

    // The picker's footer says what is chosen: units of what sells by the unit, and what sells
    // by weight as products apart, whatever they weigh (1.25 lb is not "1 unidad").
    void pickerFooterSaysUnitsAndWeights_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // The custom raw-string delimiter is required: the text "(libra)" is followed by a quote,
        // and that pair of characters would end a plain raw string in the middle of the JSON. The
        // rice and oil entries have no parenthesis and need none.
        const QString tomato = uR"j({"id":88,"name":"Tomate (libra)","quantity":1.25,"uomPrecision":2})j"_s;
        const QString onion = uR"j({"id":89,"name":"Cebolla (libra)","quantity":3,"uomPrecision":2})j"_s;
        const QString rice = uR"({"id":1,"name":"Arroz","quantity":2})"_s;
        const QString oil = uR"({"id":2,"name":"Aceite","quantity":1})"_s;
        // Rice (2) and oil (1) are summed to 3 units, while tomato (1.25) and onion (3) count as 2
        // products whatever their quantity. What makes a line count by weight here is its
        // uomPrecision of 2, not a fractional quantity: the onion's 3 is whole.
        QTest::newRow("nothing") << u"[]"_s << u"es"_s << u"0 unidades seleccionadas"_s;
        QTest::newRow("one unit") << u"["_s + oil + u"]"_s << u"es"_s << u"1 unidad seleccionada"_s;
        QTest::newRow("units") << u"["_s + rice + u","_s + oil + u"]"_s << u"es"_s << u"3 unidades seleccionadas"_s;
        QTest::newRow("1.25 lb") << u"["_s + tomato + u"]"_s << u"es"_s << u"1 producto por peso seleccionado"_s;
        QTest::newRow("two weights") << u"["_s + tomato + u","_s + onion + u"]"_s << u"es"_s << u"2 productos por peso seleccionados"_s;
        // With both kinds present the participle is plural even though each count is 1: "1 unidad
        // y 1 producto por peso seleccionados". A text joined from the two singular forms would
        // fail here.
        QTest::newRow("a unit and a weight") << u"["_s + oil + u","_s + tomato + u"]"_s << u"es"_s
                                             << u"1 unidad y 1 producto por peso seleccionados"_s;
        QTest::newRow("units and weights") << u"["_s + rice + u","_s + oil + u","_s + tomato + u","_s + onion + u"]"_s
                                           << u"es"_s << u"3 unidades y 2 productos por peso seleccionados"_s;
        QTest::newRow("a unit and a weight, en") << u"["_s + oil + u","_s + tomato + u"]"_s << u"en"_s
                                                 << u"1 unit and 1 product by weight selected"_s;
        QTest::newRow("1.25 lb, en") << u"["_s + tomato + u"]"_s << u"en"_s << u"1 product by weight selected"_s;
    }
    void pickerFooterSaysUnitsAndWeights()
    {
        QFETCH(QString, lines);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        Localization::instance().setLanguage(language);
        // The language is shared by the whole process, and QCOMPARE returns from the function when
        // it fails. The guard puts Spanish back on either way out, since the other tests compare
        // Spanish texts.
        const auto spanish = qScopeGuard([] { Localization::instance().setLanguage(u"es"_s); });
        ProductSelectionPopupState::Params params;
        for (const Json &line : Json::parse(lines.toStdString()))
            params.invoiceLines.push_back(line);
        ProductSelectionPopupState p(params);
        QCOMPARE(p.selectedText(), expected);
    }

    // The picker's own quantities: preselection from the order, taps, clearing.
    void pickerQuantities()
    {
        ProductSelectionPopupState::Params params;
        // The four lines cover the forms an order line may take: two lines of one product, whose 2
        // and 3 are added to 5; an id nested in M_Product_ID with its quantity as text; and a line
        // without an id, which the picker leaves out of its quantities.
        params.invoiceLines = {Json::parse(R"({"id":1,"name":"Uno","quantity":2})"),
                               Json::parse(R"({"id":1,"name":"Uno","quantity":3,"Description":"b"})"),
                               Json::parse(R"({"M_Product_ID":{"id":4},"quantity":"2.5"})"),
                               Json::parse(R"({"name":"sin id","quantity":4})")};
        ProductSelectionPopupState p(params);
        QCOMPARE(inside(p)._quantities.at(1), 5.0);
        // a quantity with decimals is kept as it is (it used to be rounded to whole units)
        QCOMPARE(inside(p)._quantities.at(4), 2.5);
        // Two entries, for products 1 and 4: the two lines of product 1 share one total, and the
        // line without an id adds none.
        QCOMPARE(inside(p)._initialQuantities.size(), std::size_t(2));
        // The quantities are 5 and 2.5, and the count is a whole number: 7.5 is shown as 8.
        // Product 4 has no uomPrecision, so it counts among the units in spite of its decimals.
        QCOMPARE(p._selectedUnitCount(), 8);
        QVERIFY(p.canAdd());
        // Six taps on a quantity of 5: the sixth finds 0 and leaves it there, so a quantity never
        // goes negative. The entry stays in the map with 0, which the merge reads as "take this
        // product out".
        for (int i = 0; i < 6; ++i)
            p._decrementProduct(productOf(Json::parse(R"({"id":1})")));
        QCOMPARE(inside(p)._quantities.at(1), 0.0);
        p._incrementProduct(productOf(product(9, 1.0, 1.0)));
        // Clearing sets quantities to 0 and keeps the entries, both for product 9, just added, and
        // for product 4, which came with the order. The at() calls below would throw if the
        // entries had been erased.
        p.clearSelection();
        QCOMPARE(inside(p)._quantities.at(9), 0.0);
        QCOMPARE(inside(p)._quantities.at(4), 0.0);
        QVERIFY(!p.canClear());
        QVERIFY(p.canAdd()); // the order's products are still to be taken out
        // The result carries the initial totals unchanged next to the new ones. Product 1 goes out
        // as 0 against 5, and that difference is what makes the merge remove its lines.
        const ProductSelectionResult r = p.result();
        QCOMPARE(r.quantities.at(1), 0.0);
        QCOMPARE(r.initialQuantities.at(1), 5.0);

        ProductSelectionPopupState empty(ProductSelectionPopupState::Params{});
        QVERIFY(!empty.canAdd());
        QVERIFY(!empty.canClear());
        // Adding and taking off a product that the order never held leaves it at 0 against no
        // initial quantity. Nothing differs from the start, so there is nothing to add, unlike the
        // cleared picker above.
        empty._incrementProduct(productOf(product(3, 1.0, 1.0)));
        empty._decrementProduct(productOf(product(3, 1.0, 1.0)));
        QVERIFY(!empty.canAdd());
    }

    // A product sold by weight keeps its decimals in the picker: its card shows what the order
    // holds (1.25), + adds one pound (2.25), - takes one off while more than one is chosen and
    // then takes it out; below what the order holds the card says so. A product by weight new
    // to the order starts at one pound, and no card goes past what a line holds.
    void pickerKeepsAWeightsDecimals()
    {
        // The same JSON serves as the order's line and as the catalogue record, so its
        // uomPrecision of 2 reaches both and the picker treats the product as sold by weight. The
        // quantity moves 1.25, 2.25, 1.25, 0.25 and 0 through the test.
        const Json tomatoLine = Json::parse(R"j({"id":88,"name":"Tomate (libra)","price":1.20,"quantity":1.25,"uomPrecision":2})j");
        const ProductRecord tomato = productOf(tomatoLine);
        ProductSelectionPopupState::Params params;
        params.invoiceLines = {tomatoLine};
        ProductSelectionPopupState p(params);
        // The card is a snapshot of the quantities at the time of the call, so it is asked for
        // again after each tap and never kept.
        const auto card = [&p, &tomato] { return p.cardOf(tomato); };
        QCOMPARE(card().value(u"quantityText"_s).toString(), u"1.25"_s);
        // The held text is empty while the chosen quantity is equal to or above what the order
        // holds; it appears only once the quantity falls below 1.25.
        QCOMPARE(card().value(u"heldText"_s).toString(), QString());
        p._incrementProduct(tomato);
        QCOMPARE(inside(p)._quantities.at(88), 2.25);
        QCOMPARE(card().value(u"quantityText"_s).toString(), u"2.25"_s);
        QCOMPARE(card().value(u"heldText"_s).toString(), QString());
        p._decrementProduct(tomato);
        QCOMPARE(inside(p)._quantities.at(88), 1.25);
        p._decrementProduct(tomato);
        QCOMPARE(inside(p)._quantities.at(88), 0.25);
        QCOMPARE(card().value(u"heldText"_s).toString(), u"En la orden: 1.25"_s);
        // One pound off 0.25 would be negative, so this tap takes the product out. The card now
        // says that it leaves the order and how much there was, instead of the amount still held.
        p._decrementProduct(tomato);
        QCOMPARE(inside(p)._quantities.at(88), 0.0);
        QCOMPARE(card().value(u"heldText"_s).toString(), u"Sale de la orden (tenía 1.25)"_s);

        // The onion is not among the order's lines, so the first tap starts it at 1.0. Its
        // quantity is whole and it is still counted by weight, which shows that the unit decides
        // and not the value.
        const ProductRecord onion = productOf(Json::parse(R"j({"id":89,"name":"Cebolla Blanca (libra)","price":0.95,"uomPrecision":2})j"));
        p._incrementProduct(onion);
        QCOMPARE(inside(p)._quantities.at(89), 1.0);
        // a pound of onions is no unit: the footer counts it apart
        QCOMPARE(p._selectedUnitCount(), 0);
        QCOMPARE(p._selectedWeighedCount(), 1);
        QCOMPARE(p.selectedText(), u"1 producto por peso seleccionado"_s);

        // The quantity is written straight to the 9,999 limit instead of tapping up to it. The
        // next tap must leave it there and say why, and the toast history is cleared first so that
        // it holds that one message alone.
        inside(p)._quantities[89] = 9999;
        ToastMessage::instance().clearHistory();
        p._incrementProduct(onion);
        QCOMPARE(inside(p)._quantities.at(89), 9999.0);
        QCOMPARE(test::toastTexts(), QStringList{u"Una línea lleva como mucho 9,999: revise la cantidad."_s});
    }

    // The cards' price and stock texts.
    void pickerCards_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("hasStock");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<bool>("positive");
        // Stock is written with one decimal and may arrive as a number or as text: 3.0 gives "3.0"
        // and "0" gives "0.0". A stock of zero is still a known stock, so hasStock is true and
        // only stockPositive is false; without the key there is no stock text at all.
        QTest::newRow("whole price, stock 3") << R"({"id":1,"price":10,"QtyAvailable":3.0})" << "$10.00" << true << "3.0" << true;
        // a product without a price shows none, never $0.00
        QTest::newRow("no price, text stock 0") << R"({"id":1,"QtyAvailable":"0"})" << "--" << true << "0.0" << false;
        QTest::newRow("12.5 without stock") << R"({"id":1,"price":12.5})" << "$12.50" << false << "" << false;
    }
    void pickerCards()
    {
        QFETCH(QString, record);
        QFETCH(QString, price);
        QFETCH(bool, hasStock);
        QFETCH(QString, stock);
        QFETCH(bool, positive);
        ProductSelectionPopupState p(ProductSelectionPopupState::Params{});
        const QVariantMap card = p.cardOf(productOf(Json::parse(record.toStdString())));
        QCOMPARE(card.value("priceText").toString(), price);
        QCOMPARE(card.value("hasStock").toBool(), hasStock);
        QCOMPARE(card.value("stockText").toString(), stock);
        QCOMPARE(card.value("stockPositive").toBool(), positive);
        // A record without an id cannot be chosen or counted, since quantities are kept by id, so
        // its card is an empty map and not one with blank texts.
        QVERIFY(p.cardOf(productOf(Json::parse(R"({"name":"sin id"})"))).isEmpty());
    }

    // Pages, search debounce and generations against the simulator's catalogue.
    void pickerLoadsAndSearches()
    {
        ProductSelectionPopupState p(ProductSelectionPopupState::Params{});
        // The first load begins with the construction, so the picker is already loading before any
        // event is handled. Products and categories are separate loads, which is why the wait
        // below asks for both.
        QVERIFY(p.loading());
        QVERIFY(settle([&p] { return !p.loading() && !inside(p)._categories.empty(); }));
        QVERIFY(!inside(p)._products.empty());
        QVERIFY(!p.categoryTiles().isEmpty());

        // The number of requests so far is the baseline for showing that one letter asks the
        // server nothing. It has to be read once the first loads are over, or a late one would be
        // counted against the search.
        const int before = int(fx->sim().requests().size());
        // A single letter empties the list at once and starts no load. The debounce timer and the
        // requests are then waited out before counting, since a request sent late would otherwise
        // go unnoticed.
        p._onSearchChanged(QStringLiteral("c"));
        QVERIFY(inside(p)._products.empty());
        QVERIFY(!p.loading());
        // no search waits for its pause, and nothing is under way
        QTRY_VERIFY(!inside(p)._searchDebounce->isActive());
        QVERIFY(test::requestsSettled());
        QCOMPARE(int(fx->sim().requests().size()), before); // one letter: no request
        // Two changes follow each other without the pause that starts a search. The picker shows
        // itself loading straight away, before any request needs to be out, and the list ends with
        // the products of the last text, "caf".
        p._onSearchChanged(QStringLiteral("ca"));
        p._onSearchChanged(QStringLiteral("caf"));
        QVERIFY(p.loading());
        QVERIFY(settle([&p] { return !p.loading(); }));
        QVERIFY(!inside(p)._products.empty());
        // The whole record is searched, in lower case, because a product may match by a field
        // other than its name. The check uses "caf" without the last letter, so "Café" meets it
        // whatever its accent.
        for (const ProductRecord &item : inside(p)._products)
            QVERIFY(qstr(dumpJson(item.toJson())).toLower().contains(u"caf"));

        // A category toggled on the categories tab loads only when the products tab shows.
        p.setCurrentTab(2);
        const qint64 category = *jsonRefId(inside(p)._categories.front(), "id");
        // With tab 2 showing, the toggle is only noted in _categoriesChanged. Tab 1, the products,
        // turns that note into a load, and the flag is down again afterwards, so that returning to
        // the tab does not repeat the query.
        p._toggleCategory(category);
        QVERIFY(!p.loading());
        p.setCurrentTab(1);
        QVERIFY(p.loading());
        QVERIFY(settle([&p] { return !p.loading(); }));
        QVERIFY(!inside(p)._categoriesChanged);
    }

    // An answer of a superseded query never replaces the newer list; a failed first page offers
    // the retry and keeps nothing stale.
    void pickerDropsSupersededAnswers()
    {
        ProductSelectionPopupState p(ProductSelectionPopupState::Params{});
        QVERIFY(settle([&p] { return !p.loading(); }));
        // The path is taken from the last request the picker sent. The failures set up below match
        // on it, so they reach the product search and leave other requests alone.
        const QString productPath = fx->sim().requests().back().path;
        // the first search's answer held by the server until the next one's is in
        fx->sim().failNext("GET", productPath, velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        // If a check fails while the answer is being held, the function returns early; the guard
        // still releases it, so that no request is left hanging when the fixture goes.
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        p.submitSearch(QStringLiteral("Arroz"));
        // The second search may start only once the first is held by the server. Sent earlier, it
        // could be the one that takes the failure, and the two answers would not arrive in the
        // wrong order that the test is about.
        QTRY_COMPARE_WITH_TIMEOUT(fx->sim().heldCount(), 1, velk::test::kEventWaitMs); // the slow one is out
        p.submitSearch(QStringLiteral("Leche"));
        QVERIFY(settle([&p] { return !p.loading(); }));
        // the earlier, slower answer arrives after the later one and changes nothing
        fx->sim().releaseHeld();
        QVERIFY(test::requestsSettled());
        QVERIFY(!inside(p)._products.empty());
        for (const ProductRecord &item : inside(p)._products)
            QVERIFY(qstr(dumpJson(item.toJson())).contains(u"Leche"));

        // This failure is used up by one request: the search for "Aceite" gets the 500, and the
        // retry that follows is answered normally and clears the error.
        fx->sim().failNext("GET", productPath, velksim::Failure::withStatus(500, ""));
        p.submitSearch(QStringLiteral("Aceite"));
        QVERIFY(settle([&p] { return !p.loading(); }));
        QVERIFY(p.hasLoadError());
        QVERIFY(!inside(p)._products.empty()); // the list keeps what it had
        p.retry();
        QVERIFY(settle([&p] { return !p.loading(); }));
        QVERIFY(!p.hasLoadError());
    }

    void pickerFavourites()
    {
        // The favourites are stored under the key without a price list, with an entry that is no
        // number. Reading them keeps 1000003 and drops "x".
        Preferences::instance().setStringList(QStringLiteral("favorite_products"), {QStringLiteral("1000003"), QStringLiteral("x")});
        ProductSelectionPopupState::Params params;
        params.bpartnerPriceListID = 1000000;
        ProductSelectionPopupState p(params);
        QVERIFY(settle([&p] { return !p.loading(); }));
        QCOMPARE(inside(p)._favoriteIds, (std::set<qint64>{1000003}));
        QCOMPARE(p.favoriteCards().size(), 1);
        // The first change writes the complete set under the price list's own key, including
        // 1000003, which had come from the general key. Without it, that favourite would be lost
        // as soon as the list has a key of its own.
        p.toggleFavorite(1000008);
        const QString key = ProductSelectionPopupState::favoritesKey(1000000);
        QVERIFY(key.startsWith(u"favorite_products_") && key.endsWith(u"_1000000"));
        const auto stored = Preferences::instance().getStringList(key);
        QVERIFY(stored);
        // Compared as sets, since the order in which the ids are stored is of no importance.
        QCOMPARE(QSet<QString>(stored->begin(), stored->end()), (QSet<QString>{QStringLiteral("1000003"), QStringLiteral("1000008")}));
        // another price list has its own favourites, read from the old key until it has some
        ProductSelectionPopupState::Params other;
        other.bpartnerPriceListID = 42;
        ProductSelectionPopupState q(other);
        // Price list 42 has nothing stored yet, so it falls back on the general key and sees
        // 1000003 alone. The 1000008 marked under price list 1000000 must not show here.
        QVERIFY(settle([&q] { return !q.loading(); }));
        QCOMPARE(inside(q)._favoriteIds, (std::set<qint64>{1000003}));
    }

    // A product marked as favourite on the products tab shows on the favourites tab at once,
    // in the picker's own window, without opening the picker again.
    void favouriteShowsOnItsTabAtOnce()
    {
        ProductSelectionPopupState::Params params;
        params.bpartnerPriceListID = 1000000;
        auto *state = new ProductSelectionPopupState(params, this);
        QVERIFY(settle([state] { return !state->loading() && inside(state)._products.size() > 2; }));
        // Any product would do; the second of at least three is taken by its id, which also names
        // its card in the window. Preferences were cleared in init, so it is not a favourite yet.
        const qint64 id = *inside(state)._products[1].id;
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velk/ProductSelectionPopup.qml")));
        // The properties are given at creation so that the popup's bindings find their state from
        // the first evaluation. The same state object is kept by the test, which can therefore
        // watch both the data and what the window shows.
        std::unique_ptr<QObject> obj(component.createWithInitialProperties(
            {{"handle", 1}, {"args", QVariantMap()}, {"state", QVariant::fromValue<QObject *>(state)}}));
        QVERIFY2(obj, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1280, 800);
        auto *root = qobject_cast<QQuickItem *>(obj.get());
        // The window's content item becomes the visual parent only; ownership stays with the
        // unique_ptr. The size is set by hand, because a parent item does not size its children.
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(1280, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, velk::test::kEventWaitMs));
        const QString card = QStringLiteral("productCard_%1").arg(id);
        // Looks the card up again on each call. The views create and drop their cards as tabs
        // change, so a pointer kept from one tab may not be valid on another.
        const auto shown = [&] { return test::shownItemBelow(window.contentItem(), card); };
        QCOMPARE(state->currentTab(), 0);
        QVERIFY(!shown());
        state->setCurrentTab(1);
        QVERIFY(settle([&] { return shown() != nullptr; }));
        // the picker has grown to its full size and the card is laid out where it is tapped
        QTRY_VERIFY_WITH_TIMEOUT(root->scale() == 1.0 && root->opacity() == 1.0, velk::test::kEventWaitMs);
        QVERIFY(QQuickTest::qWaitForPolish(&window, velk::test::kEventWaitMs));
        QQuickItem *heart = test::shownItemBelow(shown(), QStringLiteral("favoriteButton"));
        QVERIFY(heart);
        // The click needs window coordinates, so the middle of the heart is mapped to the scene.
        // Were the popup still scaling up, the point would be out of date by the time of the
        // click, hence the waits before it.
        const QPointF centre = heart->mapToScene(QPointF(heart->width() / 2, heart->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        // The state is checked before the tab changes, which separates the two things that may go
        // wrong: the tap not reaching the heart, and the favourites tab not following the new set.
        QVERIFY(settle([state, id] { return inside(state)._favoriteIds.count(id) == 1; }));
        state->setCurrentTab(0);
        QVERIFY(settle([&] { return shown() != nullptr; }));
    }

    // The picker through the screen: the dialog, its answer and the merge.
    void pickerThroughTheScreen_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("with a terminal") << true;
        QTest::newRow("without a terminal") << false;
    }
    void pickerThroughTheScreen()
    {
        QFETCH(bool, terminal);
        POS::defaultCustomerId = 1000000;
        // The id has to go before the screen opens. The customer and the merge must work the same
        // without it, so both rows share the rest of the test.
        if (!terminal)
            POS::terminalId.reset();
        auto *s = open();
        QVERIFY(s);
        QVERIFY(settle([s] { return s->customerIdVariant().isValid(); }));
        // The line carries a description typed by the user and a product id from the catalogue, so
        // the end of the test can tell whether the merge kept the line or built it anew.
        setLines(*s, Json::parse(R"([{"id":1000003,"name":"Lentejas","price":1.5,"quantity":2,"Description":"editada","C_Tax_ID":1000000}])"));
        s->_recalculateSummary();
        // Set to false by hand so that the last check means something: canProcess can only be true
        // at the end if the merge worked it out again.
        inside(s)._canProcess = false;

        // closed without adding: nothing changes
        s->showProductPicker();
        QVERIFY(settle([this] { return openPicker() != nullptr; }));
        // Dismissing gives the awaiting code an answer without a result. It is delivered through
        // the event loop, so without deliverAnswers the comparison would pass before the code had
        // run at all.
        Dialogs::instance().dismiss();
        deliverAnswers();
        QCOMPARE(linesText(*s), QStringLiteral("1000003:2:1.5:editada"));

        // a filtered query: the picker opens searching the product field's text
        inside(s)._productController->setText(QStringLiteral(" Arroz "));
        s->showProductPicker();
        QVERIFY(settle([this] { return openPicker() != nullptr; }));
        auto *picker = openPicker();
        QCOMPARE(picker->searchText(), QStringLiteral("Arroz"));
        QVERIFY(settle([picker] { return !picker->loading() && inside(picker)._products.size() > 1; }));
        // The chosen product must not be the one already in the order, or the merge would raise
        // its line and no second line would appear. That is why the wait above asks for more than
        // one product.
        qint64 chosen = *inside(picker)._products.front().id;
        if (chosen == 1000003)
            chosen = *inside(picker)._products.at(1).id;
        picker->increment(chosen);
        picker->increment(chosen);
        // The order's line had brought its 2 units into the picker, and the two taps add 2 of
        // another product, which makes 4.
        QCOMPARE(picker->_selectedUnitCount(), 4);
        picker->addToOrder(Dialogs::instance().top()->handle);
        // The result is kept in a variable so that a failure prints the lines as they ended, which
        // says more than the time-out alone.
        const bool merged = settle([s] { return s->lineCount() == 2; });
        QVERIFY2(merged, qPrintable(linesText(*s)));
        QCOMPARE(s->lines().all().front().toJson()["Description"], Json("editada"));
        QCOMPARE(s->lines().all().back().toJson()["quantity"], Json(2));
        QVERIFY(s->total() > 0);
        // the form follows the merge also without a terminal
        QVERIFY(s->canProcess());
    }

    // At a terminal every product shows at the terminal's price list, so the picker (and the
    // favourites it keeps per price list) follows that list whoever the customer is; in the
    // back office it follows the customer's.
    void pickerPriceListOfTheScreen_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("terminal") << true << qint64(test::demo::kPriceList);
        QTest::newRow("back office") << false << qint64(1000001);
    }
    void pickerPriceListOfTheScreen()
    {
        QFETCH(bool, terminal);
        QFETCH(qint64, expected);
        // Replaces the terminal session made in init with one that fits the row. This has to come
        // before the screen opens, as the session decides which price list the screen follows.
        test::demo::quickSession(fx->sim(), terminal);
        POS::defaultCustomerId = 1000000;
        auto *s = open();
        QVERIFY(s);
        QVERIFY(settle([s] { return s->customerIdVariant().isValid(); }));
        // Written once the default customer is in place, since taking a customer sets this value
        // too. At the terminal the picker must ignore it and use the terminal's own list; in the
        // back office it must pass 1000001 on.
        inside(s)._bpartnerPriceListId = 1000001; // a wholesale customer
        s->showProductPicker();
        QVERIFY(settle([this] { return openPicker() != nullptr; }));
        QCOMPARE(inside(openPicker()).m_params.bpartnerPriceListID, std::optional<qint64>(expected));
    }

    // --- prefill from an existing order ---

    // A copy brings the source's payments only onto a screen that shows its payment card (at a
    // terminal), and never into a quotation: in the back office nothing of them reaches the body.
    void prefill_data()
    {
        QTest::addColumn<bool>("isRefund");
        QTest::addColumn<qint64>("docType"); // 0: the source's own
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("payments");
        // Payments are copied in the first three rows: at a terminal, into a document that is not
        // a quotation. Document type 1000002 has subtype OB and takes none, and in the back office
        // no document type does.
        QTest::newRow("duplicate") << false << qint64(0) << true << true;
        QTest::newRow("conversion") << false << qint64(1000003) << true << true;
        QTest::newRow("refund") << true << qint64(0) << true << true;
        QTest::newRow("conversion to a quotation at a terminal") << false << qint64(1000002) << true << false;
        QTest::newRow("back office: duplicate") << false << qint64(0) << false << false;
        QTest::newRow("back office: conversion") << false << qint64(1000003) << false << false;
        QTest::newRow("back office: conversion to a quotation") << false << qint64(1000002) << false << false;
    }
    void prefill()
    {
        QFETCH(bool, isRefund);
        QFETCH(qint64, docType);
        QFETCH(bool, terminal);
        QFETCH(bool, payments);
        if (!terminal)
            test::demo::quickSession(fx->sim(), false);
        POS::multiplePayments = true;
        // The ids are texts here while the screen's argument is a number, so finding the subtype
        // of a document type has to work across the two forms. The subtype is what tells the
        // quotation from the credit order.
        POS::docTypesComplete = Json::parse(R"([{"id":"1000002","name":"Cotización","DocSubTypeSO":"OB"},
                                                {"id":"1000003","name":"Orden a Crédito","DocSubTypeSO":"WI"}])");
        constexpr qint64 orderId = 1000000;
        const std::vector<Json> rows = orderLines(orderId);
        // Without this check an order with no lines would let the loop below pass without
        // comparing anything.
        QVERIFY(!rows.empty());
        const Json order = *fx->sim().table(QStringLiteral("C_Order")).get(orderId);

        OrderNewPageArgs args;
        args.isRefund = isRefund;
        args.sourceOrderId = orderId;
        if (docType) {
            args.doctypeID = docType;
            args.orderName = docType == 1000002 ? QStringLiteral("Cotización") : QStringLiteral("Orden a Crédito");
        }
        auto *s = open(args);
        QVERIFY(s);
        // Lines and customer are set at different moments of the prefill, so both are waited for.
        // Waiting for the lines alone could compare the customer too early.
        QVERIFY(settle([s] { return s->lineCount() > 0 && inside(s)._prefillCustomerSet; }));
        QCOMPARE(shownCustomerId(*s), jsonRefId(order, "C_BPartner_ID"));
        QCOMPARE(std::size_t(s->lineCount()), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Json &v = inside(s)._invoiceLines[i].toJson();
            QCOMPARE(jsonRefId(v, "id"), jsonRefId(rows[i], "M_Product_ID"));
            QCOMPARE(v["quantity"].get<qint64>(), qint64(jsonNumber(rows[i], "QtyOrdered").value_or(0)));
            QCOMPARE(jsonNumber(v, "price"), jsonNumber(rows[i], "PriceActual"));
            // A copied line takes its price from the source order and not from the catalogue, so
            // it carries no sync state, unlike a line added through the picker.
            QVERIFY(!has(v, "priceSyncState"));
            QVERIFY(!v["name"].get<std::string>().empty());
        }
        QVERIFY(s->total() > 0);
        // the order's payments are in their fields, or no field holds anything
        bool anyPayment = false;
        for (const Json &p : fx->sim().table(QStringLiteral("C_POSPayment")).all()) {
            if (jsonRefId(p, "C_Order_ID") != orderId)
                continue;
            // The field must exist for each payment of the source whether or not the amounts are
            // copied, so an empty field in the rows without payments is a decision and not a
            // missing payment method.
            TextController *field = s->paymentCard()->amountField(*jsonRefId(p, "C_POSTenderType_ID"));
            QVERIFY(field);
            if (payments)
                QCOMPARE(field->text().toDouble(), jsonNumber(p, "PayAmt").value_or(-1));
            anyPayment = true;
        }
        QVERIFY(anyPayment);
        // In the rows without payments each field must be empty, also those of methods that the
        // source order did not use. In the other rows this loop asks nothing, as the amounts were
        // compared above.
        for (const auto &[id, field] : inside(s)._paymentControllers.entries())
            QVERIFY2(payments || field->text().isEmpty(), qPrintable(field->text()));
        // what the request's "pos-payment" would carry
        QCOMPARE(s->salePayments().empty(), !payments);
    }

    // A copy keeps the customer's price list and its discounts, or says what it leaves out and
    // why: a wholesale customer's order comes on the wholesale list in the back office (and the
    // products offered with it at that list's prices); a sale's discount line comes with it where
    // the session books discount lines (a terminal with a discount charge), the copy then costing
    // what the sale did, to the cent; elsewhere the copy says it leaves the discount out.
    void copyKeepsPricesAndDiscounts_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<qint64>("source");
        QTest::addColumn<qint64>("priceList");  // the screen's price list for its products
        QTest::addColumn<double>("discount");   // the discount line carried (its base)
        QTest::addColumn<QString>("said");      // what the toast says it leaves out ("" none)
        QTest::newRow("back office: a wholesale customer's order") << false << qint64(1000010) << qint64(1000001) << 0.0 << QString();
        QTest::newRow("back office: a sale with a discount line") << false << qint64(1000001) << qint64(1000001) << 0.0
            << u"Esta copia no lleva: el descuento de $2.00 antes de ITBMS de la orden original, porque esta sesión no tiene un cargo de descuento con que registrarlo."_s;
        // At a terminal the discount travels as a line of its own with its base of 2.00, so
        // nothing is left out and no toast is due. The same source order in the back office
        // carries 0 and gives the message instead.
        QTest::newRow("terminal: a sale with a discount line") << true << qint64(1000001) << qint64(1000000) << 2.0 << QString();
    }
    void copyKeepsPricesAndDiscounts()
    {
        QFETCH(bool, terminal);
        QFETCH(qint64, source);
        QFETCH(qint64, priceList);
        QFETCH(double, discount);
        QFETCH(QString, said);
        if (!terminal)
            test::demo::quickSession(fx->sim(), false);
        else {
            // the demo terminal's discount charge, which books the discount lines
            POS::discountChargeId = 1000000;
            // The charge alone is not enough for the copy to cost what the sale did: the discount
            // of 2.00 is a base amount, and the 7 % tax lowers the total by a further 0.14.
            POS::discountTaxId = 1000000;
            POS::discountTaxRate = 7.0;
        }
        ToastMessage::instance().clearHistory();
        OrderNewPageArgs args;
        args.sourceOrderId = source;
        auto *s = open(args);
        QVERIFY(s);
        // Also waits for the products to finish loading. They are loaded for the customer's price
        // list, and comparing their prices earlier could still see those of the list before.
        QVERIFY(settle([s] { return s->lineCount() > 0 && inside(s)._prefillCustomerSet && !s->products().isLoading(); }));
        const Json order = *fx->sim().table(QStringLiteral("C_Order")).get(source);
        QCOMPARE(shownCustomerId(*s), jsonRefId(order, "C_BPartner_ID"));
        QCOMPARE(s->customer().effectivePriceList(), std::optional<qint64>(priceList));
        // the products offered are priced on that list (its version of the same id)
        QVERIFY(!s->products().items().empty());
        // Compares each offered product with the simulator's own price table, using the row whose
        // price list version matches. Products without a row there are passed over, so the loop
        // checks prices and not the extent of the catalogue.
        for (const ProductRecord &p : s->products().items())
            for (const Json &price : fx->sim().table(QStringLiteral("M_ProductPrice")).all())
                if (jsonRefId(price, "M_Product_ID") == p.id && jsonRefId(price, "M_PriceList_Version_ID") == priceList)
                    QCOMPARE(p.price, jsonNumber(price, "PriceStd"));
        double carried = 0;
        for (const DiscountLine &d : s->paymentCard()->_buildDiscountLines())
            carried += d.amount;
        QCOMPARE(carried, discount);
        // The net total is compared with the source's grand total only where a discount line is
        // carried; where it is left out, the copy does not cost the same and the toast says so.
        if (discount > 0)
            QCOMPARE(s->netTotalAmount(), jsonNumber(order, "GrandTotal").value_or(-1));
        QStringList toasts;
        for (const auto &t : ToastMessage::instance().history())
            toasts << t.text;
        // The whole list is compared, so a row without a message also proves that nothing else was
        // said while the order was being copied.
        QCOMPARE(toasts, said.isEmpty() ? QStringList() : QStringList{said});
    }

    void prefillCopiesPaymentsRule_data()
    {
        QTest::addColumn<bool>("cardShown");
        QTest::addColumn<QString>("subType"); // "-": unknown
        QTest::addColumn<QString>("action");  // "-": none chosen
        QTest::addColumn<bool>("copies");
        QTest::newRow("sale at a terminal") << true << "WR" << "CO" << true;
        // Unknown values do not stand in the way: with the card shown and neither type nor action
        // known, the payments are copied. Compare "--", which is an action, the one of doing
        // nothing, and prevents the copy.
        QTest::newRow("unknown type, no action yet") << true << "-" << "-" << true;
        QTest::newRow("no payment card") << false << "WR" << "CO" << false;
        QTest::newRow("binding offer") << true << "OB" << "CO" << false;
        QTest::newRow("non-binding offer") << true << "ON" << "CO" << false;
        QTest::newRow("left in draft") << true << "WR" << "DR" << false;
        QTest::newRow("no action") << true << "SO" << "--" << false;
        // Prepared and completed documents take the payments; drafts do not, and neither do the
        // two offer subtypes, OB and ON, even when they are completed.
        QTest::newRow("prepared") << true << "SO" << "PR" << true;
    }
    void prefillCopiesPaymentsRule()
    {
        QFETCH(bool, cardShown);
        QFETCH(QString, subType);
        QFETCH(QString, action);
        QFETCH(bool, copies);
        const auto opt = [](const QString &t) { return t == u"-" ? std::nullopt : std::optional<QString>(t); };
        QCOMPARE(prefillCopiesPayments(cardShown, opt(subType), opt(action)), copies);
    }

    // Discount lines (-1) and lines without a product are left out; the product comes only
    // from "M_Product_ID".
    void prefillSkipsLinesWithoutProduct()
    {
        constexpr qint64 orderId = 1000000;
        const std::vector<Json> rows = orderLines(orderId);
        auto &lines = fx->sim().table(QStringLiteral("C_OrderLine"));
        // Copying a real row keeps the reference to the order and its other columns. The id and
        // uid are erased so that the new row does not pass for the one it was copied from.
        Json charge = rows.front();
        charge.erase("id");
        charge.erase("uid");
        charge.erase("M_Product_ID");
        charge["C_Charge_ID"] = 1000000;
        charge["QtyOrdered"] = 1;
        charge["QtyEntered"] = 1;
        // The high line numbers put the added rows behind the order's own, so the one that is kept
        // can be looked for at the end of the screen's lines.
        charge["Line"] = 900;
        lines.insert(charge);
        Json discount = charge;
        discount["QtyOrdered"] = -1;
        discount["QtyEntered"] = -1;
        discount["Line"] = 910;
        lines.insert(discount);
        // A negative quantity is no reason to skip a line: this one has a product and must come
        // through with its -2. Together with the two charge rows it shows that the missing product
        // is what counts.
        Json minusTwo = rows.front();
        minusTwo.erase("id");
        minusTwo.erase("uid");
        minusTwo["QtyOrdered"] = -2;
        minusTwo["QtyEntered"] = -2;
        minusTwo["Line"] = 920;
        lines.insert(minusTwo);

        OrderNewPageArgs args;
        args.sourceOrderId = orderId;
        auto *s = open(args);
        QVERIFY(s);
        QVERIFY(settle([s] { return s->lineCount() > 0; }));
        // Three rows were added and one of them is accepted. The rows were read before the
        // insertions, so their number is that of the order as it was.
        QCOMPARE(std::size_t(s->lineCount()), rows.size() + 1);
        for (const auto &l : inside(s)._invoiceLines)
            QVERIFY(l.productId.has_value());
        QCOMPARE(s->lines().all().back().toJson()["quantity"], Json(-2));
        // Skipped lines must leave a trace: some log entry has to name _prefillFromExistingOrder.
        // The entries are searched as text, so the check does not depend on which key of the entry
        // holds the name.
        bool logged = false;
        for (const Json &entry : CurrentLogMessage::log)
            logged = logged || entry.dump().find("_prefillFromExistingOrder") != std::string::npos;
        QVERIFY(logged);
    }

    void prefillOfAMissingOrderChangesNothing()
    {
        OrderNewPageArgs args;
        args.sourceOrderId = 987654321;
        auto *s = open(args);
        QVERIFY(s);
        // Waits until the order has really been asked for. Without it the two checks at the end
        // would pass on a screen that had not yet tried to load anything.
        QVERIFY(settle([this] { return fx->sim().countRequests(QStringLiteral("/api/v1/models/C_Order"), "GET") > 0; }));
        QVERIFY(test::requestsSettled());
        QVERIFY(s->lineCount() == 0);
        QVERIFY(!inside(s)._prefillCustomerSet);
    }

    // --- search fields ---

    void customerCreatedOnTheSpot()
    {
        auto *s = open();
        QVERIFY(s);
        // The coroutine stays suspended while the create page is open and goes on when the page is
        // popped with an answer, so the test keeps the task and finishes it further down.
        auto creating = s->customer()._createCustomer(QStringLiteral("Tienda Nueva"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        QCOMPARE(Navigator::instance().routes().last().args.value("initialName").toString(), QStringLiteral("Tienda Nueva"));
        // The answer has the shape of a server record, with the price list as a nested reference.
        // Its id must end in _bpartnerPriceListId as a plain number.
        QVariantMap answer{{"created", true},
                           {"bpartner", QVariantMap{{"id", 1000005}, {"Name", "Tienda Nueva"}, {"M_PriceList_ID", QVariantMap{{"id", 1000000}}}}}};
        Navigator::instance().pop(answer);
        test::run(std::move(creating));
        QCOMPARE(shownCustomerId(*s), std::optional<qint64>(1000005));
        QCOMPARE(inside(s)._bpartnerPriceListId, std::optional<qint64>(1000000));
        QVERIFY(s->hasLocationBPartner());
        QCOMPARE(s->customerController()->text(), QStringLiteral("Tienda Nueva"));

        // the create page's back arrow answers {"created": false}, and order entry changes nothing
        auto again = s->customer()._createCustomer(QStringLiteral("Otra"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        auto *form = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QCOMPARE(form->nameField()->text(), QStringLiteral("Otra"));
        // A second create page is opened on top to see what its back arrow answers, as here the
        // test itself holds the awaiting end. The first page stays below it and is then closed in
        // the same way, which answers order entry.
        auto inner = Navigator::instance().push(QStringLiteral("BPartnerNewPage"), {{"initialName", QStringLiteral("Otra")}});
        qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState())->goBack();
        QCOMPARE(plainVariant(test::run(std::move(inner))).toMap(), (QVariantMap{{"created", false}}));
        form->goBack();
        test::run(std::move(again));
        QCOMPARE(shownCustomerId(*s), std::optional<qint64>(1000005));
        QCOMPARE(s->customerController()->text(), QStringLiteral("Tienda Nueva"));
    }

    void productCreatedOnTheSpot()
    {
        auto *s = open();
        QVERIFY(s);
        auto creating = s->products()._createProduct(QStringLiteral("Jugo"));
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"ProductNewPage"; }));
        // the form starts with the typed name; the product is created on the server
        auto *form = qobject_cast<ProductNewPageState *>(Navigator::instance().currentState());
        QVERIFY(form);
        QCOMPARE(inside(form)._nameController->text(), QStringLiteral("Jugo"));
        // The form fills its categories and taxes from the server. Choosing before they are there
        // could pick from an empty list or be overwritten by the answer.
        QVERIFY(settle([form] { return !form->loadingCategories() && !form->loadingTaxes(); }));
        inside(form)._nameController->setText(QStringLiteral("Jugo de Naranja"));
        form->categoryController()->setText(QStringLiteral("Bebidas"));
        form->chooseTaxCategory(1000000);
        inside(form).m_priceController->setText(QStringLiteral("1.50"));
        form->save();
        // Saving ends in a dialog, and the creating coroutine waits for its answer. Only after the
        // answer does the product's name reach the field of the order screen.
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        test::run(std::move(creating));
        QCOMPARE(s->productController()->text(), QStringLiteral("Jugo de Naranja"));
        // Creating a product puts its name in the search field and adds no line to the order: the
        // user still has to choose it. The list is loaded again so that the new product can be
        // found.
        QVERIFY(s->lineCount() == 0);
        QVERIFY(settle([s] { return !s->isLoadingProducts(); }));
    }

    // The create entry of each field is offered only after a load that found nothing for a term.
    void createEntries_data()
    {
        QTest::addColumn<bool>("customerField");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("offered");
        QTest::newRow("customer abc") << true << "zzqx" << true;
        QTest::newRow("customer empty") << true << "" << false;
        QTest::newRow("product abc") << false << "zzqx" << true;
        QTest::newRow("product found") << false << "Lentejas" << false;
    }
    void createEntries()
    {
        QFETCH(bool, customerField);
        QFETCH(QString, term);
        QFETCH(bool, offered);
        auto *s = open();
        QVERIFY(s);
        TextController *controller = customerField ? inside(s)._customerController : inside(s)._productController;
        controller->setText(term);
        // The loads are run directly and to their end, so the "not found" flags are settled before
        // they are read. An empty term finds nothing in particular and must not raise the flag.
        if (customerField)
            test::run(s->customer()._loadBPartner());
        else
            test::run(s->products()._loadProduct(false, true));
        QCOMPARE(customerField ? s->customerNotFound() : s->productNotFound(), offered);
        CustomSearchFieldState &field = customerField ? *s->customerField() : *s->productField();
        // Replaces the field's pause between typing and searching with a task that ends at once,
        // so the test does not wait for real time.
        field.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        const auto rows = test::run(field._onSearchItems(term));
        QVERIFY(rows);
        // The create row, when offered, is the last one, after any suggestions. It carries the
        // typed term as its text, since that becomes the name on the create page.
        const bool hasCreate = !rows->empty() && rows->back().isCreate;
        QCOMPARE(hasCreate, offered);
        if (offered)
            QCOMPARE(rows->back().searchText, term);
    }

    // Staff type without accents: the customer field (searched on this computer) and the product
    // field (searched on the server, in the text's accented spellings) find the same records
    // whichever way the name is typed.
    void searchesIgnoreAccents_data()
    {
        QTest::addColumn<bool>("customerField");
        QTest::addColumn<QStringList>("typings");
        QTest::addColumn<QString>("found"); // a name every typing finds
        QTest::newRow("customer") << true << QStringList{"ábrego", "abrego", "ABREGO", " Abrego "} << "Manuel Ábrego De León";
        QTest::newRow("customer ñ") << true << QStringList{"muñoz", "munoz"} << "Efraín Ábrego Muñoz";
        QTest::newRow("product") << false << QStringList{"atún", "atun", "ATUN"} << "Atún";
        QTest::newRow("product é") << false << QStringList{"café", "cafe"} << "Café";
    }
    void searchesIgnoreAccents()
    {
        QFETCH(bool, customerField);
        QFETCH(QStringList, typings);
        QFETCH(QString, found);
        auto *s = open();
        QVERIFY(s);
        CustomSearchFieldState &field = customerField ? *s->customerField() : *s->productField();
        field.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        // The first spelling's suggestions become the reference for the others. Each spelling has
        // to give the same names in the same order, not merely include the expected one.
        std::optional<QStringList> first;
        for (const QString &typed : typings) {
            const std::optional<QStringList> suggested = suggestedNames(field, typed);
            QVERIFY(suggested);
            const QStringList &names = *suggested;
            QVERIFY2(std::any_of(names.begin(), names.end(), [&](const QString &n) { return n.contains(found); }),
                     qPrintable(typed + QStringLiteral(": ") + names.join(QStringLiteral(", "))));
            if (!first)
                first = names;
            QCOMPARE(names, *first);
        }
    }

    // The product field's hint promises a search by name or UPC: a UPC typed into it finds its
    // product whether the server answers the search or not (then among the products at hand,
    // as one typed character always is).
    void productFieldFindsATypedUpc_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("serverAnswers");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        const QString white = QStringLiteral("Arroz Blanco Selecto 5 lb"); // UPC 7451000000119
        const QString brown = QStringLiteral("Arroz Integral 2 lb");       // UPC 7451000000485
        QTest::newRow("whole UPC, server answering") << "7451000000119" << true << QStringList{white} << QStringList{brown};
        QTest::newRow("whole UPC, server down") << "7451000000119" << false << QStringList{white} << QStringList{brown};
        // The digits are the end of 7451000000485 and do not occur in 7451000000119, so one
        // product matches. It shows that a UPC is searched for anywhere in the code and not just
        // from its start.
        QTest::newRow("part of a UPC, server down") << "0000485" << false << QStringList{brown} << QStringList{white};
        // The digit 8 is in 7451000000485 but not in 7451000000119, nor in the white rice's name.
        // The list at hand answers a single character, so this holds although the server is up.
        QTest::newRow("one digit of a UPC") << "8" << true << QStringList{brown} << QStringList{white};
        QTest::newRow("a name, server down") << "arroz blanco" << false << QStringList{white} << QStringList{brown};
    }
    void productFieldFindsATypedUpc()
    {
        QFETCH(QString, typed);
        QFETCH(bool, serverAnswers);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        auto *s = open();
        QVERIFY(s);
        // The products at hand are what the field falls back on when the server fails, so the
        // first load has to finish before the failures are set up.
        QVERIFY(settle([s] { return !s->isInitialProductLoad() && !s->isLoadingProducts(); }));
        CustomSearchFieldState &field = *s->productField();
        field.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        // The field's own filter reads the UPC where its entries carry it.
        const auto rice = std::find_if(s->products().items().begin(), s->products().items().end(),
                                       [](const ProductRecord &p) { return p.upc == u"7451000000119"; });
        QVERIFY(rice != s->products().items().end());
        QVERIFY(CustomSearchFieldState::matches(productFieldEntries({*rice}).front(), u"7451000000119"_s, field.searchKey()));
        if (!serverAnswers) {
            // Both paths have to fail. If one of them still answered, the search could succeed
            // through it and the products at hand would not be put to use.
            for (const char *path : {"/api/v1/models/RV_POS_Product_Search", "/api/v1/models/M_Product"}) {
                velksim::Failure down = velksim::Failure::withStatus(503);
                down.count = -1;
                fx->sim().failNext("GET", QString::fromLatin1(path), down);
            }
        }
        const std::optional<QStringList> suggested = suggestedNames(field, typed);
        QVERIFY(suggested);
        const QStringList &names = *suggested;
        for (const QString &name : shown)
            QVERIFY2(names.contains(name), qPrintable(typed + u": "_s + names.join(u", "_s)));
        for (const QString &name : notShown)
            QVERIFY2(!names.contains(name), qPrintable(typed + u": "_s + names.join(u", "_s)));
    }

    // A good answer that this computer cannot keep: the product field says why (a full disk, a
    // store that refuses its writes), never that something unexpected happened.
    void productSearchSaysWhyItCouldNotBeKept_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("disk full") << true;
        QTest::newRow("store refusing its writes") << false;
    }
    void productSearchSaysWhyItCouldNotBeKept()
    {
        QFETCH(bool, diskFull);
        auto *s = open();
        QVERIFY(s);
        CustomSearchFieldState &field = *s->productField();
        field.setDelay([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        auto &repo = ProductRepository::instance();
        std::optional<test::BrokenBoxWrites> refusing;
        // The two ways of failing enter at different points: the full disk is an error thrown just
        // before the commit, the refused write comes from the store's own file. The search itself
        // succeeds in both.
        if (diskFull) {
            // what SQLite raises in the store's own transaction when the disk has no room left
            repo.setBeforeCommitHook([] { throw SqliteError("database or disk is full", SQLITE_FULL); });
        } else {
            refusing.emplace(repo.box()->filePath());
        }
        // The repository is shared by the tests, so the hook and the block on its file must be
        // lifted on each way out, including a failed check.
        const auto restore = qScopeGuard([&] {
            repo.setBeforeCommitHook({});
            refusing.reset();
        });
        const QString why = uiText(diskFull ? u"localStoreFull"_s : u"localStoreFailed"_s);
        field.search(u"atun"_s);
        // The message is built in two parts: the general statement that the answer could not be
        // stored, with the reason placed in it. The comparison is with the finished text, so a
        // wrong reason fails as well.
        QTRY_COMPARE(field.searchFailure(), uiTextWith(u"localStoreNotWritten"_s, u"error"_s, why));
        QVERIFY(field.searchFailure() != requestFailureText(RequestFailure::Unexpected));
    }

    // A customer search typed before the customer cache's mirror is built waits for it, the
    // screen showing its busy sign meanwhile, and is answered once it is there.
    void customerSearchWaitsForTheCache()
    {
        auto *s = open();
        QVERIFY(s);
        QVERIFY(!s->isLoadingCustomers());
        // Takes away the mirror that opening the screen had left ready, so the search below starts
        // without one and has to wait for it to be built again.
        test::run(BPartnerRepository::instance().clearCache()); // the mirror goes with it
        QVERIFY(!BPartnerRepository::instance().mirrorReady());
        CustomSearchFieldState &field = *s->customerField();
        QSignalSpy loading(s, &OrderNewPageState::loadingChanged);
        auto search = field._onSearchItems(QStringLiteral("zz"));
        // The search has started but has no answer yet, and the busy sign is on at that same
        // moment. Both are read before test::run lets the event loop go on.
        QVERIFY(!search.isReady());
        QVERIFY(s->isLoadingCustomers());
        const auto rows = test::run(std::move(search));
        QVERIFY(rows);
        QVERIFY(!s->isLoadingCustomers());
        // At least two changes: the sign going on and going off. A single one would mean that the
        // interface was not told of one of them.
        QVERIFY(loading.count() >= 2);
        QVERIFY(BPartnerRepository::instance().mirrorReady());
    }

    void customerChangeInBackOffice()
    {
        test::demo::quickSession(fx->sim(), false);
        // Without a default customer the screen starts with none, so the first choice below is a
        // plain selection. The order has no lines yet, and it goes through without a question.
        POS::defaultCustomerId.reset();
        auto *s = open();
        QVERIFY(s);
        QVERIFY(!inside(s)._customers.empty());
        const CustomerRecord first = inside(s)._customers.front();
        test::run(s->customer()._onCustomerSelected(first));
        QCOMPARE(shownCustomerId(*s), first.id);
        // The line is what makes the next change of customer ask for confirmation, since accepting
        // it empties the order.
        setLines(*s, Json::parse(R"([{"id":1,"name":"Uno","price":1.0,"quantity":2}])"));
        const CustomerRecord second = inside(s)._customers.at(1);
        auto changing = s->customer()._onCustomerSelected(second);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("WarningConfirmDialog"));
        // A refusal has to restore three things: the customer, the lines and the text of the
        // field, which would otherwise go on showing the customer who was turned down.
        Dialogs::instance().answer(false);
        test::run(std::move(changing));
        QCOMPARE(shownCustomerId(*s), first.id);
        QCOMPARE(s->lineCount(), 1);
        QCOMPARE(s->customerController()->text(), first.nameText());

        auto confirmed = s->customer()._onCustomerSelected(second);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        test::run(std::move(confirmed));
        QCOMPARE(shownCustomerId(*s), second.id);
        QVERIFY(s->lineCount() == 0);
    }

    void categoryChips()
    {
        auto *s = open();
        QVERIFY(s);
        QVERIFY(!s->categoriesList().empty());
        const qint64 known = *jsonRefId(inside(s)._categories.front().id);
        // One id from the loaded categories and one that no category has. The unknown id still
        // gets a chip, with the generic name "Categoría", so that the user can see and remove a
        // filter that is active.
        inside(s)._selectedCategories = IdSet{known, 424242};
        const QVariantList chips = s->categoryChips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0].toMap().value("name").toString(), jsonAsText(inside(s)._categories.front().name).value_or(QString()));
        QCOMPARE(chips[1].toMap().value("name").toString(), QStringLiteral("Categoría"));
        // Removing a chip changes the filter, so the products are loaded again at once. The other
        // category must stay selected.
        s->removeCategoryChip(424242);
        QVERIFY(s->isLoadingProducts());
        QVERIFY(settle([s] { return !s->isLoadingProducts(); }));
        QCOMPARE(inside(s)._selectedCategories.ids(), std::vector<qint64>{known});
    }

    // --- held tickets ---

    void heldTicketCards()
    {
        auto &store = HeldTicketStore::instance();
        // An old-style ticket full of irregular values. The blank name gives way to "Nota de
        // crédito" because it is a refund, " Ana " is trimmed, and the second line is read
        // although its keys are capitalised. Among the payments, "1,5" is read with a decimal
        // comma as 1.50, while "0", the empty text and "abc" give no entry.
        test::run(store.save(ticket(QStringLiteral("a"), Json::parse(R"({"orderName":"  ","isRefund":true,"total":12,
            "customerName":" Ana ","invoiceLines":[{"name":"Arroz","quantity":2},{"Name":"Leche","Quantity":3},{"price":1}],
            "payments":{"1000000":"1,5","1000001":"0","1000002":"","1000003":"abc","999":"2.00"}})"), 10)));
        test::run(store.save(ticket(QStringLiteral("b"), Json::parse(R"({"orderName":"Orden POS",
            "paymentDetails":[{"name":"Efectivo","amount":"5.5"}]})"), 1)));
        const QVariantList cards = heldTicketCardsShown();
        // Ticket b was updated one minute ago and a ten minutes ago, so b is the first card. It
        // has neither total nor lines, which reads as $0.00 and 0 products, and its payment comes
        // from the paymentDetails list.
        QCOMPARE(cards.size(), 2);
        const QVariantMap b = cards[0].toMap();
        const QVariantMap a = cards[1].toMap();
        QCOMPARE(b.value("title").toString(), QStringLiteral("Orden POS"));
        QCOMPARE(b.value("totalText").toString(), QStringLiteral("Total: $0.00"));
        QCOMPARE(b.value("productsText").toString(), QStringLiteral("0 productos"));
        QCOMPARE(b.value("payments").toList().size(), 1);
        QCOMPARE(a.value("title").toString(), QStringLiteral("Nota de crédito"));
        QVERIFY(a.value("isRefund").toBool());
        QCOMPARE(a.value("customerName").toString(), QStringLiteral("Ana"));
        QCOMPARE(a.value("totalText").toString(), QStringLiteral("Total: $12.00"));
        // The number is that of the entries, 3, and not of the units, which would be 5.
        QCOMPARE(a.value("productsText").toString(), QStringLiteral("3 productos"));
        const QVariantList products = a.value("products").toList();
        QCOMPARE(products[1].toMap().value("name").toString(), QStringLiteral("Leche"));
        QCOMPARE(products[1].toMap().value("quantity").toString(), QStringLiteral("3"));
        QCOMPARE(products[2].toMap().value("name").toString(), QStringLiteral("Producto"));
        QCOMPARE(products[2].toMap().value("quantity").toString(), QStringLiteral("0"));
        const QVariantList payments = a.value("payments").toList();
        QCOMPARE(payments.size(), 2);
        QCOMPARE(payments[0].toMap().value("name").toString(), QStringLiteral("Efectivo"));
        QCOMPARE(payments[0].toMap().value("amount").toString(), QStringLiteral("$1.50"));
        // Method 999 is not known to the session, yet its amount of 2.00 is kept in the list under
        // a generic name, so that no money disappears from the card.
        QCOMPARE(payments[1].toMap().value("name").toString(), QStringLiteral("Método de pago"));
    }

    // A ticket that order entry parks keeps its lines in their own form: the card shows each
    // line's product and quantity as the order had them, whole or with decimals; every entry
    // counts among the products.
    void heldTicketCardsOfParkedLines()
    {
        // Builds the line through OrderEntryLine and its own toJson, as order entry does, so this
        // test follows the stored form if that ever changes.
        const auto line = [](const char *name, double quantity) {
            OrderEntryLine l;
            l.productId = 1000003;
            l.name = QString::fromUtf8(name);
            l.quantity = quantity;
            l.price = 1.25;
            return l.toJson();
        };
        HeldTicket parked = ticket(QStringLiteral("typed"), Json{{"orderName", "Mostrador"}, {"total", 4.5},
            {"invoiceLines", Json::array({line("Azúcar Morena 4 lb", 1.5), line("Lentejas 1 lb", 2),
                                          line("", 3), Json("no es una línea")})}}, 2);
        // The version tells the reader in which form the lines are kept. It has to be set before
        // saving, or the lines would be taken for those of an old ticket.
        parked.version = HeldTicket::kTypedLines;
        test::run(HeldTicketStore::instance().save(parked));
        const QVariantList cards = heldTicketCardsShown();
        QCOMPARE(cards.size(), 1);
        const QVariantMap card = cards[0].toMap();
        QCOMPARE(card.value("title").toString(), QStringLiteral("Mostrador"));
        QCOMPARE(card.value("totalText").toString(), QStringLiteral("Total: $4.50"));
        QCOMPARE(card.value("productsText").toString(), QStringLiteral("4 productos"));
        QStringList rows;
        for (const QVariant &row : card.value("products").toList())
            rows << row.toMap().value("name").toString() + u" × "_s + row.toMap().value("quantity").toString();
        // The last entry is text and no line: it counts among the 4 products but has no row. A
        // typed line without a name keeps its empty name, whereas the older form puts "Producto"
        // in its place.
        QCOMPARE(rows, (QStringList{u"Azúcar Morena 4 lb × 1.5"_s, u"Lentejas 1 lb × 2"_s, u" × 3"_s}));
    }

    void heldTicketEmptyStore()
    {
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        // An empty store ends in the status "empty", which is distinct from "ready". That is why
        // this test does not use heldTicketCardsShown, which waits for "ready".
        QVERIFY(settle([page] { return page->status() == u"empty" && !page->settling(); }));
    }

    void heldTicketResume()
    {
        const Json data = Json::parse(R"({"orderName":"Orden POS","isRefund":false,"doctypeID":1000003,
            "docSubTypeSO":"WI","invoiceLines":[{"id":1000003,"name":"Lentejas","quantity":1,"price":1.5}]})");
        test::run(HeldTicketStore::instance().save(ticket(QStringLiteral("t1"), data, 3)));
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([page] { return page->status() == u"ready" && !page->settling(); }));
        page->resume(0);
        QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
        // The ticket travels to order entry as route arguments. Parsing them with fromVariantMap
        // checks the same round trip that the page makes when it opens, including the document
        // type and subtype.
        const QVariantMap args = Navigator::instance().routes().last().args;
        const OrderNewPageArgs parsed = OrderNewPageArgs::fromVariantMap(args);
        QVERIFY(parsed.heldTicket);
        QCOMPARE(parsed.heldTicket->id, QStringLiteral("t1"));
        QCOMPARE(parsed.doctypeID, std::optional<qint64>(1000003));
        QCOMPARE(parsed.orderName, std::optional<QString>(QStringLiteral("Orden POS")));
        QCOMPARE(parsed.docSubTypeSO, std::optional<QString>(QStringLiteral("WI")));
        QVERIFY(!parsed.isRefund);
        Navigator::instance().pop();
        // On returning, the list page is the same object as before and loads its tickets anew. Its
        // pointer stays valid because the page remained on the stack under the order.
        QVERIFY(settle([page] { return page->status() == u"ready" && !page->settling(); }));
        QCOMPARE(Navigator::instance().currentPage(), QStringLiteral("HeldTicketPage"));
    }

    void heldTicketDelete()
    {
        test::run(HeldTicketStore::instance().save(ticket(QStringLiteral("d1"), Json::object(), 3)));
        Navigator::instance().push(QStringLiteral("HeldTicketPage"));
        auto *page = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(settle([page] { return page->status() == u"ready" && !page->settling(); }));
        page->remove(0);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->kind, QStringLiteral("WarningConfirmDialog"));
        // The three rounds cover the three ways out of the dialog: refused, closed without an
        // answer, and accepted. The first two must leave the ticket in the store, which is read
        // directly, since the page might show an older state.
        Dialogs::instance().answer(false);
        deliverAnswers();
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        page->remove(0);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().dismiss();
        deliverAnswers();
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        page->remove(0);
        QVERIFY(settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        // Deleting runs on after the answer, so the page is waited for and the store is read last.
        // With its one ticket gone, the page has to pass to "empty".
        QVERIFY(settle([page] { return page->status() == u"empty" && !page->settling(); }));
        QVERIFY(test::run(HeldTicketStore::instance().load()).empty());
    }

    // --- QML ---

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("pointOfSale");
        QTest::addColumn<bool>("dark");
        // Six types, two kinds of session and two themes make 24 rows, named after their three
        // values, for example "OrderNewPage pos light". A type added here also needs its branch
        // below, or it is loaded with a null state.
        for (const char *t : {"OrderNewPage", "ProductSelectionPopup", "HeldTicketPage", "WarningConfirmDialog",
                              "BPartnerNewPage", "ProductNewPage"})
            for (bool pos : {true, false})
                for (bool dark : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(t),
                                                                            pos ? "pos" : "back-office",
                                                                            dark ? "dark" : "light")))
                        << QString::fromLatin1(t) << pos << dark;
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, pointOfSale);
        QFETCH(bool, dark);
        test::demo::quickSession(fx->sim(), pointOfSale);
        POS::multiplePayments = pointOfSale;
        UserData::name = QStringLiteral("Demo Cajero");
        // The theme is set before anything is created, so that the page takes its colours from it
        // from the start.
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        QVariantMap props;
        int settleMs = 300;
        if (type == u"OrderNewPage") {
            OrderNewPageArgs args;
            // The refund form is covered by one of the four combinations, the dark back office,
            // and needs no rows of its own.
            args.isRefund = dark && !pointOfSale;
            args.orderName = pointOfSale ? QStringLiteral("Orden POS") : QString();
            auto *state = new OrderNewPageState(args, this);
            // its start-up loaders begin first; off the navigator their answers are dropped
            QCoreApplication::processEvents();
            // From here on the state is filled by hand as if its loaders had answered. This has to
            // follow processEvents: loaders starting later would raise the loading flags again and
            // the page would show its busy signs.
            inside(state)._taxes = demoTaxes();
            inside(state)._isLoadingTaxes = false;
            inside(state)._isLoadingCategories = false;
            inside(state)._isLoadingSalesReps = false;
            inside(state)._isLoadingDocumentActions = false;
            inside(state)._isLoadingPayments = false;
            inside(state)._isLoadingCustomers = false;
            inside(state)._isInitialProductLoad = false;
            inside(state)._customerId = 1000000;
            inside(state)._hasLocationBPartner = true;
            inside(state)._customerController->setText(QStringLiteral("Consumidor Final"));
            inside(state)._salesReps = {*SalesRepRecord::fromJson(Json::parse(R"({"id":1000000,"name":"Demo Cajero"})"))};
            inside(state)._salesRepId = 1000000;
            inside(state)._categories = {CategoryRecord::fromJson(Json::parse(R"({"id":1000000,"name":"Abarrotes"})"))};
            inside(state)._selectedCategories = IdSet{1000000};
            POS::documentActions = Json::parse(R"([{"code":"CO","name":"Completar"},{"code":"PR","name":"Preparar"}])");
            inside(state)._docActionCode = QStringLiteral("CO");
            if (pointOfSale)
                inside(state)._paymentMethods = {*PaymentMethodRecord::fromJson(Json::parse(R"({"id":1000000,"name":"Efectivo","isCash":true})"))};
            // The three lines bring out different parts of the page: a price below its list price
            // with a description, a price that changed on the server, and a price with three
            // decimals. Each has its own tax, so the summary has several to show.
            setLines(*state, Json::parse(R"([{"id":1,"name":"Arroz Blanco Selecto 5 lb","price":4.25,"PriceList":4.94,"quantity":2,"C_Tax_ID":1000001,"Description":"bolsa"},
                {"id":2,"name":"Atún en Agua","price":1.35,"quantity":3,"C_Tax_ID":1000000,"priceSyncState":"changed","serverPrice":1.4},
                {"id":3,"name":"Whisky","price":12.345,"quantity":1,"C_Tax_ID":1000002}])"));
            // Has to come after the lines and the taxes, since the totals shown on the page are
            // worked out from both.
            state->_recalculateSummary();
            props = {{"state", QVariant::fromValue<QObject *>(state)}, {"args", args.toVariantMap()}};
        } else if (type == u"ProductSelectionPopup") {
            ProductSelectionPopupState::Params params;
            params.invoiceLines = {Json::parse(R"({"id":1000003,"quantity":2})")};
            auto *state = new ProductSelectionPopupState(params, this);
            inside(state)._favoriteIds = {1000003};
            // Tab 1 is shown at a terminal and tab 0 in the back office, so both layouts are
            // loaded without more rows. The tab is written directly, before the window exists.
            inside(state).m_currentTab = pointOfSale ? 1 : 0;
            props = {{"handle", 1}, {"args", QVariantMap()}, {"state", QVariant::fromValue<QObject *>(state)}};
            settleMs = 1500;
        } else if (type == u"HeldTicketPage") {
            test::run(HeldTicketStore::instance().save(ticket(QStringLiteral("q1"), Json::parse(R"({"orderName":"Orden POS","total":25.5,
                "customerName":"Consumidor Final","invoiceLines":[{"name":"Arroz","quantity":2}],"paymentDetails":[{"name":"Efectivo","amount":"25.50"}]})"), 4)));
            test::run(HeldTicketStore::instance().save(ticket(QStringLiteral("q2"), Json::parse(R"({"isRefund":true,"total":3,
                "customerName":"Ana","invoiceLines":[{"name":"Leche","quantity":1}]})"), 1)));
            auto *state = new HeldTicketPageState(this);
            props = {{"state", QVariant::fromValue<QObject *>(state)}, {"args", QVariantMap()}};
            settleMs = 800;
        } else if (type == u"WarningConfirmDialog") {
            QVariantMap args{{"title", uiText(QStringLiteral("deleteHeldTicket"))},
                             {"message", uiText(QStringLiteral("deleteHeldTicketMessage"))},
                             {"note", uiText(QStringLiteral("deleteCannotBeUndone"))}};
            props = {{"handle", 1}, {"args", args}, {"state", QVariant::fromValue<QObject *>(nullptr)}};
        } else if (type == u"ProductNewPage") {
            // This page's state is made by the navigator and belongs to it, while the other states
            // here are children of the test object. It has to be read right after the page is put
            // in place.
            Navigator::instance().replaceAll(type, {{"initialName", "Jugo"}});
            props = {{"state", QVariant::fromValue<QObject *>(Navigator::instance().currentState())}, {"args", QVariantMap()}};
        } else if (type == u"BPartnerNewPage") {
            auto *state = new BPartnerNewPageState({{"initialName", QStringLiteral("Tienda Nueva")}}, this);
            props = {{"state", QVariant::fromValue<QObject *>(state)}, {"args", QVariantMap()}};
        } else {
            props = {{"state", QVariant::fromValue<QObject *>(nullptr)}, {"args", QVariantMap()}};
        }
        // Loads the type with the properties gathered above, lets it run for the time chosen by
        // its branch, and returns the warnings. The pages that load data of their own are given
        // longer, so that a warning raised by their content is also caught.
        const QStringList warnings = test::loadQmlOffscreen(type, props, settleMs);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestOrderScreen)
#include "test_orderscreen.moc"
