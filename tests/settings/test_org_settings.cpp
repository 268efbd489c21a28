// The organisation profile card: reads and writes against the simulator, logo, address and printer
// lines.
#include "support/demo.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/log.h"
#include "api/session.h"
#include "api/write_outcome.h"
#include "app/app_themes.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "shell/startup.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "platform/encoding.h"
#include "platform/file_picker.h"
#include "platform/image_file.h"
#include "platform/json_members.h"
#include "platform/preferences.h"
#include "order/order_totals.h"
#include "printing/pos_ticket.h"
#include "settings/org_settings_card_state.h"
#include "settings/pos_printer_requests.h"
#include "settings/org_settings_requests.h"
#include "simulator.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

const QString kOrg = u"/api/v1/models/AD_Org/"_s; // the record's own path (the list's prefix is also AD_OrgInfo's)
const QString kOrgInfo = u"/api/v1/models/AD_OrgInfo"_s;
const QString kLocation = u"/api/v1/models/C_Location"_s;
const QString kCountry = u"/api/v1/models/C_Country"_s;
const QString kCity = u"/api/v1/models/C_City"_s;
const QString kPrinterLines = u"/api/v1/models/QVT_POSPrinterConfig"_s;
constexpr qint64 kPanama = 265;
constexpr qint64 kDavidTerminal = 1000001; // no ticket-line record on the server

QStringList toastTexts()
{
    QStringList out;
    for (const auto &t : ToastMessage::instance().history())
        out.append(t.text);
    return out;
}

QStringList logLines(const QString &tag)
{
    QStringList out;
    for (const Json &e : CurrentLogMessage::log)
        if (jsonString(e, "tag") == tag)
            out.append(jsonString(e, "message").value_or(QString()));
    return out;
}

// A write the program sent: on its own, or as one operation of a batch.
struct SentWrite {
    QByteArray method;
    QString path;
    Json body;
};

// The writes sent so far, in order, to paths that start with `prefix` (every path when empty)
// and of `method` (every method when empty).
std::vector<SentWrite> sentWrites(velksim::Simulator &sim, const QString &prefix = QString(), const QByteArray &method = {})
{
    std::vector<SentWrite> out;
    const auto keep = [&](SentWrite w) {
        if ((prefix.isEmpty() || w.path.startsWith(prefix)) && (method.isEmpty() || w.method == method))
            out.push_back(std::move(w));
    };
    for (const auto &r : sim.requests()) {
        if (r.method == "GET")
            continue;
        if (r.path == u"/api/v1/batch"_s) {
            const Json operations = parseJsonOrDiscarded(r.body.toStdString());
            if (operations.is_array())
                for (const Json &op : operations)
                    keep({QByteArray::fromStdString(op.value("method", std::string())),
                          u"/api/"_s + qstr(op.value("path", std::string())), op.value("body", Json())});
            continue;
        }
        keep({r.method, r.path, parseJsonOrDiscarded(r.body.toStdString())});
    }
    return out;
}

int writesTo(velksim::Simulator &sim, const QString &prefix, const QByteArray &method)
{
    return int(sentWrites(sim, prefix, method).size());
}

// A page of country records with the given "row-count" member (none when null).
QByteArray countryPage(int records, const Json &rowCount)
{
    Json body = Json::object();
    if (!rowCount.is_null())
        body["row-count"] = rowCount;
    Json list = Json::array();
    for (int i = 0; i < records; ++i)
        list.push_back(Json{{"id", 5000 + i}, {"Name", "País " + std::to_string(i)}, {"CountryCode", "X"}});
    body["records"] = list;
    return dumpJsonBytes(body);
}

// A picture in the given file format.
QByteArray encoded(const QImage &img, const char *format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

} // namespace

class TestOrgSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    std::shared_ptr<RecordingFilePickerBackend> picker;
    QTemporaryDir files;

    velksim::Simulator &sim() { return fx->sim(); }

    // A picture file for the recording picker.
    QString pictureFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    int orgReads()
    {
        int n = 0;
        for (const auto &r : sim().requests())
            n += r.method == "GET" && r.path == u"/api/v1/models/AD_Org"_s;
        return n;
    }

    OrgSettingsCardState *openCard()
    {
        Navigator::instance().replaceAll(u"SettingsPage"_s);
        Navigator::instance().push(u"OrgSettingsPage"_s);
        auto *card = qobject_cast<OrgSettingsCardState *>(Navigator::instance().currentState());
        if (card && !QTest::qWaitFor([&] { return !card->isLoading(); }, velk::test::kEventWaitMs))
            qWarning() << "the card did not load";
        return card;
    }

    // The server's profile as it is, with this logo.
    bool saveLogoOnServer(const QByteArray &logo)
    {
        const auto settings = test::run(fetchOrganizationSettings());
        if (!settings)
            return false;
        OrganizationSave s;
        s.adOrgId = jsonInt(*settings, "adOrgId");
        s.name = textOf(*settings, "name");
        s.taxId = textOf(*settings, "taxId");
        s.dv = textOf(*settings, "dv");
        s.phone = textOf(*settings, "phone");
        s.email = textOf(*settings, "email");
        s.logo = logo;
        return test::run(saveOrganizationSettings(s)).outcome.isBooked();
    }

    bool saveAndWait(OrgSettingsCardState *card)
    {
        const int toasts = int(ToastMessage::instance().history().size());
        card->save();
        return QTest::qWaitFor([&] { return int(ToastMessage::instance().history().size()) > toasts && !card->isLoading(); }, velk::test::kEventWaitMs);
    }

