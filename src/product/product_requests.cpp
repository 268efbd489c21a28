#include "product/product_requests.h"

#include "api/column_limits.h"
#include "api/endpoints.h"
#include "api/log.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/text_search.h"
#include "api/write_outcome.h"
#include "api/write_subjects.h"
#include "app/clause.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "auth/option_lists.h"
#include "auth/session_config.h"
#include "cache/history_search_criteria.h"
#include "cache/product_record.h"
#include "cache/product_repository.h"
#include "invoice/invoice_payment_batch.h"
#include "order/money.h"
#include "platform/batch_reply.h"
#include "platform/http.h"
#include "platform/log_categories.h"
#include "platform/preference_lists.h"

#include <QDebug>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

http::Headers headers(const char *contentType)
{
    return http::withAuth(Token::auth, contentType);
}

// Built apart from the co_await: GCC 12 mishandles braced temporaries inside one.
http::Request request(const char *method, const QString &url, http::Query query, const char *contentType,
                      std::optional<QByteArray> body = std::nullopt)
{
    http::Request r;
    r.method = method;
    r.url = url;
    r.query = std::move(query);
    r.headers = headers(contentType);
    r.body = std::move(body);
    return r;
}

// The product cache forgets the product after a write the server made. A failure of the cache
// never turns that write into a failure (the user would save it again and make a second
// product): it is logged.
QCoro::Task<void> forgetCachedProduct(qint64 productId)
{
    try {
        co_await ProductRepository::instance().invalidateProduct(productId);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"El producto "_s + QString::number(productId)
                                   + u" se guardó en el servidor, pero no se pudo actualizar la caché local: "_s
                                   + QString::fromUtf8(e.what()),
                               u"productCache"_s, u"WARNING"_s);
    }
}

} // namespace

// ---------------------------------------------------------------- bodies

Json productCreateBody(const ProductInput &in)
{
    Json b = Json::object();
    b["Name"] = ustr(in.name);
    b["C_UOM_ID"] = 100;
    b["M_Product_Category_ID"] = in.categoryId;
    b["C_TaxCategory_ID"] = in.taxCategoryId;
    if (!in.sku.isEmpty())
        b["SKU"] = ustr(in.sku);
    if (!in.upc.isEmpty())
        b["UPC"] = ustr(in.upc);
    b["Value"] = ustr(in.sku.isEmpty() ? in.name : in.sku);
    b["IsSold"] = true;
    b["ProductType"] = ustr(in.productType);
    return b;
}

Json productUpdateBody(const ProductInput &in, const std::optional<ProductInput> &opened)
{
    const bool all = !opened;
    const QString code = in.sku.trimmed();
    Json b = Json::object();
    if (all || in.name != opened->name)
        b["Name"] = ustr(in.name);
    if (all || code != opened->sku.trimmed()) {
        // The till finds a product by its SKU and by its code: both follow the form's code.
        b["Value"] = ustr(code.isEmpty() ? in.name : code);
        b["SKU"] = code.isEmpty() ? Json() : Json(ustr(code));
    }
    if (all || in.upc != opened->upc)
        b["UPC"] = in.upc.isEmpty() ? Json() : Json(ustr(in.upc));
    if (all || in.taxCategoryId != opened->taxCategoryId)
        b["C_TaxCategory_ID"] = Json{{"id", in.taxCategoryId}};
    if (all || in.categoryId != opened->categoryId)
        b["M_Product_Category_ID"] = Json{{"id", in.categoryId}};
    if (all || in.productType != opened->productType)
        b["ProductType"] = ustr(in.productType);
    return b;
}

Json priceCreateBody(qint64 productId, qint64 versionId, double price)
{
    Json b = Json::object();
    b["M_Product_ID"] = productId;
    b["M_PriceList_Version_ID"] = versionId;
    b["PriceStd"] = price;
    b["PriceLimit"] = price;
    b["PriceList"] = price;
    return b;
}

Json priceUpdateBody(double price)
{
    // The form's price is the selling price: the list price and the floor price are no field of
    // it and stay as the server holds them.
    Json b = Json::object();
    b["PriceStd"] = price;
    return b;
}

// ---------------------------------------------------------------- price texts and validity

QString normalizePriceText(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    return t;
}

std::optional<double> parsePriceText(const QString &text)
{
    const money::MoneyReading price = money::readMoney(text);
    return price.ok() ? std::optional<double>(price.amount()) : std::nullopt;
}

bool isProductFormValid(const ProductFormFacts &f)
{
    const QString price = normalizePriceText(f.price);
    return hasVisibleText(f.name) && !price.isEmpty() && parsePriceText(price) && f.categoryId && f.taxCategoryId
        && f.productType && !f.taxCategoriesEmpty && productNameProblem(f).isEmpty()
        && productCodeProblem(f.code).isEmpty() && productUpcProblem(f.upc).isEmpty()
        && productPriceProblem(f.price).isEmpty();
}

QString productPriceProblem(const QString &price)
{
    const std::optional<double> amount = parsePriceText(normalizePriceText(price));
    return amount && *amount <= 0 ? uiText(u"productPriceZero"_s) : QString();
}

