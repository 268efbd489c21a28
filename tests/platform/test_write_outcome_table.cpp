// Every write the request layer knows × every way its answer can fail to say what happened × what
// the user does next: the server ends with one record, and what the program said was true.
#include "support/demo.h"
#include "support/sale_maps.h"
#include "support/test_support.h"
#include "support/trapiche_payment.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "api/write_subjects.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "bpartner/bpartner_requests.h"
#include "closing/close_cash_dates.h"
#include "closing/close_cash_requests.h"
#include "invoice/invoice_payment_batch.h"
#include "invoice/invoice_payment_pending.h"
#include "invoice/open_invoices.h"
#include "order/yappy_payment.h"
#include "order/yappy_requests.h"
#include "order/order_processes.h"
#include "platform/http.h"
#include "platform/http_guards.h"
#include "platform/json_members.h"
#include "platform/preferences.h"
#include "product/product_requests.h"
#include "sale/sales_order_request.h"
#include "sim_yappy.h"
#include "settings/org_settings_requests.h"
#include "settings/password_change.h"
#include "simulator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <set>

using namespace velk;
using namespace Qt::StringLiterals;
using velksim::Failure;

namespace {

// What one sending gave, as the user is told.
struct Attempt {
    WriteFate fate = WriteFate::Unknown;
    QString sentence;
};

// What a write's result says, as the table reads it: a write not sent was refused.
Attempt attemptOf(const WriteResult &r)
{
    return Attempt{r.isBooked() ? WriteFate::Booked : r.isUnknown() ? WriteFate::Unknown : WriteFate::Refused, r.sentence()};
}

// One write of the request layer, as the table drives it.
struct Driver {
    QByteArray method;
    QString path;
    QStringList tables; // each gains exactly one record when the write is booked once
    // Sends the write under `key`, its content as first sent or changed.
    std::function<Attempt(const QString &key, bool changed, bool sentBefore)> send;
    // The request the write makes, as it leaves (for a program stopped while it is on its way).
    std::function<http::Request(const QString &key)> request;
    // The server's own answer that it did not take the write.
    Failure refusal = Failure::apiError(400, "Rechazado");
    // The key of a write whose record exists before it (none: a new key of the program's own).
    std::function<QString()> newKey = {};
    // What the write adds beside the tables' records (none: the tables say it all).
    std::function<size_t()> records = {};
    // A write that changes what a record holds rather than adding one: whether the server shows
    // the change (the tables above are then those it must leave as they were).
    std::function<bool()> shown = {};
};

// The simulator of the row that runs, for the drivers that prepare the record they write.
test::SimFixture *gFixture = nullptr;

Json js(const char *text)
{
    return Json::parse(text);
}

SaleRequest cashSale(const QString &key, bool changed)
{
    SaleRequest a;
    a.customerId = 1000000;
    a.docAction = u"CO"_s;
    a.salesRepId = test::demo::kUser;
    a.orderKey = key;
    a.lines = test::saleLinesFrom(js(R"([{"M_Product_ID":1000000,"Price":4.25,"PriceList":4.25,"Quantity":1,"C_Tax_ID":1000001,"Description":""}])"));
    a.payments = test::salePaymentsFrom(js(R"([{"PayAmt":4.25,"C_POSTenderType_ID":1000000}])"));
    if (changed) {
        a.lines = test::saleLinesFrom(js(R"([{"M_Product_ID":1000000,"Price":4.25,"PriceList":4.25,"Quantity":1,"C_Tax_ID":1000001,"Description":""},
                                             {"M_Product_ID":1000001,"Price":2.35,"PriceList":2.35,"Quantity":1,"C_Tax_ID":1000001,"Description":""}])"));
        a.payments = test::salePaymentsFrom(js(R"([{"PayAmt":6.60,"C_POSTenderType_ID":1000000}])"));
    }
    return a;
}

InvoicePaymentRequest tenDollars(const QString &key, bool changed, bool sentBefore)
{
    InvoicePaymentRequest request = test::trapichePayment(changed ? 12.0 : 10.0);
    request.key = key;
    request.keySentBefore = sentBefore;
    return request;
}

http::Request postOf(const QString &url, QByteArray body)
{
    http::Request r;
    r.method = "POST";
    r.url = url;
    r.headers = http::withAuth(Token::auth, http::kJsonUtf8);
    r.body = std::move(body);
    return r;
}

// A new customer as the form sends it; changed, another name.
BPartnerInput newCustomer(const QString &key, bool changed, bool sentBefore)
{
    BPartnerInput in;
    in.groupId = 1000000;
    in.taxTypeId = 1000000;
    in.customerTypeCode = u"02"_s;
    in.name = changed ? u"Ana Once Pérez"_s : u"Ana Once"_s;
    in.taxId = u"8-777-1"_s;
    in.address = u"Calle 50"_s;
    in.key = key;
    in.keyMayBeBooked = sentBefore;
    return in;
}

// A completed customer invoice of the demo ("20865"), credited once.
constexpr qint64 kInvoice20865 = 1000005;

// A draft till order for the completion sent under `key`, made on its first use (sent as the till
// sends a draft, past the write journal, so that a store that cannot be written still has one).
qint64 draftOrderFor(const QString &key)
{
    static std::map<QString, qint64> drafts;
    if (const auto it = drafts.find(key); it != drafts.end())
        return it->second;
    SaleRequest draft = cashSale(QUuid::createUuid().toString(QUuid::WithoutBraces), false);
    draft.docAction = u"DR"_s;
    const http::Response r = test::run(http::post(*Base::url + kSalesOrderWindowPath, http::withAuth(Token::auth, http::kJsonUtf8),
                                                  dumpJsonBytes(buildSalesOrderRequest(draft, TerminalSetup::current()))));
    const std::optional<qint64> id = r.status == 201 || r.status == 200 ? jsonRefId(r.json(), "id") : std::nullopt;
    if (!id)
        qFatal("the draft order of a completion was not made: %d %s", r.status, r.body.constData());
    drafts[key] = *id;
    return *id;
}

// A computed draft closing for the completion sent under `key`, made on its first use (past the
// write journal, as the draft order above).
qint64 computedClosingFor(const QString &key)
{
    static std::map<QString, qint64> closings;
    if (const auto it = closings.find(key); it != closings.end())
        return it->second;
    Json body = Json::object();
    body["SalesRep_ID"] = Json{{"id", test::demo::kUser}};
    body["C_POS_ID"] = Json{{"id", test::demo::kTerminal}};
    body["DateTrx"] = ustr(closeCashNowForApi());
    const http::Response r = test::run(http::post(EndPoints::qvtCloseCash(), http::withAuth(Token::auth, http::kJsonUtf8), dumpJsonBytes(body)));
    const std::optional<qint64> id = r.status == 201 ? jsonRefId(r.json(), "id") : std::nullopt;
    if (!id || !test::run(refreshCloseCash(*id)).value("success", false))
        qFatal("the closing of a completion was not made: %d %s", r.status, r.body.constData());
    closings[key] = *id;
    return *id;
}

// A change of the signed-in user's password; changed, another password.
PasswordChange newPassword(const QString &key, bool changed)
{
    return PasswordChange{key, UserData::uu.value_or(QString()), test::demo::kUserName,
                          changed ? u"Abcdefg2"_s : u"Abcdefg1"_s};
}

// A new product as the form sends it; changed, another name.
ProductInput newProduct(bool changed)
{
    ProductInput in;
    in.name = changed ? u"Helado de Coco Grande"_s : u"Helado de Coco"_s;
    in.price = u"2.75"_s;
    in.productType = u"I"_s;
    in.sku = u"HC-01"_s;
    in.categoryId = 1000000;
    in.taxCategoryId = 1000000;
    return in;
}

// The product whose update the table sends.
constexpr qint64 kUpdatedProduct = 1000000;

// The product as opened, with its name and price changed (changed: another name).
ProductInput updatedProduct(ProductInput opened, bool changed)
{
    opened.name = changed ? u"Arroz Selecto Grande"_s : u"Arroz Selecto"_s;
    opened.price = u"3.75"_s;
    return opened;
}

// A seed customer with its address, and the location record that address points to.
constexpr qint64 kEditedCustomer = 1000004;
constexpr qint64 kEditedAddress = 1000005;

// The seed customer's form as opened, renamed and moved (changed: to another street).
BPartnerInput customerEdit(const BPartnerInput &opened, const QString &key, bool changed)
{
    BPartnerInput in = opened;
    in.name = u"Istmo Renovado"_s;
    in.address = changed ? u"Calle 10"_s : u"Calle 9"_s;
    in.key = key;
    return in;
}

// The organisation profile as the card opens it, renamed and with another phone (changed: another
// name).
OrganizationSave organizationEdit(const QString &key, bool changed, bool sentBefore)
{
    const OrganizationSettings opened = test::run(fetchOrganizationSettings()).value_or(Json::object());
    OrganizationSave s;
    s.key = key;
    s.keySentBefore = sentBefore;
    s.opened = opened;
    s.adOrgId = jsonInt(opened, "adOrgId");
    s.cLocationId = jsonInt(opened, "cLocationId");
    s.countryId = jsonInt(opened, "countryId");
    s.cityId = jsonInt(opened, "cityId");
    s.cityName = textOf(opened, "cityName");
    s.address1 = textOf(opened, "address1");
    s.name = changed ? u"Tienda Renovada Centro"_s : u"Tienda Renovada"_s;
    s.taxId = textOf(opened, "taxId");
    s.dv = textOf(opened, "dv");
    s.phone = u"6000-4321"_s;
    s.email = textOf(opened, "email");
    return s;
}

// The drivers by the name each write is declared with; a declared write without one fails the table.
std::optional<Driver> driverOf(const QString &write)
{
    if (write == kSaleWrite.name)
        return Driver{"POST", kSalesOrderWindowPath, {u"C_Order"_s},
                      [](const QString &key, bool changed, bool) {
                          const WriteResult o = test::run(sendSale(cashSale(key, changed))).outcome;
                          if (o.isBooked())
                              return Attempt{WriteFate::Booked, uiText(u"newOrder"_s)};
                          if (o.isUnknown())
                              return Attempt{WriteFate::Unknown, o.sentence() + u' ' + uiText(u"saleOutcomeUnknown"_s)};
                          return attemptOf(o);
                      },
                      [](const QString &key) {
                          return postOf(*Base::url + kSalesOrderWindowPath,
                                        dumpJsonBytes(buildSalesOrderRequest(cashSale(key, false), TerminalSetup::current())));
                      }};
    if (write == kInvoicePaymentWrite.name)
        return Driver{"POST", u"/api/v1/batch"_s, {u"C_AllocationHdr"_s, u"C_Payment"_s},
                      [](const QString &key, bool changed, bool sentBefore) {
                          // as the payment screen sends it: kept on this terminal first, and
                          // forgotten once its outcome is known
                          const InvoicePaymentRequest request = tenDollars(key, changed, sentBefore);
                          try {
                              keepPendingInvoicePayment(request);
                          } catch (const std::exception &e) {
                              return Attempt{WriteFate::Refused, QString::fromUtf8(e.what())};
                          }
                          const InvoicePaymentBatchResult r = test::run(postInvoicePaymentBatch(request));
                          if (!r.outcome.isUnknown())
                              forgetPendingInvoicePayment(key);
                          return attemptOf(r.outcome);
                      },
                      [](const QString &key) {
                          const InvoicePaymentRequest request = tenDollars(key, false, false);
                          const InvoicePaymentConfiguration configuration =
                              test::run(resolveInvoicePaymentConfiguration(request.bankAccountId));
                          Json batch = Json::array();
                          for (const BatchOperation &op : buildInvoicePaymentBatch(request, configuration, QDateTime::currentDateTimeUtc()))
                              batch.push_back(op.toJson());
                          return postOf(EndPoints::batch(), dumpJsonBytes(batch));
                      },
                      // the transactional batch's own refusal: the operations run so far, the
                      // failed one last, all rolled back
                      Failure::withStatus(400, R"([{"status":"Created","statusCode":201,"body":{"id":1.0}},)"
                                               R"({"status":"Bad Request","statusCode":400,"body":{"title":null,"status":400,"detail":"Rechazado"}}])")};
    if (write == kCustomerWrite.name)
        // the customer and its address's location record: one batch, both or neither
        return Driver{"POST", u"/api/v1/batch"_s, {u"C_BPartner"_s, u"C_Location"_s, u"C_BPartner_Location"_s},
                      [](const QString &key, bool changed, bool sentBefore) {
                          return attemptOf(test::run(postBPartner(newCustomer(key, changed, sentBefore))).outcome);
                      },
                      [](const QString &key) {
                          return postOf(EndPoints::batch(), dumpJsonBytes(customerCreationBatch(newCustomer(key, false, false))));
                      },
                      // the transactional batch's own refusal, at the customer after its location
                      Failure::withStatus(400, R"([{"status":"Created","statusCode":201,"body":{"id":1.0}},)"
                                               R"({"status":"Bad Request","statusCode":400,"body":{"title":null,"status":400,"detail":"Rechazado"}}])")};
    if (write == kYappyVoidWrite.name)
        // a Yappy payment voided: its transaction reversed once on the service
        return Driver{"PUT", u"/yappy/transaction/"_s, {},
                      [](const QString &key, bool, bool) {
                          const WriteFate fate = test::run(YappyTransactions::instance().voidWithOutcome(key));
                          return Attempt{fate, YappyTransactions::voidNotKnownYet(key)};
                      },
                      [](const QString &key) { return yappyVoidRequest(key); },
                      // the service's own code for a reversal it did not make
                      Failure::withStatus(200, R"({"status":{"code":"YP-0013","description":"No se pudo reversar"}})"),
                      [] {
                          Base::yappyUrl = gFixture->url() + u"/yappy"_s;
                          POS::yappyApiKey = u"ypk-demo-7c1f40b2a9e84d5b"_s;
                          POS::yappySecretKey = u"yps-demo-3e9a61c0f2d74b18"_s;
                          POS::yappyGroupId = u"GRP-VELK-0001"_s;
                          POS::yappyReceiptUnit = u"CAJA-BV-01"_s;
                          const YappyQRResult code = test::run(showYappyQR(std::nullopt, 4.25, 4.25, 0.0));
                          return code.transactionId;
                      },
                      [] {
                          const auto &all = gFixture->sim().yappy().transactions();
                          return size_t(std::count_if(all.begin(), all.end(), [](const auto &t) { return t.status == "REVERSED"; }));
                      }};
    if (write == kOrderCompletionWrite.name)
        // a draft till order of its own, completed: its invoice is the record it makes
        return Driver{"POST", u"/api/v1/processes/orderexecutedocaction"_s, {u"C_Invoice"_s},
                      [](const QString &key, bool, bool) {
                          const WriteResult r = test::run(docComplete(draftOrderFor(key), key));
                          switch (r.state()) {
                          case WriteState::NotSent:
                              return Attempt{WriteFate::Refused, r.sentence()};
                          case WriteState::Booked:
                              return Attempt{WriteFate::Booked, uiText(u"orderCompletedSuccess"_s)};
                          case WriteState::Unknown:
                              return Attempt{WriteFate::Unknown, uiText(u"writeOutcomeNotKnownYet"_s)};
                          case WriteState::Refused:
                              break;
                          }
                          return Attempt{WriteFate::Refused, r.sentenceOr(uiText(u"errorCompleteOrder"_s))};
                      },
                      [](const QString &key) {
                          const qint64 order = draftOrderFor(key);
                          WriteSubjects::keep(kOrderCompletionWrite, key, order);
                          Json body = Json::object();
                          body["DocAction"] = "CO";
                          body["C_Order_ID"] = order;
                          return postOf(Processes::orderExecuteDocAction(), dumpJsonBytes(body));
                      }};
    if (write == kClosingWrite.name)
        // the till's closing draft, made and computed
        return Driver{"POST", u"/api/v1/models/QVT_CloseCash"_s, {u"QVT_CloseCash"_s},
                      [](const QString &key, bool, bool) {
                          const Json r = test::run(postNewCloseCash(closeCashNowForApi(), test::demo::kUser, test::demo::kTerminal, key));
                          const QString sentence = jsonString(r, "message").value_or(QString());
                          if (r.value("success", false))
                              return Attempt{WriteFate::Booked, sentence};
                          return Attempt{WriteJournal::find(key) ? WriteFate::Unknown : WriteFate::Refused, sentence};
                      },
                      [](const QString &key) {
                          Json body = Json::object();
                          body["SalesRep_ID"] = Json{{"id", test::demo::kUser}};
                          body["C_POS_ID"] = Json{{"id", test::demo::kTerminal}};
                          body["DateTrx"] = ustr(closeCashNowForApi());
                          body["QVT_CloseCash_UU"] = ustr(key);
                          return postOf(EndPoints::qvtCloseCash(), dumpJsonBytes(body));
                      }};
    if (write == kClosingCompletionWrite.name)
        // completing a computed draft makes no record: what it may not make is a second answer
        // that says it failed, which every row asserts
        return Driver{"PUT", u"/api/v1/models/QVT_CloseCash"_s, {},
                      [](const QString &key, bool, bool) {
                          const qint64 id = computedClosingFor(key);
                          const std::optional<Json> shown = test::run(fetchCloseCash(id));
                          const Json r = test::run(completeCloseCash(id, shown.value_or(Json()), key));
                          const QString sentence = jsonString(r, "message").value_or(QString());
                          if (r.value("success", false))
                              return Attempt{WriteFate::Booked, sentence};
                          return Attempt{WriteJournal::find(key) ? WriteFate::Unknown : WriteFate::Refused, sentence};
                      },
                      [](const QString &key) {
                          const qint64 id = computedClosingFor(key);
                          WriteSubjects::keep(kClosingCompletionWrite, key, id);
                          http::Request r = postOf(EndPoints::qvtCloseCash() + u'/' + QString::number(id),
                                                   QByteArray(R"({"DocStatus":"CO","Processed":true})"));
                          r.method = "PUT";
                          return r;
                      }};
    if (write == kCreditMemoWrite.name)
        // a credit memo of invoice 20865, made and completed by the server's process
        return Driver{"POST", u"/api/v1/processes/qvt-invoicecreatecreditmemo"_s, {u"C_Invoice"_s},
                      [](const QString &key, bool, bool) {
                          const WriteResult r = test::run(createCreditMemo(kInvoice20865, key));
                          switch (r.state()) {
                          case WriteState::NotSent:
                              return Attempt{WriteFate::Refused, r.sentence()};
                          case WriteState::Booked:
                              return Attempt{WriteFate::Booked, r.replyLost() ? uiText(u"replyLostDone"_s) : QString()};
                          case WriteState::Unknown:
                              return Attempt{WriteFate::Unknown, uiText(u"writeOutcomeNotKnownYet"_s)};
                          case WriteState::Refused:
                              break;
                          }
                          return Attempt{WriteFate::Refused, uiText(u"noDocComplete"_s)};
                      },
                      [](const QString &key) {
                          WriteSubjects::keep(kCreditMemoWrite, key, kInvoice20865);
                          const std::string today = ustr(shopToday().toString(Qt::ISODate));
                          Json body = Json::object();
                          body["C_Invoice_ID"] = kInvoice20865;
                          body["C_DocType_ID"] = test::run(_fetchCreditDocType()).value_or(0);
                          body["DateInvoiced"] = today;
                          body["DateAcct"] = today;
                          body["DocAction"] = "CO";
                          body["IsCreateAllocation"] = true;
                          return postOf(Processes::createCreditMemo(), dumpJsonBytes(body));
                      }};
    if (write == kPasswordWrite.name)
        // no record is added: the server shows the change by signing the user in with the new
        // password, and no longer with the old one
        return Driver{"POST", u"/api/v1/processes/setuserpasswordprocesspos"_s, {u"AD_User"_s},
                      [](const QString &key, bool changed, bool) {
                          return attemptOf(test::run(sendPasswordChange(newPassword(key, changed))));
                      },
                      [](const QString &key) {
                          // held in memory as the program does before it sends
                          rememberPasswordChange(newPassword(key, false));
                          return passwordChangeRequest(newPassword(key, false));
                      },
                      Failure::apiError(400, "Rechazado"),
                      {},
                      {},
                      [] {
                          return test::run(preAuth(test::demo::kUserName, u"Abcdefg1"_s)).has_value()
                              && !test::run(preAuth(test::demo::kUserName, test::demo::kPassword)).has_value();
                      }};
    if (write == kCategoryWrite.name)
        return Driver{"POST", u"/api/v1/models/M_Product_Category"_s, {u"M_Product_Category"_s},
                      [](const QString &key, bool changed, bool) {
                          return attemptOf(test::run(postProductCategory(changed ? u"Congelados y helados"_s : u"Congelados"_s, key)).outcome);
                      },
                      [](const QString &key) { return categoryCreationRequest(u"Congelados"_s, key); }};
    if (write == kProductWrite.name)
        // a product and its price: one batch, both or neither
        return Driver{"POST", u"/api/v1/batch"_s, {u"M_Product"_s, u"M_ProductPrice"_s},
                      [](const QString &key, bool changed, bool) { return attemptOf(test::run(postProduct(newProduct(changed), key)).outcome); },
                      [](const QString &key) {
                          const qint64 version = test::run(getMPriceListVersionID()).value_or(0);
                          return productCreationRequest(newProduct(false), version, 2.75, key);
                      },
                      // the transactional batch's own refusal, at the price after its product
                      Failure::withStatus(400, R"([{"status":"Created","statusCode":201,"body":{"id":1.0}},)"
                                               R"({"status":"Bad Request","statusCode":400,"body":{"title":null,"status":400,"detail":"Rechazado"}}])")};
    if (write == kProductUpdateWrite.name)
        // a product's name and price changed: no record is added, the server shows the new values
        return Driver{"POST", u"/api/v1/batch"_s, {u"M_Product"_s, u"M_ProductPrice"_s},
                      [](const QString &key, bool changed, bool) {
                          const std::optional<ProductInput> opened = test::run(readProductNow(kUpdatedProduct));
                          const ProductInput now = updatedProduct(*opened, changed);
                          return attemptOf(test::run(putProduct(kUpdatedProduct, now, opened, key)).outcome);
                      },
                      [](const QString &key) {
                          const std::optional<ProductInput> opened = test::run(readProductNow(kUpdatedProduct));
                          const Json body = productUpdateBody(updatedProduct(*opened, false), opened);
                          const std::optional<qint64> priceId = test::run(getMProductPriceID(kUpdatedProduct));
                          keepProductUpdate(key, kUpdatedProduct, body, 3.75);
                          return productUpdateRequest(kUpdatedProduct, body, priceId, 3.75);
                      },
                      Failure::withStatus(400, R"([{"status":"OK","statusCode":200,"body":{"id":1.0}},)"
                                               R"({"status":"Bad Request","statusCode":400,"body":{"title":null,"status":400,"detail":"Rechazado"}}])"),
                      {},
                      {},
                      [] {
                          const std::optional<ProductInput> held = test::run(readProductNow(kUpdatedProduct));
                          return held && held->name == u"Arroz Selecto" && held->price == u"3.75";
                      }};
    if (write == kCustomerEditWrite.name)
        // a seed customer renamed and moved: its own record, then its address's location record
        // (the part the fault meets, the name already saved); nothing is added
        return Driver{"PUT", u"/api/v1/models/C_Location/"_s + QString::number(kEditedAddress),
                      {u"C_BPartner"_s, u"C_Location"_s, u"C_BPartner_Location"_s, u"AD_User"_s},
                      [](const QString &key, bool changed, bool) {
                          const std::optional<Json> now = test::run(readCustomerNow(kEditedCustomer));
                          const BPartnerInput opened = customerInputOf(now.value_or(Json::object()));
                          return attemptOf(test::run(putBPartner(kEditedCustomer, customerEdit(opened, key, changed),
                                                                 customerLinksOf(*now), opened))
                                               .outcome);
                      },
                      [](const QString &key) {
                          // the name saved first, as the edit's first part (past the write
                          // journal, which keeps this key already)
                          const std::optional<Json> now = test::run(readCustomerNow(kEditedCustomer));
                          BPartnerInput opened = customerInputOf(now.value_or(Json::object()));
                          const CustomerLinks links = customerLinksOf(*now);
                          opened.name = customerEdit(opened, key, false).name;
                          http::Request named = postOf(EndPoints::cBPartner() + u'/' + QString::number(kEditedCustomer),
                                                       dumpJsonBytes(Json{{"Name", ustr(opened.name)}}));
                          named.method = "PUT";
                          if (test::run(http::send(std::move(named))).status != 200)
                              qFatal("the customer's name was not saved");
                          return keepCustomerEditStart(kEditedCustomer, customerEdit(opened, key, false), links, opened);
                      },
                      Failure::apiError(400, "Rechazado"),
                      {},
                      {},
                      [] {
                          const std::optional<Json> now = test::run(readCustomerNow(kEditedCustomer));
                          return now && customerInputOf(*now).name == u"Istmo Renovado" && customerAddressLine(*now) == u"Calle 9";
                      }};
    if (write == kOrganizationWrite.name)
        // the organisation renamed and its phone changed: one batch, both or neither; nothing is added
        return Driver{"POST", u"/api/v1/batch"_s,
                      {u"AD_Org"_s, u"AD_OrgInfo"_s, u"C_Location"_s, u"AD_Image"_s},
                      [](const QString &key, bool changed, bool sentBefore) {
                          return attemptOf(test::run(saveOrganizationSettings(organizationEdit(key, changed, sentBefore))).outcome);
                      },
                      [](const QString &key) { return test::run(keepOrganizationSaveStart(organizationEdit(key, false, false))); },
                      // the transactional batch's own refusal, at the phone after the name
                      Failure::withStatus(400, R"([{"status":"OK","statusCode":200,"body":{"id":1.0}},)"
                                               R"({"status":"Bad Request","statusCode":400,"body":{"title":null,"status":400,"detail":"Rechazado"}}])"),
                      {},
                      {},
                      [] {
                          const std::optional<OrganizationSettings> held = test::run(fetchOrganizationSettings());
                          return held && textOf(*held, "name") == u"Tienda Renovada" && textOf(*held, "phone") == u"6000-4321";
                      }};
    return std::nullopt;
}

// The key a row writes under: the program's own, or the record's that the write changes.
QString keyFor(const Driver &d)
{
    return d.newKey ? d.newKey() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The ways a write's answer fails to say what became of it.
const QStringList kFaults = {
    u"connection drops, commit later"_s,
    u"connection closes, commit later"_s,
    u"502, commit later"_s,
    u"500, commit later"_s,
    u"commit after the deadline"_s,
    u"killed on its way"_s,
};

Failure faultNamed(const QString &name)
{
    if (name == u"connection drops, commit later")
        return Failure::answerNowCommitWhenReleased(Failure::drop());
    if (name == u"connection closes, commit later") {
        Failure closed = Failure::drop();
        closed.closeInOrder = true;
        return Failure::answerNowCommitWhenReleased(closed);
    }
    if (name == u"502, commit later")
        return Failure::answerNowCommitWhenReleased(Failure::htmlPage(502));
    if (name == u"500, commit later")
        return Failure::answerNowCommitWhenReleased(Failure::withStatus(500));
    // held past the program's deadline (or its end), committed when let go
    return Failure::heldUntilReleased(Failure::lateCommit(0));
}

const QStringList kNextSteps = {
    u"unchanged retry"_s,
    u"changed retry"_s,
    u"leave and do again"_s,
    u"kill and restart"_s,
};

// What may never be said while the write may still stand.
bool saysNotRecorded(const QString &sentence)
{
    for (const char *words : {"no se registró", "no quedó registrad", "no se creó", "no cambió", "no se guardó"})
        if (sentence.contains(QString::fromUtf8(words), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

class TestWriteOutcomeTable : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;
    velksim::Simulator &sim() { return fx->sim(); }
    int m_deadline = 0;
    int m_saleWait = 0;
    int m_spacing = 0;

    std::map<QString, size_t> counts(const Driver &d)
    {
        std::map<QString, size_t> out;
        for (const QString &t : d.tables)
            out[t] = sim().table(t).size();
        if (d.records)
            out[u"records"_s] = d.records();
        return out;
    }

    // The program stopped while the write was on its way: what it left on this terminal is the
    // key and the moment it left; the request reached the server, whose answer nobody read.
    void sendAndStop(const Driver &d, const QString &write, const QString &key)
    {
        WriteJournal::keep(KeyedWrite{write}, key);
        const http::Request r = d.request(key);
        const int before = sim().countRequests(d.path, d.method);
        QNetworkAccessManager manager;
        QNetworkRequest request(http::buildUrl(r.url));
        for (const auto &[name, value] : r.headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, r.method, r.body.value_or(QByteArray())));
        QTRY_VERIFY_WITH_TIMEOUT(sim().countRequests(d.path, d.method) == before + 1, test::kEventWaitMs);
        reply->abort();
    }

private slots:
    void initTestCase()
    {
        m_deadline = http::writeDeadlineMs;
        m_saleWait = saleAnswerWaitMs;
        m_spacing = saleLookUpSpacingMs;
    }
    void init()
    {
        test::resetProfile();
        fx = std::make_unique<test::SimFixture>();
        gFixture = fx.get();
        QVERIFY(test::demo::signIn(true));
        // a held request ends the program's wait at once: the table waits for no deadline
        http::writeDeadlineMs = 1000;
        saleAnswerWaitMs = 1000;
        saleLookUpSpacingMs = 10;
    }
    void cleanup()
    {
        gFixture = nullptr;
        fx.reset();
        http::writeDeadlineMs = m_deadline;
        saleAnswerWaitMs = m_saleWait;
        saleLookUpSpacingMs = m_spacing;
    }
    void cleanupTestCase() { test::removeProfile(); }

    // Every declared write has its driver, so a write added later without rows fails here.
    void everyWriteHasRows()
    {
        QVERIFY(!declaredWrites().empty());
        for (const QString &write : declaredWrites())
            QVERIFY2(driverOf(write).has_value(), qPrintable(u"no rows for the write "_s + write));
    }

    void oneRecordAndATrueSentence_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("next");
        for (const QString &write : declaredWrites())
            for (const QString &fault : kFaults)
                for (const QString &next : kNextSteps)
                    QTest::addRow("%s × %s × %s", qPrintable(write), qPrintable(fault), qPrintable(next)) << write << fault << next;
    }
    void oneRecordAndATrueSentence()
    {
        QFETCH(QString, write);
        QFETCH(QString, fault);
        QFETCH(QString, next);
        const std::optional<Driver> driver = driverOf(write);
        QVERIFY(driver);
        const Driver &d = *driver;
        const auto before = counts(d);
        const QString key = keyFor(d);

        sim().failNext(d.method, d.path, faultNamed(fault));
        if (fault == u"killed on its way") {
            sendAndStop(d, write, key);
            Preferences::reset();
        } else {
            const Attempt first = d.send(key, false, false);
            QCOMPARE(first.fate, WriteFate::Unknown);
            QVERIFY2(!saysNotRecorded(first.sentence), qPrintable(first.sentence));
        }
        // Unknown: kept, and every door of the record is closed.
        QVERIFY(WriteJournal::blocks(key));
        QCOMPARE(sim().heldCount(), 1);

        if (next == u"unchanged retry") {
            // the same content under the same key, before the server commits the first
            const Attempt again = d.send(key, false, true);
            QCOMPARE(again.fate, WriteFate::Booked);
            sim().releaseHeld(); // the first one's commit now meets the key taken
        } else if (next == u"changed retry" || next == u"leave and do again") {
            // a changed or new sending is refused at the door while the key is kept; the
            // server is asked again meanwhile, and then after it commits
            QCOMPARE(test::run(lookUpKept(*WriteJournal::find(key))).outcome, WriteFate::Unknown);
            QVERIFY(WriteJournal::blocks(key));
            sim().releaseHeld();
            const auto asked = test::run(askAllKept({write}));
            QCOMPARE(asked.size(), size_t(1));
            QCOMPARE(asked.front().second.outcome, WriteFate::Booked);
            QVERIFY(!asked.front().second.label.isEmpty());
        } else {
            // the program stopped and started again: the key is still kept, the server asked anew
            Preferences::reset();
            const std::optional<KeptWrite> kept = WriteJournal::find(key);
            QVERIFY(kept);
            QCOMPARE(test::run(lookUpKept(*kept)).outcome, WriteFate::Unknown);
            sim().releaseHeld();
            QCOMPARE(test::run(lookUpKept(*WriteJournal::find(key))).outcome, WriteFate::Booked);
        }
        QVERIFY(!WriteJournal::find(key));
        const auto after = counts(d);
        for (const auto &[table, count] : before)
            QCOMPARE(after.at(table), d.shown ? count : count + 1);
        if (d.shown)
            QVERIFY(d.shown());
    }

    // Refused by the server itself, the write is known not to stand at once: nothing is kept.
    void aRefusalIsKnownAtOnce()
    {
        for (const QString &write : declaredWrites()) {
            const Driver d = *driverOf(write);
            const QString key = keyFor(d);
            const auto before = counts(d);
            sim().failNext(d.method, d.path, d.refusal);
            QVERIFY2(d.send(key, false, false).fate == WriteFate::Refused, qPrintable(write));
            QVERIFY2(!WriteJournal::find(key), qPrintable(write));
            QVERIFY2(counts(d) == before, qPrintable(write));
            if (d.shown)
                QVERIFY2(!d.shown(), qPrintable(write));
        }
    }

    // Sent again under its key while the first sending is unknown, and this terminal cannot store
    // the new departure (the journal's entry finds the disk full): nothing is sent, the first
    // sending stays kept as it was, and when the server commits it late it is found: one record.
    void aWriteKeptAgainThatCannotBeStoredSendsNothing()
    {
        for (const QString &write : declaredWrites()) {
            const Driver d = *driverOf(write);
            const QString key = keyFor(d);
            const auto before = counts(d);
            sim().failNext(d.method, d.path, faultNamed(u"connection drops, commit later"_s));
            QVERIFY2(d.send(key, false, false).fate == WriteFate::Unknown, qPrintable(write));
            const std::optional<KeptWrite> kept = WriteJournal::find(key);
            QVERIFY2(kept, qPrintable(write));
            const std::optional<qint64> record = WriteSubjects::recordOf(key);
            const int sent = sim().countRequests(d.path, d.method);

            Preferences::instance().setWriteFault(Preferences::WriteFault::Full, u"writes_outcome_unknown"_s);
            const Attempt again = d.send(key, false, true);
            Preferences::instance().setWriteFault(Preferences::WriteFault::None);
            QVERIFY2(again.fate != WriteFate::Booked, qPrintable(write));
            QVERIFY2(!saysNotRecorded(again.sentence), qPrintable(write + u": "_s + again.sentence));
            QVERIFY2(sim().countRequests(d.path, d.method) == sent, qPrintable(write));
            const std::optional<KeptWrite> still = WriteJournal::find(key);
            QVERIFY2(still && still->departedAt == kept->departedAt && WriteJournal::blocks(key), qPrintable(write));
            QVERIFY2(WriteSubjects::recordOf(key) == record, qPrintable(write));

            sim().releaseHeld();
            const auto asked = test::run(askAllKept({write}));
            QVERIFY2(asked.size() == 1 && asked.front().second.outcome == WriteFate::Booked, qPrintable(write));
            QVERIFY2(!WriteJournal::find(key), qPrintable(write));
            const auto after = counts(d);
            for (const auto &[table, count] : before)
                QVERIFY2(after.at(table) == (d.shown ? count : count + 1), qPrintable(write + u" "_s + table));
            if (d.shown)
                QVERIFY2(d.shown(), qPrintable(write));
        }
    }

    // A key that cannot be kept on this terminal sends nothing, and says why.
    void aKeyNotKeptSendsNothing()
    {
        for (const QString &write : declaredWrites()) {
            const Driver d = *driverOf(write);
            const QString key = keyFor(d);
            const int sent = sim().countRequests(d.path, d.method);
            Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
            const Attempt a = d.send(key, false, false);
            Preferences::instance().setWriteFault(Preferences::WriteFault::None);
            QCOMPARE(a.fate, WriteFate::Refused);
            QCOMPARE(sim().countRequests(d.path, d.method), sent);
        }
    }
};

VELK_TEST_MAIN(TestWriteOutcomeTable)
#include "test_write_outcome_table.moc"