private slots:
    void initTestCase()
    {
        registerPageStates();
        picker = std::make_shared<RecordingFilePickerBackend>();
        FilePicker::instance().setBackend(picker);
    }
    void init()
    {
        SessionReset::everything();
        CurrentLogMessage::clear();
        fx = std::make_unique<test::SimFixture>();
        Navigator::instance().clear();
        Dialogs::instance().dismissAll();
        ToastMessage::instance().clearHistory();
        Localization::instance().setLanguage(u"es"_s);
        picker->answers.clear();
        picker->titles.clear();
        picker->typeNames.clear();
    }
    void cleanup()
    {
        // a save left unknown by a failing row waits for no later row
        for (const KeptWrite &kept : WriteJournal::kept())
            WriteJournal::settle(kept.key);
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        fx.reset();
    }

    // --- rules ---

    void visualAddress_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        QTest::newRow("identifier") << R"({"identifier":"Calle 50, Panamá","Address1":"Calle 50"})" << "Calle 50, Panamá";
        QTest::newRow("empty identifier") << R"({"identifier":"","Address1":"Calle 50"})" << "Calle 50";
        QTest::newRow("blank identifier") << R"({"identifier":"   ","Address1":"Calle 50"})" << "Calle 50";
        QTest::newRow("commas only") << R"({"identifier":" ,, ","Address1":"Calle 50"})" << "Calle 50";
        QTest::newRow("blank between commas") << R"({"identifier":", ,","Address1":"Calle 50"})" << ", ,";
        QTest::newRow("no identifier") << R"({"Address1":"Vía España"})" << "Vía España";
        QTest::newRow("nothing") << R"({})" << "";
    }
    void visualAddress()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QCOMPARE(velk::visualAddress(parseJson(location)), expected);
    }

    void writeBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("name trimmed") << dumpJsonBytes(orgNameBody(u"  Tienda  "_s)) << QByteArray(R"({"Name":"Tienda"})");
        QTest::newRow("name cleared") << dumpJsonBytes(orgNameBody(u"   "_s)) << QByteArray(R"({"Name":""})");
        QTest::newRow("org info, all") << dumpJsonBytes(orgInfoBody(u" 155-1 "_s, u"45"_s, u" 6612 "_s, u"a@b.pa"_s))
                                       << QByteArray(R"({"TaxID":"155-1","dv":"45","Phone2":"6612","EMail":"a@b.pa"})");
        QTest::newRow("org info, cleared fields sent empty") << dumpJsonBytes(orgInfoBody(u""_s, u"  "_s, u""_s, u" "_s))
                                                             << QByteArray(R"({"TaxID":"","dv":"","Phone2":"","EMail":""})");
        QTest::newRow("location, all") << dumpJsonBytes(locationBody(265, 600, u" Panamá "_s, u" Calle 1 "_s))
                                       << QByteArray(R"({"C_Country_ID":{"id":265},"C_City_ID":{"id":600},"City":"Panamá","Address1":"Calle 1"})");
        QTest::newRow("location, no city") << dumpJsonBytes(locationBody(265, std::nullopt, u""_s, u""_s))
                                           << QByteArray(R"({"C_Country_ID":{"id":265},"City":"","Address1":""})");
        PrinterLines lines;
        lines.headers = {u"A"_s, u""_s, u"C"_s, u""_s};
        lines.footers = {u""_s, u"F2"_s, u""_s, u""_s};
        QTest::newRow("ticket lines") << dumpJsonBytes(posPrinterConfigBody(1000000, lines))
                                      << QByteArray(R"({"C_POS_ID":{"id":1000000},"Header1":"A","Header2":"","Header3":"C","Header4":"","Footer1":"","Footer2":"F2","Footer3":"","Footer4":""})");
        QTest::newRow("country entry") << dumpJsonBytes(_normalizeLookup(Json::parse(R"({"id":7,"Name":"Chile","CountryCode":"CL","model-name":"c_country"})")))
                                       << QByteArray(R"({"id":7,"name":"Chile","CountryCode":"CL"})");
        QTest::newRow("entry by identifier") << dumpJsonBytes(_normalizeLookup(Json::parse(R"({"id":"8","identifier":"David","CountryCode":null})")))
                                             << QByteArray(R"({"id":"8","name":"David"})");
        QTest::newRow("entry without name") << dumpJsonBytes(_normalizeLookup(Json::parse(R"({"id":9})"))) << QByteArray(R"({"id":9,"name":""})");
    }
    void writeBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QCOMPARE(body, expected);
    }

    // --- reads ---

    void readOrganization_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full") << "full"
            << R"({"adOrgId":1000000,"cLocationId":1000000,"name":"Tienda Bella Vista","taxId":"155704321-2-2019","dv":"45","phone":"6612-3456","email":"bellavista@velkdemo.com.pa","countryId":265,"cityId":600,"cityName":"Panamá","address1":"Vía España, Edificio Torre Las Américas, Local 3","visualAddress":"Vía España, Edificio Torre Las Américas, Local 3"})";
        QTest::newRow("no org info") << "noOrgInfo"
            << R"({"adOrgId":1000000,"cLocationId":null,"name":"Tienda Bella Vista","taxId":"","dv":"","phone":"","email":"","countryId":null,"cityId":null,"cityName":"","address1":"","visualAddress":""})";
        QTest::newRow("location unreadable") << "locationFails"
            << R"({"adOrgId":1000000,"cLocationId":1000000,"name":"Tienda Bella Vista","taxId":"155704321-2-2019","dv":"45","phone":"6612-3456","email":"bellavista@velkdemo.com.pa","countryId":null,"cityId":null,"cityName":"","address1":"","visualAddress":""})";
    }
    void readOrganization()
    {
        QFETCH(QString, variant);
        QFETCH(QString, expected);
        test::demo::quickSession(sim(), false);
        Token::orgInfoUid = u"earlier"_s;
        if (variant == u"noOrgInfo")
            sim().table(u"AD_OrgInfo"_s).remove(1000000);
        if (variant == u"locationFails")
            sim().failNext("GET", kLocation, Failure::withStatus(500, R"({"title":null,"status":500,"detail":"x"})"));
        const auto settings = test::run(fetchOrganizationSettings());
        QVERIFY(settings);
        QCOMPARE(qstr(dumpJson(*settings)), expected);
        if (variant == u"noOrgInfo")
            QCOMPARE(Token::orgInfoUid, std::optional<QString>(u"earlier"_s));
        else
            QVERIFY(Token::orgInfoUid != std::optional<QString>(u"earlier"_s) && !Token::orgInfoUid->isEmpty());
        if (variant == u"locationFails")
            QVERIFY(logLines(u"fetchOrganizationSettings"_s).value(0).startsWith(u"fetchOrganizationSettings C_Location: 500"_s));
    }

    void readOrganizationFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("500") << 0;
        QTest::newRow("html page") << 1;
        QTest::newRow("dropped") << 2;
        QTest::newRow("no organisation") << 3;
    }
    void readOrganizationFailures()
    {
        QFETCH(int, kind);
        test::demo::quickSession(sim(), false);
        if (kind == 0)
            sim().failNext("GET", u"/api/v1/models/AD_Org"_s, Failure::withStatus(500));
        else if (kind == 1)
            sim().failNext("GET", u"/api/v1/models/AD_Org"_s, Failure::htmlPage());
        else if (kind == 2)
            sim().failNext("GET", u"/api/v1/models/AD_Org"_s, Failure::drop());
        else
            Token::organizationId.reset();
        QVERIFY(!test::run(fetchOrganizationSettings()));
        const QStringList lines = logLines(u"fetchOrganizationSettings"_s);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines[0].contains(u"exception"_s, Qt::CaseInsensitive) || lines[0].startsWith(u"Excepcion en"_s));
    }

    // --- the save ---

    // Every part goes in one transactional batch: the server keeps all of it or none, and the
    // result says which parts were saved and which were not.
    void saveOutcomes_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("writes"); // the operations of the batch, in order
        QTest::addColumn<QString>("toast");
        const QStringList all = {u"PUT AD_Org"_s, u"PUT AD_OrgInfo"_s, u"PUT C_Location"_s};
        const QString everything = u"el nombre, el RUC, el DV, el teléfono y el correo y la dirección"_s;
        QTest::newRow("every write 200") << "ok" << true << all << u"Ajustes guardados exitosamente"_s;
        QTest::newRow("a step answered 204 stops the batch") << "204" << false << all
            << u"No se guardó "_s + everything + u". El servidor rechazó el nombre (estado 204) y no guardó nada."_s;
        QTest::newRow("no organisation id") << "noOrgId" << false << QStringList{u"PUT AD_OrgInfo"_s, u"PUT C_Location"_s}
            << u"Se guardó el RUC, el DV, el teléfono y el correo y la dirección; no se guardó el nombre. La sesión no tiene una organización."_s;
        QTest::newRow("no org-info uid") << "noUid" << false << QStringList{u"PUT AD_Org"_s, u"PUT C_Location"_s}
            << u"Se guardó el nombre y la dirección; no se guardó el RUC, el DV, el teléfono y el correo. La organización no tiene su registro de datos en el servidor."_s;
        QTest::newRow("location refused: nothing kept") << "locationFails" << false << all
            << u"No se guardó "_s + everything + u". El servidor rechazó la dirección (Save error) y no guardó nada."_s;
        // the server is asked for the values sent: it shows them, so the save is saved
        QTest::newRow("reply lost after the commit") << "lost" << true << all << u"Ajustes guardados exitosamente"_s;
        // not shown yet while the server may still commit it: not known, never "not saved"
        QTest::newRow("reply lost before a later commit") << "lostThenCommit" << false << all
            << u"Aún no se sabe si el servidor guardó "_s + everything + u" ("_s;
        QTest::newRow("no location id") << "noLocation" << true << QStringList{u"PUT AD_Org"_s, u"PUT AD_OrgInfo"_s}
            << u"Ajustes guardados exitosamente"_s;
    }
    void saveOutcomes()
    {
        QFETCH(QString, variant);
        QFETCH(bool, expected);
        QFETCH(QStringList, writes);
        QFETCH(QString, toast);
        test::demo::quickSession(sim(), false);
        Token::orgInfoUid.reset();
        const Json nameBefore = sim().table(u"AD_Org"_s).get(1000000)->at("Name");
        OrganizationSave s;
        s.adOrgId = 1000000;
        s.cLocationId = 1000000;
        s.countryId = kPanama;
        s.cityId = 601;
        s.cityName = u"San Miguelito"_s;
        s.address1 = u"Calle 5"_s;
        s.name = u"Tienda"_s;
        s.taxId = u"155-2"_s;
        if (variant == u"204") {
            for (const QString &p : {kOrg, kOrgInfo, kLocation})
                sim().failNext("PUT", p, Failure::withStatus(204));
        } else if (variant == u"noOrgId") {
            s.adOrgId.reset();
            Token::organizationId.reset();
            Token::orgInfoUid = qstr(sim().table(u"AD_OrgInfo"_s).find(1000000)->uid);
        } else if (variant == u"noUid") {
            sim().table(u"AD_OrgInfo"_s).remove(1000000);
        } else if (variant == u"locationFails") {
            sim().failNext("PUT", kLocation, Failure::apiError(500, "Save error"));
        } else if (variant == u"lost") {
            sim().failNext("POST", u"/api/v1/batch"_s, Failure::commitThenClose());
        } else if (variant == u"lostThenCommit") {
            sim().failNext("POST", u"/api/v1/batch"_s, Failure::answerNowCommitWhenReleased(Failure::drop()));
        } else if (variant == u"noLocation") {
            s.cLocationId.reset();
        }
        const OrganizationSaveResult result = test::run(saveOrganizationSettings(s));
        QCOMPARE(result.outcome.isBooked(), expected);
        if (variant == u"lostThenCommit")
            QVERIFY2(organizationSaveText(result).startsWith(toast)
                         && organizationSaveText(result).contains(u"): puede hacerlo todavía hasta el "_s),
                     qPrintable(organizationSaveText(result)));
        else
            QCOMPARE(organizationSaveText(result), toast);
        QStringList made;
        for (const SentWrite &w : sentWrites(sim(), u"/api/v1/models/"_s))
            made.append(QString::fromLatin1(w.method) + u" "_s + w.path.section(u'/', 4, 4));
        QCOMPARE(made, writes);
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), 1);
        // the organisation's name changed only when the batch was kept
        const bool kept = variant == u"ok" || variant == u"noLocation" || variant == u"noUid" || variant == u"lost";
        QCOMPARE(sim().table(u"AD_Org"_s).get(1000000)->at("Name"), kept ? Json("Tienda") : nameBefore);
        QCOMPARE(result.outcome.isUnknown(), variant == u"lostThenCommit");
        // an unknown outcome keeps the key until the server shows the values
        QCOMPARE(WriteJournal::kept(kOrganizationWrite.name).size(), size_t(variant == u"lostThenCommit" ? 1 : 0));
        if (variant == u"lostThenCommit") {
            sim().releaseHeld();
            QCOMPARE(test::run(lookUpKept(WriteJournal::kept(kOrganizationWrite.name).front())).outcome, WriteFate::Booked);
            QCOMPARE(sim().table(u"AD_Org"_s).get(1000000)->at("Name"), Json("Tienda"));
        }
        if (variant == u"ok") {
            const auto loc = sentWrites(sim(), kLocation, "PUT");
            QCOMPARE(qstr(dumpJson(loc.back().body)),
                     uR"({"C_Country_ID":{"id":265},"C_City_ID":{"id":601},"City":"San Miguelito","Address1":"Calle 5"})"_s);
            QCOMPARE(logLines(u"saveOrganizationSettings"_s).size(), 1); // the OK line
        }
    }

    void oneLookupForLogoAndSave()
    {
        test::demo::quickSession(sim(), false);
        Token::orgInfoUid.reset();
        OrganizationSave s;
        s.name = u"Tienda"_s;
        s.taxId = u"1"_s;
        s.logo = test::pngOf({30, 10}, Qt::red);
        const OrganizationSaveResult result = test::run(saveOrganizationSettings(s));
        QVERIFY(result.outcome.isBooked());
        QVERIFY(POS::hasCustomLogo);
        QCOMPARE(*POS::printerLogo, test::pngOf({30, 10}, Qt::red));
        QCOMPARE(sim().countRequests(kOrgInfo, "GET"), 1);
        const auto infoWrites = sentWrites(sim(), kOrgInfo, "PUT");
        QCOMPARE(infoWrites.size(), std::size_t(2)); // the data, then the logo
        QCOMPARE(qstr(dumpJson(infoWrites.back().body)),
                 u"{\"Logo_ID\":{\"data\":\""_s + base64Encode(test::pngOf({30, 10}, Qt::red)) + u"\"}}"_s);
    }

    void logoForOrganisationZeroSendsNothing()
    {
        test::demo::quickSession(sim(), false);
        Token::organizationId = 0;
        OrganizationSave s;
        s.name = u"Tienda"_s;
        s.taxId = u"1"_s;
        s.logo = QByteArray("x");
        const OrganizationSaveResult result = test::run(saveOrganizationSettings(s));
        QVERIFY(!result.outcome.isBooked());
        QVERIFY(std::find(result.notSaved.begin(), result.notSaved.end(), OrgPart::Logo) != result.notSaved.end());
        QCOMPARE(writesTo(sim(), kOrgInfo, "PUT"), 0);
        QCOMPARE(logLines(u"updateOrgLogo"_s), QStringList{u"updateOrgLogo: intento de guardar en Org 0 o token nulo"_s});
    }

    // --- lookups ---

    void paging_data()
    {
        QTest::addColumn<QByteArray>("page");   // empty: the seeded countries
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("entries");
        QTest::newRow("seeded countries") << QByteArray() << 0 << 3 << 249;
        QTest::newRow("row-count as text") << countryPage(100, "250") << 3 << 3 << 300;
        QTest::newRow("row-count as number") << countryPage(100, 250) << 3 << 3 << 300;
        QTest::newRow("no row-count") << countryPage(100, Json()) << 1 << 1 << 100;
        QTest::newRow("empty page") << countryPage(0, 900) << 1 << 1 << 0;
        QTest::newRow("malformed UTF-8") << QByteArray("{\"row-count\":1,\"records\":[{\"id\":1,\"Name\":\"Pa\xff\xfe\"}]}")
                                         << 1 << 1 << 0;
    }
    void paging()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, pages);
        QFETCH(int, requests);
        QFETCH(int, entries);
        test::demo::quickSession(sim(), false);
        if (!page.isEmpty()) {
            Failure f = Failure::withStatus(200, page);
            f.count = pages;
            sim().failNext("GET", kCountry, f);
        }
        const Json list = test::run(fetchCountries());
        QCOMPARE(int(list.size()), entries);
        const auto sent = sim().requestsTo(kCountry, "GET");
        QCOMPARE(int(sent.size()), requests);
        for (int i = 0; i < requests; ++i)
            QCOMPARE(sent[size_t(i)].rawQuery, QByteArray("$skip=") + QByteArray::number(i * 100)
                                                   + "&$select=Name%2CCountryCode&$orderby=Name");
        if (QByteArray(QTest::currentDataTag()) == "seeded countries") {
            QCOMPARE(list[0], Json::parse(R"({"id":302,"name":"Afghanistan","CountryCode":"AF"})"));
            bool panama = false;
            for (const Json &c : list)
                panama = panama || c == Json::parse(R"({"id":265,"name":"Panamá","CountryCode":"PA"})");
            QVERIFY(panama);
        }
        if (QByteArray(QTest::currentDataTag()) == "malformed UTF-8")
            QVERIFY(logLines(u"fetchCountries"_s).value(0).startsWith(u"Excepcion en fetchCountries: "_s));
    }

    void citiesOfACountry()
    {
        test::demo::quickSession(sim(), false);
        const Json cities = test::run(fetchCities(kPanama));
        QCOMPARE(int(cities.size()), 14);
        QCOMPARE(cities[0], Json::parse(R"({"id":611,"name":"Aguadulce"})"));
        QCOMPARE(sim().requestsTo(kCity, "GET").front().rawQuery,
                 QByteArray("$skip=0&$filter=C_Country_ID%20eq%20265&$select=Name&$orderby=Name"));
        sim().failNext("GET", kCity, Failure::withStatus(500));
        QCOMPARE(test::run(fetchCities(kPanama)), Json::array());
        QVERIFY(logLines(u"fetchCities"_s).value(0).startsWith(u"fetchCities: 500"_s));
    }

    // --- ticket lines ---

    void printerLinesWrite_data()
    {
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("positive id") << qint64(1000000) << QByteArray("PUT") << kPrinterLines + u"/1000000"_s;
        QTest::newRow("id 0") << qint64(0) << QByteArray("POST") << kPrinterLines;
        QTest::newRow("no id") << qint64(-1) << QByteArray("POST") << kPrinterLines;
    }
    void printerLinesWrite()
    {
        QFETCH(qint64, recordId);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        test::demo::quickSession(sim(), true);
        const auto settings = test::run(fetchOrganizationSettings());
        QVERIFY(settings);
        OrganizationSave s;
        s.name = textOf(*settings, "name");
        s.taxId = textOf(*settings, "taxId");
        PrinterLines lines;
        lines.headers = {u"H1"_s, u"H2"_s, u""_s, u""_s};
        lines.footers = {u"F1"_s, u""_s, u""_s, u""_s};
        const std::optional<qint64> id = recordId < 0 ? std::nullopt : std::optional<qint64>(recordId);
        s.ticketLines = OrganizationSave::TicketLines{id, test::demo::kTerminal, lines};
        QVERIFY(test::run(saveOrganizationSettings(s)).outcome.isBooked());
        const auto sent = sentWrites(sim(), kPrinterLines, method);
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent.back().path, path);
        QCOMPARE(POS::header2, std::optional<QString>(u"H2"_s));
        QCOMPARE(POS::footer1, std::optional<QString>(u"F1"_s));
        QCOMPARE(POS::header3, std::optional<QString>(u""_s));

        sim().failNext(method, kPrinterLines, Failure::withStatus(500));
        lines.headers[0] = u"otro"_s;
        s.ticketLines->lines = lines;
        const OrganizationSaveResult refused = test::run(saveOrganizationSettings(s));
        QVERIFY(!refused.outcome.isBooked());
        QVERIFY(organizationSaveText(refused).contains(u"El servidor rechazó el encabezado y el pie del ticket"_s));
        QCOMPARE(POS::header1, std::optional<QString>(u"H1"_s));
        QVERIFY(logLines(u"saveOrganizationSettings"_s).last().startsWith(u"saveOrganizationSettings lote rechazado: 400"_s));
    }

    // --- the card ---

    void phoneOnlyInBackOffice()
    {
        test::demo::quickSession(sim(), false);
        POS::printerLogo = test::pngOf({30, 10}, Qt::blue);
        auto *card = openCard();
        QVERIFY(card);
        QVERIFY(!card->hasChanges());
        QVERIFY(!card->canSave());
        QCOMPARE(card->phoneController()->text(), u"6612-3456"_s);
        QCOMPARE(int(card->countries().size()), 249);
        QCOMPARE(int(card->cities().size()), 14);
        const auto reads = orgReads();
        card->phoneController()->setText(u" 6000-1111 "_s);
        QVERIFY(card->canSave());
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        // one write, of what the user changed: the phone alone
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), 1);
        QCOMPARE(writesTo(sim(), kOrg, "PUT"), 0);
        QCOMPARE(writesTo(sim(), kOrgInfo, "PUT"), 1);
        QCOMPARE(writesTo(sim(), kLocation, "PUT"), 0);
        QCOMPARE(writesTo(sim(), kPrinterLines, {}), 0);
        QCOMPARE(qstr(dumpJson(sentWrites(sim(), kOrgInfo, "PUT").back().body)), uR"({"Phone2":"6000-1111"})"_s);
        // read before the save (what the server holds) and after it
        QCOMPARE(orgReads(), reads + 2);
        QCOMPARE(card->phoneController()->text(), u"6000-1111"_s); // the server's value after the reload
        QCOMPARE(POS::printerPhone, std::optional<QString>(u"6000-1111"_s));
        QVERIFY(!card->hasChanges());
    }

    void logoUploads_data()
    {
        QTest::addColumn<bool>("samePicture");
        QTest::addColumn<bool>("uploadFails");
        QTest::newRow("the session's own logo picked again") << true << false;
        QTest::newRow("new logo") << false << false;
        QTest::newRow("upload refused") << false << true;
    }
    // What is uploaded and kept is the picked file re-encoded as PNG; picking the file the
    // session's logo was made from uploads nothing.
    void logoUploads()
    {
        QFETCH(bool, samePicture);
        QFETCH(bool, uploadFails);
        test::demo::quickSession(sim(), false);
        const QByteArray sessionFile = test::pngOf({30, 10}, Qt::blue);
        const QByteArray session = decodeImageNow(sessionFile).png;
        const QByteArray pickedFile = samePicture ? sessionFile : test::pngOf({60, 20}, Qt::red);
        const QByteArray kept = decodeImageNow(pickedFile).png;
        QVERIFY(!session.isEmpty() && !kept.isEmpty());
        QVERIFY(saveLogoOnServer(session)); // the server holds the session's logo
        sim().clearRequests();
        POS::printerLogo = session;
        auto *card = openCard();
        QTRY_VERIFY(card->hasLogoImage()); // the session's logo, decoded for the preview
        picker->answers.push_back(pictureFile(u"logo.png"_s, pickedFile));
        card->pickLogo();
        QTRY_VERIFY(card->hasChanges());
        QCOMPARE(*card->logoBytes(), kept);
        QCOMPARE(card->logoImage().size(), samePicture ? QSize(30, 10) : QSize(60, 20));
        if (uploadFails)
            sim().failNext("PUT", kOrgInfo, Failure::withStatus(500));
        QVERIFY(saveAndWait(card));
        std::optional<SentWrite> logo;
        for (const SentWrite &w : sentWrites(sim(), kOrgInfo, "PUT"))
            if (w.body.contains("Logo_ID"))
                logo = w;
        QCOMPARE(logo.has_value(), !samePicture);
        if (logo)
            QCOMPARE(jsonString(logo->body["Logo_ID"], "data"), base64Encode(kept));
        QCOMPARE(writesTo(sim(), kOrg, "PUT"), 0); // what changed is sent: the logo alone
        if (uploadFails) {
            // one toast, naming the logo among what was not saved
            QCOMPARE(toastTexts().size(), 1);
            QVERIFY2(toastTexts().front().startsWith(u"No se guardó "_s) && toastTexts().front().contains(u"el logo"_s),
                     qPrintable(toastTexts().front()));
            QCOMPARE(ToastMessage::instance().history().front().type, ToastType::failure);
            QCOMPARE(*POS::printerLogo, session);
            QVERIFY(card->hasChanges());
            QCOMPARE(*card->logoBytes(), kept);
        } else {
            QCOMPARE(toastTexts(), QStringList{uiText(u"settingsSavedSuccess"_s)});
            QCOMPARE(*POS::printerLogo, kept);
        }
    }

    // The one image reader: what it keeps of an accepted picture, and what it refuses.
    void imageReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("kept"); // invalid: refused
        QTest::addColumn<int>("refusal");
        const auto filled = [](QSize size, const char *format) {
            QImage img(size, QImage::Format_RGB32);
            img.fill(QColor(30, 90, 200));
            return encoded(img, format);
        };
        QTest::newRow("small PNG kept as it is") << test::pngOf({100, 50}, Qt::red) << QSize(100, 50) << -1;
        QTest::newRow("JPEG scaled to 512 on its long side") << filled({1200, 600}, "JPEG") << QSize(512, 256) << -1;
        QTest::newRow("tall BMP scaled") << filled({300, 900}, "BMP") << QSize(170, 512) << -1;
        QTest::newRow("2000 x 2000 is still taken") << filled({2000, 2000}, "PNG") << QSize(512, 512) << -1;
        QTest::newRow("2001 wide") << filled({2001, 10}, "PNG") << QSize() << int(ImageRefusal::tooManyPixels);
        QTest::newRow("2001 high JPEG") << filled({10, 2001}, "JPEG") << QSize() << int(ImageRefusal::tooManyPixels);
        QTest::newRow("text") << QByteArray("RUC 155704321-2-2019\n") << QSize() << int(ImageRefusal::notAnImage);
        QTest::newRow("empty") << QByteArray() << QSize() << int(ImageRefusal::notAnImage);
        QByteArray cut = test::pngOf({100, 50}, Qt::red);
        cut.truncate(cut.size() / 2);
        QTest::newRow("PNG cut in half") << cut << QSize() << int(ImageRefusal::notAnImage);
        QTest::newRow("a TIFF, not among the accepted kinds") << filled({20, 20}, "TIFF") << QSize() << int(ImageRefusal::notAnImage);
    }
    void imageReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, kept);
        QFETCH(int, refusal);
        const QString path = pictureFile(u"picture.bin"_s, bytes);
        const CheckedImage read = test::run(readImageFile(path));
        if (!kept.isValid()) {
            QVERIFY(read.refusal);
            QCOMPARE(int(*read.refusal), refusal);
            QVERIFY(read.png.isEmpty() && read.image.isNull());
            return;
        }
        QVERIFY(read.accepted());
        QCOMPARE(read.image.size(), kept);
        QImage png;
        QVERIFY(png.loadFromData(read.png, "PNG"));
        QCOMPARE(png.size(), kept);
        QVERIFY(png.textKeys().isEmpty());
    }

    // Files that are no picture, or too much of one, picked as the logo: refused with the
    // sentence that says why, the logo and the form unchanged, nothing sent, and nothing of
    // the file in any log (a link to a file holding a secret included).
    void refusedLogoFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("random bytes named .png") << "random" << "imageNotAnImage";
        QTest::newRow("text named .jpg") << "text" << "imageNotAnImage";
        QTest::newRow("over 2 MB") << "large" << "imageTooLarge";
        QTest::newRow("over 2000 pixels") << "wide" << "imageTooManyPixels";
        QTest::newRow("missing") << "missing" << "imageUnreadable";