QString productNameProblem(const ProductFormFacts &f)
{
    // An empty field is marked as missing; a typed name without anything that shows is refused.
    if (!f.name.isEmpty() && !hasVisibleText(f.name))
        return uiText(u"nameNeedsVisibleText"_s);
    if (const QString tooLong = lengthProblem(f.name, columns::kProductName); !tooLong.isEmpty())
        return tooLong;
    // The creation saves the name as the code when none is typed.
    if (f.creating && f.code.trimmed().isEmpty() && f.name.size() > columns::kProductValue)
        return fillPlaceholders(uiText(u"nameAsCodeTooLong"_s), {{u"max"_s, QString::number(columns::kProductValue)}});
    return {};
}

QString productCodeProblem(const QString &code)
{
    // The code is saved trimmed, as the SKU and as the product's code.
    return lengthProblem(code.trimmed(), std::min(columns::kProductSku, columns::kProductValue));
}

QString productUpcProblem(const QString &upc)
{
    return lengthProblem(upc, columns::kProductUpc);
}

QString categoryNameProblem(const QString &name)
{
    return lengthProblem(name, std::min(columns::kCategoryName, columns::kCategoryValue));
}

QStringList productValidationLines(const ProductFormFacts &f)
{
    const auto b = [](bool v) { return v ? u"true"_s : u"false"_s; };
    const QString price = normalizePriceText(f.price);
    const bool priceValid = !price.isEmpty() && parsePriceText(price).has_value();
    return {u"--- VALIDACIÓN ---"_s,
            u"Nombre: "_s + b(!f.name.isEmpty()) + u" | Precio: "_s + b(priceValid) + u" (Raw: \""_s + price + u"\")"_s,
            u"Cat: "_s + b(f.categoryId.has_value()) + u" | Tax: "_s + b(f.taxCategoryId.has_value()) + u" | Tipo: "_s
                + b(true) + u" | SinErrorTax: "_s + b(!f.taxCategoriesEmpty)};
}

// ---------------------------------------------------------------- reads

namespace {

QString otherThan(std::optional<qint64> exceptId)
{
    return exceptId ? u" and M_Product_ID neq "_s + QString::number(*exceptId) : QString();
}

} // namespace

QCoro::Task<bool> productSKUExists(QString sku, std::optional<qint64> exceptId)
{
    const ServerTextEquality check = serverTextEquality(u"SKU"_s, sku, true);
    const QString others = otherThan(exceptId);
    co_return co_await textValueInUse(EndPoints::mProduct(), check, others);
}

QCoro::Task<bool> productValueExists(QString value, std::optional<qint64> exceptId)
{
    const ServerTextEquality check = serverTextEquality(u"Value"_s, value, true);
    const QString others = otherThan(exceptId);
    co_return co_await textValueInUse(EndPoints::mProduct(), check, others);
}

QCoro::Task<std::optional<qint64>> getMPriceListVersionID()
{
    try {
        http::Request req = request("GET", EndPoints::mPriceList(), {}, http::kJson);
        req.query.emplace_back(u"$filter"_s, u"IsSOPriceList eq true AND IsDefault eq true"_s);
        req.query.emplace_back(u"$expand"_s, u"M_PriceList_Version"_s);
        const http::Response r = co_await http::fetch(std::move(req));
        if (r.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error en getMPriceListVersionID: "_s + QString::number(r.status) + u", "_s + r.text();
            co_return std::nullopt;
        }
        const Json body = r.json();
        const Json *versions = member(firstRecord(body), "M_PriceList_Version");
        if (!versions || !versions->is_array())
            co_return std::nullopt;
        co_return versionValidOn(*versions, shopToday());
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Error en getMPriceListVersionID: "_s + requestFailureText(e);
        co_return std::nullopt;
    }
}

namespace {

// The product's price record in the default sales price list's version valid today ({"id",
// "PriceStd"}); none when there is none. Throws when it cannot be read.
QCoro::Task<std::optional<Json>> priceRecordOf(qint64 productId)
{
    const std::optional<qint64> version = co_await getMPriceListVersionID();
    if (!version)
        throw UnreadableReply(u"M_PriceList_Version"_s);
    http::Request req = request("GET", EndPoints::mProductPrice(), {}, http::kJson);
    req.query.emplace_back(u"$filter"_s, u"M_Product_ID eq "_s + QString::number(productId)
                                             + u" and M_PriceList_Version_ID eq "_s + QString::number(*version));
    const http::Response r = co_await http::fetch(std::move(req));
    if (r.status != 200) {
        qCDebug(lcCatalog).noquote() << u"Error al obtener M_ProductPrice_ID: "_s + QString::number(r.status) + u" - "_s + r.text();
        throw ModelReadRefused(r.status, r.body);
    }
    const Json body = r.json();
    const Json *records = member(body, "records");
    if (!records || !records->is_array() || records->empty())
        co_return std::nullopt;
    co_return records->front();
}

} // namespace

