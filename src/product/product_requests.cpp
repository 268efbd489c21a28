#include "product/product_requests.h"

#include "api/column_limits.h"
#include "api/endpoints.h"
#include "api/log.h"
#include "api/model_pages.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "api/text_search.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "auth/session_config.h"
#include "cache/history_search_criteria.h"
#include "cache/product_repository.h"
#include "invoice/invoice_payment_batch.h"
#include "order/money.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>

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

Json result(bool success, std::optional<QString> message)
{
    Json out = Json::object();
    out["success"] = success;
    if (message)
        out["message"] = ustr(*message);
    return out;
}

std::vector<Json> optionRecords(const Json &records, bool nameFallback)
{
    std::vector<Json> out;
    for (const Json &r : records) {
        Json o = Json::object();
        const Json *id = member(r, "id");
        o["id"] = id ? *id : Json();
        const Json *name = member(r, "Name");
        if ((!name || name->is_null()) && nameFallback)
            name = member(r, "name");
        o["name"] = name && !name->is_null() ? *name : Json("");
        out.push_back(std::move(o));
    }
    return out;
}

QCoro::Task<std::optional<std::vector<Json>>> readOptions(QString url, bool nameFallback, QString failurePrefix)
{
    try {
        co_await usuarioAuth();
        http::Request req = request("GET", url, {}, http::kJsonUtf8);
        const http::Response r = co_await http::fetch(std::move(req));
        if (r.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error: "_s + QString::number(r.status) + u", "_s + r.text();
            co_return std::nullopt;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array()) {
            qCDebug(lcCatalog).noquote() << u"Error: formato inesperado de la respuesta."_s;
            co_return std::nullopt;
        }
        co_return optionRecords(*records, nameFallback);
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << failurePrefix + requestFailureText(e);
        co_return std::nullopt;
    }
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

bool resultSucceeded(const Json &result)
{
    const Json *s = member(result, "success");
    return s && s->is_boolean() && s->get<bool>();
}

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

Json productUpdateBody(const ProductInput &in)
{
    Json b = Json::object();
    b["Name"] = ustr(in.name);
    if (!in.sku.isEmpty())
        b["SKU"] = ustr(in.sku);
    if (!in.upc.isEmpty())
        b["UPC"] = ustr(in.upc);
    b["C_TaxCategory_ID"] = Json{{"id", in.taxCategoryId}};
    b["M_Product_Category_ID"] = Json{{"id", in.categoryId}};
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
    Json b = Json::object();
    b["PriceStd"] = price;
    b["PriceLimit"] = price;
    b["PriceList"] = price;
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
        && productCodeProblem(f.code).isEmpty() && productUpcProblem(f.upc).isEmpty();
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

QCoro::Task<bool> productSKUExists(QString sku)
{
    co_return co_await textValueInUse(EndPoints::mProduct(), serverTextEquality(u"SKU"_s, sku));
}

QCoro::Task<bool> productValueExists(QString value)
{
    co_return co_await textValueInUse(EndPoints::mProduct(), serverTextEquality(u"Value"_s, value));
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

QCoro::Task<std::optional<qint64>> getMProductPriceID(qint64 productId)
{
    const std::optional<qint64> version = co_await getMPriceListVersionID();
    if (!version)
        co_return std::nullopt;
    try {
        http::Request req = request("GET", EndPoints::mProductPrice(), {}, http::kJson);
        req.query.emplace_back(u"$filter"_s, u"M_Product_ID eq "_s + QString::number(productId)
                                                 + u" and M_PriceList_Version_ID eq "_s + QString::number(*version));
        const http::Response r = co_await http::fetch(std::move(req));
        if (r.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error al obtener M_ProductPrice_ID: "_s + QString::number(r.status) + u" - "_s + r.text();
            co_return std::nullopt;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array() || records->empty())
            co_return std::nullopt;
        co_return expectInt(records->front(), "id");
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción en getMProductPriceID: "_s + requestFailureText(e);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::vector<Json>>> getCTaxCategoryID()
{
    return readOptions(EndPoints::cTaxCategory(), false, u"Error al obtener impuestos de productos: "_s);
}

QCoro::Task<std::optional<std::vector<Json>>> getMProductCategoryID()
{
    return readOptions(EndPoints::mProductCategory(), true, u"Error al obtener categorías de productos: "_s);
}

// ---------------------------------------------------------------- writes

namespace {

// The product and its price in one transactional batch: the price refers to the product the
// batch creates first, and a refused step takes both back.
Json productBatch(const ProductInput &in, qint64 versionId, double price)
{
    BatchOperation product;
    product.path = u"v1/models/M_Product"_s;
    product.responseAlias = u"product"_s;
    product.body = productCreateBody(in);
    BatchOperation priced;
    priced.path = u"v1/models/M_ProductPrice"_s;
    priced.responseAlias = u"price"_s;
    priced.body = priceCreateBody(0, versionId, price);
    priced.body["M_Product_ID"] = "@product$.id@";
    return Json::array({product.toJson(), priced.toJson()});
}

// The batch writes every number as a double: ids (of the record and of its references) are
// whole numbers again.
Json withWholeIds(Json value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "id" && it->is_number_float())
                if (const auto id = jsonRefId(*it))
                    *it = *id;
            *it = withWholeIds(std::move(*it));
        }
    } else if (value.is_array()) {
        for (Json &element : value)
            element = withWholeIds(std::move(element));
    }
    return value;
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
    Json product = withWholeIds(body ? *body : Json());
    if (!member(product, "id") || !product["id"].is_number_integer())
        return std::nullopt;
    return product;
}

// After a reply that was lost or broken: the product the batch may have created, found by the
// key it was created with ("Value": the code, else the name). The batch is one transaction,
// so a product found has its price.
QCoro::Task<std::optional<Json>> findCreatedProduct(QString value)
{
    const ServerTextEquality key = serverTextEquality(u"Value"_s, value);
    http::Query options{{u"$filter"_s, key.filter}, {u"$orderby"_s, u"M_Product_ID desc"_s}};
    const PagedReply reply = co_await readAllPages(EndPoints::mProduct(), options);
    if (reply.status != 200)
        throw ModelReadRefused(reply.status, reply.body);
    for (const Json &record : reply.records)
        if (key.matches(jsonAsText(record, "Value").value_or(QString())))
            co_return record;
    co_return std::nullopt;
}

Json created(const Json &product)
{
    Json out = result(true, u"Producto creado con éxito."_s);
    out["product"] = product;
    return out;
}

} // namespace

QString productCheckFailureText(const std::exception &e)
{
    if (dynamic_cast<const ModelReadRefused *>(&e))
        return uiText(u"productCodeCheckFailed"_s);
    return requestFailureText(e);
}

QCoro::Task<Json> postProduct(ProductInput input)
{
    // The code is checked and saved as one text, without the blanks around it.
    input.sku = input.sku.trimmed();
    try {
        co_await usuarioAuth();
        // The code is another product's SKU or its code (the server's unique key); without a
        // code the name takes the code's place.
        const QString value = input.sku.isEmpty() ? input.name : input.sku;
        bool used = false;
        bool valueUsed = false;
        try {
            used = co_await productSKUExists(input.sku);
            if (!used)
                valueUsed = co_await productValueExists(value);
        } catch (const std::exception &e) {
            // A check that could not be made lets nothing through.
            const QString why = productCheckFailureText(e);
            qCDebug(lcCatalog).noquote() << u"No se pudo comprobar el SKU \""_s + input.sku + u"\": "_s + why;
            Json out = result(false, why);
            out["reason"] = "checkFailed";
            co_return out;
        }
        if (used || (valueUsed && !input.sku.isEmpty())) {
            Json out = result(false, u"Ya existe un producto con este SKU."_s);
            out["reason"] = "skuInUse";
            out["sku"] = ustr(input.sku);
            co_return out;
        }
        if (valueUsed) {
            Json out = result(false, u"Ya existe un producto con este SKU."_s);
            out["reason"] = "nameAsCodeInUse";
            out["name"] = ustr(value);
            co_return out;
        }
        const std::optional<qint64> version = co_await getMPriceListVersionID();
        if (!version)
            co_return result(false, u"Error al obtener el ID de M_PriceList_Version_ID."_s);
        const std::optional<double> amount = parsePriceText(input.price);
        if (!amount)
            throw std::runtime_error("price text does not parse");
        http::Request batch = request("POST", EndPoints::batch(), {}, http::kJson,
                                      dumpJsonBytes(productBatch(input, *version, *amount)));
        const http::Response r = co_await http::send(std::move(batch));
        Json reply;
        if (!r.failedInTransport() && !r.body.isEmpty())
            reply = parseJsonOrDiscarded(std::string_view(r.body.constData(), size_t(r.body.size())));
        if (r.status == 200) {
            if (const auto product = createdProductOf(reply)) {
                co_await forgetCachedProduct((*product)["id"].get<qint64>());
                co_return created(*product);
            }
        }
        // A connection never made, or a refusal that rolled the batch back: nothing was created.
        if (r.transport == http::Transport::Refused || r.transport == http::Transport::Unresolved
            || (!r.failedInTransport() && r.status >= 400 && r.status < 500)) {
            const bool priceRefused = reply.is_array() && reply.size() == 2;
            qCDebug(lcCatalog).noquote() << (priceRefused ? u"Error al crear precio: "_s : u"Error al crear el producto: "_s)
                    + QString::number(r.status) + u"\n"_s + r.text();
            co_return result(false, priceRefused ? u"Error al crear el precio."_s : u"Error al crear el producto."_s);
        }
        // Any other outcome may follow a batch the server committed: it is looked up first.
        qCDebug(lcCatalog).noquote() << u"Respuesta incierta al crear el producto ("_s + QString::number(r.status) + u"): "_s
                + (r.failedInTransport() ? r.transportMessage : r.text());
        const QString key = input.sku.isEmpty() ? input.name : input.sku;
        if (const auto product = co_await findCreatedProduct(key)) {
            if (const auto id = jsonRefId(*product, "id"))
                co_await forgetCachedProduct(*id);
            co_return created(*product);
        }
        co_return result(false, u"Error al crear el producto."_s);
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción general: "_s + requestFailureText(e);
        co_return result(false, u"Error inesperado al crear el producto."_s);
    }
}

QCoro::Task<Json> putProduct(qint64 productId, ProductInput input)
{
    try {
        co_await usuarioAuth();
        // A price that does not read as a number never reaches the server.
        const std::optional<double> price = parsePriceText(normalizePriceText(input.price));
        if (!price) {
            qCDebug(lcCatalog).noquote() << u"Error actualizando precio: el precio \""_s + input.price + u"\" no es un número."_s;
            co_return result(false, u"Error al actualizar precio."_s);
        }
        http::Request update = request("PUT", EndPoints::mProduct() + u"/"_s + QString::number(productId), {},
                                       http::kJsonUtf8, dumpJsonBytes(productUpdateBody(input)));
        const http::Response updated = co_await http::fetch(std::move(update));
        if (updated.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error actualizando producto: "_s + updated.text();
            co_return result(false, u"Error al actualizar producto."_s);
        }
        const std::optional<qint64> priceId = co_await getMProductPriceID(productId);
        if (!priceId)
            co_return result(false, u"No se encontró M_ProductPrice para este producto."_s);
        http::Request reprice = request("PUT", EndPoints::mProductPrice() + u"/"_s + QString::number(*priceId), {},
                                        http::kJson, dumpJsonBytes(priceUpdateBody(*price)));
        const http::Response repriced = co_await http::fetch(std::move(reprice));
        if (repriced.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error actualizando precio: "_s + repriced.text();
            co_return result(false, u"Error al actualizar precio."_s);
        }
        co_await forgetCachedProduct(productId);
        co_return result(true, std::nullopt);
    } catch (const std::exception &e) {
        const QString text = requestFailureText(e);
        qCDebug(lcCatalog).noquote() << u"Excepción en putProduct: "_s + text;
        co_return result(false, u"Excepción: "_s + text);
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
    const PagedReply reply = co_await readAllPages(EndPoints::mProductCategory(), options, 100, std::nullopt, http::kJson);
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

QCoro::Task<Json> postProductCategory(QString name)
{
    try {
        co_await usuarioAuth();
        std::optional<QString> existing;
        try {
            existing = co_await categoryNamed(name);
        } catch (const std::exception &e) {
            // A check that could not be made lets nothing through.
            const QString why = dynamic_cast<const ModelReadRefused *>(&e) ? uiText(u"categoryCheckFailed"_s)
                                                                          : requestFailureText(e);
            qCDebug(lcCatalog).noquote() << u"No se pudo comprobar la categoría \""_s + name + u"\": "_s + why;
            co_return result(false, why);
        }
        if (existing)
            co_return result(false, fillPlaceholders(uiText(u"categoryNameInUse"_s), {{u"name"_s, *existing}}));
        Json body = Json::object();
        body["Name"] = ustr(name);
        body["Value"] = ustr(name);
        http::Request create = request("POST", EndPoints::mProductCategory(), {}, http::kJson, dumpJsonBytes(body));
        const http::Response r = co_await http::fetch(std::move(create));
        if (r.status != 201 && r.status != 200) {
            qCDebug(lcCatalog).noquote() << u"Error al crear la categoría: "_s + QString::number(r.status) + u"\n"_s + r.text();
            co_return result(false, u"Error al crear la categoría."_s);
        }
        Json out = result(true, u"Categoría creada con éxito."_s);
        out["category"] = r.json();
        co_return out;
    } catch (const std::exception &e) {
        qCDebug(lcCatalog).noquote() << u"Excepción general en postProductCategory: "_s + requestFailureText(e);
        co_return result(false, u"Error inesperado al crear la categoría."_s);
    }
}

} // namespace velk