#ifdef Q_OS_UNIX
        QTest::newRow("link to a secret picture") << "link" << "imageNotRegularFile";
        QTest::newRow("named pipe") << "pipe" << "imageNotRegularFile";
        QTest::newRow("device") << "device" << "imageNotRegularFile";
#endif
    }
    void refusedLogoFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sentence);
        const QByteArray secret = "VELK-SECRETO-7731";
        QByteArray content;
        QString path;
        if (kind == u"random" || kind == u"large") {
            QRandomGenerator random(43);
            content.resize(kind == u"large" ? 2 * 1024 * 1024 + 1 : 5 * 1024);
            for (char &c : content)
                c = char(random.bounded(256));
            content.replace(100, secret.size(), secret);
            path = pictureFile(kind == u"large" ? u"big.png"_s : u"noise.png"_s, content);
        } else if (kind == u"text") {
            content = "password=" + secret + "\n";
            path = pictureFile(u"notes.jpg"_s, content);
        } else if (kind == u"wide") {
            path = pictureFile(u"wide.png"_s, test::pngOf({2001, 20}, Qt::red));
        } else if (kind == u"missing") {
            path = files.filePath(u"nothing-here.png"_s);
        } else if (kind == u"link") {
            QImage img(40, 20, QImage::Format_RGB32);
            img.fill(Qt::green);
            img.setText(u"Comment"_s, QString::fromLatin1(secret));
            const QString target = pictureFile(u"secret.png"_s, encoded(img, "PNG"));
            path = files.filePath(u"linked.png"_s);
            QVERIFY(QFile::link(target, path));
#ifdef Q_OS_UNIX
        } else if (kind == u"pipe") {
            path = files.filePath(u"pipe.png"_s);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        } else if (kind == u"device") {
            path = u"/dev/zero"_s;
        }

        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            messages.append(m);
        });
        test::demo::quickSession(sim(), false);
        const QByteArray session = decodeImageNow(test::pngOf({30, 10}, Qt::blue)).png;
        POS::printerLogo = session;
        auto *card = openCard();
        QTRY_VERIFY(card->hasLogoImage());
        const QImage shown = card->logoImage();
        picker->answers.push_back(path);
        card->pickLogo();
        QTRY_COMPARE_WITH_TIMEOUT(int(toastTexts().size()), 1, velk::test::kEventWaitMs);
        QTRY_VERIFY(!card->logoBusy());
        qInstallMessageHandler(previous);

        QCOMPARE(toastTexts(), QStringList{uiText(sentence)});
        QCOMPARE(ToastMessage::instance().history().front().type, ToastType::failure);
        QVERIFY(!card->hasChanges());
        QCOMPARE(*card->logoBytes(), session);
        QCOMPARE(card->logoImage(), shown);
        QCOMPARE(sim().countRequests(kOrgInfo, "PUT"), 0);
        QStringList logged = messages;
        for (const Json &e : CurrentLogMessage::log)
            logged.append(jsonString(e, "message").value_or(QString()));
        for (const QString &line : logged)
            QVERIFY2(!line.contains(QString::fromLatin1(secret)) && !line.contains(QString::fromLatin1(secret.toBase64())),
                     qPrintable(line.left(200)));
    }

    void nothingPickedChangesNothing()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        card->pickLogo();
        QTRY_COMPARE(picker->titles.size(), 1);
        QVERIFY(!card->hasChanges());
        picker->titles.clear();
    }

    // The file dialog names the image types in the UI language, as it does its title.
    void pickerSpeaksTheUiLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::newRow("es") << u"es"_s << u"Seleccionar imagen"_s << u"Imágenes (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"_s;
        QTest::newRow("en") << u"en"_s << u"Select image"_s << u"Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"_s;
    }
    void pickerSpeaksTheUiLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        test::demo::quickSession(sim(), false);
        Localization::instance().setLanguage(language);
        auto *card = openCard();
        card->pickLogo();
        QTRY_COMPARE(picker->typeNames.size(), 1);
        QCOMPARE(picker->titles, QStringList{title});
        QCOMPARE(FilePicker::imageNameFilter(picker->typeNames.front()), filter);
        Localization::instance().setLanguage(u"es"_s);
    }

    void printerLinesNotSavedAfterOrganisationFailure()
    {
        test::demo::quickSession(sim(), true);
        auto *card = openCard();
        QCOMPARE(card->lineController(0)->text(), u"VELK DEMO, S.A."_s);
        QCOMPARE(card->printerStatusController()->text(), u"Configuración cargada"_s);
        card->lineController(3)->setText(u"Tel. 6000-0000"_s);
        card->nameController()->setText(u"Velk Demo Centro"_s);
        sim().failNext("PUT", kOrg, Failure::withStatus(500));
        QVERIFY(saveAndWait(card));
        // the refused name took the ticket lines of the same batch back with it
        QVERIFY2(toastTexts().last().contains(u"el encabezado y el pie del ticket"_s)
                     && toastTexts().last().contains(u"El servidor rechazó el nombre"_s),
                 qPrintable(toastTexts().last()));
        QCOMPARE(writesTo(sim(), kPrinterLines, "PUT"), 1);
        QCOMPARE(sim().table(u"QVT_POSPrinterConfig"_s).get(1000000)->value("Header4", Json()), Json("Tel. 223-4567"));
        QVERIFY(card->hasChanges());
        QCOMPARE(card->lineController(3)->text(), u"Tel. 6000-0000"_s);
        QCOMPARE(POS::header4, std::optional<QString>());
    }

    void firstSavePostsThenPuts()
    {
        test::demo::quickSession(sim(), true);
        POS::terminalId = kDavidTerminal;
        auto *card = openCard();
        QCOMPARE(card->printerStatusController()->text(), QString());
        QVERIFY(!card->printerConfigId());
        card->lineController(0)->setText(u"  Caja David  "_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        QCOMPARE(writesTo(sim(), kPrinterLines, "POST"), 1);
        QCOMPARE(jsonString(sentWrites(sim(), kPrinterLines, "POST").back().body, "Header1"), u"Caja David"_s);
        QVERIFY(card->printerConfigId());
        card->lineController(1)->setText(u"Sucursal"_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(writesTo(sim(), kPrinterLines, "POST"), 1);
        QCOMPARE(sentWrites(sim(), kPrinterLines, "PUT").back().path,
                 kPrinterLines + u"/"_s + QString::number(*card->printerConfigId()));
    }

    // The rules of an identity, as every form that types one keeps them: what would print wrong
    // on every fiscal paper (a blank name, a RUC not written as one or too long for its column, a
    // DV with letters, a phone of letters, an e-mail that is none, a ticket line that does not fit
    // one line of the roll) is said under its field, keeps "Guardar" off, and a save sends nothing.
    void profileRulesRefuseWhatWouldPrintWrong_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error"); // "" when the value is taken
        const auto tooLong = [](int max, int count) {
            return fillPlaceholders(uiText(u"textTooLong"_s), {{u"max"_s, QString::number(max)}, {u"count"_s, QString::number(count)}});
        };
        QTest::newRow("name: empty") << u"name"_s << QString() << uiText(u"orgNameRequired"_s);
        QTest::newRow("name: blanks") << u"name"_s << u"   "_s << uiText(u"nameNeedsVisibleText"_s);
        QTest::newRow("name: longer than its column") << u"name"_s << QString(61, u'N') << tooLong(60, 61);
        QTest::newRow("name: blanks around") << u"name"_s << u"  Tienda Centro "_s << QString();
        QTest::newRow("RUC: in lower case") << u"ruc"_s << u"pe-123-4567"_s << uiText(u"taxIdFormRuc"_s);
        QTest::newRow("RUC: 23 characters") << u"ruc"_s << u"1234567890-1234-1234567"_s << tooLong(20, 23);
        QTest::newRow("RUC: a company's") << u"ruc"_s << u"155596713-2-2015"_s << QString();
        QTest::newRow("RUC: a person's") << u"ruc"_s << u"PE-123-4567"_s << QString();
        QTest::newRow("DV: letters and a hyphen") << u"dv"_s << u"4X5-99"_s << uiText(u"dvDigitsOnly"_s);
        QTest::newRow("DV: three digits") << u"dv"_s << u"123"_s << uiText(u"dvTwoDigits"_s);
        QTest::newRow("DV: two digits") << u"dv"_s << u"07"_s << QString();
        QTest::newRow("phone: letters") << u"phone"_s << u"abc"_s << uiText(u"phoneNotValid"_s);
        QTest::newRow("phone: signs only") << u"phone"_s << u"--"_s << uiText(u"phoneNotValid"_s);
        QTest::newRow("phone: longer than its column") << u"phone"_s << QString(41, u'6') << tooLong(40, 41);
        QTest::newRow("phone: with its country") << u"phone"_s << u"+507 (6) 600-0001"_s << QString();
        QTest::newRow("e-mail: no domain") << u"email"_s << u"ventas@"_s << uiText(u"emailNotValid"_s);
        QTest::newRow("e-mail: a pasted line break after it") << u"email"_s << u"ventas@velk.pa "_s << QString();
        QTest::newRow("ticket footer: 299 characters") << u"footer"_s << QString(299, u'x') << uiText(u"ticketLineTooLong"_s);
        QTest::newRow("ticket footer: one line") << u"footer"_s << u"Gracias por su compra"_s << QString();
    }
    void profileRulesRefuseWhatWouldPrintWrong()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        test::demo::quickSession(sim(), field == u"footer");
        auto *card = openCard();
        QVERIFY(card);
        QVERIFY(!card->fieldErrors().any()); // the demo's profile keeps the rules
        QString shown;
        if (field == u"name") {
            card->nameController()->setText(value);
            shown = card->nameError();
        } else if (field == u"ruc") {
            card->rucController()->setText(value);
            shown = card->rucError();
        } else if (field == u"dv") {
            card->dvController()->setText(value);
            shown = card->dvError();
        } else if (field == u"phone") {
            card->phoneController()->setText(value);
            shown = card->phoneError();
        } else if (field == u"email") {
            card->emailController()->setText(value);
            shown = card->emailError();
        } else {
            card->lineController(4)->setText(value);
            shown = card->lineErrors().value(4);
        }
        QCOMPARE(shown, error);
        QCOMPARE(card->canSave(), error.isEmpty());
        const int batches = sim().countRequests(u"/api/v1/batch"_s, "POST");
        if (error.isEmpty()) {
            QVERIFY(saveAndWait(card));
            QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
            QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), batches + 1);
            return;
        }
        // what the rules refuse never reaches the server, nor the papers
        card->save();
        QVERIFY(test::workSettled());
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), batches);
        QCOMPARE(toastTexts().value(toastTexts().size() - 1), uiText(u"orgFixFields"_s));
    }

    // The session's print data after a save are read back from the server as a sign-in reads
    // them: the client's name whatever the organisation's name field holds, and the whole address.
    void sessionPrintDataAfterSuccess()
    {
        test::demo::quickSession(sim(), true);
        POS::printerAddress = u"antes"_s;
        auto *card = openCard();
        card->nameController()->setText(u"  Tienda Bella Vista Centro  "_s);
        card->dvController()->setText(u" 46 "_s);
        card->emailController()->setText(u" caja@velk.pa "_s);
        card->lineController(4)->setText(u" Gracias "_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        QCOMPARE(jsonString(sentWrites(sim(), kOrg, "PUT").back().body, "Name"), QString(u"Tienda Bella Vista Centro"_s));
        QCOMPARE(POS::printerName, std::optional<QString>(u"Velk Demo"_s));
        QCOMPARE(POS::printerDv, std::optional<QString>(u"46"_s));
        QCOMPARE(POS::printerEmail, std::optional<QString>(u"caja@velk.pa"_s));
        QCOMPARE(POS::printerTaxId, std::optional<QString>(u"155704321-2-2019"_s));
        QCOMPARE(POS::footer1, std::optional<QString>(u"Gracias"_s));
        QCOMPARE(POS::header1, std::optional<QString>(u"VELK DEMO, S.A."_s));
        QCOMPARE(POS::printerAddress,
                 std::optional<QString>(u"Vía España, Edificio Torre Las Américas, Local 3, Bella Vista, Frente al Banco Nacional"_s));
    }

    // Saved, printed, signed in again and printed: the two tickets carry the same header, and
    // it shows the new address; a DV cleared on the card is printed by neither.
    void ticketAfterSaveIsTheNextSignIns()
    {
        QVERIFY(test::demo::signIn(true));
        QCOMPARE(POS::printerName, std::optional<QString>(u"Velk Demo"_s));
        auto *card = openCard();
        QVERIFY(card);
        card->openLocationDialog();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        card->address1Controller()->setText(u"Calle 50 y Vía Israel"_s);
        Dialogs::instance().answer(true);
        QTRY_COMPARE(card->visualAddressController()->text(), u"Calle 50 y Vía Israel"_s);
        card->phoneController()->setText(u"6000-4444"_s);
        card->dvController()->setText(u"  "_s);
        card->lineController(1)->setText(u"Sucursal Obarrio"_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));

        const auto printData = [] {
            const auto text = [](const std::optional<QString> &v) { return v ? *v : u"<none>"_s; };
            return QStringList{text(POS::printerName), text(POS::printerAddress), text(POS::printerPhone),
                               text(POS::printerEmail), text(POS::printerTaxId), text(POS::printerDv),
                               text(POS::header1), text(POS::header2), text(POS::header3), text(POS::header4),
                               text(POS::footer1), text(POS::footer2), text(POS::footer3), text(POS::footer4),
                               POS::printerLogo ? base64Encode(*POS::printerLogo) : u"<none>"_s};
        };
        const Json order{{"DocumentNo", "T-1"}, {"GrandTotal", 0}, {"DateOrdered", "2026-03-02T10:00:00-05:00"}};
        const auto ticketText = [&order] { return test::ReadBack(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf()).allText(); };
        const QStringList afterSave = printData();
        const QString ticketAfterSave = ticketText();
        QVERIFY2(test::squeezed(ticketAfterSave).contains(u"Calle50yVíaIsrael,BellaVista"_s), qPrintable(ticketAfterSave));
        QVERIFY2(test::squeezed(ticketAfterSave).contains(u"VelkDemo"_s), qPrintable(ticketAfterSave));
        QVERIFY2(!ticketAfterSave.contains(u"DV:"_s), qPrintable(ticketAfterSave));

        Navigator::instance().clear();
        QVERIFY(test::demo::signIn(true));
        QCOMPARE(printData(), afterSave);
        QCOMPARE(ticketText(), ticketAfterSave);
    }

    // A DV, phone or e-mail cleared on the card is cleared on the server, so that neither this
    // session nor the next prints the old value.
    void clearedContactFieldsAreClearedOnTheServer()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        QCOMPARE(card->dvController()->text(), u"45"_s);
        card->dvController()->setText(QString());
        card->phoneController()->setText(u"   "_s);
        card->emailController()->setText(QString());
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        QCOMPARE(qstr(dumpJson(sentWrites(sim(), kOrgInfo, "PUT").back().body)), uR"({"dv":"","Phone2":"","EMail":""})"_s);
        auto &infos = sim().table(u"AD_OrgInfo"_s);
        const auto *info = infos.find(1000000);
        for (const char *column : {"dv", "Phone2", "EMail"}) {
            const Json &stored = info->cell(infos.def().find(column));
            QVERIFY2(stored.is_null() || stored == Json(""), column);
        }
        QCOMPARE(card->dvController()->text(), QString());
        QCOMPARE(card->emailController()->text(), QString());
        for (const auto *value : {&POS::printerDv, &POS::printerPhone, &POS::printerEmail})
            QVERIFY(!value->has_value() || value->value().isEmpty());
    }

    // An address typed for an organisation whose info has no location: the location is created
    // and linked, and the next save updates it; when the server refuses it, the user is told.
    void addressWithoutLocationRecord_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("created and linked") << false;
        QTest::newRow("refused by the server") << true;
    }
    void addressWithoutLocationRecord()
    {
        QFETCH(bool, refused);
        test::demo::quickSession(sim(), false);
        auto &infos = sim().table(u"AD_OrgInfo"_s);
        QVERIFY(infos.update(1000000, Json{{"C_Location_ID", nullptr}}));
        const int linkColumn = infos.def().find("C_Location_ID");
        auto *card = openCard();
        QCOMPARE(card->visualAddressController()->text(), QString());
        QVERIFY(!card->locationId());
        card->openLocationDialog();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        card->chooseCountry(kPanama);
        QTRY_COMPARE(card->cities().size(), 14);
        card->chooseCity(600);
        card->address1Controller()->setText(u"Calle 50, Local 2"_s);
        Dialogs::instance().answer(true);
        QTRY_COMPARE(card->visualAddressController()->text(), u"Calle 50, Local 2"_s);
        if (refused)
            sim().failNext("POST", kLocation, Failure::apiError(500, "Save error"));
        QVERIFY(saveAndWait(card));
        QCOMPARE(writesTo(sim(), kLocation, "POST"), 1);
        const Json link = infos.find(1000000)->cell(linkColumn);
        if (refused) {
            QCOMPARE(toastTexts().size(), 1);
            QVERIFY2(toastTexts().front().contains(u"El servidor rechazó la dirección (Save error)"_s),
                     qPrintable(toastTexts().front()));
            QVERIFY(link.is_null());
            QVERIFY(card->hasChanges());
            QVERIFY(logLines(u"saveOrganizationSettings"_s).join(u'\n').contains(u"lote rechazado: 400"_s));
            return;
        }
        QCOMPARE(toastTexts(), QStringList{uiText(u"settingsSavedSuccess"_s)});
        QVERIFY(link.is_number_integer());
        const qint64 created = link.get<qint64>();
        QCOMPARE(card->locationId(), std::optional<qint64>(created));
        QCOMPARE(jsonString(sentWrites(sim(), kLocation, "POST").back().body, "Address1"), u"Calle 50, Local 2"_s);
        QVERIFY(card->visualAddressController()->text().startsWith(u"Calle 50, Local 2"_s));
        QCOMPARE(card->countryId().toLongLong(), kPanama);
        QCOMPARE(POS::printerAddress, std::optional<QString>(u"Calle 50, Local 2"_s));
        // the next save writes the same record
        card->address1Controller()->setText(u"Calle 50, Local 3"_s);
        card->phoneController()->setText(u"6000-5555"_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(writesTo(sim(), kLocation, "POST"), 1);
        QCOMPARE(sentWrites(sim(), kLocation, "PUT").back().path, kLocation + u"/"_s + QString::number(created));
    }

    void blankRucBlocksTheSave()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        card->phoneController()->setText(u"1"_s);
        QVERIFY(card->canSave());
        card->rucController()->setText(u"   "_s);
        QVERIFY(!card->isRucValid());
        QVERIFY(!card->canSave());
        const auto before = sim().requests().size();
        test::run(card->_saveOrganization());
        QCOMPARE(sim().requests().size(), before);
        QCOMPARE(toastTexts(), QStringList{uiText(u"identificationNumber"_s) + u": "_s + uiText(u"requiredField"_s)});
    }

    // An address that could not be read is left alone by a save of the other fields.
    void unreadLocationIsNotOverwritten()
    {
        test::demo::quickSession(sim(), false);
        sim().failNext("GET", kLocation, Failure::withStatus(500));
        auto *card = openCard();
        QCOMPARE(card->visualAddressController()->text(), QString());
        card->phoneController()->setText(u"6000-2222"_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        QCOMPARE(writesTo(sim(), kLocation, "PUT"), 0);
        QCOMPARE(writesTo(sim(), kOrgInfo, "PUT"), 1);
    }

    void locationDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }
    void locationDialog()
    {
        QFETCH(bool, accept);
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        card->openLocationDialog();
        QTRY_COMPARE(Dialogs::instance().pendingKinds(), QStringList{u"OrgLocationDialog"_s});
        qint64 costaRica = 0;
        for (const QVariant &c : card->countries())
            if (c.toMap().value(u"CountryCode"_s) == u"CR"_s)
                costaRica = c.toMap().value(u"id"_s).toLongLong();
        card->chooseCountry(costaRica);
        QVERIFY(!card->cityId().isValid());
        QTRY_COMPARE(card->cities().size(), 5);
        card->chooseCity(702);
        QCOMPARE(card->cityName(), u"Cartago"_s);
        card->address1Controller()->setText(accept ? u""_s : u"Barrio Amón"_s);
        Dialogs::instance().answer(accept);
        QTRY_COMPARE(Dialogs::instance().count(), 0);
        if (accept)
            QTRY_COMPARE(card->visualAddressController()->text(), uiText(u"addressUpdated"_s));
        else
            QTRY_COMPARE(card->countryId().toLongLong(), kPanama);
        QCOMPARE(card->cityId().toLongLong(), accept ? 702 : 600);
        card->phoneController()->setText(u"6000-3333"_s);
        QVERIFY(saveAndWait(card));
        if (accept) {
            const Json body = sentWrites(sim(), kLocation, "PUT").back().body;
            QCOMPARE(qstr(dumpJson(body)), u"{\"C_Country_ID\":{\"id\":%1},\"C_City_ID\":{\"id\":702},\"City\":\"Cartago\",\"Address1\":\"\"}"_s.arg(costaRica));
        } else {
            // the address put back as it was: nothing of it is written
            QCOMPARE(writesTo(sim(), kLocation, "PUT"), 0);
        }
    }

    void printerLinesDialogCancelRestores()
    {
        test::demo::quickSession(sim(), true);
        auto *card = openCard();
        card->openPrinterLinesDialog();
        QTRY_COMPARE(Dialogs::instance().pendingKinds(), QStringList{u"OrgPrinterLinesDialog"_s});
        card->lineController(0)->setText(u"Otro"_s);
        Dialogs::instance().answer(false);
        QTRY_COMPARE(card->lineController(0)->text(), u"VELK DEMO, S.A."_s);
        QVERIFY(card->hasChanges());
        QVERIFY(!card->printerChanged());
        card->openPrinterLinesDialog();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(true);
        QTRY_VERIFY(card->printerChanged());
        QCOMPARE(card->printerStatusController()->text(), u"Cambios pendientes de guardar"_s);
    }

    void lateCityListDropped()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        card->openLocationDialog();
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        // the first generated country (no cities) answered late: held by the server until the
        // second one's list is in
        sim().failNext("GET", kCity, Failure::heldUntilReleased(Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        card->chooseCountry(300);
        QTRY_COMPARE(sim().heldCount(), 1);
        card->chooseCountry(kPanama);
        QTRY_COMPARE(card->cities().size(), 14);
        sim().releaseHeld();
        // every city list answered, the late one too, and handled
        QVERIFY(test::answeredAndHandled(sim(), kCity, "GET", sim().countRequests(kCity, "GET")));
        QCOMPARE(card->cities().size(), 14);
        QCOMPARE(card->countryId().toLongLong(), kPanama);
    }

    // A ticket built after the save shows the saved header lines and the new logo, without a
    // new sign-in.
    void ticketAfterSave()
    {
        test::demo::quickSession(sim(), true);
        auto *card = openCard();
        picker->answers.push_back(pictureFile(u"red.png"_s, test::pngOf({120, 40}, QColor(220, 0, 0))));
        card->pickLogo();
        QTRY_VERIFY(card->hasChanges());
        card->lineController(0)->setText(u"MINISÚPER NUEVO"_s);
        card->lineController(1)->setText(u"Sucursal Centro"_s);
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        const Json order{{"DocumentNo", "T-1"}, {"GrandTotal", 0}};
        test::ReadBack pdf(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        const QString text = test::squeezed(pdf.allText());
        QVERIFY2(text.contains(u"MINISÚPERNUEVO"_s) && text.contains(u"SucursalCentro"_s), qPrintable(pdf.allText()));
        const QImage img = pdf.render(0, 2);
        bool red = false;
        for (int y = 0; y < img.height() && !red; ++y)
            for (int x = 0; x < img.width() && !red; ++x) {
                const QColor c = img.pixelColor(x, y);
                red = c.red() > 180 && c.green() < 60 && c.blue() < 60;
            }
        QVERIFY(red);
    }

    // The save's reply lost after the server kept it: the server, asked for the values sent,
    // shows them: saved, the card free and showing what the server holds, nothing sent twice.
    void lostReplyShowsWhatTheServerHolds()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        QVERIFY(card);
        card->phoneController()->setText(u"6000-7777"_s);
        sim().failNext("POST", u"/api/v1/batch"_s, Failure::commitThenClose());
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts(), QStringList{uiText(u"settingsSavedSuccess"_s)});
        QVERIFY(!card->locked());
        QVERIFY(!card->hasChanges());
        QCOMPARE(card->phoneController()->text(), u"6000-7777"_s); // read back from the server
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), 1);
        QVERIFY(WriteJournal::kept(kOrganizationWrite.name).empty());
    }

    // The save's reply lost while the server may still commit it (it commits later): the card
    // says so (never "not saved"), stays read-only and cannot be left, its logo, address and
    // ticket lines refuse; "Guardar" asks the server and sends the same batch under the same key,
    // unless the batch makes a record (a new ticket-line record), which is only asked about until
    // the server shows it. The server ends with one change, one record.
    void saveOfUnknownOutcomeLocksTheCard_data()
    {
        QTest::addColumn<bool>("makesRecord");
        QTest::newRow("a change: sent again under its key") << false;
        QTest::newRow("a new ticket-line record: only asked") << true;
    }
    void saveOfUnknownOutcomeLocksTheCard()
    {
        QFETCH(bool, makesRecord);
        const QString batch = u"/api/v1/batch"_s;
        const QString notKnown = u"Aún no se sabe si el servidor registró este envío"_s;
        test::demo::quickSession(sim(), makesRecord);
        if (makesRecord)
            POS::terminalId = kDavidTerminal;
        auto *card = openCard();
        QVERIFY(card);
        if (makesRecord)
            card->lineController(0)->setText(u"Caja David"_s);
        else
            card->phoneController()->setText(u"6000-4321"_s);
        const size_t lineRecords = sim().table(u"QVT_POSPrinterConfig"_s).size();
        sim().failNext("POST", batch, Failure::answerNowCommitWhenReleased(Failure::drop()));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        QVERIFY(saveAndWait(card));
        QVERIFY2(toastTexts().last().startsWith(u"Aún no se sabe si el servidor guardó"_s), qPrintable(toastTexts().last()));
        QVERIFY(!toastTexts().last().contains(u"No se guardó"_s, Qt::CaseInsensitive));
        QVERIFY(card->locked());
        QVERIFY(card->canSave());
        QCOMPARE(WriteJournal::kept(kOrganizationWrite.name).size(), size_t(1));
        QCOMPARE(sim().countRequests(batch, "POST"), 1);

        // the card is read-only, and its doors refuse with the sentence
        const QString email = card->emailController()->text();
        card->emailController()->setText(u"otro@velk.pa"_s);
        QCOMPARE(card->emailController()->text(), email);
        const int toasts = int(toastTexts().size());
        QVERIFY(Navigator::instance().requestBack());
        card->openLocationDialog();
        card->openPrinterLinesDialog();
        card->pickLogo();
        QCOMPARE(int(toastTexts().size()), toasts + 4);
        for (const QString &t : toastTexts().mid(toasts))
            QVERIFY2(t.startsWith(notKnown), qPrintable(t));
        QCOMPARE(Dialogs::instance().count(), 0);
        QVERIFY(picker->titles.isEmpty());
        QCOMPARE(Navigator::instance().currentState(), card);

        QVERIFY(saveAndWait(card));
        if (makesRecord) {
            // the record is never made a second time while the first may still make it
            QCOMPARE(sim().countRequests(batch, "POST"), 1);
            QVERIFY2(toastTexts().last().startsWith(notKnown), qPrintable(toastTexts().last()));
            QVERIFY(card->locked());
            sim().releaseHeld();
            QVERIFY(saveAndWait(card));
            QCOMPARE(sim().countRequests(batch, "POST"), 1);
        } else {
            // the same batch under the same key; then the first one's commit meets the same values
            QCOMPARE(sim().countRequests(batch, "POST"), 2);
            QByteArrayList bodies;
            for (const auto &r : sim().requests())
                if (r.method == "POST" && r.path == batch)
                    bodies << r.body;
            QCOMPARE(bodies.value(1), bodies.value(0));
            sim().releaseHeld();
        }
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        QVERIFY(!card->locked());
        QVERIFY(WriteJournal::kept(kOrganizationWrite.name).empty());
        if (makesRecord) {
            QCOMPARE(sim().table(u"QVT_POSPrinterConfig"_s).size(), lineRecords + 1);
            QVERIFY(card->printerConfigId());
            QCOMPARE(jsonAsText(*sim().table(u"QVT_POSPrinterConfig"_s).get(*card->printerConfigId()), "Header1"),
                     std::optional<QString>(u"Caja David"_s));
        } else {
            QCOMPARE(jsonAsText(*sim().table(u"AD_OrgInfo"_s).get(1000000), "Phone2"), std::optional<QString>(u"6000-4321"_s));
        }
        QVERIFY(Navigator::instance().requestBack());
        QTRY_COMPARE(Navigator::instance().currentPage(), u"SettingsPage"_s);
    }

    // A card opened while a save of the profile is kept with an unknown outcome (another card,
    // or before a restart) opens read-only; its "Guardar" only asks, and another save is not sent.
    // Once the server shows it, the card is free and shows what the server holds.
    void cardOpenedWhileASaveIsUnknownIsLocked()
    {
        test::demo::quickSession(sim(), false);
        auto *first = openCard();
        QVERIFY(first);
        first->phoneController()->setText(u"6000-4321"_s);
        sim().failNext("POST", u"/api/v1/batch"_s, Failure::answerNowCommitWhenReleased(Failure::drop()));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        QVERIFY(saveAndWait(first));
        QVERIFY(first->locked());
        // the program stopped and started again
        Navigator::instance().clear();
        Preferences::reset();
        auto *card = openCard();
        QVERIFY(card);
        QVERIFY(card->locked());
        QVERIFY(card->canSave());
        QVERIFY(saveAndWait(card));
        QVERIFY2(toastTexts().last().startsWith(u"Aún no se sabe si el servidor registró este envío"_s), qPrintable(toastTexts().last()));
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), 1);
        // another save of the profile (by the functions, past the card) is not sent either
        OrganizationSave other;
        other.name = u"Otra"_s;
        other.taxId = u"1"_s;
        const OrganizationSaveResult refused = test::run(saveOrganizationSettings(other));
        QVERIFY(refused.outcome.isNotSent() && !refused.outcome.isBooked());
        QVERIFY2(organizationSaveText(refused).startsWith(u"Aún no se sabe si el servidor registró este envío"_s),
                 qPrintable(organizationSaveText(refused)));
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), 1);
        sim().releaseHeld();
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"orgEarlierSaveSaved"_s));
        QVERIFY(!card->locked());
        QCOMPARE(card->phoneController()->text(), u"6000-4321"_s);
        QVERIFY(WriteJournal::kept(kOrganizationWrite.name).empty());
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), 1);
    }

    // The profile changed on the server while the card was open (another user renamed the
    // organisation and changed its phone); the user changed only the e-mail. The save shows the
    // server's values, on the card and in the question, before anything is written; looking at
    // them first writes nothing, and the next save sends the e-mail alone.
    void serverChangeShownBeforeSave()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        QVERIFY(card);
        sim().table(u"AD_Org"_s).update(1000000, Json{{"Name", "Tienda Bella Vista Centro"}});
        sim().table(u"AD_OrgInfo"_s).update(1000000, Json{{"Phone2", "6000-9999"}});
        card->emailController()->setText(u"centro@velk.pa"_s);
        const int batches = sim().countRequests(u"/api/v1/batch"_s, "POST");
        card->save();
        QTRY_VERIFY(Dialogs::instance().count() == 1);
        const auto question = *Dialogs::instance().top();
        QCOMPARE(question.args.value(u"title"_s).toString(), uiText(u"serverChangedTitle"_s));
        QCOMPARE(question.args.value(u"irreversible"_s).toBool(), true);
        const QString message = question.args.value(u"message"_s).toString();
        QVERIFY2(message.contains(u"«Tienda Bella Vista Centro»"_s) && message.contains(u"«6000-9999»"_s), qPrintable(message));
        QCOMPARE(card->nameController()->text(), u"Tienda Bella Vista Centro"_s);
        QCOMPARE(card->phoneController()->text(), u"6000-9999"_s);
        QCOMPARE(card->emailController()->text(), u"centro@velk.pa"_s);
        Dialogs::instance().answer(false);
        QTRY_VERIFY(!card->isLoading());
        QCOMPARE(sim().countRequests(u"/api/v1/batch"_s, "POST"), batches);
        QVERIFY(saveAndWait(card));
        QCOMPARE(toastTexts().last(), uiText(u"settingsSavedSuccess"_s));
        QCOMPARE(writesTo(sim(), kOrg, "PUT"), 0);
        QCOMPARE(qstr(dumpJson(sentWrites(sim(), kOrgInfo, "PUT").back().body)), uR"({"EMail":"centro@velk.pa"})"_s);
        QCOMPARE(jsonAsText(*sim().table(u"AD_Org"_s).get(1000000), "Name"), std::optional<QString>(u"Tienda Bella Vista Centro"_s));
    }

    // A card with unsaved changes asks before it is left; one without goes at once.
    void changedCardAsksBeforeLeaving()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        QVERIFY(card);
        card->phoneController()->setText(u"6000-1234"_s);
        QVERIFY(Navigator::instance().requestBack());
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        QCOMPARE(Dialogs::instance().top()->args.value(u"title"_s).toString(), uiText(u"discardChangesTitle"_s));
        Dialogs::instance().answer(false);
        QTRY_COMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(Navigator::instance().currentState(), card);
        QVERIFY(Navigator::instance().requestBack());
        QTRY_COMPARE(Dialogs::instance().count(), 1);
        Dialogs::instance().answer(true);
        QTRY_COMPARE(Navigator::instance().currentPage(), u"SettingsPage"_s);
    }

    void cardClosedWhileSaving()
    {
        test::demo::quickSession(sim(), false);
        auto *card = openCard();
        QPointer<OrgSettingsCardState> guard(card);
        card->phoneController()->setText(u"1"_s);
        // its answer held by the server until the card is closed
        sim().failNext("POST", u"/api/v1/batch"_s, Failure::heldUntilReleased(Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { sim().releaseHeld(); });
        const int writes = sim().countRequests(u"/api/v1/batch"_s, "POST");
        card->save();
        // closed once the save is on its way to the server
        QTRY_COMPARE(sim().heldCount(), 1);
        Navigator::instance().pop();
        sim().releaseHeld();
        // the save's late answer given and handled
        QVERIFY(test::answeredAndHandled(sim(), u"/api/v1/batch"_s, "POST", writes + 1));
        QVERIFY(toastTexts().isEmpty());
    }

    // --- offscreen ---

    void pagesLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("pointOfSale");
        for (const char *t : {"OrgSettingsPage", "OrgLocationDialog", "OrgPrinterLinesDialog"})
            for (bool dark : {false, true})
                for (bool pos : {false, true})
                    QTest::newRow(qPrintable(u"%1 %2 %3"_s.arg(QString::fromLatin1(t), dark ? u"dark"_s : u"light"_s,
                                                                pos ? u"terminal"_s : u"office"_s)))
                        << QString::fromLatin1(t) << dark << pos;
    }
    void pagesLoadWithoutWarnings()
    {
        QFETCH(QString, type);
        QFETCH(bool, dark);
        QFETCH(bool, pointOfSale);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        test::demo::quickSession(sim(), pointOfSale);
        POS::printerLogo = test::pngOf({30, 10}, Qt::blue);
        auto *card = openCard();
        QVERIFY(card);
        QVariantMap props;
        if (type == u"OrgSettingsPage") {
            props = {{u"state"_s, QVariant::fromValue<QObject *>(card)}, {u"args"_s, QVariantMap()}};
        } else {
            auto *holder = new OrgSettingsDialogState(card);
            holder->setParent(card);
            props = {{u"handle"_s, 1}, {u"args"_s, QVariantMap()}, {u"state"_s, QVariant::fromValue<QObject *>(holder)}};
        }
        const QStringList warnings = test::loadQmlOffscreen(type, props, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

VELK_TEST_MAIN(TestOrgSettings)
#include "test_org_settings.moc"