QCoro::Task<std::optional<qint64>> getMProductPriceID(qint64 productId)
{
    try {
        const std::optional<Json> record = co_await priceRecordOf(productId);
        if (!record)
            co_return std::nullopt;
        co_return expectInt(*record, "id");
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción en getMProductPriceID: "_s + requestFailureText(e);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<ProductInput>> readProductNow(qint64 productId)
{
    http::Request req = request("GET", EndPoints::mProduct(), {}, http::kJson);
    req.query.emplace_back(u"$filter"_s, u"M_Product_ID eq "_s + QString::number(productId));
    req.query.emplace_back(u"$select"_s, u"Value,Name,SKU,UPC,ProductType,M_Product_Category_ID,C_TaxCategory_ID,Updated"_s);
    const http::Response r = co_await http::fetch(std::move(req));
    if (r.status != 200)
        throw ModelReadRefused(r.status, r.body);
    const Json body = r.json();
    const Json *records = member(body, "records");
    if (!records || !records->is_array())
        throw UnreadableReply(u"records"_s);
    if (records->empty())
        co_return std::nullopt;
    const Json &product = records->front();
    ProductInput in;
    in.name = jsonAsText(product, "Name").value_or(QString());
    in.sku = jsonAsText(product, "SKU").value_or(QString());
    in.upc = jsonAsText(product, "UPC").value_or(QString());
    // A list column: the server writes it as a reference whose "id" is the code.
    in.productType = jsonListCode(product, "ProductType").value_or(QString());
    in.categoryId = jsonRefId(product, "M_Product_Category_ID").value_or(0);
    in.taxCategoryId = jsonRefId(product, "C_TaxCategory_ID").value_or(0);
    const std::optional<Json> price = co_await priceRecordOf(productId);
    if (price)
        if (const Json *std = member(*price, "PriceStd"); std && std->is_number())
            in.price = formatPlainNumber(toVariant(*std));
    co_return in;
}

namespace {

QCoro::Task<std::optional<std::vector<Json>>> readOptions(OptionListRead read)
{
    const std::optional<Json> options = co_await readOptionList(std::move(read));
    if (!options)
        co_return std::nullopt;
    co_return std::vector<Json>(options->begin(), options->end());
}

} // namespace

QCoro::Task<std::optional<std::vector<Json>>> getCTaxCategoryID()
{
    return readOptions(OptionListRead{EndPoints::cTaxCategory(), u"Error al obtener impuestos de productos: "_s});
}

QCoro::Task<std::optional<std::vector<Json>>> getMProductCategoryID()
{
    OptionListRead read{EndPoints::mProductCategory(), u"Error al obtener categorías de productos: "_s};
    read.nameFallback = true;
    return readOptions(std::move(read));
}

// ---------------------------------------------------------------- writes

namespace {

// The product and its price in one transactional batch: the price refers to the product the
// batch creates first, and a refused step takes both back.
Json productBatch(const ProductInput &in, qint64 versionId, double price, const QString &key)
{
    BatchOperation product;
    product.path = u"v1/models/M_Product"_s;
    product.responseAlias = u"product"_s;
    product.body = productCreateBody(in);
    product.body["M_Product_UU"] = ustr(key);
    BatchOperation priced;
    priced.path = u"v1/models/M_ProductPrice"_s;
    priced.responseAlias = u"price"_s;
    priced.body = priceCreateBody(0, versionId, price);
    priced.body["M_Product_ID"] = "@product$.id@";
    return Json::array({product.toJson(), priced.toJson()});
}

// The created product of a batch reply of two created elements; none otherwise.
std::optional<Json> createdProductOf(const Json &reply)
{
    if (!reply.is_array() || reply.size() != 2)
        return std::nullopt;
    for (const Json &element : reply)
        if (BatchOperationResult::fromJson(element).statusCode != 201)
            return std::nullopt;
    const Json *body = member(reply.front(), "body");
    Json product = jsonWithWholeIds(body ? *body : Json());
    if (!member(product, "id") || !product["id"].is_number_integer())
        return std::nullopt;
    return product;
}

// The product a creation made under its key, as the server holds it; none when there is none.
// The batch is one transaction, so a product found has its price. Throws when it cannot be read.
QCoro::Task<std::optional<Json>> productWithKey(QString key)
{
    const http::Query options{{u"$filter"_s, u"M_Product_UU eq '"_s + escapeODataText(key) + u"'"_s}};
    const PagedReply reply = co_await readAllPages(EndPoints::mProduct(), options, 100, qint64(1), http::kJson);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    if (reply.records.empty())
        co_return std::nullopt;
    co_return jsonWithWholeIds(reply.records.front());
}

// The look-up of a product's creation: the product the server holds under its key.
QCoro::Task<std::optional<FoundRecord>> productUnderKey(QString key)
{
    const std::optional<Json> found = co_await productWithKey(key);
    if (!found)
        co_return std::nullopt;
    co_return FoundRecord{jsonAsText(*found, "Name").value_or(key)};
}

} // namespace

QString productCheckFailureText(const std::exception &e)
{
    if (dynamic_cast<const ModelReadRefused *>(&e))
        return uiText(u"productCodeCheckFailed"_s);
    return requestFailureText(e);
}

namespace {

// A write refused for what it holds, with its sentence.
ProductWriteResult refusedFor(ProductRefusal refusal, QString sentence, QString code = {})
{
    ProductWriteResult out;
    out.outcome = WriteResult::refused(std::move(sentence));
    out.refusal = refusal;
    out.code = std::move(code);
    return out;
}

// The result of a check that could not be made (`what` it checked, for the log): it lets
// nothing through, CheckFailed with the reason as its sentence.
ProductWriteResult checkFailed(const std::exception &e, const QString &what)
{
    const QString why = productCheckFailureText(e);
    qCDebug(lcCatalog).noquote() << u"No se pudo comprobar "_s + what + u": "_s + why;
    return refusedFor(ProductRefusal::CheckFailed, why);
}

// The refusal of a code that another product than `exceptId` already has, with `message` as its
// sentence (CodeInUse with the SKU; NameAsCodeInUse with the name saved as the code when no SKU
// is typed; CheckFailed with the sentence of a check that could not be made); none when the code
// is free. The SKU and the code (`value`) are compared trimmed and without case.
QCoro::Task<std::optional<ProductWriteResult>> codeRefusal(QString sku, QString value, std::optional<qint64> exceptId,
                                                           QString message)
{
    bool skuUsed = false;
    bool valueUsed = false;
    try {
        // a creation asks about an empty SKU too, as the server is asked
        if (!sku.isEmpty() || !exceptId)
            skuUsed = co_await productSKUExists(sku, exceptId);
        if (!skuUsed)
            valueUsed = co_await productValueExists(value, exceptId);
    } catch (const std::exception &e) {
        co_return checkFailed(e, u"el SKU \""_s + sku + u"\""_s);
    }
    if (skuUsed || (valueUsed && !sku.isEmpty()))
        co_return refusedFor(ProductRefusal::CodeInUse, message, sku);
    if (valueUsed)
        co_return refusedFor(ProductRefusal::NameAsCodeInUse, message, value);
    co_return std::nullopt;
}

// The refusal of a barcode that another product than `exceptId` already has (compared trimmed):
// a scan of it would find two products and add neither. UpcInUse, the sentence naming its
// holder; CheckFailed when the check could not be made; none when the barcode is free.
QCoro::Task<std::optional<ProductWriteResult>> upcRefusal(QString upc, std::optional<qint64> exceptId)
{
    std::optional<Json> holder;
    try {
        holder = co_await recordHoldingText(EndPoints::mProduct(), serverTextEquality(u"UPC"_s, upc, true),
                                            otherThan(exceptId), u"Value,Name,UPC"_s);
    } catch (const std::exception &e) {
        co_return checkFailed(e, u"el código de barras \""_s + upc + u"\""_s);
    }
    if (!holder)
        co_return std::nullopt;
    co_return refusedFor(ProductRefusal::UpcInUse,
                         fillPlaceholders(uiText(u"productUpcInUse"_s),
                                          {{u"upc"_s, upc}, {u"name"_s, jsonAsText(*holder, "Name").value_or(QString())}}));
}

} // namespace

namespace {

// A write whose outcome the server has not shown yet, and until when it may still make it (the
// write kept under `key`, or another of its kind this one waits for).
ProductWriteResult notKnownYet(const QDateTime &until, const QString &key = {})
{
    ProductWriteResult out;
    out.outcome = WriteResult::unknown(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(until))),
                                       until)
                      .withKey(key);
    return out;
}

// A write refused by the server, or stopped before it left, with this sentence.
ProductWriteResult failed(QString sentence)
{
    ProductWriteResult out;
    out.outcome = WriteResult::refused(std::move(sentence));
    return out;
}

// A write whose key could not be kept: nothing was sent.
ProductWriteResult keyNotKept(const std::exception &e)
{
    ProductWriteResult out;
    out.outcome = WriteResult::notSent(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)));
    return out;
}

