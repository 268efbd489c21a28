// Customers: create and update requests against the simulator, the forms and the customer list.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/test_support.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/formatters.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "shell/startup.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"
#include "bpartner/bpartner_form_state.h"
#include "bpartner/bpartner_requests.h"
#include "bpartner/bpartner_list_page_state.h"
#include "cache/bpartner_repository.h"
#include "order/order_requests.h"
#include "platform/http_guards.h"
#include "platform/preferences.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>
#include <functional>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;
using velksim::Simulator;

Q_DECLARE_METATYPE(velksim::Failure)

namespace {

// A seed customer with its contact user and its address.
constexpr qint64 kCustomer = 1000004;
constexpr qint64 kCustomerUser = 1000002;
constexpr qint64 kCustomerLocation = 1000001; // its C_BPartner_Location
constexpr qint64 kCustomerAddress = 1000005;  // the C_Location it points to
const CustomerLinks kLinks{kCustomerUser, kCustomerLocation, kCustomerAddress};
const QString kCustomerTaxId = u"155887048-2-2020"_s;
constexpr qint64 kRuc = 1000000;      // LCO_TaxIdType
constexpr qint64 kCustomersGroup = 1000000; // C_BP_Group
const QString kModels = u"/api/v1/models/"_s;
const QString kBatch = u"/api/v1/batch"_s;

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// A JSON text in the compact form the client sends (an escaped quote becomes a plain one).
QString normalised(const QString &json)
{
    return qstr(dumpJson(Json::parse(json.toStdString())));
}

Json js(const char *text)
{
    return Json::parse(text);
}

// "METHOD Table[/id]" of every model request since the last clearRequests(); a batch, one
// request, is "BATCH" and its operations in that form, joined by " + ".
QStringList modelRequests(Simulator &sim)
{
    QStringList out;
    for (const auto &r : sim.requests()) {
        if (r.path.startsWith(kModels))
            out << QString::fromLatin1(r.method) + u" "_s + r.path.mid(kModels.size());
        if (r.path == kBatch) {
            QStringList ops;
            for (const Json &op : r.json())
                ops << jsonAsText(op, "method").value_or(QString()) + u" "_s
                        + jsonAsText(op, "path").value_or(QString()).remove(u"v1/models/"_s);
            out << u"BATCH "_s + ops.join(u" + "_s);
        }
    }
    return out;
}

// The one write of a customer's creation: its address's location record and the customer
// referring to it, which the server keeps both or neither.
const QString kCreation = u"BATCH POST C_Location + POST C_BPartner"_s;

// The location records the server holds.
QSet<qint64> locationIds(Simulator &sim)
{
    QSet<qint64> ids;
    for (const auto &row : sim.table(u"C_Location"_s).all())
        ids.insert(jsonInt(row, "id").value_or(0));
    return ids;
}

// Location records made since `before` that no customer address refers to.
int orphanLocations(Simulator &sim, const QSet<qint64> &before)
{
    QSet<qint64> referred;
    for (const auto &row : sim.table(u"C_BPartner_Location"_s).all())
        if (const auto id = jsonRefId(row, "C_Location_ID"))
            referred.insert(*id);
    int orphans = 0;
    for (qint64 id : locationIds(sim))
        if (!before.contains(id) && !referred.contains(id))
            ++orphans;
    return orphans;
}

QStringList writes(Simulator &sim)
{
    QStringList out;
    for (const QString &r : modelRequests(sim))
        if (!r.startsWith(u"GET "_s))
            out << r;
    return out;
}

BPartnerInput typed(QString name, QString taxId, QString dv, QString email, QString address, int type = 2)
{
    BPartnerInput in;
    in.groupId = kCustomersGroup;
    in.taxTypeId = kRuc;
    in.customerTypeCode = TipoClienteFE::code(type);
    in.name = std::move(name);
    in.taxId = std::move(taxId);
    in.dv = std::move(dv);
    in.email = std::move(email);
    in.address = std::move(address);
    return in;
}

qint64 locationIdOf(Simulator &sim, const QString &address)
{
    for (const auto &row : sim.table(u"C_Location"_s).all())
        if (jsonAsText(row, "Address1") == address)
            return jsonInt(row, "id").value_or(0);
    return 0;
}

QString lastToast()
{
    const auto h = ToastMessage::instance().history();
    return h.isEmpty() ? QString() : h.last().text;
}

// The confirmation of a save answered when it shows.
void confirmWhenAsked(bool yes = true)
{
    QVERIFY(test::settle([] { return Dialogs::instance().count() > 0; }));
    Dialogs::instance().answer(yes);
}

// The question before a changed form is left, answered: its answer that discards is never the
// Enter answer.
void agreeToLeave(bool leave = true)
{
    QVERIFY(test::settle([] { return Dialogs::instance().count() > 0; }));
    const auto top = Dialogs::instance().top();
    QCOMPARE(top->args.value(u"title"_s).toString(), uiText(u"discardChangesTitle"_s));
    QCOMPARE(top->args.value(u"irreversible"_s).toBool(), true);
    Dialogs::instance().answer(leave);
}

} // namespace

class TestBPartner : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SimFixture> fx;
    Simulator &sim() { return fx->sim(); }

    // A form page opened through the navigator, its option lists loaded.
    template<typename State>
    State *openForm(const QString &page, const QVariantMap &args, QCoro::Task<QVariant> *result)
    {
        *result = Navigator::instance().push(page, args);
        auto *s = qobject_cast<State *>(Navigator::instance().currentState());
        if (!s || !test::settle([s] { return !s->loadingTaxTypes() && !s->loadingGroups(); }))
            return nullptr;
        // the edit page's opening read of what the server holds has come in
        if (auto *d = qobject_cast<BPartnerDetailPageState *>(s); d && !test::settle([d] { return !d->readingServer(); }))
            return nullptr;
        return s;
    }

    // The new-customer form with the RUC type, a group and an address chosen.
    BPartnerNewPageState *openFilledNewForm(const QString &name, QCoro::Task<QVariant> *result)
    {
        auto *n = openForm<BPartnerNewPageState>(u"BPartnerNewPage"_s, {{"initialName", name}}, result);
        if (!n)
            return nullptr;
        n->chooseTaxType(QVariant(kRuc));
        n->chooseGroup(QVariant(kCustomersGroup));
        n->addressField()->setText(u"Calle 50"_s);
        return n;
    }

    // The seed customer as the server holds it, saved with this e-mail and identification (each
    // when given) through the update, after the requests so far were forgotten.
    BPartnerWriteResult editEmailAndTaxId(const QString &email, const QString &taxId)
    {
        const auto stored = test::run(readCustomerNow(kCustomer));
        if (!stored)
            return BPartnerWriteResult{WriteResult::refused(u"the customer could not be read"_s)};
        const BPartnerInput opened = customerInputOf(*stored);
        BPartnerInput now = opened;
        if (!email.isEmpty())
            now.email = email;
        if (!taxId.isEmpty())
            now.taxId = taxId;
        sim().clearRequests();
        return test::run(putBPartner(kCustomer, now, kLinks, opened));
    }

    BPartnerListPageState *openList()
    {
        auto opened = Navigator::instance().push(u"BPartnerListPage"_s);
        Q_UNUSED(opened);
        auto *s = qobject_cast<BPartnerListPageState *>(Navigator::instance().currentState());
        return (s && test::settle([s] { return !s->loading(); })) ? s : nullptr;
    }

    // `count` customers named "Cliente 0001" ... in place of the seed's.
    void customers(int count)
    {
        std::vector<Json> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back({{"id", 2000000 + i},
                            {"Name", ustr(u"Cliente %1"_s.arg(i, 4, 10, QChar(u'0')))},
                            {"TaxID", ustr(u"8-%1"_s.arg(i))},
                            {"IsCustomer", true}});
        sim().setRecords(u"C_BPartner"_s, rows);
    }

