// The session values: their resets, the user data kept in the preferences and the server's
// addresses.
#include "support/test_support.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/text_search.h"
#include "app/text_controller.h"
#include "platform/preferences.h"

using namespace velk;

namespace {

// Sets every value that some reset point clears, so a reset shows what it left alone.
void fillSession()
{
    // Each value here must differ from its initial one in the way snapshot() tests it: an optional
    // holds something, a bool is true, a list or text is not empty. A false or an empty array
    // would read as cleared before any reset ran.
    Base::url = QStringLiteral("http://server:8080");
    hasFEConfig = true;
    fePacConfigId = 1;
    fePacLegalName = QStringLiteral("PAC S.A.");
    Token::preAuth = QStringLiteral("Bearer first");
    Token::auth = QStringLiteral("Bearer session");
    Token::clientId = 11;
    Token::roleId = 12;
    Token::organizationId = 13;
    Token::warehouseId = 14;
    Token::orgInfoUid = QStringLiteral("uid-1");
    POS::terminalId = 1000001;
    POS::isPOS = true;
    POS::priceListId = 101;
    POS::priceListVersionId = 102;
    POS::paymentTermId = 103;
    POS::bankAccountId = 104;
    POS::salesDocTypeId = 105;
    POS::refundDocTypeId = 106;
    POS::warehouseId = 107;
    POS::defaultCustomerId = 108;
    POS::modifyPrice = true;
    POS::discountChargeId = 109;
    POS::discountTaxId = 110;
    POS::discountTaxRate = 7.0;
    POS::multiplePayments = true;
    POS::docTypesComplete = Json::array({Json{{"id", "105"}, {"name", "Ticket"}, {"DocSubTypeSO", "WR"}}});
    POS::documentActions = Json::array({Json{{"code", "CO"}, {"name", "Completar"}}});
    POS::principalTaxs = Json{{"1", Json{{"id", 1}}}};
    POS::yappyApiKey = QStringLiteral("key");
    POS::yappyDeviceToken = QStringLiteral("device");
    Base::yappyUrl = QStringLiteral("https://yappy");
    POS::printerName = QStringLiteral("Tienda");
    POS::printerLogo = QByteArray("png");
    POS::hasCustomLogo = true;
    POS::header1 = QStringLiteral("Bienvenidos");
    POS::footer1 = QStringLiteral("Gracias");
    UserData::id = 100;
    UserData::uu = QStringLiteral("user-uu");
    UserData::rolName = QStringLiteral("Cajero");
    UserData::clientName = QStringLiteral("Demo");
    UserData::name = QStringLiteral("Ana");
    UserData::email = QStringLiteral("ana@x.pa");
    UserData::phone = QStringLiteral("6000-0000");
    UserData::imageBytes = QByteArray("img");
    UserData::organizations = Json::array({Json{{"id", 13}, {"name", "Centro"}}});
    usuarioController().setText(QStringLiteral("ana"));
    claveController().setText(QStringLiteral("secret"));
    Charts::salesYTDBySalesRepID = 50;
}

// One bit per value: set (true) or at its initial value (false).
QMap<QString, bool> snapshot()
{
    // A value joins the matrix only when it is filled above and listed here. The keys are the
    // names that the rows of resetMatrix_data use, and the comparison walks these keys, so a name
    // in a row without an entry here is never compared. "POS.yappy" is one bit for three values,
    // true while any of them is set: it reads as cleared only once all three are gone.
    return {
        {"Base.url", Base::url.has_value()},
        {"hasFEConfig", hasFEConfig},
        {"fePacConfigId", fePacConfigId.has_value()},
        {"Token.preAuth", Token::preAuth.has_value()},
        {"Token.auth", Token::auth.has_value()},
        {"Token.clientId", Token::clientId.has_value()},
        {"Token.roleId", Token::roleId.has_value()},
        {"Token.organizationId", Token::organizationId.has_value()},
        {"Token.warehouseId", Token::warehouseId.has_value()},
        {"Token.orgInfoUid", Token::orgInfoUid.has_value()},
        {"POS.terminalId", POS::terminalId.has_value()},
        {"POS.isPOS", POS::isPOS},
        {"POS.priceListId", POS::priceListId.has_value()},
        {"POS.paymentTermId", POS::paymentTermId.has_value()},
        {"POS.bankAccountId", POS::bankAccountId.has_value()},
        {"POS.salesDocTypeId", POS::salesDocTypeId.has_value()},
        {"POS.refundDocTypeId", POS::refundDocTypeId.has_value()},
        {"POS.warehouseId", POS::warehouseId.has_value()},
        {"POS.defaultCustomerId", POS::defaultCustomerId.has_value()},
        {"POS.modifyPrice", POS::modifyPrice},
        {"POS.discountChargeId", POS::discountChargeId.has_value()},
        {"POS.discountTaxId", POS::discountTaxId.has_value()},
        {"POS.multiplePayments", POS::multiplePayments.has_value()},
        {"POS.docTypesComplete", !POS::docTypesComplete.empty()},
        {"POS.documentActions", !POS::documentActions.empty()},
        {"POS.principalTaxs", !POS::principalTaxs.empty()},
        {"POS.yappy", POS::yappyApiKey.has_value() || POS::yappyDeviceToken.has_value() || Base::yappyUrl.has_value()},
        {"POS.printerName", POS::printerName.has_value()},
        {"POS.printerLogo", POS::printerLogo.has_value()},
        {"POS.hasCustomLogo", POS::hasCustomLogo},
        {"POS.header1", POS::header1.has_value()},
        {"UserData.id", UserData::id.has_value()},
        {"UserData.uu", UserData::uu.has_value()},
        {"UserData.rolName", UserData::rolName.has_value()},
        {"UserData.clientName", UserData::clientName.has_value()},
        {"UserData.name", UserData::name.has_value()},
        {"UserData.email", UserData::email.has_value()},
        {"UserData.imageBytes", UserData::imageBytes.has_value()},
        {"UserData.organizations", !UserData::organizations.empty()},
        {"usuarioController", !usuarioController().text().isEmpty()},
        {"claveController", !claveController().text().isEmpty()},
        {"Charts.id", Charts::salesYTDBySalesRepID.has_value()},
    };
}

} // namespace