// The creation's result once its product is known to be on the server (replyLost: found by its
// key after its reply went missing).
QCoro::Task<ProductWriteResult> productCreated(Json product, bool replyLost)
{
    if (const auto id = jsonRefId(product, "id"))
        co_await forgetCachedProduct(*id);
    ProductWriteResult out;
    out.outcome = WriteResult::booked(uiText(u"productCreatedMessage"_s), replyLost);
    out.product = std::move(product);
    co_return out;
}

// What a creation whose reply did not say what became of it says: a look-up found it, or its
// late window passed without it, or it is not known yet (Unknown).
QCoro::Task<ProductWriteResult> productAfterUnknownOutcome(QString key)
{
    const LookUpResult found = co_await lookUpKeptKey(key);
    if (found.outcome == WriteFate::Booked) {
        CurrentLogMessage::add(u"Se perdió la respuesta del servidor, pero el producto «"_s + found.label + u"» quedó creado."_s,
                               u"postProduct"_s, u"WARNING"_s);
        std::optional<Json> product;
        try {
            product = co_await productWithKey(key);
        } catch (const std::exception &) {
        }
        if (!product) {
            product = Json::object();
            (*product)["Name"] = ustr(found.label);
        }
        const Json record = *product;
        ProductWriteResult made = co_await productCreated(record, true);
        co_return made;
    }
    if (found.outcome == WriteFate::Refused)
        co_return failed(uiText(u"productNotCreated"_s));
    co_return notKnownYet(found.lateUntil, key);
}

} // namespace

const KeyedWrite kProductWrite = declareWrite(u"product"_s, productUnderKey);

