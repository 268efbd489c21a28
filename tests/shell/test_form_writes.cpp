// Every form writes to each record only the field that shows it: a table of form × field, each row
// one field changed and saved through the form's own state, and the simulator's records read
// before and after the save must differ in exactly the columns that field shows (a record the
// customer does not have yet is created for a field that is filled, and nothing else). The fields
// are the forms' own: one without a row fails the table.
#include "support/demo.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"
#include "support/waits.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "bpartner/bpartner_form_state.h"
#include "cache/bpartner_repository.h"
#include "platform/file_picker.h"
#include "platform/json_members.h"
#include "product/product_detail_page_state.h"
#include "settings/org_settings_card_state.h"
#include "shell/startup.h"
#include "simulator.h"

#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>

#include <map>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

// The records the forms write, by table.
const QStringList kTables{u"C_BPartner"_s, u"AD_User"_s,  u"C_BPartner_Location"_s, u"C_Location"_s,
                          u"AD_Org"_s,     u"AD_OrgInfo"_s, u"AD_Image"_s,          u"M_Product"_s,
                          u"M_ProductPrice"_s};
// What every write stamps, whatever it writes.
const QStringList kBookkeeping{u"id"_s, u"uid"_s, u"AD_Client_ID"_s, u"AD_Org_ID"_s, u"Created"_s,
                               u"CreatedBy"_s, u"Updated"_s, u"UpdatedBy"_s};

// What the server fills itself in a record it makes (its search key), whatever it is sent.
const QStringList kMadeByTheServer{u"Value"_s};

using Records = std::map<QString, std::map<qint64, Json>>;

Records snapshot(velksim::Simulator &sim)
{
    Records out;
    for (const QString &table : kTables)
        for (const Json &row : sim.table(table).all())
            out[table][jsonInt(row, "id").value_or(0)] = row;
    return out;
}

// A new row of each table as the server fills it when it is given nothing.
std::map<QString, Json> defaultRows(velksim::Simulator &sim)
{
    std::map<QString, Json> out;
    for (const QString &table : kTables) {
        auto &t = sim.table(table);
        const qint64 id = t.insert(Json::object());
        out[table] = t.get(id).value_or(Json::object());
        t.remove(id);
    }
    return out;
}

// "Table id Column" for each column an existing row changed, "Table + Column" for each column a
// new row holds apart from its defaults, "Table - id" for a row gone; sorted.
QStringList changes(const Records &before, const Records &after, const std::map<QString, Json> &defaults)
{
    QStringList out;
    for (const auto &[table, rows] : after) {
        const auto old = before.find(table);
        for (const auto &[id, row] : rows) {
            const Json *was = nullptr;
            if (old != before.end())
                if (const auto r = old->second.find(id); r != old->second.end())
                    was = &r->second;
            const Json &base = was ? *was : defaults.at(table);
            for (const auto &[column, value] : row.items()) {
                const QString name = QString::fromStdString(column);
                if (kBookkeeping.contains(name) || (!was && kMadeByTheServer.contains(name)))
                    continue;
                const Json *prior = member(base, column);
                if (prior && *prior == value)
                    continue;
                out << (was ? table + u' ' + QString::number(id) + u' ' + name : table + u" + "_s + name);
            }
            if (was)
                for (const auto &[column, value] : was->items())
                    if (!row.contains(column) && !kBookkeeping.contains(QString::fromStdString(column)))
                        out << table + u' ' + QString::number(id) + u' ' + QString::fromStdString(column);
        }
        if (old != before.end())
            for (const auto &[id, row] : old->second)
                if (!rows.count(id))
                    out << table + u" - "_s + QString::number(id);
    }
    out.sort();
    out.removeDuplicates();
    return out;
}

// The fields a person changes on a form, as its state offers them to its page: each text field
// (a `TextController` property) and each choice (an invokable `choose…` or `pick…`). The table
// below must have a row for each, so a field added to a form is written only to what shows it
// from its first day.
QStringList fieldsOf(const QMetaObject &form)
{
    QStringList out;
    for (int i = 0; i < form.propertyCount(); ++i) {
        const QMetaProperty p = form.property(i);
        if (QByteArray(p.typeName()) == "velk::TextController*")
            out << QString::fromLatin1(p.name());
    }
    for (int i = 0; i < form.methodCount(); ++i) {
        const QMetaMethod m = form.method(i);
        const QString name = QString::fromLatin1(m.name());
        if (m.methodType() == QMetaMethod::Method && m.access() == QMetaMethod::Public
            && (name.startsWith(u"choose") || name.startsWith(u"pick")))
            out << name;
    }
    out.sort();
    out.removeDuplicates();
    return out;
}

