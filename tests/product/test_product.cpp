// Products: create and update requests against the simulator, the forms, categories and the product
// list.
#include "support/demo.h"
#include "support/state_access.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "app/formatters.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/toast_message.h"
#include "auth/auth_requests.h"
#include "cache/product_repository.h"
#include "platform/json.h"
#include "product/create_category_dialog.h"
#include "product/product_detail_page_state.h"
#include "product/product_requests.h"
#include "product/product_list_page_state.h"
#include "product/product_new_page_state.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

// Lets a Failure travel in a QVariant, which QTest::addColumn<Failure> and QFETCH(Failure, ...)
// need. The macro specialises a Qt template, so it stands outside the anonymous namespace and
// before the first data function that uses the type.
Q_DECLARE_METATYPE(velksim::Failure)

namespace {

// These paths both arm failures and count requests. A failure armed on a model path also strikes
// the matching step inside a batch: "create: product refused" arms POST on kProducts and gets its
// sentence, although the form sends its product through kBatch and createRequests counts no direct
// POST to kProducts.
const QString kProducts = QStringLiteral("/api/v1/models/M_Product");
const QString kPrices = QStringLiteral("/api/v1/models/M_ProductPrice");
const QString kCategories = QStringLiteral("/api/v1/models/M_Product_Category");
const QString kPriceLists = QStringLiteral("/api/v1/models/M_PriceList");
// A creation or an edit of a product reaches the server through this path, so a count of its POSTs
// is the count of attempted product writes. Zero here is how the tests show that a refusal came
// before anything was sent.
const QString kBatch = QStringLiteral("/api/v1/batch");

// Fills what most cases do not care about: type "I", category and tax category 1000000. The price
// stays the text as typed, so a comma or a lone point reaches the code under test unparsed. A test
// that needs another type or category changes the returned value, as updateRequests does.
ProductInput input(const QString &name, const QString &price, const QString &sku = {}, const QString &upc = {})
{
    ProductInput in;
    in.name = name;
    in.price = price;
    in.productType = QStringLiteral("I");
    in.sku = sku;
    in.upc = upc;
    in.categoryId = 1000000;
    in.taxCategoryId = 1000000;
    return in;
}

// The edit form's argument: the product as the list hands it on, typed.
QVariantMap productArgs(const QVariantMap &record)
{
    // The map is turned into Json and read by ProductRecord::fromJson, so its keys have to be
    // those of a list row ("name", "sku", "category", "C_TaxCategory_ID"). A key left out stays
    // unset in the record, which some tests use on purpose, for example to leave out
    // "ProductType".
    return {{QStringLiteral("product"), QVariant::fromValue(ProductRecord::fromJson(fromVariant(record)))}};
}

// Taken alone, the connection drops before the server has run the request, so nothing is written.
// Wrapped in Failure::afterCommit the write is made and its answer lost; wrapped in
// Failure::answerNowCommitWhenReleased the answer is lost at once and the write is made later.
Failure dropped()
{
    Failure f;
    f.dropConnection = true;
    return f;
}

// A write's outcome as a failed check prints it: its state and its sentence.
QByteArray told(const WriteResult &outcome)
{
    // The array is indexed by the number of the state, so its order has to follow the enumeration
    // of the outcome's states, and a state added there needs its text here at the same position.
    static const char *const names[] = {"booked", "refused", "unknown", "not sent"};
    return QByteArray(names[int(outcome.state())]) + ": " + outcome.sentence().toUtf8();
}

// Keeps the event loop running while it waits, which the replies, page loads and dialogs need in
// order to arrive. It returns as soon as the condition holds, and false when the time is up, so
// callers wrap it in QVERIFY.
bool settled(const std::function<bool()> &done) { return QTest::qWaitFor(done, velk::test::kEventWaitMs); }

// Gives null when the page on top has a state of another type. Tests that use the pointer
// unchecked count on the replaceAll or push just before it having put that page on top already.
template<typename State>
State *current()
{
    return qobject_cast<State *>(Navigator::instance().currentState());
}

// The texts come oldest first, so the last one is the newest. The history grows over a whole test:
// a test that compares the full list after a second action clears the history before that action.
QStringList toastTexts()
{
    QStringList out;
    for (const Toast &t : ToastMessage::instance().history())
        out << t.text;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and
// "_data", with init and cleanup around each row. Some tests call the request functions directly
// through test::run; others drive a page state as the user would, wait with settled, answer the
// dialogs and then compare the simulator's tables and request log. QVERIFY and QCOMPARE leave the
// function when they fail, so anything that must be restored hangs on a scope guard.
class TestProduct : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    // Usable between init and cleanup, where the fixture exists. Each row has its own simulator,
    // so rows inserted, failures armed and requests logged by one test are gone in the next.
    velksim::Simulator &sim() { return fx->sim(); }

    // The product rows of a name on the server.
    std::vector<Json> productsNamed(const QString &name)
    {
        // Compares the stored name exactly, with its case and blanks, so a name saved untrimmed
        // would not be found under its trimmed form. Tests use the size of the result to show that
        // a creation happened once or not at all.
        std::vector<Json> out;
        for (const Json &p : sim().table(QStringLiteral("M_Product")).all())
            if (jsonString(p, "Name") == name)
                out.push_back(p);
        return out;
    }
    // A price belongs to a product and a price list version together, so both ids have to match;
    // the same product can have a sales price in version 1000000 and a purchase price in 1000002.
    // Without a match the result is empty, and callers that dereference it at once take the
    // price's existence as given.
    std::optional<Json> priceOf(qint64 productId, qint64 versionId)
    {
        for (const Json &p : sim().table(QStringLiteral("M_ProductPrice")).all())
            if (jsonRefId(p, "M_Product_ID") == productId && jsonRefId(p, "M_PriceList_Version_ID") == versionId)
                return p;
        return std::nullopt;
    }

    // The edit form of that record, or the new-product form named "Arroz", its lists loaded.
    ProductFormState *openProductForm(bool editing, const QVariantMap &record)
    {
        if (editing)
            Navigator::instance().replaceAll(QStringLiteral("ProductDetailPage"), productArgs(record));
        else
            Navigator::instance().replaceAll(QStringLiteral("ProductNewPage"), {{"initialName", "Arroz"}});
        auto *s = qobject_cast<ProductFormState *>(Navigator::instance().currentState());
        // Null when the page on top is no product form or its lists do not arrive in time, so one
        // QVERIFY in the caller covers both. The wait does not include the edit form's own read of
        // the product: a test that depends on it waits for readingServer() to turn false as well.
        return s && settled([s] { return !s->loadingCategories() && !s->loadingTaxes(); }) ? s : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The navigator is given pages by name in these tests, so their states have to be
        // registered before the first replaceAll or push. Once is enough for the whole run.
        registerPageStates();
        test::resetProfile();
    }
    void init()
    {
        // The product cache keeps its box open for the whole program: emptied, not deleted.
        SessionReset::everything();
        // Both layers go, the pages in memory and those stored in the box. A page left by an
        // earlier row could otherwise answer a list load without a request, and tests that count
        // requests or rows would depend on the order they run in.
        ProductRepository::instance().clearMemory();
        test::run(ProductRepository::instance().clearCache());
        // A write whose outcome is still unknown makes other writes of its kind refused, as
        // formsStayLockedWhileTheirWriteIsUnknown checks. One left behind by a row that stopped
        // halfway would therefore make the next row's creations fail, so each is settled here.
        for (const KeptWrite &kept : WriteJournal::kept())
            WriteJournal::settle(kept.key);
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        // The expected sentences below are written out in Spanish, so the language is set for each
        // row and not left to what an earlier one chose.
        Localization::instance().setLanguage(QStringLiteral("es"));
        // The second argument chooses between point of sale and back office; false gives the back
        // office. pagesLoadWithoutWarnings opens the session again with its own choice.
        test::demo::quickSession(sim(), false);
        _saveLastTokenGeneratedAt();
        // Comes last, so that a message shown during the set-up is not counted. Several tests
        // compare the complete history with a single expected text.
        ToastMessage::instance().clearHistory();
    }
    void cleanup()
    {
        // Dialogs and pages go before the simulator is destroyed, so no page is left open with a
        // request to a server that is gone.
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        fx.reset();
    }

    // --- server operations ---

    // The code is checked (trimmed, without case: a shop's codes are case-blind) and sent as one
    // text (trimmed); the product and its price go to the server in one transactional batch, the
    // price referring to the product it creates.
    void createRequests_data()
    {
        // The columns follow one creation from what is typed to what is sent: the two codes, the
        // filter that looks for the SKU, the filter that looks for the search key, and the product
        // part of the batch without its key, which the test adds.
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("upc");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("valueFilter"); // the product's code is unique too
        QTest::addColumn<QByteArray>("body");
        // The checks use the code in lower case, "jug-100", while the body keeps it as typed,
        // "JUG-100", and carries it twice: as SKU and as Value, the product's search key.
        QTest::newRow("SKU and UPC")
            << "JUG-100" << "7701234" << "tolower(SKU) eq 'jug-100'" << "tolower(Value) eq 'jug-100'"
            << QByteArray(R"({"Name":"Jugo de Mango","C_UOM_ID":100,"M_Product_Category_ID":1000000,"C_TaxCategory_ID":1000000,"SKU":"JUG-100","UPC":"7701234","Value":"JUG-100","IsSold":true,"ProductType":"I"})");
        // With no SKU the name becomes the Value, so the second check asks for "jugo de mango".
        // SKU and UPC are left out of the body altogether, unlike an edit, which sends a cleared
        // field as null.
        QTest::newRow("neither: the name is the search key")
            << "" << "" << "tolower(SKU) eq ''" << "tolower(Value) eq 'jugo de mango'"
            << QByteArray(R"({"Name":"Jugo de Mango","C_UOM_ID":100,"M_Product_Category_ID":1000000,"C_TaxCategory_ID":1000000,"Value":"Jugo de Mango","IsSold":true,"ProductType":"I"})");
        QTest::newRow("blanks: checked and created trimmed")
            << " JUG-7 " << "" << "tolower(SKU) eq 'jug-7'" << "tolower(Value) eq 'jug-7'"
            << QByteArray(R"({"Name":"Jugo de Mango","C_UOM_ID":100,"M_Product_Category_ID":1000000,"C_TaxCategory_ID":1000000,"SKU":"JUG-7","Value":"JUG-7","IsSold":true,"ProductType":"I"})");
        // "O'Hara" is cut at its quote into "O" and "Hara", and the longer run goes into a
        // contains() filter in lower case. That filter can also match other codes, such as one
        // ending in "hara", so the answer has to be compared with the whole code afterwards.
        QTest::newRow("a quote: asked by its longest run, compared here")
            << " O'Hara " << "" << "contains(tolower(SKU), 'hara')" << "contains(tolower(Value), 'hara')"
            << QByteArray(R"({"Name":"Jugo de Mango","C_UOM_ID":100,"M_Product_Category_ID":1000000,"C_TaxCategory_ID":1000000,"SKU":"O'Hara","Value":"O'Hara","IsSold":true,"ProductType":"I"})");
    }
    void createRequests()
    {
        QFETCH(QString, sku);
        QFETCH(QString, upc);
        QFETCH(QString, filter);
        QFETCH(QString, valueFilter);
        QFETCH(QByteArray, body);
        // The second argument is the form's key. It travels as M_Product_UU in the body, which
        // gives a later look-up something to find the product by when the reply is lost.
        const ProductWriteResult result = test::run(postProduct(input(QStringLiteral("Jugo de Mango"), QStringLiteral("2.5"), sku, upc),
                                                                QStringLiteral("the-form-key")));
        QVERIFY2(result.outcome.isBooked(), told(result.outcome).constData());
        QCOMPARE(result.outcome.sentence(), QStringLiteral("Producto creado con éxito."));

        QStringList checks;
        // The paths of the price and category tables begin with the same text as kProducts, so the
        // whole path is compared to keep the reads of the product table alone.
        for (const auto &r : sim().requestsTo(kProducts, "GET"))
            if (r.path == kProducts)
                checks << r.queryValue(QStringLiteral("$filter"));
        // a barcode is checked too: no other product may have it
        QStringList expected{filter, valueFilter};
        if (!upc.trimmed().isEmpty())
            expected << QStringLiteral("tolower(UPC) eq '") + upc.trimmed().toLower() + QStringLiteral("'");
        QCOMPARE(checks, expected);
        // Separate POSTs for the product and its price could leave a product without a price if
        // the second failed. The two zeros and the single batch with transaction=true together
        // show that this cannot come about.
        QCOMPARE(sim().countRequests(kProducts, "POST"), 0);
        QCOMPARE(sim().countRequests(kPrices, "POST"), 0);
        const auto batches = sim().requestsTo(kBatch, "POST");
        QCOMPARE(batches.size(), size_t(1));
        QCOMPARE(batches[0].queryValue(QStringLiteral("transaction")), QStringLiteral("true"));
        QCOMPARE(batches[0].header("Content-Type"), QByteArray("application/json"));
        // chopped(1) takes the closing brace off the expected product so that the key can be
        // appended as its last field. The price step names the product as "@product$.id@", the id
        // from the answer of the step whose alias is "product". The comparison is byte for byte,
        // so the order of the fields is part of what is checked.
        QCOMPARE(batches[0].body,
                 QByteArray(R"([{"method":"POST","path":"v1/models/M_Product","responseAlias":"product","body":)") + body.chopped(1)
                     + R"(,"M_Product_UU":"the-form-key"}},{"method":"POST","path":"v1/models/M_ProductPrice","responseAlias":"price","body":)"
                     + R"({"M_Product_ID":"@product$.id@","M_PriceList_Version_ID":1000000,"PriceStd":2.5,"PriceLimit":2.5,"PriceList":2.5}}])");

        // the batch writes ids as doubles: the product handed back has a whole id, priced
        const Json *productId = member(result.product, "id");
        QVERIFY(productId && productId->is_number_integer());
        const qint64 id = *jsonInt(result.product, "id");
        // Shows that the reference in the price step was resolved: the stored price carries the
        // new product's own id in sales version 1000000.
        QVERIFY(priceOf(id, 1000000));
        QCOMPARE(productsNamed(QStringLiteral("Jugo de Mango")).size(), size_t(1));
    }

    // The update sends the product and its price in one transactional batch; the code is both
    // the SKU and the code the till finds the product by; a cleared code leaves no SKU and the
    // name as the code; a cleared UPC is sent cleared; the price the selling price alone (the
    // list and floor prices are no field of the form).
    void updateRequests_data()
    {
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("upc");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("priceBody");
        QTest::addColumn<QString>("skuAfter");
        QTest::addColumn<QString>("valueAfter");
        QTest::addColumn<QString>("upcAfter");
        // Here the references go as objects, {"id":1000001}, while a creation sends the bare
        // number. The price "12" is sent as 12.0.
        QTest::newRow("references as objects")
            << "ABA001-N" << "7451000000119" << "12" << QByteArray(R"({"Name":"Arroz Premium","Value":"ABA001-N","SKU":"ABA001-N","UPC":"7451000000119","C_TaxCategory_ID":{"id":1000000},"M_Product_Category_ID":{"id":1000001},"ProductType":"S"})")
            << QByteArray(R"({"PriceStd":12.0})") << "ABA001-N" << "ABA001-N" << "7451000000119";
        // The emptied SKU is sent as null, not left out, because a missing field would leave the
        // old SKU on the server. Value cannot go empty, so it takes the name. The price typed as
        // "4,75" is sent as 4.75.
        QTest::newRow("an emptied code: no SKU, the name as the code")
            << "" << "7451000000119" << "4,75" << QByteArray(R"({"Name":"Arroz Premium","Value":"Arroz Premium","SKU":null,"UPC":"7451000000119","C_TaxCategory_ID":{"id":1000000},"M_Product_Category_ID":{"id":1000001},"ProductType":"S"})")
            << QByteArray(R"({"PriceStd":4.75})") << "" << "Arroz Premium" << "7451000000119";
        QTest::newRow("an emptied UPC is sent")
            << "ABA001" << "" << "3" << QByteArray(R"({"Name":"Arroz Premium","Value":"ABA001","SKU":"ABA001","UPC":null,"C_TaxCategory_ID":{"id":1000000},"M_Product_Category_ID":{"id":1000001},"ProductType":"S"})")
            << QByteArray(R"({"PriceStd":3.0})") << "ABA001" << "ABA001" << "";
    }
    // putProduct gets no earlier state to compare with here, so the whole form is sent.
    // editSendsOnlyWhatChanged passes the state the form opened with and gets the shorter body.
    void updateRequests()
    {
        QFETCH(QString, sku);
        QFETCH(QString, upc);
        QFETCH(QString, price);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, priceBody);
        QFETCH(QString, skuAfter);
        QFETCH(QString, valueAfter);
        QFETCH(QString, upcAfter);
        ProductInput in = input(QStringLiteral("Arroz Premium"), price, sku, upc);
        // A type and a category other than the defaults of input() show that the body takes both
        // from the form.
        in.productType = QStringLiteral("S");
        in.categoryId = 1000001;
        const ProductWriteResult result = test::run(putProduct(1000000, in));
        QVERIFY2(result.outcome.isBooked(), told(result.outcome).constData());
        // A booked update has no sentence of its own, unlike a creation;
        // savedBeforeItsOpeningReadIsBack shows that the page brings its own message for it.
        QVERIFY(result.outcome.sentence().isEmpty());
        QCOMPARE(sim().countRequests(kProducts, "PUT"), 0);
        const auto batches = sim().requestsTo(kBatch, "POST");
        QCOMPARE(batches.size(), size_t(1));
        QCOMPARE(batches[0].queryValue(QStringLiteral("transaction")), QStringLiteral("true"));
        // The price step needs the id of an existing price record, 1000002 for this product, so
        // the record is looked up before the batch is put together. The row "update: no price
        // record" shows what happens when that look-up finds nothing.
        QCOMPARE(batches[0].body,
                 QByteArray(R"([{"method":"PUT","path":"v1/models/M_Product/1000000","responseAlias":"product","body":)") + body
                     + R"(},{"method":"PUT","path":"v1/models/M_ProductPrice/1000002","responseAlias":"price","body":)" + priceBody + "}]");
        const Json stored = *sim().table(QStringLiteral("M_Product")).get(1000000);
        // value_or turns a null or missing column into an empty text, so a cleared SKU or UPC can
        // be compared with the "" of its row.
        QCOMPARE(jsonString(stored, "SKU").value_or(QString()), skuAfter);
        QCOMPARE(jsonString(stored, "Value").value_or(QString()), valueAfter);
        QCOMPARE(jsonString(stored, "UPC").value_or(QString()), upcAfter);
    }