namespace {

// Before a creation or an update: the code and the barcode are checked and saved as one text
// each, without the blanks around them; a write without the form's key takes one of its own
// (every write goes under a key).
void prepareWrite(ProductInput &input, QString &key)
{
    input.sku = input.sku.trimmed();
    input.upc = input.upc.trimmed();
    if (key.isEmpty())
        key = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

http::Request productCreationRequest(const ProductInput &in, qint64 versionId, double price, const QString &key)
{
    return request("POST", EndPoints::batch(), {}, http::kJson, dumpJsonBytes(productBatch(in, versionId, price, key)));
}

QCoro::Task<ProductWriteResult> postProduct(ProductInput input, QString key)
{
    prepareWrite(input, key);
    try {
        co_await usuarioAuth();
        // Sent before under this key: the server may hold it already, and it is not made twice.
        const bool sentBefore = WriteJournal::find(key).has_value();
        if (sentBefore) {
            ProductWriteResult asked = co_await productAfterUnknownOutcome(key);
            if (asked.outcome.isBooked())
                co_return asked;
        }
        // Another creation of this terminal whose outcome is not known may still make its
        // product: none is made beside it until the server shows it.
        const std::optional<KeptWrite> other = co_await otherWriteStillUnknown(kProductWrite, key);
        if (other)
            co_return notKnownYet(other->lateUntil());
        // The code is another product's SKU or its code (the server's unique key); without a
        // code the name takes the code's place.
        const QString value = input.sku.isEmpty() ? input.name : input.sku;
        const QString refusedText = uiText(u"productSkuInUse"_s);
        if (auto refused = co_await codeRefusal(input.sku, value, std::nullopt, refusedText))
            co_return std::move(*refused);
        if (!input.upc.isEmpty())
            if (auto refused = co_await upcRefusal(input.upc, std::nullopt))
                co_return std::move(*refused);
        const std::optional<qint64> version = co_await getMPriceListVersionID();
        if (!version)
            co_return failed(uiText(u"productNoPriceListVersion"_s));
        const std::optional<double> amount = parsePriceText(input.price);
        if (!amount)
            throw std::runtime_error("price text does not parse");
        // Kept on this terminal before it leaves; a key that cannot be kept sends nothing.
        try {
            WriteJournal::keep(kProductWrite, key);
        } catch (const std::exception &e) {
            co_return keyNotKept(e);
        }
        const http::Response r = co_await http::send(productCreationRequest(input, *version, *amount, key));
        const WriteFate fate = outcomeOfReply(r);
        Json reply;
        if (!r.failedInTransport() && !r.body.isEmpty())
            reply = parseJsonOrDiscarded(std::string_view(r.body.constData(), size_t(r.body.size())));
        if (fate == WriteFate::Booked) {
            if (const auto product = createdProductOf(reply)) {
                WriteJournal::settle(key);
                const Json record = *product;
                ProductWriteResult made = co_await productCreated(record, false);
                co_return made;
            }
        }
        qCDebug(lcCatalog).noquote() << u"Respuesta al crear el producto ("_s + QString::number(r.status) + u"): "_s
                + (r.failedInTransport() ? r.transportMessage : r.text());
        // A refusal that rolled the batch back, or a request that never left: nothing was made
        // by it. A key sent before may be refused for the first sending the server holds.
        if (fate == WriteFate::Refused && !sentBefore) {
            WriteJournal::settle(key);
            const bool priceRefused = reply.is_array() && reply.size() == 2;
            co_return failed(priceRefused ? uiText(u"productPriceNotCreated"_s) : uiText(u"productNotCreated"_s));
        }
        // The reply went missing, could not be read, or the server failed on its way: the
        // product may be there, or come later.
        ProductWriteResult unknown = co_await productAfterUnknownOutcome(key);
        co_return unknown;
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción general: "_s + requestFailureText(e);
        if (const std::optional<KeptWrite> kept = WriteJournal::find(key))
            co_return notKnownYet(kept->lateUntil(), key);
        co_return failed(uiText(u"productCreateUnexpected"_s));
    }
}

namespace {

// Whether the server holds what an update sent: each changed column, and the price.
bool updateHeld(const ProductInput &held, const Json &body, std::optional<double> price)
{
    const auto same = [&](const char *key, const QString &value) {
        const Json *sent = member(body, key);
        return !sent || jsonAsText(*sent).value_or(QString()) == value;
    };
    const auto sameId = [&](const char *key, qint64 value) {
        const Json *sent = member(body, key);
        return !sent || jsonRefId(*sent) == value;
    };
    if (!same("Name", held.name) || !same("SKU", held.sku) || !same("UPC", held.upc) || !same("ProductType", held.productType))
        return false;
    if (!sameId("C_TaxCategory_ID", held.taxCategoryId) || !sameId("M_Product_Category_ID", held.categoryId))
        return false;
    return !price || parsePriceText(normalizePriceText(held.price)) == price;
}

} // namespace

namespace {

// What each update of unknown outcome sent, by its key, so that its look-up can tell whether the
// server shows it (also after a restart): {"key", "body", "price"}.
const QString kSentUpdatesKey = u"product_updates_sent"_s;

std::optional<Json> sentUpdateOf(const QString &key)
{
    for (const Json &e : readPreferenceList(kSentUpdatesKey))
        if (jsonString(e, "key") == key)
            return e;
    return std::nullopt;
}

// The look-up of a product's update: the product as the server holds it shows every value the
// update sent. Without what it sent (kept by another program's version) nothing proves it.
QCoro::Task<std::optional<FoundRecord>> productUpdateShown(QString key)
{
    const std::optional<qint64> productId = WriteSubjects::recordOf(key);
    const std::optional<Json> sent = sentUpdateOf(key);
    if (!productId || !sent)
        co_return std::nullopt;
    const std::optional<ProductInput> held = co_await readProductNow(*productId);
    if (!held)
        co_return std::nullopt;
    const Json *body = member(*sent, "body");
    const std::optional<double> price = jsonNumber(*sent, "price");
    if (!updateHeld(*held, body ? *body : Json::object(), price))
        co_return std::nullopt;
    co_return FoundRecord{held->name};
}

// The update's operations: the product's changed columns and its price, in one transactional
// batch, so that the server keeps both or neither.
Json productUpdateOperations(qint64 productId, const Json &body, std::optional<qint64> priceId, double price)
{
    Json operations = Json::array();
    if (!body.empty()) {
        BatchOperation product;
        product.method = u"PUT"_s;
        product.path = u"v1/models/M_Product/"_s + QString::number(productId);
        product.responseAlias = u"product"_s;
        product.body = body;
        operations.push_back(product.toJson());
    }
    if (priceId) {
        BatchOperation priced;
        priced.method = u"PUT"_s;
        priced.path = u"v1/models/M_ProductPrice/"_s + QString::number(*priceId);
        priced.responseAlias = u"price"_s;
        priced.body = priceUpdateBody(price);
        operations.push_back(priced.toJson());
    }
    return operations;
}

} // namespace

const KeyedWrite kProductUpdateWrite = declareWrite(u"productUpdate"_s, productUpdateShown);

void keepProductUpdate(const QString &key, qint64 productId, const Json &body, std::optional<double> price)
{
    // What it sends first, then its record and key: a key in the journal always has both.
    std::vector<Json> list = readPreferenceList(kSentUpdatesKey);
    std::erase_if(list, [&](const Json &e) {
        const QString kept = jsonString(e, "key").value_or(QString());
        return kept == key || !WriteJournal::find(kept);
    });
    Json entry = Json::object();
    entry["key"] = ustr(key);
    entry["body"] = body;
    if (price)
        entry["price"] = *price;
    list.push_back(std::move(entry));
    writePreferenceList(kSentUpdatesKey, list);
    WriteSubjects::keep(kProductUpdateWrite, key, productId);
}

http::Request productUpdateRequest(qint64 productId, const Json &body, std::optional<qint64> priceId, double price)
{
    return request("POST", EndPoints::batch(), {}, http::kJson,
                   dumpJsonBytes(productUpdateOperations(productId, body, priceId, price)));
}

std::optional<KeptWrite> productUpdateKept(qint64 productId)
{
    return WriteSubjects::keptFor(kProductUpdateWrite, productId);
}

namespace {

// What an update whose reply did not say what became of it says: the server shows it, or its
// late window passed without it, or it is not known yet (Unknown); when it does not show it the
// result is marked `readAfterFailure`, its sentence saying what the server held.
QCoro::Task<ProductWriteResult> updateAfterUnknownOutcome(qint64 productId, QString key, QString why)
{
    const LookUpResult found = co_await lookUpKeptKey(key);
    if (found.outcome == WriteFate::Booked) {
        WriteSubjects::settle(key);
        CurrentLogMessage::add(u"Se perdió la respuesta al actualizar el producto "_s + QString::number(productId)
                                   + u", pero el servidor guardó el cambio."_s,
                               u"putProduct"_s, u"WARNING"_s);
        co_await forgetCachedProduct(productId);
        ProductWriteResult booked;
        booked.outcome = WriteResult::booked({}, true);
        co_return booked;
    }
    ProductWriteResult out;
    if (found.outcome == WriteFate::Refused) {
        WriteSubjects::settle(key);
        out = failed(fillPlaceholders(uiText(u"productUpdateNotSaved"_s), {{u"why"_s, why}}));
    } else {
        out = notKnownYet(found.lateUntil, key);
    }
    out.readAfterFailure = true;
    co_return out;
}

} // namespace

QCoro::Task<ProductWriteResult> putProduct(qint64 productId, ProductInput input, std::optional<ProductInput> opened, QString key)
{
    prepareWrite(input, key);
    try {
        co_await usuarioAuth();
        // A price that does not read as a number never reaches the server.
        const std::optional<double> price = parsePriceText(normalizePriceText(input.price));
        if (!price) {
            qCDebug(lcCatalog).noquote() << u"Error actualizando precio: el precio \""_s + input.price + u"\" no es un número."_s;
            co_return failed(uiText(u"productPriceNotUpdated"_s));
        }
        const bool priceChanged = !opened || parsePriceText(normalizePriceText(opened->price)) != price;
        const Json body = productUpdateBody(input, opened);
        if (body.empty() && !priceChanged)
            co_return ProductWriteResult{WriteResult::booked()};

        // Sent before under this key: the server may show it already, and it is not sent again
        // when it does.
        const bool sentBefore = WriteJournal::find(key).has_value();
        if (sentBefore) {
            const QString why = asClause(requestFailureText(RequestFailure::Unreadable));
            ProductWriteResult asked = co_await updateAfterUnknownOutcome(productId, key, why);
            if (asked.outcome.isBooked())
                co_return asked;
        }
        // Another update of this product whose outcome is not known may still change it: none
        // is sent beside it until the server shows it.
        for (const KeptWrite &other : WriteJournal::kept(kProductUpdateWrite.name)) {
            if (other.key == key || WriteSubjects::recordOf(other.key) != productId)
                continue;
            const LookUpResult asked = co_await lookUpKept(other);
            if (asked.outcome == WriteFate::Unknown)
                co_return notKnownYet(other.lateUntil());
            WriteSubjects::settle(other.key);
        }

        // A changed code is another product's SKU or code: refused as on creation.
        if (const Json *value = member(body, "Value")) {
            const QString code = jsonAsText(*value).value_or(QString());
            const QString refusedText = uiText(u"productUpdateFailed"_s);
            if (auto refused = co_await codeRefusal(input.sku, code, productId, refusedText))
                co_return std::move(*refused);
        }
        // A changed barcode another product has: refused as on creation.
        if (const Json *upc = member(body, "UPC"); upc && !upc->is_null())
            if (auto refused = co_await upcRefusal(input.upc, productId))
                co_return std::move(*refused);

        std::optional<qint64> priceId;
        if (priceChanged) {
            priceId = co_await getMProductPriceID(productId);
            if (!priceId)
                co_return failed(uiText(u"productPriceRecordMissing"_s));
        }
        const size_t operations = size_t(!body.empty()) + size_t(priceChanged);
        // Kept on this terminal before it leaves, with what it sends; a key that cannot be kept
        // sends nothing.
        try {
            keepProductUpdate(key, productId, body, priceChanged ? price : std::nullopt);
        } catch (const std::exception &e) {
            co_return keyNotKept(e);
        }
        const http::Response r = co_await http::send(productUpdateRequest(productId, body, priceId, *price));
        const WriteFate fate = outcomeOfReply(r);
        Json reply;
        if (!r.failedInTransport() && !r.body.isEmpty())
            reply = parseJsonOrDiscarded(std::string_view(r.body.constData(), size_t(r.body.size())));
        bool allDone = fate == WriteFate::Booked && r.status == 200 && reply.is_array() && reply.size() == operations;
        if (allDone)
            for (const Json &element : reply)
                allDone = allDone && BatchOperationResult::fromJson(element).statusCode == 200;
        if (allDone) {
            WriteSubjects::settle(key);
            co_await forgetCachedProduct(productId);
            co_return ProductWriteResult{WriteResult::booked()};
        }
        // A connection never made, or a refusal that rolled the batch back: nothing was saved
        // by it. A key sent before may still be taken from its first sending: it is asked about.
        if (fate == WriteFate::Refused && !sentBefore) {
            WriteSubjects::settle(key);
            // The refused step is the last of the reply.
            const bool priceRefused = priceChanged && reply.is_array() && reply.size() == operations;
            qCDebug(lcCatalog).noquote() << (priceRefused ? u"Error actualizando precio: "_s : u"Error actualizando producto: "_s)
                    + (r.failedInTransport() ? r.transportMessage : r.text());
            co_return failed(priceRefused ? uiText(u"productPriceNotUpdated"_s) : uiText(u"productUpdateFailed"_s));
        }
        // Any other outcome may follow a batch the server committed, or will commit: what it
        // holds is read.
        QString why = requestFailureText(r);
        if (fate == WriteFate::Booked)
            why = requestFailureText(RequestFailure::Unreadable);
        why = asClause(why);
        qCDebug(lcCatalog).noquote() << u"Respuesta incierta al actualizar el producto "_s + QString::number(productId) + u": "_s
                + (r.failedInTransport() ? r.transportMessage : r.text());
        ProductWriteResult unknown = co_await updateAfterUnknownOutcome(productId, key, why);
        co_return unknown;
    } catch (const std::exception &e) {
        const QString text = requestFailureText(e);
        qCDebug(lcCatalog).noquote() << u"Excepción en putProduct: "_s + text;
        if (const std::optional<KeptWrite> kept = WriteJournal::find(key))
            co_return notKnownYet(kept->lateUntil(), key);
        co_return failed(u"Excepción: "_s + text);
    }
}

namespace {

// The name of a category that already has this one's name (compared trimmed, without case or
// accents), read from every category the server lists; none when there is none. Throws when the
// categories cannot be read.
QCoro::Task<std::optional<QString>> categoryNamed(QString name)
{
    const QString wanted = searchFolded(name.trimmed());
    const http::Query options{{u"$select"_s, u"Name,Value"_s}};
    const PagedReply reply = co_await readAllPages(EndPoints::mProductCategory(), options, kServerPageRows, std::nullopt, http::kJson);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    for (const Json &record : reply.records)
        for (const char *column : {"Name", "Value"}) {
            const QString text = jsonAsText(record, column).value_or(QString());
            if (!text.isEmpty() && searchFolded(text.trimmed()) == wanted)
                co_return text;
        }
    co_return std::nullopt;
}

} // namespace

namespace {

// The category created under this key, as the server holds it; none when there is none.
// Throws when it cannot be read.
QCoro::Task<std::optional<Json>> categoryWithKey(QString key)
{
    const http::Query options{{u"$filter"_s, u"M_Product_Category_UU eq '"_s + escapeODataText(key) + u"'"_s}};
    const PagedReply reply = co_await readAllPages(EndPoints::mProductCategory(), options, kServerPageRows, qint64(1), http::kJson);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    if (reply.records.empty())
        co_return std::nullopt;
    co_return reply.records.front();
}

// The creation's result once its category is known to be on the server, as the server gave it
// (replyLost: found by its key after its reply went missing).
CategoryWriteResult categoryCreated(const Json &category, bool replyLost)
{
    CategoryWriteResult out;
    out.outcome = WriteResult::booked(uiText(u"categoryCreatedMessage"_s), replyLost);
    out.category.id = jsonRefId(category, "id");
    out.category.name = jsonAsText(category, "Name").value_or(QString());
    return out;
}

// A creation refused, or not sent (notSent), with this sentence.
CategoryWriteResult categoryNotCreated(QString sentence, bool notSent = false)
{
    CategoryWriteResult out;
    if (notSent)
        out.outcome = WriteResult::notSent(std::move(sentence));
    else
        out.outcome = WriteResult::refused(std::move(sentence));
    return out;
}

} // namespace

namespace {

// The look-up of a category's creation: the category the server holds under its key.
QCoro::Task<std::optional<FoundRecord>> categoryUnderKey(QString key)
{
    const std::optional<Json> found = co_await categoryWithKey(key);
    if (!found)
        co_return std::nullopt;
    co_return FoundRecord{jsonAsText(*found, "Name").value_or(key)};
}

// What a creation whose outcome is unknown says: a look-up found it, or its late window passed
// without it, or it is not known yet (Unknown).
QCoro::Task<CategoryWriteResult> categoryAfterUnknownOutcome(QString key, QString why)
{
    const LookUpResult found = co_await lookUpKeptKey(key);
    if (found.outcome == WriteFate::Booked) {
        CurrentLogMessage::add(u"Se perdió la respuesta del servidor, pero la categoría «"_s + found.label + u"» quedó creada."_s,
                               u"postProductCategory"_s, u"WARNING"_s);
        Json made = Json::object();
        made["Name"] = ustr(found.label);
        try {
            if (std::optional<Json> read = co_await categoryWithKey(key))
                made = std::move(*read);
        } catch (const std::exception &) {
        }
        co_return categoryCreated(made, true);
    }
    if (found.outcome == WriteFate::Refused)
        co_return categoryNotCreated(uiTextWith(u"categoryNotCreatedWhy"_s, u"why"_s, why));
    CategoryWriteResult out;
    out.outcome = WriteResult::unknown(fillPlaceholders(uiText(u"categoryNotKnownYet"_s),
                                                        {{u"why"_s, why}, {u"time"_s, formatDateTimeUI(onShopClock(found.lateUntil))}}),
                                       found.lateUntil)
                      .withKey(key);
    co_return out;
}

} // namespace

const KeyedWrite kCategoryWrite = declareWrite(u"category"_s, categoryUnderKey);

http::Request categoryCreationRequest(const QString &name, const QString &key)
{
    Json body = Json::object();
    body["Name"] = ustr(name);
    body["Value"] = ustr(name);
    if (!key.isEmpty())
        body["M_Product_Category_UU"] = ustr(key);
    return request("POST", EndPoints::mProductCategory(), {}, http::kJson, dumpJsonBytes(body));
}

QCoro::Task<CategoryWriteResult> postProductCategory(QString name, QString key)
{
    // A category's name is saved as it shows: without the blanks around it.
    name = name.trimmed();
    try {
        co_await usuarioAuth();
        // An earlier attempt with this key may have been made: it is not made twice.
        if (!key.isEmpty()) {
            try {
                if (const auto earlier = co_await categoryWithKey(key)) {
                    WriteJournal::settle(key);
                    co_return categoryCreated(*earlier, true);
                }
            } catch (const std::exception &e) {
                co_return categoryNotCreated(uiTextWith(u"categoryOutcomeUnknown"_s, u"why"_s, asClause(requestFailureText(e))), true);
            }
            // Another creation of this terminal whose outcome is not known may still make a
            // category of this name: none is made beside it until the server shows it.
            const std::optional<KeptWrite> other = co_await otherWriteStillUnknown(kCategoryWrite, key);
            if (other)
                co_return categoryNotCreated(
                    uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, formatDateTimeUI(onShopClock(other->lateUntil()))), true);
        }
        std::optional<QString> existing;
        try {
            existing = co_await categoryNamed(name);
        } catch (const std::exception &e) {
            // A check that could not be made lets nothing through.
            const QString why = dynamic_cast<const ModelReadRefused *>(&e) ? uiText(u"categoryCheckFailed"_s)
                                                                          : requestFailureText(e);
            qCDebug(lcCatalog).noquote() << u"No se pudo comprobar la categoría \""_s + name + u"\": "_s + why;
            co_return categoryNotCreated(why);
        }
        if (existing)
            co_return categoryNotCreated(fillPlaceholders(uiText(u"categoryNameInUse"_s), {{u"name"_s, *existing}}));
        // Kept on this terminal before it leaves; a key that cannot be kept sends nothing.
        if (!key.isEmpty()) {
            try {
                WriteJournal::keep(kCategoryWrite, key);
            } catch (const std::exception &e) {
                co_return categoryNotCreated(uiTextWith(u"writeKeyNotKept"_s, u"error"_s, localStoreFailureText(e)), true);
            }
        }
        const http::Response r = co_await http::send(categoryCreationRequest(name, key));
        const WriteFate fate = outcomeOfReply(r);
        if (fate == WriteFate::Booked) {
            const Json reply = parseJsonOrDiscarded(r.body.toStdString());
            if (reply.is_object()) {
                WriteJournal::settle(key);
                co_return categoryCreated(reply, false);
            }
        }
        qCDebug(lcCatalog).noquote() << u"Error al crear la categoría: "_s
                + (r.failedInTransport() ? r.transportMessage : QString::number(r.status)) + u"\n"_s + r.text();
        if (fate == WriteFate::Refused) {
            WriteJournal::settle(key);
            co_return categoryNotCreated(uiText(u"categoryNotCreated"_s));
        }
        // Without a key it cannot be looked up: the dialog always gives one.
        if (key.isEmpty()) {
            if (r.failedInTransport())
                co_return categoryNotCreated(uiText(u"categoryCreateUnexpected"_s));
            co_return categoryNotCreated(uiText(u"categoryNotCreated"_s));
        }
        // The reply went missing, could not be read, or the server failed on its way: the
        // category may be there, or come later.
        QString why = requestFailureText(r);
        if (fate == WriteFate::Booked)
            why = requestFailureText(RequestFailure::Unreadable);
        why = asClause(why);
        CategoryWriteResult unknown = co_await categoryAfterUnknownOutcome(key, why);
        co_return unknown;
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción general en postProductCategory: "_s + requestFailureText(e);
        co_return categoryNotCreated(uiText(u"categoryCreateUnexpected"_s));
    }
}

} // namespace velk