// The session values are globals, so the tests work on the same state and can run in any order
// only because each starts from init().
class TestApi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so a row of the
    // matrix does not see what the reset of the row before it left.
    void init() { test::resetProfile(); }

    void freshInstallation()
    {
        QVERIFY(!Base::url);
        QCOMPARE(Base::title, QStringLiteral("Demo Velk"));
        QCOMPARE(Token::tokenType, QStringLiteral("Bearer"));
        QCOMPARE(POS::currencySymbol, QStringLiteral("$"));
        // Both halves are needed: a null Json also answers true to empty(), but it is not an
        // array.
        QVERIFY(POS::docTypesComplete.is_array() && POS::docTypesComplete.empty());
        // multiplePayments is an optional, and having no value counts as off.
        QVERIFY(!POS::multiplePaymentsOn());
        QCOMPARE(feSessionGeneration, qint64(0));
    }

    // Which values each reset point clears; every other value must survive it.
    void resetMatrix_data()
    {
        QTest::addColumn<int>("point");
        QTest::addColumn<QStringList>("cleared");
        // The order gives the numbers that the switch in resetMatrix() selects by, P = 0 up to F =
        // 6. A point put in the middle shifts the later ones, so the cases there must move with
        // it.
        enum { P, H, C, L, D, W, F };
        const QStringList fe = {"hasFEConfig", "fePacConfigId"};
        // What the start of a terminal load clears of the terminal's own values. posC is built on
        // it, so a name added here is also expected to be cleared in the C and L rows.
        const QStringList posP = {"POS.isPOS", "POS.bankAccountId", "POS.refundDocTypeId", "POS.warehouseId",
                                  "POS.defaultCustomerId", "POS.modifyPrice", "POS.discountChargeId", "POS.discountTaxId"};
        const QStringList posC = posP + QStringList{"POS.priceListId", "POS.paymentTermId", "POS.salesDocTypeId",
                                                    "POS.docTypesComplete", "POS.documentActions", "POS.principalTaxs",
                                                    "Token.warehouseId", "Token.orgInfoUid", "POS.printerName",
                                                    "POS.printerLogo", "POS.hasCustomLogo"};
        // The Yappy values are added here and in L but not in posC, so continuing from the
        // configuration (C) has to leave them set.
        QTest::newRow("P start of terminal load") << int(P) << (posP + QStringList{"POS.yappy"});
        // The user name stays in its field while the password goes. The role, client and
        // organization ids also survive, though Token.auth does not.
        QTest::newRow("H handle401") << int(H)
                                     << (fe + QStringList{"Token.auth", "Token.orgInfoUid", "POS.bankAccountId",
                                                          "UserData.rolName", "UserData.imageBytes", "claveController"});
        QTest::newRow("C continue") << int(C) << (fe + posC);
        // The widest row, yet some values must outlive it: the server's address, the terminal id,
        // the multiple payments setting, header1, UserData.uu, UserData.clientName and the chart
        // id. UserData.uu is cleared in the W row alone.
        QTest::newRow("L logout or change of role")
            << int(L)
            << (fe + posC
                + QStringList{"POS.yappy", "Token.preAuth", "Token.auth", "Token.clientId", "Token.roleId",
                              "Token.organizationId", "UserData.id", "UserData.rolName", "UserData.name",
                              "UserData.email", "UserData.imageBytes", "UserData.organizations", "usuarioController",
                              "claveController"});
        // The same list as H with two differences: the user name field is emptied too, and the two
        // fe values stay, so the generation must not move.
        QTest::newRow("D dashboard back") << int(D)
                                          << QStringList{"Token.auth", "Token.orgInfoUid", "POS.bankAccountId",
                                                         "UserData.rolName", "UserData.imageBytes", "usuarioController",
                                                         "claveController"};
        // every sign-out (H, L, D, W) leaves the login screen's password field empty
        QTest::newRow("W password logout") << int(W)
                                           << QStringList{"Token.auth", "Token.orgInfoUid", "POS.bankAccountId",
                                                          "UserData.uu", "UserData.name", "claveController"};
        // The counterpart of D: only the two fe values go, and the session's tokens, terminal and
        // user stay whole.
        QTest::newRow("F provider session") << int(F) << fe;
    }
    void resetMatrix()
    {
        QFETCH(int, point);
        QFETCH(QStringList, cleared);
        fillSession();
        const auto before = snapshot();
        // Without this check a value the fixture forgot would already read false, and a row that
        // lists it as cleared would pass whatever the reset does.
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(it.value(), qPrintable(it.key() + " not filled by the fixture"));
        // Taken after the fill and compared as a difference, so neither the fixture nor an earlier
        // reset counts, only the one call below.
        const qint64 generation = feSessionGeneration;
        switch (point) {
        case 0: SessionReset::atPOSLoad(); break;
        case 1: SessionReset::atHandle401(); break;
        case 2: SessionReset::atConfigContinue(); break;
        case 3: SessionReset::atCleanSession(); break;
        case 4: SessionReset::atDashboardBack(); break;
        case 5: SessionReset::atPasswordLogout(); break;
        case 6: SessionReset::atFESession(); break;
        }
        const auto after = snapshot();
        for (auto it = after.begin(); it != after.end(); ++it) {
            const bool shouldClear = cleared.contains(it.key());
            // The bit must be the opposite of shouldClear. A kept value that should be kept gives
            // true != false and passes; one that should have gone gives true != true and fails
            // with "kept"; one lost by mistake gives false != false and fails with "cleared".
            QVERIFY2(it.value() != shouldClear, qPrintable(it.key() + (shouldClear ? " kept" : " cleared")));
        }
        // The generation goes up by exactly one when the fe values are cleared (H, C, L, F) and
        // stays as it was in P, D and W. A reset that cleared them without the step, or stepped
        // twice, fails here.
        const bool bumps = cleared.contains("hasFEConfig");
        QCOMPARE(feSessionGeneration, generation + (bumps ? 1 : 0));
    }

    void userDataCacheRoundTrip()
    {
        UserData::id = 100;
        UserData::uu = QStringLiteral("uu");
        UserData::name = QStringLiteral("Ana Pérez");
        // The length is passed because the bytes contain a zero: read as a C string, the array
        // would end after eight of the ten bytes.
        UserData::imageBytes = QByteArray("\x89PNG\r\n\x1a\n\x00\xff", 10);
        UserData::organizations = Json::array({Json{{"id", 13}, {"name", "Centro"}}});
        UserData::saveToCache();
        auto &p = Preferences::instance();
        QCOMPARE(p.getInt("UserData_id"), std::optional<qint64>(100));
        // Bytes are stored as base64 text. Ten bytes make three full groups of three and one byte
        // over, so the text has sixteen characters and ends in two padding signs.
        QCOMPARE(p.getString("UserData_imageBytes"), std::optional<QString>(QStringLiteral("iVBORw0KGgoA/w==")));
        QVERIFY(!p.contains("UserData_email")); // none is not written

        // Memory is emptied first, so the values compared after loadFromCache() can only have come
        // from the preferences.
        SessionReset::everything();
        UserData::loadFromCache();
        QCOMPARE(UserData::id, std::optional<qint64>(100));
        QCOMPARE(UserData::name, std::optional<QString>(QStringLiteral("Ana Pérez")));
        QCOMPARE(UserData::imageBytes->size(), 10);
        // Comparing the dumped text also checks that the number came back as a number and that the
        // keys kept their order.
        QCOMPARE(QString::fromStdString(UserData::organizations.dump()), QStringLiteral(R"([{"id":13,"name":"Centro"}])"));

        // An empty list is written as "[]", unlike an optional without a value, which is not
        // written. So the shorter list replaces the one saved earlier, and a later load does not
        // bring "Centro" back.
        UserData::organizations = Json::array();
        UserData::saveToCache();
        QCOMPARE(p.getString("UserData_organizations"), std::optional<QString>(QStringLiteral("[]")));

        UserData::clearCache();
        // The check goes by prefix over all keys, so a UserData_ entry that is added to
        // saveToCache() but not to clearCache() fails here once this test fills it.
        for (const auto &k : p.keys())
            QVERIFY(!k.startsWith("UserData_"));
        QCOMPARE(UserData::id, std::optional<qint64>(100)); // memory untouched
    }

    void undecodableCacheValuesCountAsAbsent()
    {
        auto &p = Preferences::instance();
        // The asterisk is not in the base64 alphabet. Qt's default decoding skips such characters
        // and would return some bytes, so the load has to decode strictly to treat this as absent
        // and keep what memory holds.
        p.setString("UserData_imageBytes", "not*base64");
        // Valid JSON but an object, where a list is expected. Below, "[1,2]" is a list whose items
        // are not objects; it is rejected as well, so both the outer shape and the items count.
        p.setString("UserData_organizations", R"({"id":1})");
        UserData::imageBytes = QByteArray("keep");
        UserData::loadFromCache();
        QCOMPARE(UserData::imageBytes, std::optional<QByteArray>(QByteArray("keep")));
        QVERIFY(UserData::organizations.empty());
        p.setString("UserData_organizations", "[1,2]");
        UserData::loadFromCache();
        QVERIFY(UserData::organizations.empty());
    }

    void urlsFollowTheServer()
    {
        Base::url = QStringLiteral("http://a:1");
        QCOMPARE(EndPoints::cPos(), QStringLiteral("http://a:1/api/v1/models/C_POS"));
        // Addresses are built from Base::url at each call, so a change of server shows in the next
        // one without any other step.
        Base::url = QStringLiteral("https://b");
        QCOMPARE(EndPoints::cPos(), QStringLiteral("https://b/api/v1/models/C_POS"));
        QCOMPARE(EndPoints::batch(), QStringLiteral("https://b/api/v1/batch?transaction=true"));
        QCOMPARE(Processes::syncFE(), QStringLiteral("https://b/api/v1/processes/factelecsyncinvoice"));
        // The extra parentheses keep the preprocessor from taking the commas inside the braces as
        // separators of the macro's arguments. An organization of 0 is still written into the
        // address, not left out.
        QCOMPARE((GetWarehouse{1, 2, 0}.endPoint()),
                 QStringLiteral("https://b/api/v1/auth/warehouses?client=1&role=2&organization=0"));
        // The filter's spaces stand in the text as they are: this function returns the address
        // unescaped.
        QCOMPARE((GetDocumentActions{5, 7}.endPoint()),
                 QStringLiteral("https://b/api/v1/models/AD_Document_Action_Access?$filter=AD_Role_ID eq 5 AND "
                                "C_DocType_ID eq 7&$select=AD_Ref_List_ID"));
        // Base::url is set by now, so it is the chart id alone that decides whether there is an
        // address.
        QVERIFY(!Charts::salesYTDBySalesRep());
        Charts::salesYTDBySalesRepID = 1000042;
        QCOMPARE(Charts::salesYTDBySalesRep(), std::optional<QString>(QStringLiteral("https://b/api/v1/charts/1000042/data")));
        // The Yappy address has a base of its own and does not follow Base::url.
        Base::yappyUrl = QStringLiteral("https://y");
        QCOMPARE(EndPoints::yappyTransaction(), QStringLiteral("https://y/transaction"));
    }

    void logKeepsTheLast1000()
    {
        // One entry more than the log holds: "1" is dropped from the front, the size stays at 1000
        // and the oldest left is "2".
        for (int i = 1; i <= 1001; ++i)
            CurrentLogMessage::add(QString::number(i), QStringLiteral("t"));
        QCOMPARE(CurrentLogMessage::log.size(), size_t(1000));
        QCOMPARE(CurrentLogMessage::log.front()["message"].get<std::string>(), std::string("2"));
        // add() was called without a level, which gives INFO; the ERROR further down is passed
        // explicitly.
        QCOMPARE(CurrentLogMessage::log.back()["level"].get<std::string>(), std::string("INFO"));
        // A reference into the log, valid only until clear() below, so the checks on this entry
        // must stay above that call.
        const Json &e = CurrentLogMessage::log.back();
        QCOMPARE(e.begin().key(), std::string("ts"));
        // The pattern is anchored at both ends: milliseconds are required, and a time zone after
        // them would fail.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                    .match(QString::fromStdString(e["ts"].get<std::string>())).hasMatch());
        CurrentLogMessage::clear();
        CurrentLogMessage::add(QStringLiteral("x"), QStringLiteral("t"), QStringLiteral("ERROR"));
        QCOMPARE(CurrentLogMessage::log.size(), size_t(1));
        QCOMPARE(CurrentLogMessage::log.front()["level"].get<std::string>(), std::string("ERROR"));
    }

    // Staff type without accents: a local search folds case and accents on both sides.
    void foldedSearches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("found");
        QTest::newRow("accent on the record") << "abrego" << "Manuel Ábrego De León" << true;
        QTest::newRow("accent typed") << "ÁBREGO" << "Manuel Abrego" << true;
        QTest::newRow("tilde of ñ") << "munoz" << "Francisco Atencio Muñoz" << true;
        QTest::newRow("diaeresis") << "guero" << "Pingüero" << true;
        QTest::newRow("blanks around") << "  cafe " << "Café Boquete Alto, S.A." << true;
        // The local search keeps the apostrophe and looks for the whole text, whereas the
        // spellings sent to the server are cut at it (see "O'Brien" below).
        QTest::newRow("quote kept") << "o'neill" << "Carmen O'Neill Rovira" << true;
        QTest::newRow("another word") << "atun" << "Arroz Blanco" << false;
        QTest::newRow("empty finds all") << "" << "x" << true;
    }
    void foldedSearches()
    {
        QFETCH(QString, typed);
        QFETCH(QString, record);
        QFETCH(bool, found);
        // matches() must cope with blanks around the typed text by itself, as the text is passed
        // untrimmed here.
        QCOMPARE(serverTextSearch(typed).matches({record}), found);
        // searchFolded() is used directly as well, on both sides; here the caller trims, and the
        // two ways must agree on each row.
        QCOMPARE(searchFolded(record).contains(searchFolded(typed.trimmed())), found);
    }

    // The server folds no accent: it is sent the typed text and its common accented spellings,
    // as long as they stay few.
    void serverSpellings_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("spellings");
        // Only the vowel has a marked form here, so there are two spellings. The typed one comes
        // first.
        QTest::newRow("one vowel") << "caf" << QStringList{"caf", "cáf"};
        // With a/á, u/ú/ü and n/ñ there are 2 x 3 x 2 = 12 combinations. The two with all three
        // letters marked are not sent, so ten remain: at most two marks in one spelling.
        QTest::newRow("two vowels and an n") << "atun"
                                             << QStringList{"atun", "átun", "átún", "átün", "átuñ", "atún", "atúñ", "atün",
                                                            "atüñ", "atuñ"};
        // The text is lower-cased and leads as typed, accent included. The others start from the
        // plain "cafe", and "café" is not repeated when its turn comes.
        QTest::newRow("typed with its accent first") << "Café"
                                                     << QStringList{"café", "cafe", "cáfe", "cáfé"};
        // The quote splits the text into "o" and "brien" and the longer run is used. A spelling
        // stands between single quotes in the filter, where a quote of its own would end it early.
        // Three letters can be marked: eight combinations less the one with all three leave seven.
        QTest::newRow("quote: the longest run") << "O'Brien"
                                                << QStringList{"brien", "bríen", "bríén", "bríeñ", "brién", "briéñ", "brieñ"};
        QTest::newRow("no letter to mark") << "8-888" << QStringList{"8-888"};
        // Eight vowels can be marked. Up to two marks each would give 1 + 8 + 28 = 37 spellings,
        // so the list falls back to the plain text and one mark at a time, 9 in all.
        QTest::newRow("long text: one mark at a time")
            << "galletas de chocolate"
            << QStringList{"galletas de chocolate", "gálletas de chocolate", "gallétas de chocolate", "galletás de chocolate",
                           "galletas dé chocolate", "galletas de chócolate", "galletas de chocólate", "galletas de chocoláte",
                           "galletas de chocolaté"};
    }
    void serverSpellings()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, spellings);
        const ServerTextSearch search = serverTextSearch(typed);
        // The lists are compared in order, so the order in which spellings are generated is part
        // of what is fixed here.
        QCOMPARE(search.serverSpellings, spellings);
        // The filter is rebuilt from the row's own list: "caf" gives contains(tolower(Name),
        // 'caf') or contains(tolower(Name), 'cáf'). The field is lower-cased by the server, so a
        // spelling with a capital could not match.
        QStringList tests;
        for (const QString &s : spellings)
            tests << QStringLiteral("contains(tolower(Name), '%1')").arg(s);
        QCOMPARE(search.containsAny(QStringLiteral("Name")), tests.join(QStringLiteral(" or ")));
    }
};

// The class has Q_OBJECT in a .cpp file, so its generated moc code is included below, after the
// class it needs to see.
VELK_TEST_MAIN(TestApi)
#include "test_api.moc"