private slots:
    void initTestCase()
    {
        registerPageStates();
        Localization::instance().initialize();
    }
    void init()
    {
        fx = std::make_unique<test::SimFixture>();
        test::demo::quickSession(sim(), false);
        CurrentLogMessage::clear();
        ToastMessage::instance().clearHistory();
        test::run(BPartnerRepository::instance().clearCache());
        forgetUnresolvedCreations();
        // no write of an earlier test is still waiting for its outcome
        for (const KeptWrite &kept : WriteJournal::kept())
            WriteJournal::settle(kept.key);
        Navigator::instance().clear();
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        Localization::instance().setLanguage(u"es"_s);
        sim().clearRequests();
    }
    void cleanup()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        fx.reset();
    }

    // --- server operations ---

    void createSendsItsRequests_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<QString>("dv");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("filter"); // of the e-mail check, "" when none
        QTest::addColumn<QString>("body");   // without its key
        QTest::newRow("taxpayer with e-mail") << u"ana@correo.com"_s << u"8-123-456"_s << u"45"_s << 1 << u"tolower(EMail) eq 'ana@correo.com'"_s
            << q(R"({"Name":"Ana","TaxID":"8-123-456","dv":"45","IsCustomer":true,"LCO_TaxIdType_ID":1000000,"C_BP_Group_ID":1000000,"TipoClienteFE":"01","AD_User":[{"Name":"Ana","EMail":"ana@correo.com","IsBillTo":true}],"C_BPartner_Location":[{"C_Location_ID":"@location$.id@"}]})");
        QTest::newRow("foreigner without e-mail, tax id or dv") << QString() << QString() << QString() << 4 << QString()
            << q(R"({"Name":"Ana","IsCustomer":true,"LCO_TaxIdType_ID":1000000,"C_BP_Group_ID":1000000,"TipoClienteFE":"04","AD_User":[{"Name":"Ana","IsBillTo":true}],"C_BPartner_Location":[{"C_Location_ID":"@location$.id@"}]})");
        // Checked and saved as one text (trimmed); a quote is asked by its longest run.
        QTest::newRow("quote, plus and blanks in the e-mail") << u" o'neil+x@correo.com "_s << u"E-8-1"_s << QString() << 2
            << u"contains(tolower(EMail), 'neil+x@correo.com')"_s
            << q(R"({"Name":"Ana","TaxID":"E-8-1","IsCustomer":true,"LCO_TaxIdType_ID":1000000,"C_BP_Group_ID":1000000,"TipoClienteFE":"02","AD_User":[{"Name":"Ana","EMail":"o\u0027neil+x@correo.com","IsBillTo":true}],"C_BPartner_Location":[{"C_Location_ID":"@location$.id@"}]})");
    }
    void createSendsItsRequests()
    {
        QFETCH(QString, email);
        QFETCH(QString, taxId);
        QFETCH(QString, dv);
        QFETCH(int, type);
        QFETCH(QString, filter);
        QFETCH(QString, body);
        const auto result = test::run(postBPartner(typed(u"Ana"_s, taxId, dv, email, u"Calle 50"_s, type)));
        QVERIFY(result.outcome.isBooked());
        QCOMPARE(result.outcome.sentence(), u"Cliente creado con éxito."_s);

        QStringList expected;
        if (!filter.isEmpty())
            expected << u"GET AD_User"_s;
        if (!taxId.isEmpty())
            expected << u"GET C_BPartner"_s; // no other partner holds the identification
        expected << kCreation << u"GET C_BPartner"_s;
        QCOMPARE(modelRequests(sim()), expected);
        if (!filter.isEmpty()) {
            const auto check = *sim().lastRequest(kModels + u"AD_User"_s, "GET");
            QCOMPARE(check.queryValue(u"$filter"_s), filter);
            QCOMPARE(check.header("Content-Type"), QByteArray("application/json"));
        }
        // one transactional batch: the location record, then the customer referring to it
        const auto batch = *sim().lastRequest(kBatch, "POST");
        QCOMPARE(batch.queryValue(u"transaction"_s), u"true"_s);
        QCOMPARE(batch.header("Content-Type"), QByteArray("application/json"));
        const Json ops = batch.json();
        QCOMPARE(dumpJson(ops[0]), std::string(R"({"method":"POST","path":"v1/models/C_Location","body":{"Address1":"Calle 50"},"responseAlias":"location"})"));
        QCOMPARE(jsonAsText(ops[1], "path"), std::optional<QString>(u"v1/models/C_BPartner"_s));
        Json sent = ops[1]["body"];
        const auto id = jsonInt(result.bpartner, "id");
        QVERIFY(id);
        const auto address = sim().table(u"C_BPartner_Location"_s).all();
        QVERIFY(std::any_of(address.begin(), address.end(), [&](const Json &row) {
            return jsonRefId(row, "C_BPartner_ID") == id && jsonRefId(row, "C_Location_ID") == locationIdOf(sim(), u"Calle 50"_s);
        }));
        // the creation's key, by which a lost reply is looked up: a new one, kept by the server
        const QString key = jsonAsText(sent, "C_BPartner_UU").value_or(QString());
        QVERIFY(!QUuid::fromString(key).isNull());
        sent.erase("C_BPartner_UU");
        QCOMPARE(qstr(dumpJson(sent)), normalised(body));

        // the record handed back is the cache's, read back from the server
        QCOMPARE(jsonAsText(result.bpartner, "Name"), std::optional<QString>(u"Ana"_s));
        QCOMPARE(jsonAsText(result.bpartner, "locationName"), std::optional<QString>(u"Calle 50"_s));
        QCOMPARE(jsonAsText(result.bpartner, "TipoClienteFE"), std::optional<QString>(TipoClienteFE::code(type)));
        const auto stored = test::run(BPartnerRepository::instance().readById(*id));
        QVERIFY(stored);
        QCOMPARE(dumpJson(*stored), dumpJson(result.bpartner));
        QCOMPARE(qstr(sim().table(u"C_BPartner"_s).find(*id)->uid), key);
    }

    void updateSendsItsRequests_data()
    {
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<QString>("dv");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("userBody");
        const QString idText = QString::number(kCustomer);
        QTest::newRow("all values, taxpayer") << u"8-NT-1"_s << u"12"_s << u"a@b.com"_s << 1
            << u"tolower(TaxID) eq '8-nt-1' and C_BPartner_ID neq "_s + idText
            << q(R"({"Name":"Nuevo Nombre","TaxID":"8-NT-1","dv":"12","C_BP_Group_ID":{"id":1000000},"LCO_TaxIdType_ID":{"id":1000000},"TipoClienteFE":"01"})")
            << q(R"({"EMail":"a@b.com"})");
        // cleared fields are sent cleared; an empty identification is no identity to check
        QTest::newRow("empty tax id, dv and e-mail, foreigner") << QString() << QString() << QString() << 4
            << QString()
            << q(R"({"Name":"Nuevo Nombre","TaxID":null,"dv":null,"C_BP_Group_ID":{"id":1000000},"LCO_TaxIdType_ID":{"id":1000000},"TipoClienteFE":"04"})")
            << q(R"({"EMail":""})");
        QTest::newRow("quote and blanks in the tax id") << u" 8-'1 "_s << QString() << u"x+y@z.pa"_s << 2
            << u"contains(tolower(TaxID), '8-') and C_BPartner_ID neq "_s + idText
            << q(R"({"Name":"Nuevo Nombre","TaxID":"8-\u00271","dv":null,"C_BP_Group_ID":{"id":1000000},"LCO_TaxIdType_ID":{"id":1000000},"TipoClienteFE":"02"})")
            << q(R"({"EMail":"x+y@z.pa"})");
    }
    void updateSendsItsRequests()
    {
        QFETCH(QString, taxId);
        QFETCH(QString, dv);
        QFETCH(QString, email);
        QFETCH(int, type);
        QFETCH(QString, filter);
        QFETCH(QString, body);
        QFETCH(QString, userBody);
        const auto result = test::run(putBPartner(kCustomer, typed(u"Nuevo Nombre"_s, taxId, dv, email, u"Calle 9"_s, type), kLinks));
        QVERIFY(result.outcome.isBooked());
        const QString id = QString::number(kCustomer);
        // the checks first (the identification, then the e-mail, each when there is one), then
        // the writes (each field to its one column: the contact's e-mail, the address's street),
        // then the read-back
        QStringList expected{u"PUT C_BPartner/"_s + id, u"PUT AD_User/"_s + QString::number(kCustomerUser),
                             u"PUT C_Location/"_s + QString::number(kCustomerAddress), u"GET C_BPartner"_s};
        if (!email.isEmpty())
            expected.prepend(u"GET AD_User"_s);
        if (!filter.isEmpty())
            expected.prepend(u"GET C_BPartner"_s);
        QCOMPARE(modelRequests(sim()), expected);
        std::vector<velksim::RecordedRequest> models;
        for (const auto &r : sim().requests())
            if (r.path.startsWith(kModels))
                models.push_back(r);
        const auto written = [&](const QString &path) {
            for (const auto &r : models)
                if (r.method == "PUT" && r.path == kModels + path)
                    return r;
            return velksim::RecordedRequest{};
        };
        if (!filter.isEmpty()) {
            QCOMPARE(models.front().queryValue(u"$filter"_s), filter);
            QCOMPARE(models.front().header("Content-Type"), QByteArray("application/json"));
        }
        const auto customer = written(u"C_BPartner/"_s + id);
        QCOMPARE(qstr(dumpJson(customer.json())), normalised(body));
        QCOMPARE(customer.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(qstr(dumpJson(written(u"AD_User/"_s + QString::number(kCustomerUser)).json())), normalised(userBody));
        QCOMPARE(dumpJson(written(u"C_Location/"_s + QString::number(kCustomerAddress)).json()), std::string(R"({"Address1":"Calle 9"})"));
        for (const QString &path : {u"AD_User/"_s + QString::number(kCustomerUser), u"C_Location/"_s + QString::number(kCustomerAddress)})
            QCOMPARE(written(path).header("Content-Type"), QByteArray("application/json"));
        // the cache holds what the server now has: the contact's own name, the address's label
        const auto stored = test::run(BPartnerRepository::instance().readById(kCustomer));
        QVERIFY(stored);
        QCOMPARE(jsonAsText(*stored, "name"), std::optional<QString>(u"Nuevo Nombre"_s));
        QCOMPARE(jsonAsText(*stored, "location"), std::optional<QString>(u"Calle 9"_s));
        QCOMPARE(jsonAsText(*stored, "locationName"), std::optional<QString>(u"Oficina principal"_s));
        QCOMPARE(jsonAsText(*sim().table(u"AD_User"_s).get(kCustomerUser), "Name"), std::optional<QString>(u"Nathalie Vergara"_s));
        QCOMPARE(jsonAsText(*stored, "TipoClienteFE"), std::optional<QString>(TipoClienteFE::code(type)));
        QCOMPARE(dumpJson(*stored), dumpJson(result.bpartner));
    }

    // Refusals and failures: what the form is told and what reached the server.
    void refusalsAndFailures_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("writes");
        const QString id = QString::number(kCustomer);
        const QString user = u"AD_User/"_s + QString::number(kCustomerUser);
        const QString loc = u"C_Location/"_s + QString::number(kCustomerAddress);
        QTest::newRow("create: e-mail already used") << 0 << false << u"Ya existe un usuario con este correo."_s << QStringList{};
        // The creation is one batch: whatever becomes of it, no address is left without its customer.
        QTest::newRow("create: reply unreadable, the customer found by its key") << 1 << true << u"Cliente creado con éxito."_s
                                                                                << QStringList{kCreation};
        QTest::newRow("create: location refused") << 2 << false << u"Error al crear la dirección."_s << QStringList{kCreation};
        QTest::newRow("create: customer refused") << 3 << false << u"Error al crear el cliente."_s << QStringList{kCreation};
        // the edit names the holder as the creation does
        QTest::newRow("update: tax id of another partner") << 10 << false << u"La identificación PROV-77 ya pertenece a «Proveedor Uno»."_s
                                                           << QStringList{};
        QTest::newRow("update: its own tax id") << 11 << true << QString()
                                                << QStringList{u"PUT C_BPartner/"_s + id, u"PUT "_s + user, u"PUT "_s + loc};
        QTest::newRow("update: customer refused") << 12 << false << u"Error al actualizar el cliente."_s
                                                  << QStringList{u"PUT C_BPartner/"_s + id};
        // A part refused after others were saved: the message says what the server holds.
        QTest::newRow("update: contact refused after the customer changed") << 13 << false
            << u"Se guardó: los datos del cliente. No se guardó: el correo del contacto, la dirección. El servidor no atendió la solicitud (estado 400). El formulario muestra lo que falta por guardar; pulse Guardar para intentarlo de nuevo."_s
            << QStringList{u"PUT C_BPartner/"_s + id, u"PUT "_s + user};
        QTest::newRow("update: address refused") << 14 << false
            << u"Se guardó: los datos del cliente, el correo del contacto. No se guardó: la dirección. El servidor no atendió la solicitud (estado 500). El formulario muestra lo que falta por guardar; pulse Guardar para intentarlo de nuevo."_s
            << QStringList{u"PUT C_BPartner/"_s + id, u"PUT "_s + user, u"PUT "_s + loc};
        // a customer without an address gets one for the street typed: its location record,
        // then the address that refers to it
        QTest::newRow("update: no address yet") << 15 << true << QString()
                                                << QStringList{u"PUT C_BPartner/"_s + id, u"PUT "_s + user,
                                                               u"BATCH POST C_Location + POST C_BPartner_Location"_s};
        QTest::newRow("update: address of spaces") << 16 << true << QString()
                                                   << QStringList{u"PUT C_BPartner/"_s + id, u"PUT "_s + user};
        QTest::newRow("update: no contact user") << 17 << true << QString()
                                                 << QStringList{u"PUT C_BPartner/"_s + id, u"PUT "_s + loc};
        QTest::newRow("update: HTML page for the customer") << 18 << false << u"Error al actualizar el cliente."_s
                                                            << QStringList{u"PUT C_BPartner/"_s + id};
        // A uniqueness check that cannot be made stops the save with its sentence.
        const QString lost = u"Se perdió la conexión con el servidor antes de recibir su respuesta."_s;
        QTest::newRow("update: tax-id check dropped") << 19 << false << lost << QStringList{};
        QTest::newRow("update: tax-id check refused") << 20 << false << uiText(u"taxIdCheckFailed"_s) << QStringList{};
        QTest::newRow("create: e-mail check refused") << 5 << false << uiText(u"emailCheckFailed"_s) << QStringList{};
        QTest::newRow("create: e-mail check dropped") << 6 << false << lost << QStringList{};
        // An identification is checked and saved trimmed: one a partner holds is refused, named
        // with its DV and its holder, and a check that cannot be made refuses too.
        QTest::newRow("create: tax id of a customer, spaces around") << 7 << false
            << u"La identificación 155887048-2-2020 DV 63 ya pertenece a «Distribuidora del Istmo, S.A.»."_s << QStringList{};
        QTest::newRow("create: tax-id check refused") << 8 << false << uiText(u"taxIdCheckFailed"_s) << QStringList{};
        QTest::newRow("create: tax id with spaces around, stored trimmed") << 9 << true << u"Cliente creado con éxito."_s
                                                                         << QStringList{kCreation};
        QTest::newRow("update: tax id of another partner, spaces around") << 21 << false
            << u"La identificación PROV-78 ya pertenece a «Proveedor Dos»."_s << QStringList{};
    }
    void refusalsAndFailures()
    {
        QFETCH(int, scenario);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QStringList, writes);
        const QString bp = kModels + u"C_BPartner"_s;
        const QSet<qint64> locationsBefore = locationIds(sim());
        const auto customerBefore = sim().table(u"C_BPartner"_s).get(kCustomer);
        BPartnerWriteResult result;
        if (scenario < 10) {
            QString email = u"nuevo@correo.com"_s;
            QString taxId;
            switch (scenario) {
            case 0: email = u"nathalie.del.istmo@hotmail.com"_s; break;
            case 1: sim().failNext("POST", kBatch, Failure::afterCommit(Failure::malformedJson())); break;
            case 2: sim().failNext("POST", kModels + u"C_Location"_s, Failure::apiError(500, "Save error")); break;
            case 3: sim().failNext("POST", bp, Failure::apiError(500, "Save error")); break;
            case 5: sim().failNext("GET", kModels + u"AD_User"_s, Failure::apiError(500, "x")); break;
            case 6: sim().failNext("GET", kModels + u"AD_User"_s, Failure::drop()); break;
            case 7: taxId = u"  "_s + kCustomerTaxId + u" "_s; break;
            case 8:
                taxId = u"8-765-4321"_s;
                sim().failNext("GET", bp, Failure::withStatus(503));
                break;
            case 9: taxId = u" 8-765-4321  "_s; break;
            }
            result = test::run(postBPartner(typed(u"Ana"_s, taxId, QString(), email, u"Calle 50"_s)));
            QCOMPARE(orphanLocations(sim(), locationsBefore), 0);
            if (scenario == 9) {
                const auto id = jsonInt(result.bpartner, "id");
                QVERIFY(id);
                QCOMPARE(jsonAsText(*sim().table(u"C_BPartner"_s).get(*id), "TaxID"), std::optional<QString>(u"8-765-4321"_s));
                QVERIFY(sim().lastRequest(bp, "GET"));
            }
        } else {
            QString taxId = u"8-NUEVO"_s;
            QString address = u"Calle 9"_s;
            CustomerLinks links = kLinks;
            // A 5xx says nothing for sure: the rows that meet one run with the server's late
            // window passed, where a part the server does not show is known not saved.
            const int window = writeLateWindowMs;
            const auto restoreWindow = qScopeGuard([window] { writeLateWindowMs = window; });
            if (scenario == 12 || scenario == 14 || scenario == 18)
                writeLateWindowMs = 0;
            switch (scenario) {
            case 10:
                // a partner that is not a customer holds it
                sim().table(u"C_BPartner"_s).insert(js(R"({"Name":"Proveedor Uno","TaxID":"PROV-77","IsCustomer":false,"IsVendor":true})"));
                taxId = u"PROV-77"_s;
                break;
            case 11: taxId = kCustomerTaxId; break;
            case 12: sim().failNext("PUT", bp, Failure::apiError(500, "Save error")); break;
            case 13: sim().failNext("PUT", kModels + u"AD_User"_s, Failure::apiError(400, "Column X does not exist")); break;
            case 14: sim().failNext("PUT", kModels + u"C_Location"_s, Failure::withStatus(500)); break;
            case 15:
                links.locationId.reset();
                links.addressId.reset();
                break;
            case 16: address = u"   "_s; break;
            case 17: links.userId.reset(); break;
            case 18: sim().failNext("PUT", bp, Failure::htmlPage(502)); break;
            case 19: sim().failNext("GET", bp, Failure::drop()); break;
            case 20: sim().failNext("GET", bp, Failure::withStatus(503)); break;
            case 21:
                sim().table(u"C_BPartner"_s).insert(js(R"({"Name":"Proveedor Dos","TaxID":"PROV-78","IsCustomer":false,"IsVendor":true})"));
                taxId = u" PROV-78  "_s;
                break;
            }
            result = test::run(putBPartner(kCustomer, typed(u"Nuevo Nombre"_s, taxId, QString(), QString(), address), links));
            const auto customerAfter = sim().table(u"C_BPartner"_s).get(kCustomer);
            const bool customerWritten = writes.contains(u"PUT C_BPartner/"_s + QString::number(kCustomer)) && scenario != 12 && scenario != 18;
            QCOMPARE(jsonAsText(*customerAfter, "Name"), customerWritten ? std::optional<QString>(u"Nuevo Nombre"_s)
                                                                        : jsonAsText(*customerBefore, "Name"));
        }
        QCOMPARE(result.outcome.isBooked(), success);
        QCOMPARE(result.outcome.sentence(), message);
        QCOMPARE(result.bpartner.is_null(), !success);
        QCOMPARE(::writes(sim()), writes);
        QVERIFY(!result.outcome.isUnknown());
    }

    // After a save the cache holds the server's record; when the read-back fails, a WARNING
    // and a record built from the typed values.
    void cacheAfterSave_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("readBackFails");
        QTest::newRow("create, read back") << false << false;
        QTest::newRow("create, read-back fails") << false << true;
        QTest::newRow("update, read back") << true << false;
        QTest::newRow("update, read-back fails") << true << true;
    }
    void cacheAfterSave()
    {
        QFETCH(bool, update);
        QFETCH(bool, readBackFails);
        const QString bp = kModels + u"C_BPartner"_s;
        if (readBackFails) {
            sim().failNext("GET", bp, Failure::delay(0)); // the tax-id check answers normally
            sim().failNext("GET", bp, Failure::malformedJson());
        }
        BPartnerInput in = typed(u"Luz Prado"_s, u"8-77-1"_s, u"33"_s, u"luz@correo.com"_s, u"Av. Perú"_s, 1);
        const auto result = update ? test::run(putBPartner(kCustomer, in, kLinks))
                                   : test::run(postBPartner(in));
        QVERIFY(result.outcome.isBooked());
        const qint64 id = jsonInt(result.bpartner, "id").value_or(0);
        QVERIFY(id > 0);
        const auto stored = test::run(BPartnerRepository::instance().readById(id));
        QVERIFY(stored);
        QCOMPARE(dumpJson(*stored), dumpJson(result.bpartner));
        QCOMPARE(jsonAsText(*stored, "name"), std::optional<QString>(u"Luz Prado"_s));
        QCOMPARE(jsonAsText(*stored, "email"), std::optional<QString>(u"luz@correo.com"_s));
        QCOMPARE(customerAddressLine(*stored), u"Av. Perú"_s); // the street the form shows

        const auto warnings = std::count_if(CurrentLogMessage::log.begin(), CurrentLogMessage::log.end(),
                                            [](const Json &e) { return e["tag"] == "bpartnerCache"; });
        QCOMPARE(int(warnings), readBackFails ? 1 : 0);
        if (!readBackFails) {
            QVERIFY(has(*stored, "schema")); // normalised by the cache
            return;
        }
        const Json &entry = CurrentLogMessage::log.back();
        QCOMPARE(entry["level"].get<std::string>(), std::string("WARNING"));
        QCOMPARE(qstr(entry["message"].get<std::string>()),
                 u"No se pudo enriquecer el cliente %1 para caché: La respuesta del servidor no se pudo leer."_s.arg(id));
        if (!update) {
            // the reply's keys first, then the typed values in their order
            QStringList keys;
            for (const auto &[k, v] : stored->items())
                keys << qstr(k);
            QCOMPARE(keys.mid(keys.size() - 5),
                     (QStringList{u"name"_s, u"email"_s, u"location"_s, u"locationName"_s, u"hasLocation"_s}));
            QCOMPARE(keys.first(), u"id"_s);
            QCOMPARE((*stored)["hasLocation"], Json(true));
            QCOMPARE(jsonAsText(*stored, "TaxID"), std::optional<QString>(u"8-77-1"_s));
            QCOMPARE(jsonAsText(*stored, "dv"), std::optional<QString>(u"33"_s));
        } else {
            QCOMPARE(jsonAsText(*stored, "Name"), std::optional<QString>(u"Luz Prado"_s));
            QCOMPARE(jsonAsText(*stored, "TipoClienteFE"), std::optional<QString>(u"01"_s));
            QCOMPARE(jsonInt(*stored, "C_BP_Group_ID"), std::optional<qint64>(kCustomersGroup));
            QCOMPARE((*stored)["hasLocation"], Json(true));
        }
    }

    void optionLists()
    {
        const auto groups = test::run(getCBPGroup());
        QVERIFY(groups);
        QCOMPARE(groups->size(), size_t(3));
        QCOMPARE(dumpJson(groups->front()), std::string(R"({"id":1000000,"name":"Clientes"})"));
        const auto types = test::run(getCTaxTypeID());
        QVERIFY(types);
        QCOMPARE(types->size(), size_t(4));
        // an identification type also carries its code, which says how its numbers are written
        QCOMPARE(dumpJson(types->front()), std::string(R"({"id":1000000,"name":"RUC","value":"RUC"})"));
        QCOMPARE(sim().lastRequest(kModels + u"C_BP_Group"_s)->header("Content-Type"), QByteArray("application/json; charset=UTF-8"));

        // a refusal, an HTML page, a body without "records" and a dropped connection: none
        const std::pair<const char *, Failure> failures[] = {{"500", Failure::apiError(500, "x")},
                                                             {"HTML page", Failure::htmlPage(200)},
                                                             {"records not a list", Failure::withStatus(200, R"({"records":7})")},
                                                             {"dropped connection", Failure::drop()}};
        for (const auto &[name, f] : failures) {
            sim().failNext("GET", kModels + u"LCO_TaxIdType"_s, f);
            QVERIFY2(!test::run(getCTaxTypeID()), name);
        }
    }

    void customerTypesAndEmails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        QTest::newRow("plain") << u"ana@correo.com"_s << true;
        QTest::newRow("plus and dots") << u"a.b+c@sub.dominio.pa"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("no domain dot") << u"ana@correo"_s << false;
        // a pasted line break (a blank once in the field) around it is no part of the address
        QTest::newRow("blank around") << u" ana@correo.com "_s << true;
        QTest::newRow("two lines") << u"ana@correo.com\nb@c.com"_s << false;
    }
    void customerTypesAndEmails()
    {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QCOMPARE(isValidEmail(text), email);
        QCOMPARE(TipoClienteFE::code(1), u"01"_s);
        QCOMPARE(TipoClienteFE::code(4), u"04"_s);
        QCOMPARE(TipoClienteFE::idFromCode(u"04"_s), 4);
        QCOMPARE(TipoClienteFE::idFromCode(std::nullopt), 2);
        QCOMPARE(TipoClienteFE::idFromCode(u"x1"_s), 2);
        QCOMPARE(dumpJson(TipoClienteFE::options[0]), std::string(R"({"id":1,"name":"Contribuyente"})"));
    }

    // --- the forms ---

    void formValidity_data()
    {
        QTest::addColumn<bool>("newPage");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("dv");
        QTest::addColumn<bool>("chosen"); // identification type and group
        QTest::addColumn<bool>("typesEmpty");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("taxId");
        for (bool page : {true, false}) {
            const QString p = page ? u"new: "_s : u"edit: "_s;
            auto row = [&](const QString &n) -> QTestData & { return QTest::newRow(qPrintable(p + n)) << page; };
            row(u"complete"_s) << 2 << u"Ana"_s << u"Calle"_s << QString() << true << false << true << QString();
            // one rule for both pages: a taxpayer's DV is required on the edit page too
            row(u"taxpayer without dv"_s) << 1 << u"Ana"_s << u"Calle"_s << QString() << true << false << false << u"8-123-456"_s;
            row(u"taxpayer with dv"_s) << 1 << u"Ana"_s << u"Calle"_s << u"7"_s << true << false << true << u"8-123-456"_s;
            // and its identification number: the DV alone is not enough
            row(u"taxpayer with dv, no number"_s) << 1 << u"Ana"_s << u"Calle"_s << u"7"_s << true << false << false << QString();
            row(u"name of spaces"_s) << 2 << u"  "_s << u"Calle"_s << QString() << true << false << false << QString();
            row(u"address of spaces"_s) << 2 << u"Ana"_s << u" "_s << QString() << true << false << false << QString();
            row(u"name of a zero-width space"_s) << 2 << QString::fromUtf8("\u200b") << u"Calle"_s << QString() << true << false << false << QString();
            row(u"dv with a letter"_s) << 2 << u"Ana"_s << u"Calle"_s << u"4x"_s << true << false << false << QString();
            row(u"dv of digits, not required"_s) << 2 << u"Ana"_s << u"Calle"_s << u"45"_s << true << false << true << QString();
            row(u"no name"_s) << 2 << QString() << u"Calle"_s << QString() << true << false << false << QString();
            row(u"no address"_s) << 2 << u"Ana"_s << QString() << QString() << true << false << false << QString();
            row(u"nothing chosen"_s) << 2 << u"Ana"_s << u"Calle"_s << QString() << false << false << false << QString();
            row(u"no identification types"_s) << 2 << u"Ana"_s << u"Calle"_s << QString() << true << true << false << QString();
        }
    }
    void formValidity()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, dv);
        QFETCH(bool, chosen);
        QFETCH(bool, typesEmpty);
        QFETCH(bool, valid);
        QFETCH(QString, taxId);
        BPartnerFormValues v{name, address, dv, chosen ? std::optional<qint64>(kRuc) : std::nullopt,
                             chosen ? std::optional<qint64>(kCustomersGroup) : std::nullopt, type, typesEmpty};
        v.taxId = taxId;
        QCOMPARE(isBPartnerFormValid(v), valid);
    }

    // Both pages over the simulator: loading, typing, choosing, and the form flag.
    void formsFollowTheirFields()
    {
        QCoro::Task<QVariant> result;
        auto *n = openForm<BPartnerNewPageState>(u"BPartnerNewPage"_s, {{"initialName", u"Tienda Nueva"_s}}, &result);
        QVERIFY(n);
        QCOMPARE(n->nameField()->text(), u"Tienda Nueva"_s);
        QCOMPARE(n->customerType(), QVariant(2));
        QCOMPARE(n->taxTypes().size(), 4);
        QCOMPARE(n->groups().size(), 3);
        QVERIFY(!n->formValid());
        n->chooseTaxType(QVariant(kRuc));
        n->chooseGroup(QVariant(kCustomersGroup));
        QVERIFY(!n->formValid()); // no address yet
        n->addressField()->setText(u"Calle 50"_s);
        QVERIFY(n->formValid());
        n->chooseCustomerType(1);
        QVERIFY(n->dvRequired());
        QVERIFY(!n->formValid());
        n->dvField()->setText(u"45"_s);
        QVERIFY(!n->formValid()); // a taxpayer's number too
        n->taxIdField()->setText(u"155700300-2-2024"_s);
        QVERIFY(n->formValid());
        n->goBack();
        agreeToLeave();
        QCOMPARE(plainVariant(test::run(std::move(result))).toMap(), (QVariantMap{{"created", false}}));

        // the edit page: a taxpayer without DV is refused as on the new page, with the reason
        // under "save"; no identification types blocks it (a customer the server does not hold,
        // so that nothing read from it fills the fields)
        Json record = js(R"({"id":1999999,"name":"Distribuidora","TaxID":"155887048-2-2020","LCO_TaxIdType_ID":1000000,
                             "C_BP_Group_ID":1000000,"TipoClienteFE":"01","location":"Calle 1","email":null})");
        auto *d = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(record)}}, &result);
        QVERIFY(d);
        QCOMPARE(d->customerType(), QVariant(1));
        QCOMPARE(d->emailField()->text(), QString());
        QCOMPARE(d->dvField()->text(), QString());
        QVERIFY(!d->formValid());
        QCOMPARE(d->saveHint(), u"Para guardar, complete: DV."_s);
        d->dvField()->setText(u"63"_s);
        QVERIFY(d->formValid());
        QVERIFY(d->canSave());
        d->addressField()->setText(QString());
        QVERIFY(!d->formValid());
        QCOMPARE(d->saveHint(), u"Para guardar, complete: Dirección."_s);
        d->addressField()->setText(u"Calle 2"_s);
        QVERIFY(d->formValid());
        d->cancel();
        agreeToLeave();
        QVERIFY(!plainVariant(test::run(std::move(result))).isValid());

        sim().failNext("GET", kModels + u"LCO_TaxIdType"_s, Failure::withStatus(200, R"({"records":[]})"));
        sim().failNext("GET", kModels + u"C_BP_Group"_s, Failure::withStatus(500));
        const int groupReads = sim().countRequests(kModels + u"C_BP_Group"_s, "GET");
        result = Navigator::instance().push(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(record)}});
        d = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        QVERIFY(test::settle([d] { return !d->loadingTaxTypes(); }));
        // the groups' failure given and handled
        QVERIFY(test::answeredAndHandled(sim(), kModels + u"C_BP_Group"_s, "GET", groupReads + 1));
        QVERIFY(d->loadingGroups()); // the groups' placeholder stays
        QVERIFY(d->taxTypesEmpty());
        d->addressField()->setText(u"Calle 3"_s);
        QVERIFY(!d->formValid());
    }

    void detailOpensStoredCodes_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("type");
        QTest::newRow("no code") << q(R"({"id":1,"name":"A"})") << 2;
        QTest::newRow("04") << q(R"({"id":1,"name":"A","TipoClienteFE":"04"})") << 4;
        QTest::newRow("not a number") << q(R"({"id":1,"name":"A","TipoClienteFE":"X1"})") << 2;
    }
    void detailOpensStoredCodes()
    {
        QFETCH(QString, record);
        QFETCH(int, type);
        BPartnerDetailPageState s({{"bpartner", toVariant(Json::parse(record.toStdString()))}});
        QCOMPARE(s.customerType(), QVariant(type));
        QCOMPARE(s.input().customerTypeCode, TipoClienteFE::code(type));
    }

    // What each page hands back for every way of leaving it.
    void leavingResults_data()
    {
        QTest::addColumn<bool>("newPage");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("result"); // JSON of the result; "" for none
        QTest::newRow("new: back arrow") << true << u"back"_s << q(R"({"created":false})");
        QTest::newRow("new: cancel") << true << u"cancel"_s << q(R"({"created":false})");
        QTest::newRow("new: confirmation declined, then back") << true << u"decline"_s << q(R"({"created":false})");
        QTest::newRow("new: saved") << true << u"save"_s << u"record"_s;
        QTest::newRow("new: refused, then back") << true << u"refused"_s << q(R"({"created":false})");
        QTest::newRow("edit: back arrow") << false << u"back"_s << q(R"({"created":false})");
        QTest::newRow("edit: cancel") << false << u"cancel"_s << QString();
        QTest::newRow("edit: saved") << false << u"save"_s << q(R"({"created":true,"bpartner":"Distribuidora Nueva"})");
        QTest::newRow("edit: refused, then back") << false << u"refused"_s << q(R"({"created":false})");
    }
    void leavingResults()
    {
        QFETCH(bool, newPage);
        QFETCH(QString, how);
        QFETCH(QString, result);
        QCoro::Task<QVariant> opened;
        BPartnerFormState *s = nullptr;
        if (newPage) {
            s = openForm<BPartnerNewPageState>(u"BPartnerNewPage"_s, {{"initialName", u"Pedro Gómez"_s}}, &opened);
            QVERIFY(s);
            s->chooseTaxType(QVariant(kRuc));
            s->chooseGroup(QVariant(kCustomersGroup));
            s->addressField()->setText(u"Calle 8"_s);
            if (how == u"refused")
                s->emailField()->setText(u"nathalie.del.istmo@hotmail.com"_s);
        } else {
            const auto stored = test::run(BPartnerRepository::instance().refreshById(kCustomer));
            QVERIFY(stored);
            s = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*stored)}}, &opened);
            QVERIFY(s);
            s->nameField()->setText(u"Distribuidora Nueva"_s);
            // the server's own refusal (a 5xx says nothing for sure)
            if (how == u"refused")
                sim().failNext("PUT", kModels + u"C_BPartner"_s, Failure::apiError(400, "Save error"));
        }
        QVERIFY(s->formValid());
        // every form here holds a change: leaving it asks first
        if (how == u"back") {
            s->goBack();
            agreeToLeave();
        } else if (how == u"cancel") {
            QPointer<BPartnerFormState> page(s);
            s->cancel();
            agreeToLeave();
            if (newPage)
                QVERIFY(test::settle([page] { return !page || page->nameField()->text().isEmpty(); }));
        } else {
            s->save();
            confirmWhenAsked(how != u"decline");
            if (how == u"decline") {
                QVERIFY(test::workSettled()); // the answer has reached the save
                QVERIFY(!s->saving());
                QCOMPARE(writes(sim()), QStringList());
                s->goBack();
                agreeToLeave();
            } else if (how == u"refused") {
                // the refusal under the form's buttons, never a toast over them
                QVERIFY(test::settle([s] { return !s->saving() && !s->saveError().isEmpty(); }));
                QCOMPARE(s->saveError(), newPage ? u"Ya existe un usuario con este correo."_s : u"Error al actualizar el cliente."_s);
                QVERIFY(ToastMessage::instance().history().isEmpty());
                QCOMPARE(s->nameField()->text(), newPage ? u"Pedro Gómez"_s : u"Distribuidora Nueva"_s); // kept
                s->goBack();
                agreeToLeave();
            }
        }
        const QVariant answer = plainVariant(test::run(std::move(opened)));
        if (result.isEmpty()) {
            QVERIFY(!answer.isValid());
        } else if (result == u"record") {
            const QVariantMap map = answer.toMap();
            QCOMPARE(map.value("created").toBool(), true);
            const Json record = fromVariant(plainVariant(map.value("bpartner")));
            QCOMPARE(jsonAsText(record, "Name"), std::optional<QString>(u"Pedro Gómez"_s));
            QVERIFY(jsonInt(record, "id"));
        } else {
            QCOMPARE(answer.toMap(), toVariant(Json::parse(result.toStdString())).toMap());
        }
    }

    // --- the list ---

    void listPages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastPageRows");
        QTest::newRow("none") << 0 << 1 << 0;
        QTest::newRow("100") << 100 << 1 << 100;
        QTest::newRow("101") << 101 << 2 << 1;
    }
    void listPages()
    {
        QFETCH(int, count);
        QFETCH(int, pages);
        QFETCH(int, lastPageRows);
        customers(count);
        auto *s = openList();
        QVERIFY(s);
        QAbstractItemModelTester tester(s->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(s->pageCount(), pages);
        QCOMPARE(s->hasRows(), count > 0);
        QCOMPARE(s->rows()->rowCount(), std::min(count, 100));
        s->nextPage();
        QVERIFY(test::settle([s] { return !s->pageLoading(); }));
        QCOMPARE(s->pageIndex(), pages - 1);
        QCOMPARE(s->rows()->rowCount(), lastPageRows);
        s->nextPage(); // none after the last page
        QVERIFY(!s->pageLoading());
        QCOMPARE(s->pageIndex(), pages - 1);
        if (pages > 1) {
            s->previousPage();
            QVERIFY(test::settle([s] { return !s->pageLoading(); }));
            QCOMPARE(s->pageIndex(), 0);
        }
    }

    void listSearchesTrimmedFromPageZero()
    {
        customers(150);
        auto *s = openList();
        QVERIFY(s);
        s->nextPage();
        QVERIFY(test::settle([s] { return !s->pageLoading(); }));
        QCOMPARE(s->pageIndex(), 1);
        sim().clearRequests();
        s->searchField()->setText(u"  cliente 012 "_s);
        s->search();
        QVERIFY(test::settle([s] { return !s->pageLoading(); }));
        QCOMPARE(s->pageIndex(), 0);
        const auto r = sim().lastRequest(kModels + u"C_BPartner"_s, "GET");
        QVERIFY(r);
        QVERIFY2(r->queryValue(u"$filter"_s).contains(u"'cliente 012'"_s), qPrintable(r->queryValue(u"$filter"_s)));
        QCOMPARE(r->queryValue(u"$skip"_s).toInt(), 0);
        QCOMPARE(s->rows()->rowCount(), 10); // 0120 .. 0129
        QCOMPARE(s->pageCount(), 1);
        const QModelIndex first = s->rows()->index(0);
        QCOMPARE(first.data(BPartnerListModel::NameRole).toString(), u"Cliente 0120"_s);
    }

    void cardFigures_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<QString>("dv");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("all") << q(R"({"name":"A","TaxID":"8-1","dv":"12","LCO_TaxIdTypeName":"RUC"})") << u"8-1"_s << u"DV: 12"_s << u"RUC"_s;
        QTest::newRow("none") << q(R"({"name":"A","TaxID":null,"dv":null,"LCO_TaxIdTypeName":null})") << u"Sin ID"_s << QString() << QString();
    }
    void cardFigures()
    {
        QFETCH(QString, record);
        QFETCH(QString, taxId);
        QFETCH(QString, dv);
        QFETCH(QString, typeName);
        const BPartnerCard card = bpartnerCard(CustomerRecord::fromJson(Json::parse(record.toStdString())));
        QCOMPARE(card.name, u"A"_s);
        QCOMPARE(card.taxId, taxId);
        QCOMPARE(card.dvText, dv);
        QCOMPARE(card.taxTypeName, typeName);
    }

    // The forms' answers set the search text and reload page 0; leaving without saving changes nothing.
    void listFollowsTheForms()
    {
        auto *s = openList();
        QVERIFY(s);
        s->add();
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        Navigator::instance().pop(QVariantMap{{"created", false}});
        QVERIFY(test::workSettled()); // the form's answer has reached the list
        QCOMPARE(s->searchField()->text(), QString());

        s->add();
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"BPartnerNewPage"; }));
        Navigator::instance().pop(QVariantMap{{"created", true}, {"bpartner", QVariantMap{{"id", 5}, {"Name", "Zoila Ríos"}}}});
        QVERIFY(test::settle([s] { return s->searchField()->text() == u"Zoila Ríos"_s && !s->pageLoading(); }));
        QCOMPARE(s->pageIndex(), 0);
        QVERIFY(!s->hasRows());

        s->searchField()->setText(u"Distribuidora del Istmo"_s);
        s->search();
        QVERIFY(test::settle([s] { return !s->pageLoading() && s->hasRows(); }));
        s->openCard(0);
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"BPartnerDetailPage"; }));
        auto *d = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        QCOMPARE(d->record().id, std::optional<qint64>(kCustomer));
        Navigator::instance().pop(QVariantMap{{"created", true}, {"bpartner", u"Ana Ábrego"_s}});
        QVERIFY(test::settle([s] { return s->searchField()->text() == u"Ana Ábrego"_s && !s->pageLoading(); }));
        QCOMPARE(s->rows()->index(0).data(BPartnerListModel::NameRole).toString(), u"Ana Ábrego Espinosa"_s);
    }

    // A name with a quote is found: the server is asked for the longest run of the text without
    // a quote, and the list keeps the customers whose name holds the whole text, counted here.
    void quotedNamesAreFound()
    {
        auto &partners = sim().table(u"C_BPartner"_s);
        for (const char *name : {"Cliente QA O'Brien, S.A.", "Brien Motors", "Lucía O'Brien", "O Brien Hermanos"})
            partners.insert(Json{{"Name", name}, {"Value", std::string("QB-") + name}, {"IsCustomer", true},
                                 {"C_BP_Group_ID", kCustomersGroup}});
        auto *s = openList();
        QVERIFY(s);
        sim().clearRequests();
        s->searchField()->setText(u"o'brien"_s);
        s->search();
        QVERIFY(test::settle([s] { return !s->pageLoading(); }));
        QStringList names;
        for (int i = 0; i < s->rows()->rowCount(); ++i)
            names << s->rows()->index(i).data(BPartnerListModel::NameRole).toString();
        QCOMPARE(names, (QStringList{u"Cliente QA O'Brien, S.A."_s, u"Lucía O'Brien"_s}));
        QCOMPARE(s->rowCountOfSearch(), qint64(2));
        const auto asked = sim().lastRequest(kModels + u"C_BPartner"_s, "GET");
        QVERIFY(asked);
        QVERIFY2(asked->queryValue(u"$filter"_s).contains(u"contains(tolower(Name), 'brien')"_s),
                 qPrintable(asked->queryValue(u"$filter"_s)));
        // the invoice-payment and order-entry customer search
        const std::vector<Json> found = test::run(fetchBPartner(u"Cliente QA O'Brien"_s));
        QCOMPARE(found.size(), size_t(1));
    }

    // The server saved the customer: a cache that cannot be written does not make that a
    // failure (a retry would create the customer twice); the cache's trouble is logged.
    void saveSurvivesACacheThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("creation") << false;
        QTest::newRow("update") << true;
    }
    void saveSurvivesACacheThatCannotBeWritten()
    {
        QFETCH(bool, update);
        CurrentLogMessage::clear();
        const BPartnerInput in = typed(u"Marta Quirós"_s, u"8-90-12"_s, QString(), u"marta@correo.com"_s, u"Calle 8"_s);
        BPartnerWriteResult result;
        {
            test::BrokenBoxWrites broken(BPartnerRepository::instance().box()->filePath());
            result = update ? test::run(putBPartner(kCustomer, in, kLinks))
                            : test::run(postBPartner(in));
        }
        QVERIFY2(result.outcome.isBooked(), qPrintable(result.outcome.sentence()));
        int named = 0;
        for (const Json &row : sim().table(u"C_BPartner"_s).all())
            named += jsonAsText(row, "Name") == u"Marta Quirós"_s ? 1 : 0;
        QCOMPARE(named, 1);
        const auto warnings = std::count_if(CurrentLogMessage::log.begin(), CurrentLogMessage::log.end(),
                                            [](const Json &e) { return e["tag"] == "bpartnerCache"; });
        QVERIFY(warnings >= 1);
    }

    // Blank names and addresses, a DV with letters and a bad e-mail keep "Guardar" off, each with
    // its reason under the field; an empty e-mail is allowed.
    void fieldReasonsBlockTheSave()
    {
        QCoro::Task<QVariant> result;
        auto *n = openFilledNewForm(u"   "_s, &result);
        QVERIFY(n);
        QVERIFY(!n->formValid());
        QCOMPARE(n->nameError(), uiText(u"nameNeedsVisibleText"_s));
        n->nameField()->setText(u"Tienda Nueva"_s);
        QVERIFY(n->formValid());
        QCOMPARE(n->nameError(), QString());
        n->dvField()->setText(u"4x"_s);
        QVERIFY(!n->formValid());
        QCOMPARE(n->dvError(), uiText(u"dvDigitsOnly"_s));
        n->dvField()->setText(u"45"_s);
        n->emailField()->setText(u"correo-malo"_s);
        QVERIFY(!n->formValid());
        QCOMPARE(n->emailError(), uiText(u"emailNotValid"_s));
        n->emailField()->setText(QString());
        QVERIFY(n->formValid());
        QCOMPARE(n->emailError(), QString());
        n->addressField()->setText(u"  "_s);
        QVERIFY(!n->formValid());
        QCOMPARE(n->addressError(), uiText(u"addressNeedsVisibleText"_s));
        n->goBack();
        agreeToLeave();
        test::run(std::move(result));
        // the edit page: a stored e-mail that is no address keeps the save button away (a
        // customer the server does not hold, so that nothing read from it fills the fields)
        const Json record = js(R"({"id":1999999,"name":"Distribuidora","LCO_TaxIdType_ID":1000000,
                                   "C_BP_Group_ID":1000000,"location":"Calle 1","email":"correo-malo"})");
        auto *d = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(record)}}, &result);
        QVERIFY(d);
        QVERIFY(!d->formValid());
        QCOMPARE(d->emailError(), uiText(u"emailNotValid"_s));
        d->emailField()->setText(u"ventas@distribuidora.com"_s);
        QVERIFY(d->formValid());
        d->cancel();
        agreeToLeave();
        test::run(std::move(result));
    }

    // An identification number follows Panama's forms for its type (digits and hyphens, with the
    // few letters the forms carry); anything else is refused with the expected forms named.
    void taxIdForms_data()
    {
        QTest::addColumn<QString>("type"); // the identification type's value
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<bool>("accepted");
        const QStringList ok{u"8-888-1234"_s, u"10-293-5033"_s, u"PE-800-9101"_s, u"E-519-3715"_s, u"N-696-3575"_s,
                             u"1AV-123-456"_s, u"4PI-12-3456"_s, u" 8-888-1234 "_s};
        for (const QString &t : ok) {
            QTest::addRow("RUC %s", qPrintable(t)) << "RUC" << t << true;
            QTest::addRow("cédula %s", qPrintable(t)) << "CED" << t << true;
        }
        for (const QString &t : {u"155887048-2-2020"_s, u"25013-0002-238093"_s, u"8-NT-1-12345"_s}) {
            QTest::addRow("RUC %s", qPrintable(t)) << "RUC" << t << true;
            QTest::addRow("cédula %s", qPrintable(t)) << "CED" << t << false;
        }
        QTest::newRow("RUC 14-123-4567, a company's") << "RUC" << "14-123-4567" << true;
        QTest::newRow("cédula of province 14") << "CED" << "14-123-4567" << false;
        for (const QString &t : {u"ABC123XYZ"_s, u"8 888 1234"_s, u"8-888"_s, u"pe-800-9101"_s,
                                 u"8--1234"_s, u"8-888-1234-"_s, u"X-12-34"_s})
            QTest::addRow("RUC %s", qPrintable(t)) << "RUC" << t << false;
        QTest::newRow("passport, any form") << "PAS" << "ABC123XYZ" << true;
        QTest::newRow("final consumer") << "CF" << "CF" << true;
        QTest::newRow("empty RUC: cleared") << "RUC" << "" << true;
    }
    void taxIdForms()
    {
        QFETCH(QString, type);
        QFETCH(QString, taxId);
        QFETCH(bool, accepted);
        const Json taxType = Json{{"id", 1}, {"name", ustr(type)}, {"value", ustr(type)}};
        const TaxIdKind kind = taxIdKindOf(taxType);
        const QString problem = taxIdFormProblem(taxId, kind);
        QCOMPARE(problem.isEmpty(), accepted);
        if (!accepted)
            QCOMPARE(problem, uiText(kind == TaxIdKind::Cedula ? u"taxIdFormCedula"_s : u"taxIdFormRuc"_s));
    }

    // Through the form: a creation whose reply went missing, and whose look-up failed too, says
    // the outcome is unknown and keeps the page; "Guardar" again asks the server first, finds the
    // customer and closes with it: one customer, one creation sent.
    void createdOnceThroughTheFormAfterAnUnknownOutcome()
    {
        QCoro::Task<QVariant> result;
        auto *n = openFilledNewForm(u"Rosa Quintero"_s, &result);
        QVERIFY(n);
        n->emailField()->setText(u"rosa.quintero@correo.pa"_s);
        QVERIFY(n->formValid());
        const QString bp = kModels + u"C_BPartner"_s;
        const size_t before = sim().table(u"C_BPartner"_s).size();
        sim().failNext("POST", kBatch, Failure::commitThenClose());
        sim().failNext("GET", bp, Failure::withStatus(503));
        n->save();
        confirmWhenAsked();
        QVERIFY(test::settle([n] { return !n->saving() && !n->saveError().isEmpty(); }));
        QVERIFY2(n->saveError().startsWith(u"Aún no se sabe si el cliente quedó creado"_s), qPrintable(n->saveError()));
        QVERIFY(n->locked()); // the form stays as sent until the server shows it
        QCOMPARE(Navigator::instance().currentPage(), u"BPartnerNewPage"_s);
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), before + 1);
        n->save();
        confirmWhenAsked();
        const QVariantMap answer = plainVariant(test::run(std::move(result))).toMap();
        QVERIFY(answer.value("created").toBool());
        const Json record = fromVariant(plainVariant(answer.value("bpartner")));
        QCOMPARE(jsonAsText(record, "Name"), std::optional<QString>(u"Rosa Quintero"_s));
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), before + 1);
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        // the e-mail was not asked about again: the customer was found by its key first
        QCOMPARE(sim().countRequests(kModels + u"AD_User"_s, "GET"), 1);
    }

    // Through the form: an RUC that is no RUC keeps "Guardar" off with the expected forms
    // under the field; the same text under a passport is taken.
    void taxIdFormOnThePage()
    {
        QCoro::Task<QVariant> result;
        auto *n = openFilledNewForm(u"Tienda Nueva"_s, &result);
        QVERIFY(n);
        QVERIFY(n->formValid());
        n->taxIdField()->setText(u"ABC123XYZ"_s);
        QVERIFY(!n->formValid());
        QCOMPARE(n->taxIdError(), uiText(u"taxIdFormRuc"_s));
        QVERIFY(n->taxIdError().contains(u"155596713-2-2015"_s));
        n->chooseTaxType(QVariant(qint64(1000002))); // Pasaporte
        QVERIFY(n->formValid());
        QCOMPARE(n->taxIdError(), QString());
        n->chooseTaxType(QVariant(kRuc));
        n->taxIdField()->setText(u"155887049-2-2020"_s);
        QVERIFY(n->formValid());
        n->goBack();
        agreeToLeave();
        test::run(std::move(result));
    }

    // Texts longer than the server's columns (the contact's name, the identification, the
    // e-mail, the address) are refused under their field.
    void fieldsLongerThanTheirColumns_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("error");
        QTest::newRow("name of 60") << "name" << 60 << "";
        QTest::newRow("name of 61") << "name" << 61 << "Admite hasta 60 caracteres; tiene 61.";
        QTest::newRow("address of 61") << "address" << 61 << "Admite hasta 60 caracteres; tiene 61.";
        QTest::newRow("e-mail of 61") << "email" << 61 << "Admite hasta 60 caracteres; tiene 61.";
        QTest::newRow("identification of 21") << "taxId" << 21 << "Admite hasta 20 caracteres; tiene 21.";
        QTest::newRow("identification of 20") << "taxId" << 20 << "";
    }
    void fieldsLongerThanTheirColumns()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(QString, error);
        BPartnerFormValues v{u"Ana"_s, u"Calle"_s, QString(), kRuc, kCustomersGroup, 2, false};
        v.taxIdKind = TaxIdKind::Free;
        QString text(length, u'a');
        if (field == u"email")
            text = QString(length - 10, u'a') + u"@correo.pa"_s;
        if (field == u"name")
            v.name = text;
        else if (field == u"address")
            v.address = text;
        else if (field == u"email")
            v.email = text;
        else
            v.taxId = text;
        const BPartnerFieldErrors e = bpartnerFieldErrors(v);
        const QString shown = field == u"name" ? e.name : field == u"address" ? e.address : field == u"email" ? e.email : e.taxId;
        QCOMPARE(shown, error);
        QCOMPARE(isBPartnerFormValid(v), error.isEmpty());
    }

    // A DV or identification cleared on the edit form is cleared on the server: the list then
    // shows the customer without them.
    void clearedIdentificationIsCleared()
    {
        auto *list = openList();
        QVERIFY(list);
        const auto stored = test::run(BPartnerRepository::instance().readById(kCustomer));
        QVERIFY(stored);
        QCOMPARE(jsonAsText(*stored, "dv"), std::optional<QString>(u"63"_s));
        QCoro::Task<QVariant> result;
        auto *d = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*stored)}}, &result);
        QVERIFY(d);
        // a taxpayer keeps its DV: the customer becomes a final consumer first
        d->dvField()->clear();
        QVERIFY(!d->formValid());
        d->chooseCustomerType(2);
        QVERIFY(d->formValid());
        d->save();
        confirmWhenAsked();
        QVERIFY(test::settle([] { return !ToastMessage::instance().history().isEmpty() || Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QCOMPARE(Navigator::instance().currentPage(), u"BPartnerListPage"_s);
        const Json dvSent = sim().lastRequest(kModels + u"C_BPartner/"_s + QString::number(kCustomer), "PUT")->json()["dv"];
        QVERIFY(dvSent.is_null());
        QVERIFY(!has(*sim().table(u"C_BPartner"_s).get(kCustomer), "dv"));
        const auto after = test::run(BPartnerRepository::instance().readById(kCustomer));
        QVERIFY(after && !jsonAsText(*after, "dv"));
        // and the identification itself
        auto *again = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*after)}}, &result);
        QVERIFY(again);
        again->taxIdField()->clear();
        again->save();
        confirmWhenAsked();
        QVERIFY(test::settle([] { return Navigator::instance().currentPage() == u"BPartnerListPage"; }));
        QVERIFY(!has(*sim().table(u"C_BPartner"_s).get(kCustomer), "TaxID"));
        QVERIFY(test::settle([] {
            const auto record = test::run(BPartnerRepository::instance().readById(kCustomer));
            return record && !jsonAsText(*record, "TaxID");
        }));
    }

    // An edit sends what the user changed and nothing else: each part of the customer (its own
    // columns, its contact, its address) only when one of its values changed, and of the
    // customer's own columns only those changed.
    void editSendsOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("customerBody"); // "" when not written
        const QString id = QString::number(kCustomer);
        const QString user = u"PUT AD_User/"_s + QString::number(kCustomerUser);
        QTest::newRow("the e-mail alone") << u"email"_s << u"compras@istmo.pa"_s << QStringList{user} << QString();
        // the name is the customer's: its contact keeps its own
        QTest::newRow("the name alone")
            << u"name"_s << u"Istmo Distribuciones"_s << QStringList{u"PUT C_BPartner/"_s + id}
            << q(R"({"Name":"Istmo Distribuciones"})");
        QTest::newRow("the DV alone") << u"dv"_s << u"64"_s << QStringList{u"PUT C_BPartner/"_s + id} << q(R"({"dv":"64"})");
        QTest::newRow("the address alone")
            << u"address"_s << u"Calle 9"_s
            << QStringList{u"PUT C_Location/"_s + QString::number(kCustomerAddress)}
            << QString();
        QTest::newRow("nothing") << QString() << QString() << QStringList{} << QString();
    }
    void editSendsOnlyWhatChanged()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, writes);
        QFETCH(QString, customerBody);
        const auto stored = test::run(readCustomerNow(kCustomer));
        QVERIFY(stored);
        const BPartnerInput opened = customerInputOf(*stored);
        BPartnerInput now = opened;
        if (field == u"email")
            now.email = value;
        else if (field == u"name")
            now.name = value;
        else if (field == u"dv")
            now.dv = value;
        else if (field == u"address")
            now.address = value;
        sim().clearRequests();
        const auto result = test::run(putBPartner(kCustomer, now, kLinks, opened));
        QVERIFY2(result.outcome.isBooked(), qPrintable(result.outcome.sentence()));
        QCOMPARE(::writes(sim()), writes);
        if (!customerBody.isEmpty())
            QCOMPARE(qstr(dumpJson(sim().lastRequest(kModels + u"C_BPartner/"_s + QString::number(kCustomer), "PUT")->json())),
                     normalised(customerBody));
        // what the user left is what the server held before
        const Json after = *sim().table(u"C_BPartner"_s).get(kCustomer);
        QCOMPARE(jsonAsText(after, "TaxID"), std::optional<QString>(kCustomerTaxId));
    }

    // The edit refuses what the creation refuses: an e-mail another contact has, an
    // identification another partner holds (named with its holder), each checked only when it
    // changed; the customer's own e-mail passes.
    void editRefusesWhatCreationRefuses_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<QString>("message"); // "" when saved
        QTest::newRow("another contact's e-mail") << u"lourdes.el.trapiche@cwpanama.net"_s << QString()
                                                  << u"Ya existe un usuario con este correo."_s;
        QTest::newRow("another customer's identification") << QString() << u" 155669219-2-2015 "_s
            << u"La identificación 155669219-2-2015 DV 10 ya pertenece a «Restaurante El Trapiche, S.A.»."_s;
        QTest::newRow("a new e-mail") << u"ventas@istmo.pa"_s << QString() << QString();
    }
    void editRefusesWhatCreationRefuses()
    {
        QFETCH(QString, email);
        QFETCH(QString, taxId);
        QFETCH(QString, message);
        // the contact of this customer takes the e-mail another contact has
        const auto result = editEmailAndTaxId(email, taxId);
        QCOMPARE(result.outcome.sentence(), message);
        QCOMPARE(result.outcome.isBooked(), message.isEmpty());
        QCOMPARE(::writes(sim()).isEmpty(), !message.isEmpty());
    }

    // An e-mail or an identification is the same in any case: one another contact or partner
    // holds in other letters (a sign-in user's e-mail typed in capitals, a passport in lower
    // case) is refused on creation and on edit alike.
    void uniquenessIsCaseBlind_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<QString>("message");
        const QString emailUsed = u"Ya existe un usuario con este correo."_s;
        const QString passportUsed = u"La identificación QAPASS777 ya pertenece a «Pasajero QA»."_s;
        for (const bool edit : {false, true}) {
            const char *door = edit ? "edit" : "create";
            QTest::addRow("%s: a sign-in user's e-mail in capitals", door) << edit << u"DEMO@VelkDemo.com.pa"_s << QString() << emailUsed;
            QTest::addRow("%s: another sign-in user's, partly capitals", door)
                << edit << u"MCASTILLO@velkdemo.com.pa"_s << QString() << emailUsed;
            QTest::addRow("%s: a passport in lower case", door) << edit << QString() << u"qapass777"_s << passportUsed;
        }
    }
    void uniquenessIsCaseBlind()
    {
        QFETCH(bool, edit);
        QFETCH(QString, email);
        QFETCH(QString, taxId);
        QFETCH(QString, message);
        sim().table(u"C_BPartner"_s).insert(js(R"({"Name":"Pasajero QA","TaxID":"QAPASS777","LCO_TaxIdType_ID":1000002,"IsCustomer":true})"));
        BPartnerWriteResult result;
        if (edit) {
            result = editEmailAndTaxId(email, taxId);
        } else {
            sim().clearRequests();
            result = test::run(postBPartner(typed(u"Ana"_s, taxId, QString(), email, u"Calle 50"_s)));
        }
        QVERIFY(!result.outcome.isBooked());
        QCOMPARE(result.outcome.sentence(), message);
        QCOMPARE(::writes(sim()), QStringList());
    }

    // A taxpayer ("Contribuyente") needs its identification number as much as its DV: without
    // it "Guardar" stays off and says so; typed, the form may be saved.
    void taxpayerNeedsItsNumber()
    {
        QCoro::Task<QVariant> result;
        auto *n = openFilledNewForm(u"Comercio QA"_s, &result);
        QVERIFY(n);
        n->chooseCustomerType(1);
        n->dvField()->setText(u"45"_s);
        QVERIFY(n->taxIdRequired());
        QVERIFY(!n->formValid());
        QCOMPARE(n->saveHint(), u"Para guardar, complete: Nro. de identificación."_s);
        n->taxIdField()->setText(u"155700302-2-2024"_s);
        QVERIFY(n->formValid());
        n->chooseCustomerType(2);
        QVERIFY(!n->taxIdRequired());
        n->taxIdField()->setText(QString());
        QVERIFY(n->formValid());
        n->goBack();
        agreeToLeave();
        test::run(std::move(result));
    }

    // Through the edit form: the record changed on the server while the form was open (another
    // user renamed the customer and changed its DV); the user changed only the e-mail. "Guardar"
    // shows the server's values, in the form and in the question, before anything is written;
    // looking at them first writes nothing, and the save then sends the e-mail alone.
    void editRacingAServerChange()
    {
        const auto stored = test::run(BPartnerRepository::instance().refreshById(kCustomer));
        QVERIFY(stored);
        QCoro::Task<QVariant> result;
        auto *d = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*stored)}}, &result);
        QVERIFY(d);
        QVERIFY(!d->canSave());
        QCOMPARE(d->saveHint(), u"No hay cambios que guardar."_s);
        auto &partners = sim().table(u"C_BPartner"_s);
        partners.update(kCustomer, js(R"({"Name":"Istmo Distribuidora Nueva","dv":"64"})"));
        d->emailField()->setText(u"compras@istmo.pa"_s);
        QVERIFY(d->canSave());
        sim().clearRequests();
        d->save();
        confirmWhenAsked();
        QVERIFY(test::settle([] {
            const auto top = Dialogs::instance().top();
            return top && top->args.value(u"title"_s).toString() == uiText(u"serverChangedTitle"_s);
        }));
        const auto question = *Dialogs::instance().top();
        QCOMPARE(question.args.value(u"irreversible"_s).toBool(), true);
        const QString message = question.args.value(u"message"_s).toString();
        QVERIFY2(message.contains(u"Nombre: «Istmo Distribuidora Nueva»; DV: «64»"_s), qPrintable(message));
        // the form shows the server's values where the user changed nothing, the e-mail as typed
        QCOMPARE(d->nameField()->text(), u"Istmo Distribuidora Nueva"_s);
        QCOMPARE(d->dvField()->text(), u"64"_s);
        QCOMPARE(d->emailField()->text(), u"compras@istmo.pa"_s);
        Dialogs::instance().answer(false); // look at them first
        QVERIFY(test::workSettled());
        QCOMPARE(::writes(sim()), QStringList());
        QCOMPARE(Navigator::instance().currentPage(), u"BPartnerDetailPage"_s);
        // the next save finds nothing new on the server and sends the e-mail alone
        d->save();
        confirmWhenAsked();
        const QVariantMap answer = plainVariant(test::run(std::move(result))).toMap();
        QVERIFY(answer.value("created").toBool());
        QCOMPARE(::writes(sim()), QStringList{u"PUT AD_User/"_s + QString::number(kCustomerUser)});
        QCOMPARE(jsonAsText(*partners.get(kCustomer), "Name"), std::optional<QString>(u"Istmo Distribuidora Nueva"_s));
        QCOMPARE(jsonAsText(*partners.get(kCustomer), "dv"), std::optional<QString>(u"64"_s));
        QCOMPARE(jsonAsText(*sim().table(u"AD_User"_s).get(kCustomerUser), "EMail"), std::optional<QString>(u"compras@istmo.pa"_s));
    }

    // A changed form asks before it is left, by every way out (its back arrow, its cancel button,
    // the shell's back request); "keep editing" keeps it with what was typed. An unchanged form
    // goes at once.
    void changedFormAsksBeforeLeaving_data()
    {
        QTest::addColumn<bool>("newPage");
        QTest::addColumn<QString>("how");
        for (bool page : {true, false})
            for (const char *how : {"back arrow", "cancel", "back request"})
                QTest::newRow(qPrintable(QString::fromLatin1(page ? "new: " : "edit: ") + QString::fromLatin1(how)))
                    << page << QString::fromLatin1(how);
    }
    void changedFormAsksBeforeLeaving()
    {
        QFETCH(bool, newPage);
        QFETCH(QString, how);
        QCoro::Task<QVariant> result;
        BPartnerFormState *s = nullptr;
        if (newPage) {
            s = openForm<BPartnerNewPageState>(u"BPartnerNewPage"_s, {}, &result);
        } else {
            const auto stored = test::run(BPartnerRepository::instance().refreshById(kCustomer));
            QVERIFY(stored);
            s = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*stored)}}, &result);
        }
        QVERIFY(s);
        QVERIFY(!s->changed());
        const auto leave = [&] {
            if (how == u"back arrow")
                s->goBack();
            else if (how == u"cancel")
                s->cancel();
            else
                QVERIFY(Navigator::instance().requestBack());
        };
        s->addressField()->setText(u"Calle Nueva 12"_s);
        QVERIFY(s->changed());
        leave();
        agreeToLeave(false);
        QVERIFY(test::workSettled());
        QCOMPARE(Navigator::instance().currentState(), s);
        QCOMPARE(s->addressField()->text(), u"Calle Nueva 12"_s);
        leave();
        agreeToLeave(true);
        test::run(std::move(result));
        QVERIFY(Navigator::instance().currentPage() != u"BPartnerNewPage"_s && Navigator::instance().currentPage() != u"BPartnerDetailPage"_s);
        // unchanged: no question
        if (newPage)
            s = openForm<BPartnerNewPageState>(u"BPartnerNewPage"_s, {}, &result);
        else
            s = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s,
                                                  {{"bpartner", toVariant(*test::run(BPartnerRepository::instance().readById(kCustomer)))}},
                                                  &result);
        QVERIFY(s);
        leave();
        test::run(std::move(result));
        QCOMPARE(Dialogs::instance().count(), 0);
    }

    // The new form cannot be left while its save is on its way (a slow server): the user is told
    // to wait. Nor while the creation's outcome is unknown: saving again looks it up first and
    // finds the customer the server already holds.
    void leavingMidSaveMakesNoSecondCustomer()
    {
        QCoro::Task<QVariant> result;
        auto *n = openFilledNewForm(u"Lucía Batista"_s, &result);
        QVERIFY(n);
        const QString bp = kModels + u"C_BPartner"_s;
        const size_t before = sim().table(u"C_BPartner"_s).size();
        // committed at once, its answer held by the server until the form has been left
        sim().failNext("POST", kBatch, Failure::heldUntilReleased(Failure::slowReply(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        n->save();
        confirmWhenAsked();
        QVERIFY(test::settle([this, before] { return sim().table(u"C_BPartner"_s).size() == before + 1; }));
        QVERIFY(n->saving());
        n->goBack();
        QVERIFY(Navigator::instance().requestBack());
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(Navigator::instance().currentPage(), u"BPartnerNewPage"_s);
        QCOMPARE(lastToast(), uiText(u"leaveWhileSaving"_s));
        // the answer arrives: created once, the page closes with it
        sim().releaseHeld();
        const QVariantMap created = plainVariant(test::run(std::move(result))).toMap();
        QVERIFY(created.value("created").toBool());

        // now a creation whose reply and look-up both failed: the form cannot be left while the
        // server may hold the customer; saving again finds it
        ToastMessage::instance().clearHistory();
        auto *again = openFilledNewForm(u"Marcos Ríos"_s, &result);
        QVERIFY(again);
        sim().failNext("POST", kBatch, Failure::commitThenClose());
        sim().failNext("GET", bp, Failure::withStatus(503));
        again->save();
        confirmWhenAsked();
        QVERIFY(test::settle([again] { return !again->saving() && !again->saveError().isEmpty(); }));
        QVERIFY2(again->saveError().startsWith(u"Aún no se sabe si el cliente quedó creado"_s), qPrintable(again->saveError()));
        again->goBack();
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(Navigator::instance().currentPage(), u"BPartnerNewPage"_s);
        QVERIFY2(lastToast().startsWith(u"Aún no se sabe si el cliente quedó creado (el servidor puede registrarlo"_s), qPrintable(lastToast()));
        const size_t made = sim().table(u"C_BPartner"_s).size();
        again->save();
        confirmWhenAsked();
        const QVariantMap answer = plainVariant(test::run(std::move(result))).toMap();
        QVERIFY(answer.value("created").toBool());
        QCOMPARE(jsonAsText(fromVariant(plainVariant(answer.value("bpartner"))), "Name"), std::optional<QString>(u"Marcos Ríos"_s));
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), made);
    }

    // "Cliente nuevo" committed by the server after the program stopped waiting: never "not
    // created" or an unexpected error; the form stays as sent, cannot be left, and no other
    // creation goes meanwhile; once the server has made it, saving again finds it under its key.
    // One customer and one address, and no address without its customer at any point.
    void createdAfterTheDeadlineIsMadeOnce()
    {
        const int deadline = http::writeDeadlineMs;
        const auto restore = qScopeGuard([deadline] { http::writeDeadlineMs = deadline; });
        http::writeDeadlineMs = 1000;
        QCoro::Task<QVariant> result;
        auto *n = openFilledNewForm(u"Elena Ábrego"_s, &result);
        QVERIFY(n);
        n->emailField()->setText(u"elena.abrego@correo.pa"_s);
        const QSet<qint64> locations = locationIds(sim());
        const size_t customers = sim().table(u"C_BPartner"_s).size();
        sim().failNext("POST", kBatch, Failure::heldUntilReleased(Failure::lateCommit(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        n->save();
        confirmWhenAsked();
        QVERIFY(test::settle([n] { return !n->saving() && !n->saveError().isEmpty(); }));
        const QString said = n->saveError();
        QVERIFY2(said.startsWith(u"Aún no se sabe si el cliente quedó creado"_s), qPrintable(said));
        QVERIFY(!said.contains(u"inesperado"_s));
        QVERIFY(n->locked());
        QVERIFY(n->canSave()); // saving asks the server again
        // neither the back arrow nor "Cancelar" leaves, and nothing is asked
        for (const bool viaCancel : {false, true}) {
            ToastMessage::instance().clearHistory();
            viaCancel ? n->cancel() : n->goBack();
            QCOMPARE(Dialogs::instance().count(), 0);
            QCOMPARE(Navigator::instance().currentPage(), u"BPartnerNewPage"_s);
            QVERIFY2(lastToast().startsWith(u"Aún no se sabe si el cliente quedó creado (el servidor puede registrarlo"_s),
                     qPrintable(lastToast()));
        }
        // the same customer asked for anew (another form, under another key): refused meanwhile
        BPartnerInput anew = n->input();
        const BPartnerWriteResult other = test::run(postBPartner(anew));
        QVERIFY(!other.outcome.isBooked());
        QVERIFY2(other.outcome.sentence().startsWith(u"Aún no se sabe si el servidor registró un cliente creado antes"_s),
                 qPrintable(other.outcome.sentence()));
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        // the server makes it late; "Guardar" finds it and the page closes with it
        sim().releaseHeld();
        QVERIFY(test::settle([this, customers] { return sim().table(u"C_BPartner"_s).size() == customers + 1; }));
        n->save();
        confirmWhenAsked();
        const QVariantMap answer = plainVariant(test::run(std::move(result))).toMap();
        QVERIFY(answer.value("created").toBool());
        QCOMPARE(jsonAsText(fromVariant(plainVariant(answer.value("bpartner"))), "Name"), std::optional<QString>(u"Elena Ábrego"_s));
        QCOMPARE(sim().table(u"C_BPartner"_s).size(), customers + 1);
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        QCOMPARE(locationIds(sim()).size(), locations.size() + 1);
        QCOMPARE(orphanLocations(sim(), locations), 0);
        QVERIFY(WriteJournal::kept().empty());
    }

    // An edit whose reply went missing asks the server whether it shows what was sent: saved when
    // it does; not saved only once the server's late window has passed; otherwise not known yet
    // (the key kept), also when the server cannot be read.
    void editReplyLostReadsTheServer_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("windowPassed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message"); // "unknown": the sentence of an outcome not known yet
        QTest::newRow("committed, the reply dropped") << Failure::commitThenClose() << false << false << true << QString();
        QTest::newRow("dropped before it ran") << Failure::drop() << false << false << false << u"unknown"_s;
        QTest::newRow("dropped before it ran, its late window passed") << Failure::drop() << false << true << false
                                                                        << u"Error al actualizar el cliente."_s;
        QTest::newRow("dropped, and the server cannot be read") << Failure::commitThenClose() << true << false << false
                                                                << u"unknown"_s;
    }
    void editReplyLostReadsTheServer()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, readFails);
        QFETCH(bool, windowPassed);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        const int window = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([window] { writeLateWindowMs = window; });
        if (windowPassed)
            writeLateWindowMs = 0;
        const auto stored = test::run(readCustomerNow(kCustomer));
        QVERIFY(stored);
        const BPartnerInput opened = customerInputOf(*stored);
        BPartnerInput now = opened;
        now.name = u"Istmo Renovado"_s;
        now.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString bp = kModels + u"C_BPartner"_s;
        sim().failNext("PUT", bp, failure);
        if (readFails)
            sim().failNext("GET", bp, Failure::withStatus(503));
        const auto result = test::run(putBPartner(kCustomer, now, kLinks, opened));
        QCOMPARE(result.outcome.isBooked(), saved);
        const bool unknown = message == u"unknown";
        if (unknown) {
            const std::optional<KeptWrite> kept = WriteJournal::find(now.key);
            QVERIFY(kept);
            const QString lost = u"Se perdió la conexión con el servidor antes de recibir su respuesta"_s;
            message = fillPlaceholders(uiText(u"customerUpdateUnknown"_s), {{u"parts"_s, u"los datos del cliente"_s},
                                                                          {u"why"_s, lost},
                                                                          {u"time"_s, formatDateTimeUI(onShopClock(kept->lateUntil()))}});
        } else {
            QVERIFY(!WriteJournal::find(now.key));
        }
        QCOMPARE(result.outcome.sentence(), message);
        QCOMPARE(result.outcome.isUnknown(), unknown);
        QCOMPARE(sim().countRequests(bp + u"/"_s + QString::number(kCustomer), "PUT"), 1);
    }

    // An edit of a customer and its address whose address part the server saves after the program
    // stopped waiting: never "not saved"; the form stays as sent and cannot be left, another edit
    // of the customer is refused meanwhile, and "save" asks the server and sends the same values
    // under the same key. One address, the values sent, nothing kept afterwards.
    void editSavedAfterTheDeadlineIsSavedOnce()
    {
        const int deadline = http::writeDeadlineMs;
        const auto restore = qScopeGuard([deadline] { http::writeDeadlineMs = deadline; });
        http::writeDeadlineMs = 1000;
        const auto stored = test::run(BPartnerRepository::instance().refreshById(kCustomer));
        QVERIFY(stored);
        QCoro::Task<QVariant> result;
        auto *d = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*stored)}}, &result);
        QVERIFY(d);
        QVERIFY(test::settle([d] { return !d->readingServer(); }));
        d->nameField()->setText(u"Istmo Renovado"_s);
        d->addressField()->setText(u"Calle 9"_s);
        const size_t locations = sim().table(u"C_Location"_s).size();
        const size_t addresses = sim().table(u"C_BPartner_Location"_s).size();
        sim().failNext("PUT", kModels + u"C_Location"_s, Failure::heldUntilReleased(Failure::lateCommit(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        d->save();
        confirmWhenAsked();
        QVERIFY(test::settle([d] { return !d->saving() && !d->saveError().isEmpty(); }));
        const QString said = d->saveError();
        QVERIFY2(said.startsWith(u"Aún no se sabe si el servidor guardó la dirección"_s), qPrintable(said));
        QVERIFY(!said.contains(u"No se guardó"_s, Qt::CaseInsensitive));
        QVERIFY(d->locked());
        QCOMPARE(WriteJournal::kept(kCustomerEditWrite.name).size(), size_t(1));
        // the customer's own part was saved; the address's is on its way
        QCOMPARE(jsonAsText(*sim().table(u"C_BPartner"_s).get(kCustomer), "Name"), std::optional<QString>(u"Istmo Renovado"_s));
        // neither the back arrow nor "Cancelar" leaves, and nothing is asked
        for (const bool viaCancel : {false, true}) {
            ToastMessage::instance().clearHistory();
            viaCancel ? d->cancel() : d->goBack();
            QCOMPARE(Dialogs::instance().count(), 0);
            QCOMPARE(Navigator::instance().currentPage(), u"BPartnerDetailPage"_s);
            QVERIFY2(lastToast().startsWith(u"Aún no se sabe si el servidor registró este envío"_s), qPrintable(lastToast()));
        }
        // another edit of the same customer (another form, another key, other values): refused
        BPartnerInput other = d->input();
        other.address = u"Calle 10"_s;
        const std::optional<Json> shown = test::run(readCustomerNow(kCustomer));
        QVERIFY(shown);
        sim().clearRequests();
        const BPartnerWriteResult refused = test::run(putBPartner(kCustomer, other, customerLinksOf(*shown), customerInputOf(*shown)));
        QVERIFY(!refused.outcome.isBooked());
        QVERIFY2(refused.outcome.sentence().startsWith(u"Aún no se sabe si el servidor registró este envío"_s),
                 qPrintable(refused.outcome.sentence()));
        QCOMPARE(::writes(sim()), QStringList());
        // "save": asked, then the same street sent again under the same key; the page closes
        d->save();
        confirmWhenAsked();
        const QVariantMap answer = plainVariant(test::run(std::move(result))).toMap();
        QVERIFY(answer.value("created").toBool());
        QCOMPARE(::writes(sim()), QStringList{u"PUT C_Location/"_s + QString::number(kCustomerAddress)});
        QCOMPARE(sim().lastRequest(kModels + u"C_Location/"_s + QString::number(kCustomerAddress), "PUT")->json(),
                 js(R"({"Address1":"Calle 9"})"));
        // the first one's late commit writes the same street
        sim().releaseHeld();
        QVERIFY(test::settle([this] { return sim().heldCount() == 0; }));
        const std::optional<Json> after = test::run(readCustomerNow(kCustomer));
        QVERIFY(after);
        QCOMPARE(customerAddressLine(*after), u"Calle 9"_s);
        QCOMPARE(customerInputOf(*after).name, u"Istmo Renovado"_s);
        QCOMPARE(sim().table(u"C_Location"_s).size(), locations);
        QCOMPARE(sim().table(u"C_BPartner_Location"_s).size(), addresses);
        QVERIFY(WriteJournal::kept().empty());
    }

    // A form opened while an edit of its customer is kept with an unknown outcome (here the
    // program stopped and started again) opens locked with the not-known sentence: it cannot be
    // left, its "save" only asks the server and writes nothing; once the server shows the edit,
    // the form is free and shows what the server holds.
    void formOpenedWhileAnEditIsUnknownIsLocked()
    {
        const std::optional<Json> stored = test::run(readCustomerNow(kCustomer));
        QVERIFY(stored);
        const BPartnerInput opened = customerInputOf(*stored);
        BPartnerInput edit = opened;
        edit.name = u"Istmo Renovado"_s;
        edit.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        sim().failNext("PUT", kModels + u"C_BPartner/"_s + QString::number(kCustomer),
                       Failure::answerNowCommitWhenReleased(Failure::drop()));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        QVERIFY(test::run(putBPartner(kCustomer, edit, customerLinksOf(*stored), opened)).outcome.isUnknown());
        Preferences::reset();

        const auto record = test::run(BPartnerRepository::instance().refreshById(kCustomer));
        QVERIFY(record);
        QCoro::Task<QVariant> result;
        auto *d = openForm<BPartnerDetailPageState>(u"BPartnerDetailPage"_s, {{"bpartner", toVariant(*record)}}, &result);
        QVERIFY(d);
        QVERIFY(d->locked());
        QVERIFY(test::settle([d] { return !d->readingServer(); }));
        const QString notKnown = u"Aún no se sabe si el servidor registró este envío"_s;
        QVERIFY2(d->saveError().startsWith(notKnown), qPrintable(d->saveError()));
        ToastMessage::instance().clearHistory();
        d->cancel();
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(Navigator::instance().currentPage(), u"BPartnerDetailPage"_s);
        QVERIFY2(lastToast().startsWith(notKnown), qPrintable(lastToast()));

        // "save" asks, and writes nothing while the edit may still be saved
        sim().clearRequests();
        d->save();
        QVERIFY(d->saving());
        QVERIFY(test::settle([d] { return !d->saving(); }));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(::writes(sim()), QStringList());
        QVERIFY(d->locked());
        QVERIFY2(d->saveError().startsWith(notKnown), qPrintable(d->saveError()));

        sim().releaseHeld();
        d->save();
        QVERIFY(test::settle([d] { return !d->locked() && !d->readingServer() && d->nameField()->text() == u"Istmo Renovado"; }));
        QVERIFY(d->saveError().isEmpty());
        QCOMPARE(::writes(sim()), QStringList());
        QVERIFY(WriteJournal::kept().empty());
    }

    // An edit whose address is new (the customer had none) and whose reply went missing is never
    // sent a second time while the first may still make the address: "save" only asks.
    void newAddressOfAnUnknownEditIsNotMadeTwice()
    {
        QVERIFY(sim().table(u"C_BPartner_Location"_s).remove(kCustomerLocation));
        const auto stored = test::run(readCustomerNow(kCustomer));
        QVERIFY(stored);
        const BPartnerInput opened = customerInputOf(*stored);
        const CustomerLinks links = customerLinksOf(*stored);
        QVERIFY(!links.addressId);
        BPartnerInput now = opened;
        now.address = u"Calle 9"_s;
        now.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const size_t locations = sim().table(u"C_Location"_s).size();
        sim().failNext("POST", kBatch, Failure::answerNowCommitWhenReleased(Failure::drop()));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        const BPartnerWriteResult first = test::run(putBPartner(kCustomer, now, links, opened));
        QVERIFY(first.outcome.isUnknown());
        QVERIFY(WriteJournal::find(now.key));
        const BPartnerWriteResult again = test::run(putBPartner(kCustomer, now, links, opened));
        QVERIFY(again.outcome.isUnknown());
        QVERIFY2(again.outcome.sentence().startsWith(u"Aún no se sabe si el servidor registró este envío"_s),
                 qPrintable(again.outcome.sentence()));
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        // the server makes it: the next save finds it and sends nothing
        sim().releaseHeld();
        QVERIFY(test::settle([this, locations] { return sim().table(u"C_Location"_s).size() == locations + 1; }));
        const BPartnerWriteResult found = test::run(putBPartner(kCustomer, now, links, opened));
        QVERIFY2(found.outcome.isBooked(), qPrintable(found.outcome.sentence()));
        QCOMPARE(sim().countRequests(kBatch, "POST"), 1);
        QCOMPARE(sim().table(u"C_Location"_s).size(), locations + 1);
        QVERIFY(!WriteJournal::find(now.key));
    }

    void listRereadsTheCacheWithoutRequests()
    {
        auto *s = openList();
        QVERIFY(s);
        QVERIFY(s->hasRows());
        const Json first = [&] {
            auto stored = test::run(BPartnerRepository::instance().readCachedPage(0, QString()));
            return stored->items.front();
        }();
        sim().clearRequests();
        Json changed = first;
        changed["name"] = ustr(u"Aaa Cambiado"_s);
        test::run(BPartnerRepository::instance().upsert(changed, true));
        QVERIFY(test::settle([s] { return s->rows()->index(0).data(BPartnerListModel::NameRole).toString() == u"Aaa Cambiado"_s; }));
        QCOMPARE(sim().requests().size(), size_t(0));
    }

    void listDropsALateAnswer()
    {
        auto *s = openList();
        QVERIFY(s);
        // the first search's answer held by the server until the second one's is in
        sim().failNext("GET", kModels + u"C_BPartner"_s, Failure::heldUntilReleased(Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        s->searchField()->setText(u"distribuidora"_s);
        s->search();
        QVERIFY(test::settle([this] { return sim().heldCount() == 1; })); // on its way
        s->searchField()->setText(u"ana ábrego"_s);
        s->search();
        QVERIFY(test::settle([s] { return !s->pageLoading(); }));
        // the older answer arrives
        sim().releaseHeld();
        QVERIFY(test::answeredAndHandled(sim(), kModels + u"C_BPartner"_s, "GET",
                                         sim().countRequests(kModels + u"C_BPartner"_s, "GET")));
        QCOMPARE(s->rows()->rowCount(), 1);
        QCOMPARE(s->rows()->index(0).data(BPartnerListModel::NameRole).toString(), u"Ana Ábrego Espinosa"_s);
    }

    void listLoadFailureEndsTheLoading()
    {
        sim().failNext("GET", kModels + u"C_BPartner"_s, Failure::apiError(500, "x"));
        auto *s = openList();
        QVERIFY(s);
        QVERIFY(!s->hasRows());
        QCOMPARE(lastToast(), u"Error al cargar los terceros: 500"_s);
        sim().failNext("GET", kModels + u"C_BPartner"_s, Failure::drop());
        s->searchField()->setText(u"nadie"_s);
        s->search();
        QVERIFY(test::settle([s] { return !s->pageLoading(); }));
        QCOMPARE(lastToast(), u"Se perdió la conexión con el servidor antes de recibir su respuesta."_s);
    }

    void listBackOpensTheDashboard()
    {
        auto *s = openList();
        QVERIFY(s);
        Navigator::instance().requestBack(); // the shell's back request
        // the dashboard as the menu opens it: one, never a second piled over the first
        QCOMPARE(Navigator::instance().pages(), QStringList{u"DashboardPage"_s});
    }

    // --- QML ---

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dark");
        for (const char *t : {"BPartnerNewPage", "BPartnerDetailPage", "BPartnerListPage"})
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QString::fromLatin1(t) + (dark ? " dark" : " light"))) << QString::fromLatin1(t) << dark;
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        // each state on the route stack with its lists loaded from the simulator
        QObject *state = nullptr;
        QCoro::Task<QVariant> opened;
        if (type == u"BPartnerNewPage") {
            auto *s = openForm<BPartnerNewPageState>(type, {{"initialName", u"Ana"_s}}, &opened);
            QVERIFY(s);
            s->chooseCustomerType(1);
            state = s;
        } else if (type == u"BPartnerDetailPage") {
            const auto stored = test::run(BPartnerRepository::instance().refreshById(kCustomer));
            QVERIFY(stored);
            state = openForm<BPartnerDetailPageState>(type, {{"bpartner", toVariant(*stored)}}, &opened);
            QVERIFY(state);
        } else {
            auto *s = openList();
            QVERIFY(s && s->hasRows());
            state = s;
        }
        const QStringList warnings = test::loadQmlOffscreen(type, {{"state", QVariant::fromValue(state)}, {"args", QVariantMap()}}, 300);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestBPartner)
#include "test_bpartner.moc"