// The fields of a form that write nothing of the form's records, each with why.
const std::map<QString, QStringList> kWriteNothing{
    // what the location dialog made of the address, shown on the card
    {u"organisation"_s, {u"visualAddressController"_s,
                         // the ticket printer's state on this terminal
                         u"printerStatusController"_s}},
};

// The form's field `field` changed to `value` as its page changes it (a text typed, a choice
// made); false when the form has no such field.
bool change(QObject *form, const QString &field, const QVariant &value)
{
    if (field.startsWith(u"choose"))
        return QMetaObject::invokeMethod(form, field.toLatin1().constData(), Q_ARG(QVariant, value));
    auto *text = qvariant_cast<TextController *>(form->property(field.toLatin1().constData()));
    if (!text)
        return false;
    text->setText(value.toString());
    return true;
}

// The seed's customers, each with what it has.
constexpr qint64 kPinzon = 1000005;      // contact 1000003 "Yariela Atencio"; address 1000002 "Oficina principal"
constexpr qint64 kPinzonContact = 1000003;
constexpr qint64 kPinzonStreet = 1000006; // "Avenida Balboa, Local 8"
constexpr qint64 kNoContact = 1000035;   // an address, no contact
constexpr qint64 kNoAddress = 1000033;   // a contact, no address
constexpr qint64 kBellaVista = 1000000;  // the organisation of the session
constexpr qint64 kRice = 1000000;        // "ABA-001", its price on the sales list

// One field of a form changed and saved, and the records' columns it must change: the rows name
// the form's own members.
struct FieldRow {
    const char *name;
    QString form;
    qint64 record;
    QString field;
    QVariant value;
    QStringList changed;
};