    // A barcode another product has is refused on creation and on edit, named with its holder:
    // two products under one barcode would leave a scan not knowing which to sell. Nothing is
    // written.
    void barcodeOfAnotherProductIsRefused_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("upc");
        QTest::newRow("create") << false << QStringLiteral("7451000000485");
        // The blanks are cut before the comparison, and the sentence names the barcode without
        // them: the test expects the same text for all three rows.
        QTest::newRow("create, blanks around") << false << QStringLiteral(" 7451000000485 ");
        QTest::newRow("update") << true << QStringLiteral("7451000000485");
    }
    // The barcode belongs to product 1000001, while the update is made on 1000000. The update row
    // keeps "ABA001", that product's own SKU, so the code check must not take the product for its
    // own rival, and "ARZ-77" is free. That leaves the barcode as the one possible reason for the
    // refusal.
    void barcodeOfAnotherProductIsRefused()
    {
        QFETCH(bool, update);
        QFETCH(QString, upc);
        const std::size_t products = sim().table(QStringLiteral("M_Product")).size();
        const ProductWriteResult result = update ? test::run(putProduct(1000000, input(QStringLiteral("Arroz Premium"), QStringLiteral("4"), QStringLiteral("ABA001"), upc)))
                                                 : test::run(postProduct(input(QStringLiteral("Arroz Nuevo"), QStringLiteral("4"), QStringLiteral("ARZ-77"), upc)));
        QVERIFY(!result.outcome.isBooked());
        QCOMPARE(result.refusal, ProductRefusal::UpcInUse);
        QCOMPARE(result.outcome.sentence(),
                 QStringLiteral("El código de barras 7451000000485 ya pertenece a «Arroz Integral 2 lb»: una lectura del escáner no sabría cuál de los dos vender."));
        // No batch, the same number of products and the old barcode on 1000000 rule out a write
        // from either path.
        QCOMPARE(sim().countRequests(kBatch, "POST"), 0);
        QCOMPARE(sim().table(QStringLiteral("M_Product")).size(), products);
        QCOMPARE(jsonString(*sim().table(QStringLiteral("M_Product")).get(1000000), "UPC"), std::optional<QString>(QStringLiteral("7451000000119")));
    }

    // A price of 0 gives the product away at the till: both forms refuse it with a sentence.
    void priceOfZeroIsRefused_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("refused");
        // Two forms with four prices each give eight rows. 0, 0.00 and 0,00 are the same amount
        // written three ways, so the check has to work on the parsed number; 0.01 is the smallest
        // price here that passes.
        for (const bool editing : {false, true}) {
            const char *form = editing ? "edit" : "new";
            QTest::addRow("%s: 0", form) << editing << QStringLiteral("0") << true;
            QTest::addRow("%s: 0.00", form) << editing << QStringLiteral("0.00") << true;
            QTest::addRow("%s: 0,00", form) << editing << QStringLiteral("0,00") << true;
            QTest::addRow("%s: 0.01", form) << editing << QStringLiteral("0.01") << false;
        }
    }
    void priceOfZeroIsRefused()
    {
        QFETCH(bool, editing);
        QFETCH(QString, price);
        QFETCH(bool, refused);
        const QVariantMap record{{"id", 1000000}, {"name", "Arroz"}, {"sku", "ABA001"}, {"price", 4.25},
                                 {"category", 1000000}, {"C_TaxCategory_ID", 1000001}, {"ProductType", "I"}};
        auto *s = openProductForm(editing, record);
        QVERIFY(s);
        // The edit form waits until its read of the server is back, so that what the read fills in
        // is settled before the price is typed. The new form starts without category and tax
        // category; both are given here so that formValid() depends on the price alone.
        if (auto *d = qobject_cast<ProductDetailPageState *>(s))
            QVERIFY(settled([d] { return !d->readingServer(); }));
        else {
            s->chooseTaxCategory(QVariant(qint64(1000000)));
            qobject_cast<ProductNewPageState *>(s)->categoryController()->setText(QStringLiteral("Abarrotes"));
        }
        s->priceController()->setText(price);
        // The sentence belongs to the price field and is empty for an accepted price, so the user
        // sees why the save is off and not just that it is.
        QCOMPARE(s->priceError(), refused ? uiText(QStringLiteral("productPriceZero")) : QString());
        QCOMPARE(s->formValid(), !refused);
    }

    // The edit opens with the product's type as the server holds it: a list column the server
    // writes as a reference ({"id": "I", ...}), read for its code; the list shows a price as
    // money ("$4.25", "$1.20", never "1.2").
    void editShowsTheTypeAndTheListShowsMoney()
    {
        // The record has no type, so the "I" expected below can only come from the read of the
        // server.
        const QVariantMap record{{"id", 1000000}, {"name", "Arroz"}};
        Navigator::instance().replaceAll(QStringLiteral("ProductDetailPage"), productArgs(record));
        auto *s = qobject_cast<ProductDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes() && !s->readingServer(); }));
        QVERIFY(sim().table(QStringLiteral("M_Product")).get(1000000)->contains("ProductType"));
        QCOMPARE(s->productTypeValue(), QVariant(QStringLiteral("I")));
        QVERIFY(!s->canSave()); // what the server holds is no change

        // The model is filled directly, without page or server, so the texts checked are those of
        // its price role. 1.2 gains its second decimal as "$1.20" and 1234.5 a comma for the
        // thousands as "$1,234.50".
        ProductRowsModel rows;
        rows.setRows({ProductRecord::fromJson(Json{{"id", 1}, {"name", "A"}, {"price", 1.2}}),
                      ProductRecord::fromJson(Json{{"id", 2}, {"name", "B"}, {"price", 0.75}}),
                      ProductRecord::fromJson(Json{{"id", 3}, {"name", "C"}, {"price", 1234.5}})});
        QStringList shown;
        for (int i = 0; i < rows.rowCount(); ++i)
            shown << rows.index(i).data(ProductRowsModel::PriceTextRole).toString();
        QCOMPARE(shown, (QStringList{QStringLiteral("$1.20"), QStringLiteral("$0.75"), QStringLiteral("$1,234.50")}));
    }

    // Every failure gives its own result; what was written before it stays on the server.
    void resultMessages_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QByteArray>("failMethod");
        QTest::addColumn<QString>("failPath");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("productLeft");
        const Failure none = Failure::withStatus(0);
        const Failure broken = Failure::apiError(500, "Save error");
        // "ABA001" is the SKU of product 1000000 and "ABA-001" its search key. The SKU of a new
        // product is also stored as its search key, so a clash with either is refused, with the
        // same sentence at this level.
        QTest::newRow("create: SKU used") << "post" << "ABA001" << "2" << QByteArray() << QString() << none
                                          << "Ya existe un producto con este SKU." << false;
        QTest::newRow("create: another product's code") << "post" << "ABA-001" << "2" << QByteArray() << QString() << none
                                                        << "Ya existe un producto con este SKU." << false;
        // The check itself fails, so nobody knows whether the code is free. The creation stops
        // there instead of going on with a code that might be taken.
        QTest::newRow("create: SKU check refused") << "post" << "JUG-9" << "2" << QByteArray("GET") << kProducts << broken
                                                   << uiText("productCodeCheckFailed") << false;
        QTest::newRow("create: SKU check dropped") << "post" << "JUG-9" << "2" << QByteArray("GET") << kProducts
                                                   << dropped()
                                                   << "Se perdió la conexión con el servidor antes de recibir su respuesta." << false;
        // The price step needs the version of the sales price list, which is read before the batch
        // is sent. Without it there could be a product but no price, so nothing is sent at all.
        QTest::newRow("create: no version") << "post" << "" << "2" << QByteArray("GET") << kPriceLists << broken
                                            << "Error al obtener el ID de M_PriceList_Version_ID." << false;
        // Inside the batch a refused step takes the whole batch back: no product is left.
        QTest::newRow("create: product refused") << "post" << "" << "2" << QByteArray("POST") << kProducts << broken
                                                 << "Error al crear el producto." << false;
        QTest::newRow("create: price refused") << "post" << "" << "2" << QByteArray("POST") << kPrices << broken
                                               << "Error al crear el precio." << false;
        // A batch that never ran and a reply that is not JSON: looked up, nothing found.
        QTest::newRow("create: connection dropped") << "post" << "" << "2" << QByteArray("POST") << kBatch << dropped()
                                                    << "Error al crear el producto." << false;
        QTest::newRow("create: not JSON") << "post" << "" << "2" << QByteArray("POST") << kBatch
                                          << Failure::htmlPage(200) << "Error al crear el producto." << false;
        QTest::newRow("update: product refused") << "put" << "" << "2" << QByteArray("PUT") << kProducts << broken
                                                 << "Error al actualizar producto." << false;
        // The answer is a success with status 200 and an empty list, which shows that a missing
        // price record is recognised by the content and not by the status.
        QTest::newRow("update: no price record") << "put" << "" << "2" << QByteArray("GET") << kPrices
                                                 << Failure::withStatus(200, R"({"page-count":0,"records-size":0,"skip-records":0,"row-count":0,"array-count":0,"records":[]})")
                                                 << "No se encontró M_ProductPrice para este producto." << false;
        QTest::newRow("update: price refused") << "put" << "" << "2" << QByteArray("PUT") << kPrices << broken
                                               << "Error al actualizar precio." << false;
        // A lone point passes as typed text but is no number. The update stops before its first
        // request; the test checks that the product path was not asked at all.
        QTest::newRow("update: price that is no number") << "put" << "" << "." << QByteArray() << QString() << none
                                                         << "Error al actualizar precio." << false;
        // inside the batch a dropped step is refused: nothing of the edit is kept
        QTest::newRow("update: connection dropped") << "put" << "" << "2" << QByteArray("PUT") << kProducts << dropped()
                                                    << "Error al actualizar producto." << false;
        // A server that answers with an error and a connection that is lost get different
        // sentences for a category, so both are listed.
        QTest::newRow("category: refused") << "category" << "" << "" << QByteArray("POST") << kCategories << broken
                                           << "Error al crear la categoría." << false;
        QTest::newRow("category: connection dropped") << "category" << "" << "" << QByteArray("POST") << kCategories
                                                      << dropped() << "Error inesperado al crear la categoría." << false;
    }
    void resultMessages()
    {
        QFETCH(QString, operation);
        QFETCH(QString, sku);
        QFETCH(QString, price);
        QFETCH(QByteArray, failMethod);
        QFETCH(QString, failPath);
        QFETCH(Failure, failure);
        QFETCH(QString, message);
        QFETCH(bool, productLeft);
        // Arms the failure for the next request with that method and path; later ones are answered
        // normally again.
        if (!failPath.isEmpty())
            sim().failNext(failMethod, failPath, failure);
        // The server's late window has passed: what a look-up after a fault does not find is
        // not there (within it the outcome stays unknown: the outcome table's rows).
        const int window = writeLateWindowMs;
        // The window is a global of the program, so its value is kept first. The guard puts it
        // back on every way out, also when a failed check leaves the function early; otherwise the
        // later tests would run with a window of 0.
        writeLateWindowMs = 0;
        const auto restore = qScopeGuard([window] { writeLateWindowMs = window; });
        const QString name = QStringLiteral("Producto de Prueba");
        WriteResult result;
        if (operation == u"post") {
            result = test::run(postProduct(input(name, price, sku))).outcome;
            QCOMPARE(productsNamed(name).empty(), !productLeft);
        } else if (operation == u"put") {
            // The price before the update is kept to show that a refused one changed nothing, also
            // in the rows where the product step comes first in the batch and it is the price step
            // that fails.
            const double before = *jsonNumber(*priceOf(1000000, 1000000), "PriceStd");
            // Empties the request log so that the count for the price "." covers putProduct alone.
            sim().clearRequests();
            result = test::run(putProduct(1000000, input(name, price))).outcome;
            QCOMPARE(*jsonNumber(*priceOf(1000000, 1000000), "PriceStd"), before);
            if (price == u".")
                QCOMPARE(sim().countRequests(kProducts), 0);
        } else {
            result = test::run(postProductCategory(QStringLiteral("Congelados"))).outcome;
        }
        QVERIFY(!result.isBooked());
        QCOMPARE(result.sentence(), message);
    }

    // A reply lost after the server committed the batch, or a 5xx after it: the product is
    // looked up by its key and found, with its price; one product, one batch, and success.
    void createdOnceWhenTheReplyIsLost_data()
    {
        QTest::addColumn<QString>("sku");
        QTest::addColumn<Failure>("failure");
        // With a code in one row and without one in the other, the look-up is tried for both kinds
        // of creation, and both a lost connection and an error status are treated as "ask the
        // server" and not as a failure.
        QTest::newRow("dropped after the commit, by code") << "TE-01" << Failure::afterCommit(dropped());
        QTest::newRow("500 after the commit, by name") << "" << Failure::afterCommit(Failure::withStatus(500));
    }
    // The late window is left at its normal length here. A product that is found settles the
    // outcome at once; the window matters when nothing is found.
    void createdOnceWhenTheReplyIsLost()
    {
        QFETCH(QString, sku);
        QFETCH(Failure, failure);
        sim().failNext("POST", kBatch, failure);
        const QString name = QStringLiteral("Té Frío de Limón");
        const ProductWriteResult result = test::run(postProduct(input(name, QStringLiteral("1.5"), sku)));
        QVERIFY2(result.outcome.isBooked(), told(result.outcome).constData());
        QCOMPARE(productsNamed(name).size(), size_t(1));
        const qint64 id = *jsonInt(result.product, "id");
        // The reply with the new id never arrived, so the id handed back has to come from the
        // look-up. It must be that of the one stored row.
        QCOMPARE(id, *jsonInt(productsNamed(name).front(), "id"));
        QVERIFY(priceOf(id, 1000000));
        // One batch alone: after the lost reply the server was read and not sent the product
        // again.
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
    }

    // A save the server made is reported as made when the local cache cannot be written: a
    // retry would otherwise make a second product. The cache's failure is logged.
    void cacheFailureAfterTheServerSaved_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("creation") << false;
        QTest::newRow("update") << true;
    }
    void cacheFailureAfterTheServerSaved()
    {
        QFETCH(bool, update);
        // a page in the cache, so that forgetting the product writes to it
        test::run(ProductRepository::instance().getPage({}, 0, std::nullopt, false, QString(), false));
        // The log is emptied so that an entry found below was written by this save and not by the
        // page load above.
        CurrentLogMessage::clear();
        WriteResult result;
        {
            test::BrokenBoxWrites broken(ProductRepository::instance().box()->filePath());
            result = update ? test::run(putProduct(1000000, input(QStringLiteral("Arroz Premium"), QStringLiteral("3")))).outcome
                            : test::run(postProduct(input(QStringLiteral("Jugo de Piña"), QStringLiteral("2"), QStringLiteral("JP-1")))).outcome;
        }
        QVERIFY2(result.isBooked(), told(result).constData());
        if (!update)
            QCOMPARE(productsNamed(QStringLiteral("Jugo de Piña")).size(), size_t(1));
        // Only the tag of the entry is looked for, so the wording of the log message may change
        // without touching this test.
        bool logged = false;
        for (const Json &entry : CurrentLogMessage::log)
            logged = logged || entry.value("tag", std::string()) == "productCache";
        QVERIFY(logged);
    }

    // A category name already used (trimmed, in any case, with or without its accents) is
    // refused with a sentence naming it; a check that cannot be made refuses too. Nothing is
    // created then.
    void categoryNamesAreUnique_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Failure>("failure"); // of the categories' read; status 0: none
        QTest::addColumn<QString>("message");
        const Failure none = Failure::withStatus(0);
        QTest::newRow("same name") << "Bebidas" << none << "Ya existe la categoría «Bebidas».";
        QTest::newRow("other case, blanks around") << " bebidas " << none << "Ya existe la categoría «Bebidas».";
        // The comparison ignores case and accents, but the sentence names the category as it is
        // stored, "Lácteos y Huevos", and not as it was typed.
        QTest::newRow("without its accents") << "LACTEOS Y HUEVOS" << none << "Ya existe la categoría «Lácteos y Huevos».";
        QTest::newRow("a new name") << "Congelados" << none << "Categoría creada con éxito.";
        // The failure strikes the read of the existing categories. As with a product's code, a
        // check without an answer counts against the creation, and no POST follows.
        QTest::newRow("check refused") << "Congelados" << Failure::apiError(500, "x") << uiText("categoryCheckFailed");
        QTest::newRow("check dropped") << "Congelados" << dropped()
                                       << "Se perdió la conexión con el servidor antes de recibir su respuesta.";
    }
    void categoryNamesAreUnique()
    {
        QFETCH(QString, name);
        QFETCH(Failure, failure);
        QFETCH(QString, message);
        // Status 0 stands for "no failure" in this table. A dropped connection is known by its
        // flag and not by its status, so both are looked at before anything is armed.
        if (failure.status != 0 || failure.dropConnection)
            sim().failNext("GET", kCategories, failure);
        const std::size_t before = sim().table(QStringLiteral("M_Product_Category")).size();
        const CategoryWriteResult result = test::run(postProductCategory(name));
        QCOMPARE(result.outcome.sentence(), message);
        // Success is told by the expected sentence, which saves a column. One booked row means one
        // POST and one more category; a refused one means none of either.
        const bool created = message == u"Categoría creada con éxito.";
        QCOMPARE(result.outcome.isBooked(), created);
        QCOMPARE(sim().countRequests(kCategories, "POST"), created ? 1 : 0);
        QCOMPARE(sim().table(QStringLiteral("M_Product_Category")).size(), before + (created ? 1 : 0));
    }

    // Without a code the name is the product's code: a name that is already another product's
    // code is refused with a sentence that says so.
    void nameTakenAsCodeIsNamed()
    {
        // The first creation stores the name as Value because there is no code. The second then
        // meets its own name as the code of another product and gets a refusal different from
        // CodeInUse, since the user never typed a code and has to be told where it came from.
        const QString name = QStringLiteral("Jugo sin Código");
        QVERIFY(test::run(postProduct(input(name, QStringLiteral("2")))).outcome.isBooked());
        const ProductWriteResult again = test::run(postProduct(input(name, QStringLiteral("2"))));
        QVERIFY(!again.outcome.isBooked());
        QCOMPARE(again.refusal, ProductRefusal::NameAsCodeInUse);
        QCOMPARE(productCreationFailureText(again),
                 QStringLiteral("Sin código, el nombre se guarda como código, y ya existe un producto con el código "
                                "«Jugo sin Código»; escriba un código."));
        QCOMPARE(productsNamed(name).size(), size_t(1));
        // The second attempt stopped at its check: the one batch is that of the first product.
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
    }

    // Names and codes longer than the server's columns are refused in the form, with the
    // sentence under the field; the server would cut them without a word.
    void textsLongerThanTheirColumns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("upc");
        QTest::addColumn<bool>("creating");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("codeError");
        QTest::addColumn<QString>("upcError");
        // The lengths lie on both sides of each limit: 255 for a name, 30 for a code or a UPC, and
        // 40 for a name that also has to serve as the code.
        const QString n255(255, u'n'), n256(256, u'n'), n300(300, u'n'), n40(40, u'n'), n41(41, u'n');
        const QString c30(30, u'C'), c31(31, u'C'), u31(31, u'7');
        QTest::newRow("all within") << n255 << c30 << QString(30, u'7') << true << "" << "" << "";
        QTest::newRow("a 300-character name") << n300 << "C-1" << "" << true << "Admite hasta 255 caracteres; tiene 300."
                                              << "" << "";
        QTest::newRow("256 characters, editing") << n256 << "" << "" << false << "Admite hasta 255 caracteres; tiene 256."
                                                 << "" << "";
        QTest::newRow("code of 31") << "Arroz" << c31 << "" << true << "" << "Admite hasta 30 caracteres; tiene 31." << "";
        // 34 characters are typed, 30 are left once the blanks are cut, so the length is measured
        // on the text that would be saved.
        QTest::newRow("code trimmed first") << "Arroz" << QStringLiteral("  ") + c30 + QStringLiteral("  ") << "" << true << "" << "" << "";
        QTest::newRow("UPC of 31") << "Arroz" << "" << u31 << false << "" << "" << "Admite hasta 30 caracteres; tiene 31.";
        // 41 characters are well within the 255 of a name. The row fails because the code is empty
        // and the name would go into the shorter column too, so the error stands under the name
        // and not under the code.
        QTest::newRow("no code: the name of 41 is the code")
            << n41 << "" << "" << true
            << "Sin código, el nombre se guarda también como código, que admite hasta 40 caracteres; escriba un código." << ""
            << "";
        QTest::newRow("no code, 40 characters") << n40 << "" << "" << true << "" << "" << "";
        // The same 41 characters without a code are accepted once the creating flag is false: the
        // limit of 40 is a rule of the new form.
        QTest::newRow("no code, editing: the code stays") << n41 << "" << "" << false << "" << "" << "";
    }
    void textsLongerThanTheirColumns()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, upc);
        QFETCH(bool, creating);
        QFETCH(QString, nameError);
        QFETCH(QString, codeError);
        QFETCH(QString, upcError);
        // The fields are given by position: name, price, category, tax category, type, whether the
        // tax list is empty, code, UPC, creating. The ones in the middle are all valid, so the
        // validity checked below depends on the three texts alone.
        ProductFormFacts f{name, QStringLiteral("1"), 1, 2, QStringLiteral("I"), false, code, upc, creating};
        QCOMPARE(productNameProblem(f), nameError);
        QCOMPARE(productCodeProblem(code), codeError);
        QCOMPARE(productUpcProblem(upc), upcError);
        QCOMPARE(isProductFormValid(f), nameError.isEmpty() && codeError.isEmpty() && upcError.isEmpty());

        // the form says it under the field and keeps its save away; nothing reaches the server
        if (!creating)
            return;
        Navigator::instance().replaceAll(QStringLiteral("ProductNewPage"));
        auto *s = current<ProductNewPageState>();
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes(); }));
        inside(s).m_codeController->setText(code);
        inside(s).m_upcController->setText(upc);
        // An exact category name chooses the category, as categoryFieldChoosesByExactName shows.
        // Together with the tax category and the price it leaves the lengths of the texts as the
        // one reason for the form to be invalid.
        s->categoryController()->setText(QStringLiteral("Bebidas"));
        s->chooseTaxCategory(1000000);
        inside(s).m_priceController->setText(QStringLiteral("1"));
        inside(s)._nameController->setText(name);
        QCOMPARE(s->nameError(), nameError);
        QCOMPARE(s->codeError(), codeError);
        QCOMPARE(s->formValid(), nameError.isEmpty() && codeError.isEmpty() && upcError.isEmpty());
        // save() is called although the form does not allow it. No question may open, which shows
        // that the method checks for itself and does not count on a disabled button.
        if (!inside(s).m_formValid) {
            s->save();
            QCOMPARE(Dialogs::instance().count(), 0);
        }
    }

    void categoryNameTooLong()
    {
        // 40 characters is the last accepted length and 41 the first refused. The dialog below has
        // to agree with the function at the same border.
        QCOMPARE(categoryNameProblem(QString(40, u'c')), QString());
        QCOMPARE(categoryNameProblem(QString(41, u'c')), QStringLiteral("Admite hasta 40 caracteres; tiene 41."));
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *list = current<ProductListPageState>();
        list->createCategory();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        auto *dialog = qobject_cast<CreateCategoryDialogState *>(Dialogs::instance().top()->state);
        dialog->nameController()->setText(QString(41, u'c'));
        QVERIFY(!dialog->canSave());
        QCOMPARE(dialog->nameError(), QStringLiteral("Admite hasta 40 caracteres; tiene 41."));
        // A save that went through would open a question on top and make the count 2. It stays 1,
        // the dialog itself.
        dialog->save();
        QCOMPARE(Dialogs::instance().count(), 1);
        dialog->nameController()->setText(QString(40, u'c'));
        QVERIFY(dialog->canSave());
        QCOMPARE(dialog->nameError(), QString());
    }

    void categoryCreationAcceptsBothStatuses()
    {
        // The scripted reply answers with 200 and an id of its own, 77, but stores nothing in the
        // table. That is why the second creation under the same name, this time answered by the
        // simulator itself, is not refused as a duplicate.
        sim().failNext("POST", kCategories, Failure::withStatus(200, R"({"id":77,"Name":"Congelados"})"));
        CategoryWriteResult result = test::run(postProductCategory(QStringLiteral("Congelados")));
        QVERIFY(result.outcome.isBooked());
        QCOMPARE(result.category.id, std::optional<qint64>(77));
        result = test::run(postProductCategory(QStringLiteral(" Congelados ")));
        QVERIFY(result.outcome.isBooked());
        QCOMPARE(result.outcome.sentence(), QStringLiteral("Categoría creada con éxito."));
        // saved as it shows: without the blanks around it
        QCOMPARE(sim().lastRequest(kCategories, "POST")->body, QByteArray(R"({"Name":"Congelados","Value":"Congelados"})"));
    }

    void optionLists()
    {
        // The lists distinguish "could not be read" from "is empty". A reply without "records" and
        // an HTML page give no value; an empty "records" gives an empty list. A form needs that
        // difference to tell a failure from a shop that has no categories.
        auto taxes = test::run(getCTaxCategoryID());
        QVERIFY(taxes && taxes->size() == 3);
        // Each row is cut down to its id and its name, the two things a choice list needs.
        QCOMPARE(dumpJson(taxes->front()), std::string(R"({"id":1000000,"name":"ITBMS 7%"})"));
        QCOMPARE(sim().lastRequest(QStringLiteral("/api/v1/models/C_TaxCategory"))->header("Content-Type"),
                 QByteArray("application/json; charset=UTF-8"));
        sim().failNext("GET", QStringLiteral("/api/v1/models/C_TaxCategory"), Failure::withStatus(200, R"({"rows":[]})"));
        QVERIFY(!test::run(getCTaxCategoryID()));
        sim().failNext("GET", kCategories, Failure::htmlPage());
        QVERIFY(!test::run(getMProductCategoryID()));
        sim().failNext("GET", kCategories, Failure::withStatus(200, R"({"records":[]})"));
        QCOMPARE(test::run(getMProductCategoryID()), std::optional<std::vector<Json>>(std::vector<Json>{}));
    }

    // The default sales list's version valid today gets the new price; the update changes
    // that version's record only, not the purchase price listed before it.
    void versionValidTodayIsPriced()
    {
        // The date lies ten days back, so the new version is already valid and has to win over
        // version 1000000 of the same list. It is reckoned from today, so the test does not age.
        const QString recent = QDate::currentDate().addDays(-10).toString(Qt::ISODate);
        const qint64 version = sim().table(QStringLiteral("M_PriceList_Version"))
                                   .insert(Json{{"M_PriceList_ID", 1000000}, {"Name", "Venta reciente"}, {"ValidFrom", ustr(recent)}});
        const ProductWriteResult result = test::run(postProduct(input(QStringLiteral("Té Verde"), QStringLiteral("1.10"))));
        QVERIFY(result.outcome.isBooked());
        const qint64 id = *jsonInt(result.product, "id");
        QVERIFY(priceOf(id, version));
        QVERIFY(!priceOf(id, 1000000));
        // The update gets no version from the test. It has to find the same one again, and the
        // price 1.25 has to land in the record created with 1.10.
        QVERIFY(test::run(putProduct(id, input(QStringLiteral("Té Verde"), QStringLiteral("1.25")))).outcome.isBooked());
        QCOMPARE(jsonNumber(*priceOf(id, version), "PriceStd"), std::optional<double>(1.25));
    }

    void updateLeavesThePurchasePrice()
    {
        auto &products = sim().table(QStringLiteral("M_Product"));
        const qint64 id = products.insert(Json{{"Value", "CAF-777"}, {"Name", "Café Molido"}, {"M_Product_Category_ID", 1000000},
                                               {"C_TaxCategory_ID", 1000000}, {"ProductType", "I"}});
        auto &prices = sim().table(QStringLiteral("M_ProductPrice"));
        // The purchase price is inserted first on purpose: code that took the first price record
        // of the product would change this one. After the update it must still be 2.0, while the
        // sales price goes from 3.0 to 3.49.
        prices.insert(Json{{"M_Product_ID", id}, {"M_PriceList_Version_ID", 1000002}, {"PriceStd", 2.0}, {"PriceList", 2.0}, {"PriceLimit", 2.0}});
        prices.insert(Json{{"M_Product_ID", id}, {"M_PriceList_Version_ID", 1000000}, {"PriceStd", 3.0}, {"PriceList", 3.0}, {"PriceLimit", 3.0}});
        QVERIFY(test::run(putProduct(id, input(QStringLiteral("Café Molido"), QStringLiteral("3.49")))).outcome.isBooked());
        QCOMPARE(jsonNumber(*priceOf(id, 1000002), "PriceStd"), std::optional<double>(2.0));
        const Json sales = *priceOf(id, 1000000);
        QCOMPARE(jsonNumber(sales, "PriceStd"), std::optional<double>(3.49));
        // the list and floor prices are no field of the form: they stay as they were
        for (const char *k : {"PriceList", "PriceLimit"})
            QCOMPARE(jsonNumber(sales, k), std::optional<double>(3.0));
    }

    // A code that differs only in case from another product's SKU or code is that code (people
    // and scanners type codes in any case): refused on creation and on edit.
    void codesAreCaseBlind_data()
    {
        // Product 1000000 holds the SKU "ABA001" and the search key "ABA-001". The editing rows
        // work on product 1000001, whose own SKU is "ABA002", so neither code is its own.
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("code");
        QTest::newRow("create: another's code in lower case") << false << "aba-001";
        QTest::newRow("create: another's SKU in lower case") << false << "aba001";
        QTest::newRow("edit: another's code in mixed case") << true << "Aba-001";
        QTest::newRow("edit: another's SKU in lower case") << true << "aba001";
    }
    void codesAreCaseBlind()
    {
        QFETCH(bool, editing);
        QFETCH(QString, code);
        ProductWriteResult result;
        if (editing) {
            // The state just read serves twice: as the form's values, with the code alone changed,
            // and as the state the form opened with. The code is therefore the one difference, and
            // the check has to run on it.
            const auto opened = test::run(readProductNow(1000001));
            QVERIFY(opened);
            ProductInput now = *opened;
            now.sku = code;
            result = test::run(putProduct(1000001, now, opened));
        } else {
            result = test::run(postProduct(input(QStringLiteral("Arroz Nuevo"), QStringLiteral("2"), code)));
        }
        QVERIFY(!result.outcome.isBooked());
        QCOMPARE(result.refusal, ProductRefusal::CodeInUse);
        // The sentence quotes the code as it was typed, "aba001", and not the stored "ABA001". It
        // is also more exact than the outcome's own sentence, which just speaks of "este SKU".
        QCOMPARE(productCreationFailureText(result), QStringLiteral("Ya existe un producto con el código «%1».").arg(code));
        QCOMPARE(sim().countRequests(kBatch, "POST"), 0);
        QCOMPARE(jsonString(*sim().table(QStringLiteral("M_Product")).get(1000001), "SKU"), QStringLiteral("ABA002"));
    }

    // An edit sends what the user changed: one field alone, in the same one batch (the price
    // only when it changed); nothing changed sends nothing.
    void editSendsOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("batch"); // "" when nothing is sent
        // Clearing a field is a change like any other: the body holds the UPC as null and nothing
        // else, and there is no price step.
        QTest::newRow("the UPC cleared")
            << "upc" << "" << QByteArray(R"([{"method":"PUT","path":"v1/models/M_Product/1000001","responseAlias":"product","body":{"UPC":null}}])");
        QTest::newRow("the code: the SKU and the code the till finds")
            << "sku" << "ABA-002-N" << QByteArray(R"([{"method":"PUT","path":"v1/models/M_Product/1000001","responseAlias":"product","body":{"Value":"ABA-002-N","SKU":"ABA-002-N"}}])");
        // The batch can consist of the price step alone. The id 1000005 is a place in the text
        // that the test replaces with the id the server really uses.
        QTest::newRow("the price alone")
            << "price" << "3.15" << QByteArray(R"([{"method":"PUT","path":"v1/models/M_ProductPrice/1000005","responseAlias":"price","body":{"PriceStd":3.15}}])");
        // Neither a field nor a value: the update counts as booked without a batch, since the
        // server already holds what the form shows.
        QTest::newRow("nothing") << "" << "" << QByteArray();
    }
    void editSendsOnlyWhatChanged()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QByteArray, batch);
        const auto opened = test::run(readProductNow(1000001));
        QVERIFY(opened);
        ProductInput now = *opened;
        if (field == u"upc")
            now.upc = value;
        else if (field == u"sku")
            now.sku = value;
        else if (field == u"price")
            now.price = value;
        // Drops the requests made by the opening read, so that the log holds the save alone.
        sim().clearRequests();
        const ProductWriteResult result = test::run(putProduct(1000001, now, opened));
        QVERIFY2(result.outcome.isBooked(), told(result.outcome).constData());
        const auto sent = sim().requestsTo(kBatch, "POST");
        QCOMPARE(sent.size(), batch.isEmpty() ? size_t(0) : size_t(1));
        if (!batch.isEmpty()) {
            // the price record's id as the server has it
            QByteArray expected = batch;
            if (field == u"price")
                expected.replace("1000005", QByteArray::number(*jsonInt(*priceOf(1000001, 1000000), "id")));
            QCOMPARE(sent.front().body, expected);
        }
        const Json stored = *sim().table(QStringLiteral("M_Product")).get(1000001);
        // The name was changed in none of the rows, and a body with a single field must not
        // disturb the columns it leaves out.
        QCOMPARE(jsonString(stored, "Name"), QStringLiteral("Arroz Integral 2 lb"));
        if (field == u"upc")
            QVERIFY(!jsonString(stored, "UPC"));
        if (field == u"sku") {
            QCOMPARE(jsonString(stored, "Value"), value);
            QCOMPARE(jsonString(stored, "SKU"), value);
        }
    }

    // An edit whose batch reply went missing reads the server and says what it holds; the
    // product and its price are one write: never the new name with the old price.
    void editReplyLostReadsTheServer_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        // The reply is lost but the change was made. The read afterwards finds the new name and
        // price on the server, so the save counts as booked and has no sentence.
        QTest::newRow("committed, the reply dropped") << Failure::commitThenClose() << false << true << QString();
        QTest::newRow("dropped before it ran") << dropped() << false << false
            << "No se guardó el cambio del producto (Se perdió la conexión con el servidor antes de recibir su respuesta); el servidor tiene lo de antes, también el precio. Pulse Guardar para intentarlo de nuevo.";
        // not read: not known yet, whatever the window (its sentence names the window's end)
        QTest::newRow("committed, and the server cannot be read") << Failure::commitThenClose() << true << false
            << "Aún no se sabe si el servidor registró este envío: puede registrarlo todavía hasta el";
    }
    void editReplyLostReadsTheServer()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, readFails);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        const auto opened = test::run(readProductNow(1000001));
        QVERIFY(opened);
        ProductInput now = *opened;
        now.name = QStringLiteral("Arroz Integral Premium");
        now.price = QStringLiteral("9.99");
        sim().failNext("POST", kBatch, failure);
        // Failures armed for the same method and path are used up in order. The first, a delay of
        // 0 ms, spends itself on one read and lets it through; the second answers the next one
        // with 503.
        if (readFails) {
            // the price record's read before the batch answers; the product's read after it fails
            sim().failNext("GET", kProducts, Failure::delay(0));
            sim().failNext("GET", kProducts, Failure::withStatus(503));
        }
        // past the server's late window: a product that does not show the change does not have it
        const int window = writeLateWindowMs;
        // Shortens the late window to nothing and puts it back through a guard, as in
        // resultMessages. Without this, "dropped before it ran" would stay unknown and not become
        // a plain "not saved".
        writeLateWindowMs = 0;
        const auto restore = qScopeGuard([window] { writeLateWindowMs = window; });
        const ProductWriteResult result = test::run(putProduct(1000001, now, opened));
        QCOMPARE(result.outcome.isBooked(), saved);
        QVERIFY2(result.outcome.sentence().startsWith(message), qPrintable(result.outcome.sentence()));
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        const Json stored = *sim().table(QStringLiteral("M_Product")).get(1000001);
        // What the server did is taken from the failure itself and not from the column "saved": in
        // the third row the change is stored although the form cannot know it yet.
        const bool committed = failure.afterRunning;
        QCOMPARE(jsonString(stored, "Name"), committed ? now.name : opened->name);
        // Name and price are compared with the same flag: either the new name and 9.99, or the old
        // name and the old price. A mixture fails one of the two checks.
        QCOMPARE(jsonNumber(*priceOf(1000001, 1000000), "PriceStd"), std::optional<double>(committed ? 9.99 : *parsePriceText(opened->price)));
        if (!saved)
            QVERIFY(productUpdateFailureText(result).startsWith(message));
    }

    // Through the edit form: another user changed the product on the server (its name and
    // price) while the form was open; the user changed only the UPC. "Guardar" shows the server's
    // values before anything is written; looking at them first writes nothing; the next save
    // sends the UPC alone and keeps the other user's price.
    void editRacingAServerChange()
    {
        // The dashboard lies beneath so that the form has a page to return to. push hands back a
        // task that ends when the form closes; running it further down gives the form's answer.
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        const QVariantMap record{{"id", 1000001}, {"name", "Arroz Integral 2 lb"}, {"sku", "ABA002"},
                                 {"upc", "7451000000485"}, {"price", 1.85}, {"category", 1000000},
                                 {"C_TaxCategory_ID", 1000000}, {"ProductType", "I"}};
        auto opened = Navigator::instance().push(QStringLiteral("ProductDetailPage"), productArgs(record));
        auto *s = current<ProductDetailPageState>();
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes() && !s->readingServer(); }));
        QVERIFY(!s->canSave());
        // The other user's change is written straight into the tables, behind the back of the open
        // form, which still holds the old name and the price 1.85.
        sim().table(QStringLiteral("M_Product")).update(1000001, Json{{"Name", "Arroz Integral Selecto 2 lb"}});
        auto price = *priceOf(1000001, 1000000);
        sim().table(QStringLiteral("M_ProductPrice")).update(*jsonInt(price, "id"), Json{{"PriceStd", 2.05}});
        inside(s).m_upcController->clear();
        QVERIFY(s->canSave());
        sim().clearRequests();
        s->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        // Yes to the form's own question. The server is read next, and since it differs from what
        // the form opened with, a second dialog with its own title takes the place of the write.
        Dialogs::instance().answer(true);
        QVERIFY(settled([] {
            const auto top = Dialogs::instance().top();
            return top && top->args.value("title").toString() == uiText("serverChangedTitle");
        }));
        const QString message = Dialogs::instance().top()->args.value("message").toString();
        QVERIFY2(message.contains(QStringLiteral("Nombre: «Arroz Integral Selecto 2 lb»")) && message.contains(QStringLiteral("Precio: «2.05»")),
                 qPrintable(message));
        // The fields now show the server's name while the cleared UPC, the user's own change, is
        // kept. The form merges field by field and does not simply reload.
        QCOMPARE(inside(s)._nameController->text(), QStringLiteral("Arroz Integral Selecto 2 lb"));
        QCOMPARE(inside(s).m_upcController->text(), QString());
        // "No" here means to look first. workSettled lets everything still running finish, so the
        // zero batches are a result and not just an early look.
        Dialogs::instance().answer(false);
        QVERIFY(test::workSettled());
        QCOMPARE(sim().countRequests(kBatch, "POST"), 0);
        s->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        // true is the form's answer after a save. The batch holds the UPC alone, since the
        // server's name and price have become the values to compare with; otherwise the old 1.85
        // could have gone out over the 2.05.
        QCOMPARE(test::run(std::move(opened)), QVariant(true));
        const auto sent = sim().requestsTo(kBatch, "POST");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().body, QByteArray(R"([{"method":"PUT","path":"v1/models/M_Product/1000001","responseAlias":"product","body":{"UPC":null}}])"));
        QCOMPARE(jsonNumber(*priceOf(1000001, 1000000), "PriceStd"), std::optional<double>(2.05));
    }

    // The server's record is read with the product type by its code, as the list holds it: a
    // form saved from the list before its opening read of the server is back finds the server
    // as the list showed it, and saves without saying that somebody else changed the product.
    void savedBeforeItsOpeningReadIsBack()
    {
        const auto now = test::run(readProductNow(1000001));
        QVERIFY(now);
        QCOMPARE(now->productType, QStringLiteral("I"));
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *list = current<ProductListPageState>();
        QVERIFY(settled([list] { return !list->initialLoading() && list->hasRows(); }));
        list->openProduct(0);
        auto *edit = current<ProductDetailPageState>();
        QVERIFY(edit);
        // Makes sure that the race takes place: the form is changed and saved while its opening
        // read is still on its way.
        QVERIFY(edit->readingServer());
        edit->priceController()->setText(QStringLiteral("5.25"));
        edit->save();
        // One dialog and no more. A type read as a reference where the list has a plain "I" would
        // look like somebody else's change and bring up the other dialog.
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{"ConfirmDialog"}); // the save's own question
        Dialogs::instance().answer(true);
        QVERIFY(settled([list] { return Navigator::instance().currentState() == list; }));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(toastTexts().value(toastTexts().size() - 1), uiText("productUpdatedSuccessfully"));
    }

    // A changed product form asks before it is left (its back arrow and cancel, the shell's back
    // request), and never while its save is on its way; an unchanged one goes at once.
    void changedFormAsksBeforeLeaving()
    {
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        auto opened = Navigator::instance().push(QStringLiteral("ProductNewPage"));
        auto *s = current<ProductNewPageState>();
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes(); }));
        // Nothing has been typed, so the page closes without a question, and its answer is an
        // empty value, which callers read as "nothing created".
        s->cancel();
        QCOMPARE(test::run(std::move(opened)), QVariant());
        QCOMPARE(Dialogs::instance().count(), 0);

        opened = Navigator::instance().push(QStringLiteral("ProductNewPage"));
        // The first page is gone together with its state, so the pointer has to be fetched again
        // before it is used.
        s = current<ProductNewPageState>();
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes(); }));
        s->categoryController()->setText(QStringLiteral("Bebi")); // a category half typed is a change too
        // requestBack returns true although the page stays: the request was taken up, by asking.
        // The question then decides.
        QVERIFY(Navigator::instance().requestBack());
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->args.value("irreversible").toBool(), true);
        // "No" keeps the same page on top. Leaving is tried again with cancel, which must ask the
        // same way, and this time "yes" closes the page with an empty answer.
        Dialogs::instance().answer(false);
        QVERIFY(test::workSettled());
        QCOMPARE(Navigator::instance().currentState(), static_cast<QObject *>(s));
        s->cancel();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        QCOMPARE(test::run(std::move(opened)), QVariant());
    }

    // A category's name is saved without the blanks around it; a reply that went missing is
    // followed by a look for the category under the dialog's key: found, it counts as created;
    // a second attempt finds what the first made instead of refusing its name.
    void categoryReplyLost()
    {
        // Both attempts use one key, as one dialog does when its save is pressed twice. The key
        // and not the name tells them to be the same creation; under another key the second would
        // be refused as a duplicate name.
        const QString key = QStringLiteral("6b8f0f2e-0000-4000-8000-000000000001");
        sim().failNext("POST", kCategories, Failure::commitThenClose());
        CategoryWriteResult result = test::run(postProductCategory(QStringLiteral("  Congelados  "), key));
        QVERIFY2(result.outcome.isBooked(), told(result.outcome).constData());
        QCOMPARE(result.category.name, QStringLiteral("Congelados"));
        result = test::run(postProductCategory(QStringLiteral("Congelados"), key));
        QVERIFY(result.outcome.isBooked());
        // The second attempt was answered by the look-up, so the log still shows the one POST of
        // the first, and the table one category.
        QCOMPARE(sim().countRequests(kCategories, "POST"), 1);
        int named = 0;
        for (const Json &c : sim().table(QStringLiteral("M_Product_Category")).all())
            named += jsonString(c, "Name") == u"Congelados" ? 1 : 0;
        QCOMPARE(named, 1);
    }

    // --- validity ---

    void validity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("category");
        QTest::addColumn<bool>("tax");
        QTest::addColumn<QString>("type"); // "-" for none
        QTest::addColumn<bool>("taxListEmpty");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << "Arroz" << "2.50" << true << true << "I" << false << true;
        QTest::newRow("a name of spaces") << "   " << "1" << true << true << "I" << false << false;
        // A zero-width space, a no-break space and a tab: the name is not empty as a text, but
        // nothing of it can be seen, so it counts as missing.
        QTest::newRow("a name of invisible marks") << QString::fromUtf8("\u200b\u00a0\t") << "1" << true << true << "I" << false << false;
        QTest::newRow("a name with blanks around") << "  Arroz " << "1" << true << true << "I" << false << true;
        QTest::newRow("no name") << "" << "1" << true << true << "I" << false << false;
        QTest::newRow("price of a point") << "Arroz" << "." << true << true << "I" << false << false;
        QTest::newRow("price with a comma") << "Arroz" << "12,5" << true << true << "I" << false << true;
        QTest::newRow("price of spaces") << "Arroz" << "  " << true << true << "I" << false << false;
        QTest::newRow("no category") << "Arroz" << "1" << false << true << "I" << false << false;
        QTest::newRow("no tax category") << "Arroz" << "1" << true << false << "I" << false << false;
        // A tax category is chosen, yet the form is invalid, because an empty list means that the
        // choices could not be offered or checked against.
        QTest::newRow("tax list empty") << "Arroz" << "1" << true << true << "I" << true << false;
        // An empty type and no type at all differ. A record that came without its type has an
        // empty text and may be saved; no value means that nothing was chosen, and the form stays
        // invalid.
        QTest::newRow("record without a type") << "Arroz" << "1" << true << true << "" << false << true;
        QTest::newRow("no type at all") << "Arroz" << "1" << true << true << "-" << false << false;
    }
    void validity()
    {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(bool, category);
        QFETCH(bool, tax);
        QFETCH(QString, type);
        QFETCH(bool, taxListEmpty);
        QFETCH(bool, valid);
        // "-" becomes an empty optional, whereas "" becomes an optional that holds an empty text.
        // The code, the UPC and the creating flag are left at their defaults.
        ProductFormFacts f{name, price, category ? std::optional<qint64>(1) : std::nullopt,
                           tax ? std::optional<qint64>(2) : std::nullopt,
                           type == u"-" ? std::nullopt : std::optional<QString>(type), taxListEmpty};
        QCOMPARE(isProductFormValid(f), valid);
    }

    void validationLines()
    {
        // The price " 12,5 " appears as "12.5", trimmed and with a point, so the line shows the
        // text that is parsed. The tax category is missing, hence "Tax: false", while
        // "SinErrorTax" stays true because the list itself is not empty.
        ProductFormFacts f{QStringLiteral("Arroz"), QStringLiteral(" 12,5 "), 1, std::nullopt, QStringLiteral("I"), false};
        QCOMPARE(productValidationLines(f),
                 (QStringList{"--- VALIDACIÓN ---", "Nombre: true | Precio: true (Raw: \"12.5\")",
                              "Cat: true | Tax: false | Tipo: true | SinErrorTax: true"}));
    }

    // The new form counts as invalid until it is filled; the edit form is valid as it opens,
    // with nothing to save until any field changes (the code or the UPC alone too), and says why
    // "save" is off. The edit form's price must read as a number.
    void formsInvalidUntilTheFirstChange_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new product") << false;
        QTest::newRow("edit") << true;
    }
    void formsInvalidUntilTheFirstChange()
    {
        QFETCH(bool, editing);
        // a product the server does not hold: nothing read from it fills the fields
        const QVariantMap record{{"id", 1999999}, {"name", "Arroz"}, {"sku", "ABA001"}, {"price", 12},
                                 {"category", 1000000}, {"C_TaxCategory_ID", 1000001}};
        auto *s = openProductForm(editing, record);
        QVERIFY(s);
        QCOMPARE(inside(s)._nameController->text(), QStringLiteral("Arroz"));
        if (editing) {
            // The record holds the whole number 12, which the form shows as "12.0". The comparison
            // that decides whether there is something to save starts from this text.
            QCOMPARE(inside(s).m_priceController->text(), QStringLiteral("12.0"));
            QCOMPARE(inside(s).m_productType, std::optional<QString>(QString())); // no "ProductType" in the record
        } else {
            // The two ids are set directly in the private fields, which validates nothing by
            // itself. A change of the price text does, so the price is emptied and filled again
            // after the ids to have the form judged with all of them in place.
            inside(s).m_priceController->setText(QStringLiteral("3"));
            inside(s).m_taxCategoryId = 1000000;
            inside(s).m_categoryId = 1000000;
            inside(s).m_priceController->setText(QString()); // back to empty: validated, invalid
            QVERIFY(!s->formValid());
            inside(s).m_priceController->setText(QStringLiteral("3"));
            QVERIFY(s->formValid());
            return;
        }
        QVERIFY(settled([s] { return !qobject_cast<ProductDetailPageState *>(s)->readingServer(); }));
        QVERIFY(s->formValid());
        QVERIFY(!s->canSave());
        QCOMPARE(s->saveHint(), QStringLiteral("No hay cambios que guardar."));
        // a change of the code alone can be saved; back to what it was, nothing is to save
        inside(s).m_codeController->setText(QStringLiteral("X1"));
        QVERIFY(s->canSave());
        // The form compares its values with those it opened with and does not remember that it was
        // touched, so typing the old code again takes the save away.
        inside(s).m_codeController->setText(QStringLiteral("ABA001"));
        QVERIFY(!s->canSave());
        inside(s).m_upcController->setText(QStringLiteral("123"));
        QVERIFY(s->canSave());
        // The hint has two wordings: "corrija" for a field whose content is wrong, like this
        // price, and "complete" for one that is empty, like the tax category below.
        inside(s).m_priceController->setText(QStringLiteral("."));
        QVERIFY(!s->formValid());
        QCOMPARE(s->saveHint(), QStringLiteral("Para guardar, corrija: Precio."));
        inside(s).m_priceController->setText(QStringLiteral("12.5"));
        QVERIFY(s->formValid());
        s->chooseTaxCategory(QVariant());
        QVERIFY(!s->formValid());
        QCOMPARE(s->saveHint(), QStringLiteral("Para guardar, complete: Categoría de impuesto."));
    }

    void categoryFieldChoosesByExactName()
    {
        auto &categories = sim().table(QStringLiteral("M_Product_Category"));
        // Two categories with the same name and different ids, so that the tests below can tell a
        // choice by name, which takes the first, from a choice of a suggestion, which takes
        // exactly the one picked.
        const qint64 first = categories.insert(Json{{"Name", "Bebidas Frías"}, {"Value", "BF1"}});
        categories.insert(Json{{"Name", "Bebidas Frías"}, {"Value", "BF2"}});
        Navigator::instance().replaceAll(QStringLiteral("ProductNewPage"));
        auto *s = current<ProductNewPageState>();
        QVERIFY(settled([s] { return !s->loadingCategories(); }));
        s->categoryController()->setText(QStringLiteral("Bebidas Fr"));
        // A text that is just the beginning of a name chooses nothing, so a form left like this
        // cannot be saved under a category nobody picked.
        QCOMPARE(inside(s).m_categoryId, std::nullopt);
        s->categoryController()->setText(QStringLiteral("Bebidas Frías"));
        QCOMPARE(inside(s).m_categoryId, std::optional<qint64>(first));
        // The chosen suggestion's id wins, whether the field held the name already or not.
        const QVariantList list = s->categoriesList();
        // The second one was inserted last and therefore stands at the end of the list. The check
        // on its id makes sure that it is not the first one after all.
        const QVariantMap second = list.at(list.size() - 1).toMap();
        QVERIFY(second.value("id").toLongLong() > first);
        s->chooseCategory(second);
        QCOMPARE(inside(s).m_categoryId, std::optional<qint64>(second.value("id").toLongLong()));
        // Tried with the field empty too: choosing then also writes the name into the field, and
        // that change of text must not send the choice back to the first category of that name.
        s->categoryController()->clear();
        s->chooseCategory(second);
        QCOMPARE(inside(s).m_categoryId, std::optional<qint64>(second.value("id").toLongLong()));
        QCOMPARE(s->categoryController()->text(), QStringLiteral("Bebidas Frías"));
        // typing the name again chooses by the name
        s->categoryController()->setText(QStringLiteral("Bebidas Frí"));
        s->categoryController()->setText(QStringLiteral("Bebidas Frías"));
        QCOMPARE(inside(s).m_categoryId, std::optional<qint64>(first));

        // created from the field: a name already used (any case, any accent) is refused with
        // the dialog left open; a new one is appended and chosen
        const std::size_t known = inside(s)._categories.size();
        s->createCategory(QStringLiteral(" bebidas frias "));
        QVERIFY(settled([] { return Dialogs::instance().pendingKinds() == QStringList{"CreateCategoryDialog"}; }));
        auto *dialog = qobject_cast<CreateCategoryDialogState *>(Dialogs::instance().top()->state);
        QCOMPARE(dialog->nameController()->text(), QStringLiteral(" bebidas frias "));
        dialog->save();
        // Two dialogs are open now: the one with the name and, on top of it, the question that
        // save() asks.
        QVERIFY(settled([] { return Dialogs::instance().pendingKinds().size() == 2; }));
        QCOMPARE(Dialogs::instance().top()->args.value("title").toString(), QStringLiteral("Crear Categoría"));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return !ToastMessage::instance().history().isEmpty(); }));
        QCOMPARE(toastTexts(), QStringList{"Ya existe la categoría «Bebidas Frías»."});
        QCOMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(inside(s)._categories.size(), known);
        QCOMPARE(sim().countRequests(kCategories, "POST"), 0);
        ToastMessage::instance().clearHistory();
        dialog->nameController()->setText(QStringLiteral("Bebidas Calientes"));
        dialog->save();
        QVERIFY(settled([] { return Dialogs::instance().pendingKinds().size() == 2; }));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return Dialogs::instance().count() == 0; }));
        const Json created = inside(s)._categories.back();
        // The two inserted above have the ids first and first + 1, so a larger id belongs to the
        // category the server has just made.
        QVERIFY(*jsonInt(created, "id") > first + 1);
        QCOMPARE(inside(s).m_categoryId, jsonInt(created, "id"));
        QCOMPARE(s->categoryController()->text(), QStringLiteral("Bebidas Calientes"));
        QCOMPARE(toastTexts(), QStringList{"Categoría creada con éxito"});
    }

    void categoryDialogKeepsItsTextOnFailure()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *list = current<ProductListPageState>();
        list->createCategory();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        QCOMPARE(Dialogs::instance().top()->args.value("title").toString(), QStringLiteral("Nueva Categoría"));
        auto *dialog = qobject_cast<CreateCategoryDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(!dialog->canSave());
        dialog->nameController()->setText(QStringLiteral("  "));
        // Blanks alone count as no name, so the save stays off.
        QVERIFY(!dialog->canSave());
        dialog->nameController()->setText(QStringLiteral("Mascotas"));
        // A 500 does not prove that the category was not made. resultMessages sets the late window
        // to 0 and gets a plain failure from the same error; here the window runs, so the outcome
        // stays open.
        sim().failNext("POST", kCategories, Failure::apiError(500, "Save error"));
        dialog->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 2; }));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return !ToastMessage::instance().history().isEmpty(); }));
        // the server failed on its way: asked, it holds no such category yet, and may still make
        // it; the name is locked and no other creation is made beside it meanwhile
        const std::vector<KeptWrite> kept = WriteJournal::kept(kCategoryWrite.name);
        QCOMPARE(kept.size(), size_t(1));
        const QString until = formatDateTimeUI(onShopClock(kept.front().lateUntil()));
        QCOMPARE(toastTexts(), QStringList{fillPlaceholders(uiText(u"categoryNotKnownYet"_s),
                                                            {{u"why"_s, u"El servidor no atendió la solicitud (estado 500)"_s},
                                                             {u"time"_s, until}})});
        QCOMPARE(Dialogs::instance().count(), 1);
        QVERIFY(!dialog->saving());
        QVERIFY(dialog->locked());
        // Another key stands for another dialog. It is refused although the category does not
        // exist, because the first write may yet make it and there would then be two.
        const CategoryWriteResult beside = test::run(postProductCategory(QStringLiteral("Mascotas"), QStringLiteral("another-dialog-key")));
        QVERIFY(!beside.outcome.isBooked());
        QCOMPARE(beside.outcome.sentence(), uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, until));
        QCOMPARE(sim().countRequests(kCategories, "POST"), 1);
        // The second save goes out under the key of the first, so it is not held back by the
        // journal's entry. The question is asked again, and then the simulator answers normally.
        dialog->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 2; }));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return Dialogs::instance().count() == 0; }));
        // The list page has to learn of the new category by itself, so its own list is searched
        // until the name turns up.
        QVERIFY(settled([list] {
            for (const auto &c : inside(list)._categories)
                if (jsonAsText(c.name) == u"Mascotas")
                    return true;
            return false;
        }));
        // sent again under the dialog's key: one category, its key forgotten once known
        QVERIFY(WriteJournal::kept().empty());
        int named = 0;
        for (const Json &c : sim().table(QStringLiteral("M_Product_Category")).all())
            named += jsonString(c, "Name") == u"Mascotas" ? 1 : 0;
        QCOMPARE(named, 1);
    }

    // The whole creation through the form: the question, the server, the page's result.
    void createThroughTheForm()
    {
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        auto opened = Navigator::instance().push(QStringLiteral("ProductNewPage"), {{"initialName", "Agua de Coco"}});
        auto *s = current<ProductNewPageState>();
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes(); }));
        // Everything else in the form is valid, and the code's clash is not known until the server
        // is asked. formValid() is therefore true and the save goes ahead.
        inside(s).m_codeController->setText(QStringLiteral("ABA-001")); // another product's code
        s->categoryController()->setText(QStringLiteral("Bebidas"));
        s->chooseTaxCategory(1000000);
        inside(s).m_priceController->setText(QStringLiteral("1,75"));
        QVERIFY(s->formValid());
        s->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return !ToastMessage::instance().history().isEmpty(); }));
        QCOMPARE(toastTexts(), QStringList{QStringLiteral("Ya existe un producto con el código «ABA-001».")});
        ToastMessage::instance().clearHistory();
        inside(s).m_codeController->setText(QStringLiteral("ABA001")); // another product's SKU
        s->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return !ToastMessage::instance().history().isEmpty(); }));
        QCOMPARE(toastTexts(), QStringList{QStringLiteral("Ya existe un producto con el código «ABA001».")});
        // After a refusal the form stays open as it was: the price keeps its comma, and the flag
        // that marks a running save is off again, so the next attempt can start.
        QCOMPARE(inside(s).m_priceController->text(), QStringLiteral("1,75"));
        QVERIFY(!inside(s).m_saving);

        inside(s).m_codeController->setText(QStringLiteral("COC-001"));
        s->save();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        // The page answers with a map. "created" tells the caller that there is a product, and
        // "product" is the server's row, so its name is found under the column name "Name".
        const QVariantMap answer = test::run(std::move(opened)).toMap();
        QVERIFY(answer.value("created").toBool());
        QCOMPARE(answer.value("product").toMap().value("Name").toString(), QStringLiteral("Agua de Coco"));
        const qint64 id = answer.value("product").toMap().value("id").toLongLong();
        // "1,75" typed with a comma is stored as the number 1.75, and the category written as
        // "Bebidas" as its id 1000001.
        QCOMPARE(jsonNumber(*priceOf(id, 1000000), "PriceStd"), std::optional<double>(1.75));
        QCOMPARE(jsonRefId(*sim().table(QStringLiteral("M_Product")).get(id), "M_Product_Category_ID"), std::optional<qint64>(1000001));
        QCOMPARE(toastTexts().last(), uiText("productCreatedSuccessfully"));
    }

    // A save whose batch's answer went missing, the server committing only later: the form says
    // the outcome is not known yet (never that nothing was saved), its fields and choices refuse
    // changes, leaving is refused, another write of the same kind is refused; "save" again asks
    // first and sends the same values under the same key: one product, its change made once.
    void formsStayLockedWhileTheirWriteIsUnknown_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("creation") << false;
        QTest::newRow("update") << true;
    }
    void formsStayLockedWhileTheirWriteIsUnknown()
    {
        QFETCH(bool, update);
        Navigator::instance().replaceAll(QStringLiteral("DashboardPage"));
        const QVariantMap record{{"id", 1000001}, {"name", "Arroz Integral 2 lb"}, {"sku", "ABA002"},
                                 {"upc", "7451000000485"}, {"price", 1.85}, {"category", 1000000},
                                 {"C_TaxCategory_ID", 1000000}, {"ProductType", "I"}};
        auto opened = update ? Navigator::instance().push(QStringLiteral("ProductDetailPage"), productArgs(record))
                             : Navigator::instance().push(QStringLiteral("ProductNewPage"), {{"initialName", "Agua de Coco"}});
        auto *s = qobject_cast<ProductFormState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(settled([s] { return !s->loadingCategories() && !s->loadingTaxes(); }));
        if (update) {
            QVERIFY(settled([] { return !current<ProductDetailPageState>()->readingServer(); }));
            inside(s)._nameController->setText(QStringLiteral("Arroz Integral Selecto"));
        } else {
            inside(s).m_codeController->setText(QStringLiteral("COC-001"));
            current<ProductNewPageState>()->categoryController()->setText(QStringLiteral("Bebidas"));
            s->chooseTaxCategory(1000000);
        }
        inside(s).m_priceController->setText(QStringLiteral("1,95"));
        QVERIFY(s->canSave());
        // The answer is lost at once, but the simulator keeps the batch and carries it out when
        // releaseHeld() is called. Until then a look-up finds nothing, although the write is still
        // going to happen.
        sim().failNext("POST", kBatch, Failure::answerNowCommitWhenReleased(dropped()));
        // Clears the messages before each save, so that a message found afterwards belongs to that
        // press. The page is looked up anew each time because the two forms have their own save().
        const auto press = [update] {
            ToastMessage::instance().clearHistory();
            if (update)
                current<ProductDetailPageState>()->save();
            else
                current<ProductNewPageState>()->save();
        };
        press();
        QVERIFY(settled([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(true);
        QVERIFY(settled([] { return !ToastMessage::instance().history().isEmpty(); }));
        // Creations and updates are kept apart in the journal by the name of their kind, so the
        // test has to look under the right one.
        const KeyedWrite kind = update ? kProductUpdateWrite : kProductWrite;
        const std::vector<KeptWrite> kept = WriteJournal::kept(kind.name);
        QCOMPARE(kept.size(), size_t(1));
        const QString notKnown = uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(kept.front().lateUntil())));
        QCOMPARE(toastTexts(), QStringList{notKnown});
        QVERIFY(s->locked());
        QCOMPARE(sim().heldCount(), 1);

        // the doors: typing, choosing, leaving, another write of this kind
        inside(s)._nameController->setText(QStringLiteral("Otro nombre"));
        QCOMPARE(inside(s)._nameController->text(), update ? QStringLiteral("Arroz Integral Selecto") : QStringLiteral("Agua de Coco"));
        const QVariant tax = s->taxCategoryIdValue();
        // Picks whichever of the two tax categories is not chosen now, so the call would be a real
        // change if the form let it through.
        s->chooseTaxCategory(tax == QVariant(qint64(1000000)) ? 1000001 : 1000000);
        QCOMPARE(s->taxCategoryIdValue(), tax);
        ToastMessage::instance().clearHistory();
        s->cancel();
        QCOMPARE(toastTexts(), QStringList{notKnown});
        QCOMPARE(Navigator::instance().currentState(), static_cast<QObject *>(s));
        // Written outside the form and under another key. It gets the same sentence, and the batch
        // count stays at one, so it was stopped before it was sent.
        const ProductWriteResult beside = update ? test::run(putProduct(1000001, input(QStringLiteral("Arroz Otro"), QStringLiteral("2")), std::nullopt,
                                                                        QStringLiteral("another-form-key")))
                                                 : test::run(postProduct(input(QStringLiteral("Jugo Otro"), QStringLiteral("2"), QStringLiteral("JO-1")),
                                                                         QStringLiteral("another-form-key")));
        QCOMPARE(beside.outcome.sentence(), notKnown);
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);

        // "save": asked again, then the same values under the same key, no question asked
        press();
        if (update)
            QCOMPARE(test::run(std::move(opened)), QVariant(true));
        else
            QVERIFY(test::run(std::move(opened)).toMap().value("created").toBool());
        // The first batch is carried out after the second has already been booked. For the
        // creation the key keeps it from making a second product; for the update it writes the
        // same values once more.
        sim().releaseHeld(); // the first one's commit: the same key taken, the same values
        QVERIFY(test::workSettled());
        QVERIFY(WriteJournal::kept().empty());
        const auto sent = sim().requestsTo(kBatch, "POST");
        QCOMPARE(sent.size(), size_t(2));
        // Equal bodies mean the same key and the same values, and that is what makes the
        // repetition harmless.
        QCOMPARE(sent.front().body, sent.back().body);
        if (update) {
            QCOMPARE(jsonString(*sim().table(QStringLiteral("M_Product")).get(1000001), "Name"), QStringLiteral("Arroz Integral Selecto"));
            QCOMPARE(jsonNumber(*priceOf(1000001, 1000000), "PriceStd"), std::optional<double>(1.95));
        } else {
            QCOMPARE(productsNamed(QStringLiteral("Agua de Coco")).size(), size_t(1));
        }
    }

    // --- list ---

    void pageTotals_data()
    {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<int>("pages");
        // A page holds 100 rows and the total is at least 1, so an empty list reads "page 1 of 1".
        // 100 rows still fit on one page; the 101st opens the second.
        QTest::newRow("none") << qint64(0) << 1;
        QTest::newRow("one") << qint64(1) << 1;
        QTest::newRow("a full page") << qint64(100) << 1;
        QTest::newRow("one more") << qint64(101) << 2;
    }
    void pageTotals()
    {
        QFETCH(qint64, rows);
        QFETCH(int, pages);
        QCOMPARE(productPageTotal(rows), pages);
    }

    void listPagesAndSearches()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        // Watches the model during the whole test and reports a failure when its signals and its
        // row counts contradict each other, for example when rows change without being announced.
        QAbstractItemModelTester tester(s->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(s->initialLoading());
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        // 115 products make a first page of 100 and a second of 15, which the checks below follow.
        QCOMPARE(inside(s)._rowCount, qint64(115));
        QCOMPARE(s->rows()->rowCount(), 100);
        QVERIFY(!s->canPrevious());
        QVERIFY(s->canNext());
        s->nextPage();
        QVERIFY(s->pageLoading());
        // Both arrows are off while a page loads, so a quick second press cannot skip a page or
        // cross the load that is under way.
        QVERIFY(!s->canNext() && !s->canPrevious());
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QCOMPARE(s->pageIndex(), 1);
        QCOMPARE(s->rows()->rowCount(), 15);
        QVERIFY(s->canPrevious());
        QVERIFY(!s->canNext());

        // spaces are no search: page 0 from the cache, no server request
        sim().clearRequests();
        inside(s)._searchController->setText(QStringLiteral("   "));
        s->search();
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QCOMPARE(s->pageIndex(), 0);
        QCOMPARE(inside(s)._rowCount, qint64(115));
        QCOMPARE(s->rows()->rowCount(), 100); // the page kept in memory still holds its rows
        QCOMPARE(sim().requests().size(), size_t(0));

        inside(s)._searchController->setText(QStringLiteral(" arroz "));
        s->search();
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QVERIFY(!sim().requests().empty());
        // The exact number depends on the sample data, so the test asks for at least one row and
        // fewer than all 115. Whether they are the right rows is checked by name.
        QVERIFY(inside(s)._rowCount >= 1 && inside(s)._rowCount < 115);
        for (const ProductRecord &row : s->rows()->rows())
            QVERIFY(row.name.contains(QStringLiteral("arroz"), Qt::CaseInsensitive));

        // A text that matches nothing leaves no rows but still one page, the lower limit checked
        // in pageTotals.
        inside(s)._searchController->setText(QStringLiteral("zzqx"));
        s->search();
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QVERIFY(!s->hasRows());
        QCOMPARE(s->totalPages(), 1);
    }

    // The list's page read again (a download storing it, a refresh) changes only the rows that
    // differ, in place: the view keeps its rows and builds none anew. A page the product cache
    // reads again unchanged calls none of its listeners.
    void listRowsUpdatedInPlace()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        QAbstractItemModelTester tester(s->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are set up after the first load, so they count the updates below and not the
        // filling of the list.
        QSignalSpy reset(s->rows(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(s->rows(), &QAbstractItemModel::dataChanged);
        std::vector<ProductRecord> rows = s->rows()->rows();
        s->rows()->updateRows(rows);
        QCOMPARE(changed.count(), 0);
        // One name differs, in row 3, so a single dataChanged from row 3 to row 3 is expected, and
        // no reset, which would make the view build its rows again.
        rows[3].name = QStringLiteral("Otro nombre");
        s->rows()->updateRows(rows);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 3);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 3);
        QCOMPARE(s->rows()->data(s->rows()->index(3), ProductRowsModel::NameRole).toString(), QStringLiteral("Otro nombre"));

        // An instance of its own, apart from the shared one of the program, so the listener count
        // is not disturbed by the open list page.
        ProductRepository cache;
        ProductPage page;
        page.rowCount = 2;
        page.items = {ProductRecord::fromJson(Json{{"id", 1}, {"name", "Arroz"}, {"stockValidatedAt", "2026-01-05T10:00:00"}}),
                      ProductRecord::fromJson(Json{{"id", 2}, {"name", "Pan"}, {"stockValidatedAt", "2026-01-05T10:00:00"}})};
        int calls = 0;
        cache.addListener([&] { ++calls; });
        cache.keepPage("q", page);
        QCOMPARE(calls, 1);
        cache.keepPage("q", page); // read again unchanged
        // The time of the stock check alone is no change a listener has to hear of, but the page
        // in memory must take it over: the count stays 1 while the stored value moves to 10:05.
        page.items[1].stockValidatedAt = QStringLiteral("2026-01-05T10:05:00"); // its stock only checked again
        cache.keepPage("q", page);
        QCOMPARE(calls, 1);
        QCOMPARE(cache.memoryPages().at("q").items[1].stockValidatedAt, std::optional<QString>(QStringLiteral("2026-01-05T10:05:00")));
        page.items[1].name = QStringLiteral("Pan integral");
        cache.keepPage("q", page);
        QCOMPARE(calls, 2);
    }

    // A search text with a quote finds what holds it: the server is asked for its longest run
    // without a quote and the list keeps the products that hold the whole text, counted here.
    void quotedSearchFindsTheProduct()
    {
        // "PAN D'ORO" splits at its quote into "PAN D" and "ORO", and the longer run is what the
        // server can be asked for. "Pan de Maíz Dorado" holds "pan d" as well, so it comes back
        // with the answer and has to be dropped by the comparison with the whole text. Two of the
        // three remain.
        for (const char *name : {"Pan d'Oro Integral", "Pan d'Oro Blanco", "Pan de Maíz Dorado"})
            QVERIFY(test::run(postProduct(input(QString::fromUtf8(name), QStringLiteral("1")))).outcome.isBooked());
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        sim().clearRequests();
        inside(s)._searchController->setText(QStringLiteral("PAN D'ORO"));
        s->search();
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QStringList names;
        for (const ProductRecord &row : s->rows()->rows())
            names << row.name;
        // Sorted here, so the test does not depend on the order in which the list shows them.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Pan d'Oro Blanco"), QStringLiteral("Pan d'Oro Integral")}));
        QCOMPARE(inside(s)._rowCount, qint64(2));
        // A quote would have to be doubled inside a filter. Neither form of it, plain or
        // percent-encoded, may appear in a request, which shows that the quote was left out and
        // not escaped.
        for (const auto &r : sim().requests())
            QVERIFY2(!r.rawQuery.contains("''") && !r.rawQuery.contains("%27%27"), r.rawQuery.constData());
    }

    void chipsAndTheirRemoval()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading() && !inside(s)._categories.empty(); }));
        // 424242 is no category of the shop. Its chip still appears, under the general word
        // "Categoría", so that the user can see and remove a filter whose name is not known.
        inside(s)._selectedCategories = {1000001, 424242};
        QCOMPARE(s->selectedChips().at(0).toMap().value("name").toString(), QStringLiteral("Bebidas"));
        QCOMPARE(s->selectedChips().at(1).toMap().value("name").toString(), QStringLiteral("Categoría"));
        // Removing a chip loads the list again with the filters that are left: first category
        // 1000001 alone, then none, which brings back all 115 products.
        s->removeCategory(424242);
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        for (const ProductRecord &row : s->rows()->rows())
            QCOMPARE(row.category, std::optional<qint64>(1000001));
        s->removeCategory(1000001);
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QCOMPARE(inside(s)._rowCount, qint64(115));
    }

    void cacheNotificationsCoalesce()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        // a text typed but not submitted: the re-read asks the server and takes a while
        inside(s)._searchController->setText(QStringLiteral("Leche"));
        // The first notification starts a reload. The three that come while it runs are merged
        // into one more reload, which starts after it and sees the newest state. Four
        // notifications therefore make two reloads, not four, and not one, which could miss a late
        // change.
        const int before = inside(s).m_reloads;
        s->_onRepositoryChanged();
        QVERIFY(inside(s).m_reloadRunning);
        s->_onRepositoryChanged();
        s->_onRepositoryChanged();
        s->_onRepositoryChanged();
        QVERIFY(settled([s] { return !inside(s).m_reloadRunning; }));
        QCOMPARE(inside(s).m_reloads - before, 2);
    }

    void returningFromAnUpdateReloadsPageZero()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        s->nextPage();
        QVERIFY(settled([s] { return !s->pageLoading() && s->pageIndex() == 1; }));
        s->openProduct(0);
        QVERIFY(settled([] { return Navigator::instance().currentPage() == u"ProductDetailPage"; }));
        // The filters are changed while the detail page is open, without a search. They take
        // effect when the list next reads, so the rows show whether it has read again.
        inside(s)._searchController->setText(QStringLiteral("a"));
        inside(s)._selectedCategories = {1000000};
        // Closed without a value the detail says that nothing was saved, and the list stays on
        // page 1. Closed with true, as after a save, it goes back to page 0 and loads under the
        // filters set above.
        Navigator::instance().pop(); // left without saving: nothing reloads
        QVERIFY(test::workSettled()); // once the detail's answer has reached the list
        QCOMPARE(s->pageIndex(), 1);
        s->openProduct(0);
        QVERIFY(settled([] { return Navigator::instance().currentPage() == u"ProductDetailPage"; }));
        Navigator::instance().pop(true);
        QVERIFY(settled([s] { return s->pageIndex() == 0 && !s->pageLoading(); }));
        QVERIFY(s->hasRows());
        for (const ProductRecord &row : s->rows()->rows())
            QCOMPARE(row.category, std::optional<qint64>(1000000));
    }

    void lateAnswersAreDropped()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        const QString search = QStringLiteral("/api/v1/models/RV_POS_Product_Search");
        // the first search's answer held by the server until the second one's is in
        sim().failNext("GET", search, Failure::heldUntilReleased(Failure::delay(0)));
        // Releases the held answer also when a check fails before the release below, so no request
        // is left waiting when the simulator goes.
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        inside(s)._searchController->setText(QStringLiteral("Arroz"));
        s->search();
        // Waits until the first search has really reached the server. Otherwise the second might
        // be the one that is held, and the test would prove nothing.
        QVERIFY(settled([this] { return sim().heldCount() == 1; })); // on its way
        inside(s)._searchController->setText(QStringLiteral("Leche"));
        s->search();
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        sim().releaseHeld();
        // every search answered, the late one too, and handled
        QVERIFY(test::answeredAndHandled(sim(), search, "GET", sim().countRequests(search, "GET")));
        QVERIFY(s->hasRows());
        for (const ProductRecord &row : s->rows()->rows())
            QVERIFY(row.name.contains(QStringLiteral("Leche")));
    }

    // A failed load of another text shows the failure in place of the rows, never rows that do
    // not match the text; a failed next page of the rows shown keeps them (they match).
    void failedLoadKeepsTheRows_data()
    {
        // The two rows fail in the same way and differ in what the old rows mean: under another
        // search text they would be wrong answers, under the same text they are still right.
        QTest::addColumn<bool>("otherText");
        QTest::newRow("search of another text") << true;
        QTest::newRow("next page of the same text") << false;
    }
    void failedLoadKeepsTheRows()
    {
        QFETCH(bool, otherText);
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        QCOMPARE(s->rows()->rowCount(), 100);
        // Armed after the first page has loaded, so it is the second load that fails.
        sim().failNext("GET", QStringLiteral("/api/v1/models/RV_POS_Product_Search"), dropped());
        if (otherText) {
            inside(s)._searchController->setText(QStringLiteral("Arroz"));
            s->search();
        } else {
            QVERIFY(s->canNext());
            s->nextPage();
        }
        QVERIFY(settled([s] { return !s->pageLoading(); }));
        QCOMPARE(toastTexts().size(), 1);
        QVERIFY(toastTexts().first().startsWith(QStringLiteral("No se pudieron cargar los productos.")));
        if (otherText) {
            QCOMPARE(s->rows()->rowCount(), 0);
            QVERIFY(!s->hasRows());
            QCOMPARE(s->loadFailure(), toastTexts().first());
        } else {
            QCOMPARE(s->rows()->rowCount(), 100);
            // The page number has not moved on either, so the number shown still belongs to the
            // rows shown, and the next-page arrow can be tried again.
            QCOMPARE(s->pageIndex(), 0);
            QCOMPARE(s->loadFailure(), QString());
        }
    }

    // The list page shows the failure of its search where the rows would be.
    void failedSearchShowsItsFailure()
    {
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        auto *s = current<ProductListPageState>();
        QVERIFY(settled([s] { return !s->initialLoading(); }));
        sim().failNext("GET", QStringLiteral("/api/v1/models/RV_POS_Product_Search"), dropped());
        inside(s)._searchController->setText(QStringLiteral("Arroz"));
        s->search();
        QVERIFY(settled([s] { return !s->pageLoading() && !s->loadFailure().isEmpty(); }));
        // The page's QML is loaded with the state that holds the failure, so the part that
        // replaces the rows is really built. An empty list of warnings means that its bindings
        // found what they use.
        const QStringList warnings = test::loadQmlOffscreen(QStringLiteral("ProductListPage"), {{"state", QVariant::fromValue<QObject *>(s)}, {"args", QVariantMap()}}, 600);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void backOpensTheDashboard()
    {
        // replaceAll leaves the list as the one page, with nothing beneath it to return to. Back
        // then opens the dashboard in its place and does not leave the navigator empty.
        Navigator::instance().replaceAll(QStringLiteral("ProductListPage"));
        QVERIFY(current<ProductListPageState>());
        Navigator::instance().requestBack(); // the shell's back request
        QCOMPARE(Navigator::instance().pages(), QStringList{"DashboardPage"});
    }

    // --- QML ---

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("pointOfSale");
        QTest::addColumn<bool>("dark");
        // Five types, two kinds of session and two themes give twenty rows. The theme also picks
        // the state of the page in the test below, so the rows differ in more than their colours.
        for (const char *t : {"ProductNewPage", "ProductDetailPage", "ProductListPage", "CreateCategoryDialog",
                              "CategoryConfirmDialog"})
            for (bool pos : {true, false})
                for (bool dark : {false, true})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(t), pos ? "pos" : "back-office",
                                                                            dark ? "dark" : "light")))
                        << QString::fromLatin1(t) << pos << dark;
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, pointOfSale);
        QFETCH(bool, dark);
        // Opens the session again, since init has opened one for the back office.
        test::demo::quickSession(sim(), pointOfSale);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        QVariantMap props;
        int settleMs = 300;
        // Puts the choices straight into the form and marks both lists as loaded, so the page is
        // drawn with filled lists without waiting for the server.
        const auto options = [](ProductFormState *s) {
            inside(s)._categories = {Json::parse(R"({"id":1000000,"name":"Abarrotes"})"), Json::parse(R"({"id":1000001,"name":"Bebidas"})")};
            inside(s).m_taxCategories = {Json::parse(R"({"id":1000000,"name":"ITBMS 7%"})")};
            inside(s).m_loadingCategories = inside(s).m_loadingTaxes = false;
        };
        if (type == u"ProductNewPage") {
            Navigator::instance().replaceAll(type, {{"initialName", "Jugo"}});
            auto *s = current<ProductNewPageState>();
            // The new form is filled in the dark rows and the edit form in the light ones. The
            // other rows draw the page as it stands right after opening, so both conditions are
            // drawn for product forms.
            if (dark)
                options(s);
            props = {{"state", QVariant::fromValue<QObject *>(s)}, {"args", QVariantMap()}};
        } else if (type == u"ProductDetailPage") {
            const QVariantMap record{{"id", 1000000}, {"name", "Arroz"}, {"sku", "ABA001"}, {"price", 4.25},
                                     {"category", 1000000}, {"C_TaxCategory_ID", 1000000}, {"ProductType", "I"}};
            Navigator::instance().replaceAll(type, productArgs(record));
            auto *s = current<ProductDetailPageState>();
            if (!dark)
                options(s);
            props = {{"state", QVariant::fromValue<QObject *>(s)}, {"args", QVariantMap()}};
        } else if (type == u"ProductListPage") {
            Navigator::instance().replaceAll(type);
            auto *s = current<ProductListPageState>();
            QVERIFY(settled([s] { return !s->initialLoading(); }));
            // One known category and one unknown, so both kinds of chip are drawn; the dark rows
            // also open the action menu.
            inside(s)._selectedCategories = {1000000, 424242};
            if (dark)
                s->toggleActionMenu();
            props = {{"state", QVariant::fromValue<QObject *>(s)}, {"args", QVariantMap()}};
            settleMs = 600;
        } else if (type == u"CreateCategoryDialog") {
            // The state is made by hand and not through Dialogs, with the test object as its
            // parent. The dark rows start with a name in the field, the light ones with an empty
            // field.
            auto *s = new CreateCategoryDialogState(this, dark ? QStringLiteral("Congelados") : QString(), pointOfSale, {}, this);
            props = {{"handle", 1}, {"args", QVariantMap{{"title", "Nueva Categoría"}}}, {"state", QVariant::fromValue<QObject *>(s)}};
        } else {
            // The confirmation needs no state of its own, just its title and message. The state is
            // still passed, as a null object, so that the property is set.
            props = {{"handle", 1}, {"args", QVariantMap{{"title", "Crear Categoría"}, {"message", uiText("confirmCreateCategory")}}},
                     {"state", QVariant::fromValue<QObject *>(nullptr)}};
        }
        const QStringList warnings = test::loadQmlOffscreen(type, props, settleMs);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestProduct)
#include "test_product.moc"