std::vector<FieldRow> fieldRows()
{
    std::vector<FieldRow> out;
    const auto pinzon = [](const char *column) { return u"C_BPartner %1 %2"_s.arg(kPinzon).arg(QString::fromLatin1(column)); };
    // the customer's edit: each field its one column, never the contact's name or the address's label
    out.push_back(FieldRow{"customer: name", u"customer"_s, kPinzon, u"nameField"_s, QVariant(u"Hermanos Pinzón, S.A."_s), QStringList{pinzon("Name")}});
    out.push_back(FieldRow{"customer: identification", u"customer"_s, kPinzon, u"taxIdField"_s, QVariant(u"155222056-2-2023"_s), QStringList{pinzon("TaxID")}});
    out.push_back(FieldRow{"customer: DV", u"customer"_s, kPinzon, u"dvField"_s, QVariant(u"80"_s), QStringList{pinzon("dv")}});
    out.push_back(FieldRow{"customer: e-mail", u"customer"_s, kPinzon, u"emailField"_s, QVariant(u"compras@pinzon.com.pa"_s), QStringList{u"AD_User %1 EMail"_s.arg(kPinzonContact)}});
    out.push_back(FieldRow{"customer: address", u"customer"_s, kPinzon, u"addressField"_s, QVariant(u"Avenida Balboa, Local 9"_s), QStringList{u"C_Location %1 Address1"_s.arg(kPinzonStreet)}});
    out.push_back(FieldRow{"customer: group", u"customer"_s, kPinzon, u"chooseGroup"_s, QVariant(qint64(1000001)), QStringList{pinzon("C_BP_Group_ID")}});
    out.push_back(FieldRow{"customer: identification type", u"customer"_s, kPinzon, u"chooseTaxType"_s, QVariant(qint64(1000002)), QStringList{pinzon("LCO_TaxIdType_ID")}});
    out.push_back(FieldRow{"customer: customer type", u"customer"_s, kPinzon, u"chooseCustomerType"_s, QVariant(3), QStringList{pinzon("TipoClienteFE")}});
    // a record the customer does not have is made for the field that is filled: a contact
    // (named as the customer, which its record requires) or an address with its street
    out.push_back(FieldRow{"customer without a contact: e-mail", u"customer"_s, kNoContact, u"emailField"_s, QVariant(u"zuleika@correo.pa"_s), QStringList{u"AD_User + C_BPartner_ID"_s, u"AD_User + EMail"_s, u"AD_User + IsBillTo"_s, u"AD_User + Name"_s}});
    out.push_back(FieldRow{"customer without an address: address", u"customer"_s, kNoAddress, u"addressField"_s, QVariant(u"Calle 50, Casa 3"_s), QStringList{u"C_BPartner_Location + C_BPartner_ID"_s, u"C_BPartner_Location + C_Location_ID"_s,
                       u"C_Location + Address1"_s}});
    // the organisation's profile
    const auto info = [](const char *column) { return u"AD_OrgInfo %1 %2"_s.arg(kBellaVista).arg(QString::fromLatin1(column)); };
    const auto place = [](const char *column) { return u"C_Location 1000000 %1"_s.arg(QString::fromLatin1(column)); };
    out.push_back(FieldRow{"organisation: name", u"organisation"_s, kBellaVista, u"nameController"_s, QVariant(u"Tienda Bella Vista Centro"_s), QStringList{u"AD_Org %1 Name"_s.arg(kBellaVista)}});
    out.push_back(FieldRow{"organisation: RUC", u"organisation"_s, kBellaVista, u"rucController"_s, QVariant(u"155596713-2-2016"_s), QStringList{info("TaxID")}});
    out.push_back(FieldRow{"organisation: DV", u"organisation"_s, kBellaVista, u"dvController"_s, QVariant(u"12"_s), QStringList{info("dv")}});
    out.push_back(FieldRow{"organisation: phone", u"organisation"_s, kBellaVista, u"phoneController"_s, QVariant(u"264-9999"_s), QStringList{info("Phone2")}});
    out.push_back(FieldRow{"organisation: e-mail", u"organisation"_s, kBellaVista, u"emailController"_s, QVariant(u"ventas@bellavista.pa"_s), QStringList{info("EMail")}});
    out.push_back(FieldRow{"organisation: address", u"organisation"_s, kBellaVista, u"address1Controller"_s, QVariant(u"Vía España, Local 4"_s), QStringList{place("Address1")}});
    out.push_back(FieldRow{"organisation: city", u"organisation"_s, kBellaVista, u"chooseCity"_s, QVariant(qint64(605)), QStringList{place("C_City_ID"), place("City")}});
    // another country, and then a city of it (its list arrives once the country is chosen)
    out.push_back(FieldRow{"organisation: country", u"organisation"_s, kBellaVista, u"chooseCountry"_s, QVariant(u"CR"_s),
                           QStringList{place("C_City_ID"), place("C_Country_ID"), place("City")}});
    out.push_back(FieldRow{"organisation: logo", u"organisation"_s, kBellaVista, u"pickLogo"_s, QVariant(), QStringList{u"AD_Image + BinaryData"_s, info("Logo_ID")}});
    // a product: the code is the product's code and the till's SKU at once; the price the
    // selling price alone (never the list or floor price)
    const auto rice = [](const char *column) { return u"M_Product %1 %2"_s.arg(kRice).arg(QString::fromLatin1(column)); };
    out.push_back(FieldRow{"product: name", u"product"_s, kRice, u"nameController"_s, QVariant(u"Arroz Blanco Selecto 5 lb (saco)"_s), QStringList{rice("Name")}});
    out.push_back(FieldRow{"product: code", u"product"_s, kRice, u"codeController"_s, QVariant(u"ABA-001X"_s), QStringList{rice("SKU"), rice("Value")}});
    out.push_back(FieldRow{"product: barcode", u"product"_s, kRice, u"upcController"_s, QVariant(u"7450000000999"_s), QStringList{rice("UPC")}});
    out.push_back(FieldRow{"product: type", u"product"_s, kRice, u"chooseProductType"_s, QVariant(u"S"_s), QStringList{rice("ProductType")}});
    out.push_back(FieldRow{"product: category", u"product"_s, kRice, u"chooseCategory"_s, QVariant(qint64(1000001)), QStringList{rice("M_Product_Category_ID")}});
    out.push_back(FieldRow{"product: tax category", u"product"_s, kRice, u"chooseTaxCategory"_s, QVariant(qint64(1000000)), QStringList{rice("C_TaxCategory_ID")}});
    out.push_back(FieldRow{"product: price", u"product"_s, kRice, u"priceController"_s, QVariant(u"4.40"_s), QStringList{u"M_ProductPrice 1000002 PriceStd"_s}});
    return out;
}

} // namespace

class TestFormWrites : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    velksim::Simulator &sim() { return fx->sim(); }

    // The customer's edit form, opened with its stored record and read from the server.
    BPartnerDetailPageState *openCustomer(qint64 id)
    {
        const std::optional<Json> record = test::run(BPartnerRepository::instance().refreshById(id));
        if (!record)
            return nullptr;
        Navigator::instance().push(u"BPartnerDetailPage"_s, {{u"bpartner"_s, toVariant(*record)}});
        auto *form = qobject_cast<BPartnerDetailPageState *>(Navigator::instance().currentState());
        if (!form || !test::settle([form] { return !form->loadingTaxTypes() && !form->loadingGroups() && !form->readingServer(); }))
            return nullptr;
        return form;
    }

    OrgSettingsCardState *openOrganization()
    {
        Navigator::instance().push(u"OrgSettingsPage"_s);
        auto *card = qobject_cast<OrgSettingsCardState *>(Navigator::instance().currentState());
        if (!card || !test::settle([card] { return !card->isLoading(); }))
            return nullptr;
        return card;
    }

    ProductDetailPageState *openProduct(qint64 id)
    {
        ProductRecord record;
        record.id = id;
        record.name = u"Arroz"_s;
        Navigator::instance().push(u"ProductDetailPage"_s, {{u"product"_s, QVariant::fromValue(record)}});
        auto *form = qobject_cast<ProductDetailPageState *>(Navigator::instance().currentState());
        if (!form || !test::settle([form] { return !form->loadingCategories() && !form->loadingTaxes() && !form->readingServer(); }))
            return nullptr;
        return form;
    }

    // The confirmation answered "yes" and the form gone once the server answered.
    bool confirmAndClose(QObject *form)
    {
        if (!test::settle([] { return Dialogs::instance().count() > 0; }))
            return false;
        QPointer<QObject> watched(form);
        Dialogs::instance().answer(true);
        return test::settle([watched] { return !watched || !Navigator::instance().isShown(watched); });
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
        ToastMessage::instance().clearHistory();
        test::run(BPartnerRepository::instance().clearCache());
        forgetUnresolvedCreations();
        Navigator::instance().clear();
        Navigator::instance().replaceAll(u"DashboardPage"_s);
        Localization::instance().setLanguage(u"es"_s);
    }
    void cleanup()
    {
        Dialogs::instance().dismissAll();
        Navigator::instance().clear();
        test::requestsSettled();
        fx.reset();
    }

    // One field of a form changed and saved: the records differ in its columns alone.
    void formWritesOnlyTheChangedField_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<qint64>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("changed");
        for (const FieldRow &r : fieldRows())
            QTest::newRow(r.name) << r.form << r.record << r.field << r.value << r.changed;
    }
    void formWritesOnlyTheChangedField()
    {
        QFETCH(QString, form);
        QFETCH(qint64, record);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QStringList, changed);
        const std::map<QString, Json> defaults = defaultRows(sim());
        Records before;
        if (form == u"customer") {
            BPartnerDetailPageState *s = openCustomer(record);
            QVERIFY(s);
            QVERIFY2(s->formValid() || field == u"addressField", qPrintable(s->saveHint()));
            QVERIFY(change(s, field, value));
            QVERIFY2(s->canSave(), qPrintable(s->saveHint()));
            before = snapshot(sim());
            s->save();
            QVERIFY(confirmAndClose(s));
        } else if (form == u"organisation") {
            OrgSettingsCardState *card = openOrganization();
            QVERIFY(card);
            if (field == u"pickLogo") {
                QTemporaryDir dir;
                const QString path = dir.filePath(u"logo.png"_s);
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(test::pngOf({30, 10}, Qt::red)) > 0);
                file.close();
                auto picker = std::make_shared<RecordingFilePickerBackend>();
                picker->answers.push_back(path);
                FilePicker::instance().setBackend(picker);
                card->pickLogo();
                QVERIFY(test::settle([card] { return card->hasChanges() && !card->logoBusy(); }));
                FilePicker::instance().setBackend(nullptr);
            } else if (field == u"address1Controller" || field.startsWith(u"choose")) {
                // the address's fields are the location dialog's
                card->openLocationDialog();
                QVERIFY(test::settle([] { return Dialogs::instance().count() == 1; }));
                if (field == u"chooseCountry") {
                    std::optional<qint64> country;
                    for (const Json &row : sim().table(u"C_Country"_s).all())
                        if (textOf(row, "CountryCode") == value.toString())
                            country = jsonInt(row, "id");
                    QVERIFY(country);
                    value = QVariant(*country);
                }
                QVERIFY(change(card, field, value));
                if (field == u"chooseCountry") {
                    QVERIFY(test::settle([card] { return !card->cities().isEmpty(); }));
                    card->chooseCity(card->cities().front().toMap().value(u"id"_s));
                }
                Dialogs::instance().answer(true);
                QVERIFY(test::settle([] { return Dialogs::instance().count() == 0; }));
            } else {
                QVERIFY(change(card, field, value));
            }
            QVERIFY2(card->canSave(), qPrintable(card->nameError() + card->rucError() + card->dvError() + card->phoneError()));
            before = snapshot(sim());
            const auto toasts = ToastMessage::instance().history().size();
            card->save();
            QVERIFY(test::settle([&] { return ToastMessage::instance().history().size() > toasts && !card->isLoading(); }));
            QCOMPARE(ToastMessage::instance().history().last().type, ToastType::success);
        } else {
            ProductDetailPageState *s = openProduct(record);
            QVERIFY(s);
            QVERIFY(change(s, field, value));
            QVERIFY(s->canSave());
            before = snapshot(sim());
            s->save();
            QVERIFY(confirmAndClose(s));
        }
        QCOMPARE(changes(before, snapshot(sim()), defaults).join(u'|'), changed.join(u'|'));
    }

    // Each field a form offers its page has its row in the table above, or is said to write nothing.
    void everyFieldHasARow()
    {
        const std::map<QString, const QMetaObject *> forms{{u"customer"_s, &BPartnerDetailPageState::staticMetaObject},
                                                           {u"organisation"_s, &OrgSettingsCardState::staticMetaObject},
                                                           {u"product"_s, &ProductDetailPageState::staticMetaObject}};
        for (const auto &[form, meta] : forms) {
            QStringList rowed;
            for (const FieldRow &r : fieldRows())
                if (r.form == form)
                    rowed << r.field;
            const auto quiet = kWriteNothing.find(form);
            for (const QString &field : fieldsOf(*meta))
                QVERIFY2(rowed.contains(field) || (quiet != kWriteNothing.end() && quiet->second.contains(field)),
                         qPrintable(form + u": no row for the field "_s + field));
            QVERIFY(!rowed.isEmpty());
        }
    }

    // One set of rules for an identity, whichever form types it: the same value gets the same
    // sentence on "Cliente nuevo" (the customers' and the till's), on a customer's edit and on
    // the organisation's profile.
    void identityRulesAreOneSet_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sentence");
        const auto tooLong = [](int max, int count) {
            return fillPlaceholders(uiText(u"textTooLong"_s), {{u"max"_s, QString::number(max)}, {u"count"_s, QString::number(count)}});
        };
        QTest::newRow("RUC in lower case") << u"taxId"_s << u"pe-123-4567"_s << uiText(u"taxIdFormRuc"_s);
        QTest::newRow("RUC of 23 characters") << u"taxId"_s << u"1234567890-1234-1234567"_s << tooLong(20, 23);
        QTest::newRow("a company's RUC") << u"taxId"_s << u"155596713-2-2015"_s << QString();
        QTest::newRow("DV with letters") << u"dv"_s << u"4X5-99"_s << uiText(u"dvDigitsOnly"_s);
        QTest::newRow("DV of three digits") << u"dv"_s << u"123"_s << uiText(u"dvTwoDigits"_s);
        QTest::newRow("DV of two") << u"dv"_s << u"07"_s << QString();
        QTest::newRow("e-mail without a domain") << u"email"_s << u"ventas@"_s << uiText(u"emailNotValid"_s);
        QTest::newRow("e-mail with a pasted line break after it") << u"email"_s << u"ventas@velk.pa "_s << QString();
        QTest::newRow("e-mail longer than its column") << u"email"_s << QString(55, u'v') + u"@velk.pa"_s << tooLong(60, 63);
        QTest::newRow("name of blanks") << u"name"_s << u"   "_s << uiText(u"nameNeedsVisibleText"_s);
        QTest::newRow("name longer than its column") << u"name"_s << QString(61, u'N') << tooLong(60, 61);
    }
    void identityRulesAreOneSet()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, sentence);
        QStringList said;
        // the customer forms, with the RUC as the identification type
        Navigator::instance().push(u"BPartnerNewPage"_s);
        auto *created = qobject_cast<BPartnerFormState *>(Navigator::instance().currentState());
        QVERIFY(created && test::settle([created] { return !created->loadingTaxTypes() && !created->loadingGroups(); }));
        BPartnerFormState *edited = openCustomer(kPinzon);
        QVERIFY(edited);
        for (BPartnerFormState *form : {created, edited}) {
            form->chooseTaxType(QVariant(qint64(1000000)));
            TextController *typed = field == u"taxId" ? form->taxIdField()
                                  : field == u"dv"    ? form->dvField()
                                  : field == u"email" ? form->emailField()
                                                      : form->nameField();
            typed->setText(value);
            said << (field == u"taxId" ? form->taxIdError()
                     : field == u"dv"  ? form->dvError()
                     : field == u"email" ? form->emailError()
                                         : form->nameError());
        }
        OrgSettingsCardState *card = openOrganization();
        QVERIFY(card);
        TextController *typed = field == u"taxId" ? card->rucController()
                              : field == u"dv"    ? card->dvController()
                              : field == u"email" ? card->emailController()
                                                  : card->nameController();
        typed->setText(value);
        said << (field == u"taxId" ? card->rucError()
                 : field == u"dv"  ? card->dvError()
                 : field == u"email" ? card->emailError()
                                     : card->nameError());
        QCOMPARE(said, (QStringList{sentence, sentence, sentence}));
    }

    // "Cliente nuevo": the records made hold the typed fields and nothing else a field does not
    // show: the address's label is left to the server, an empty e-mail gives the contact none.
    void newCustomerHoldsItsFields_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("made");
        const QStringList partner{u"C_BPartner + C_BP_Group_ID"_s, u"C_BPartner + LCO_TaxIdType_ID"_s, u"C_BPartner + Name"_s,
                                  u"C_BPartner + TaxID"_s,        u"C_BPartner + TipoClienteFE"_s,     u"C_BPartner + dv"_s,
                                  u"C_BPartner_Location + C_BPartner_ID"_s, u"C_BPartner_Location + C_Location_ID"_s,
                                  u"C_Location + Address1"_s, u"AD_User + C_BPartner_ID"_s, u"AD_User + IsBillTo"_s,
                                  u"AD_User + Name"_s};
        QStringList withEmail = partner;
        withEmail << u"AD_User + EMail"_s;
        withEmail.sort();
        QStringList without = partner;
        without.sort();
        QTest::newRow("with an e-mail") << u"nuevo@cliente.pa"_s << withEmail;
        QTest::newRow("without an e-mail") << QString() << without;
    }
    void newCustomerHoldsItsFields()
    {
        QFETCH(QString, email);
        QFETCH(QStringList, made);
        const std::map<QString, Json> defaults = defaultRows(sim());
        Navigator::instance().push(u"BPartnerNewPage"_s, {{u"initialName"_s, u"Cliente Nuevo, S.A."_s}});
        auto *s = qobject_cast<BPartnerNewPageState *>(Navigator::instance().currentState());
        QVERIFY(s);
        QVERIFY(test::settle([s] { return !s->loadingTaxTypes() && !s->loadingGroups(); }));
        s->chooseCustomerType(1);
        s->chooseTaxType(QVariant(qint64(1000000)));
        s->chooseGroup(QVariant(qint64(1000000)));
        s->taxIdField()->setText(u"155700301-2-2024"_s);
        s->dvField()->setText(u"44"_s);
        s->emailField()->setText(email);
        s->addressField()->setText(u"Calle 50, Local 1"_s);
        QVERIFY2(s->canSave(), qPrintable(s->saveHint()));
        const Records before = snapshot(sim());
        s->save();
        QVERIFY(confirmAndClose(s));
        QCOMPARE(changes(before, snapshot(sim()), defaults).join(u'|'), made.join(u'|'));
    }
};

VELK_TEST_MAIN(TestFormWrites)
#include "test_form_writes.moc"
