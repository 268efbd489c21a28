/*
 * Reads and writes products, their sales prices and their categories over HTTP, and builds the
 * JSON bodies and price checks these requests need. A product write waits for usuarioAuth, sends
 * its requests one after another and stops at the first that fails; requests already accepted are
 * not undone. Prices hang on a version of the default sales price list, which
 * getMPriceListVersionID finds for creating and for updating. The option and id reads answer
 * nullopt on failure, while the writes answer a JSON object with a "success" flag and catch
 * exceptions themselves. A product write that succeeds also invalidates the cached product before
 * it returns.
 */
#include "product/product_funtions.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "app/request_failure.h"
#include "auth/auth_requests.h"
#include "auth/session_config.h"
#include "cache/history_search_criteria.h"
#include "cache/product_repository.h"
#include "order/money.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A console line; these operations never write to the in-app log.
void console(const QString &line)
{
    // noquote prints the text as it is, without the quotes and escapes QDebug would add to a
    // QString, so server replies stay readable.
    qCDebug(lcCatalog).noquote() << line;
}

// Token::auth is read when the request is built, so a request built before usuarioAuth has
// finished would carry the token as it was then.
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

// With nullopt the "message" key is left out altogether, as in putProduct's success, so readers
// have to treat it as optional.
Json result(bool success, std::optional<QString> message)
{
    Json out = Json::object();
    out["success"] = success;
    if (message)
        out["message"] = ustr(*message);
    return out;
}

// Each output entry has both keys: a missing id becomes null and a missing or null name becomes
// "". With nameFallback, a record {"id": 5, "name": "X"} gives the name "X"; without it the name
// is "".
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

// The strings are taken by value because the callers pass temporaries. A coroutine keeps its
// parameters in its own frame, whereas a reference would dangle after the first suspension.
QCoro::Task<std::optional<std::vector<Json>>> readOptions(QString url, bool nameFallback, QString failurePrefix)
{
    try {
        co_await usuarioAuth();
        http::Request req = request("GET", url, {}, http::kJsonUtf8);
        const http::Response r = co_await http::fetch(std::move(req));
        if (r.status != 200) {
            console(u"Error: "_s + QString::number(r.status) + u", "_s + r.text());
            co_return std::nullopt;
        }
        // The parsed body needs a name of its own, because records points into it until the
        // options have been copied out.
        const Json body = r.json();
        const Json *records = member(body, "records");
        // An unexpected shape counts as a failure, while an empty array is a success with no
        // options.
        if (!records || !records->is_array()) {
            console(u"Error: formato inesperado de la respuesta."_s);
            co_return std::nullopt;
        }
        co_return optionRecords(*records, nameFallback);
    } catch (const std::exception &e) {
        console(failurePrefix + requestFailureText(e));
        co_return std::nullopt;
    }
}

} // namespace

// A missing key or a value that is not a boolean, such as 1 or "true", counts as not succeeded.
// The type is checked before the value is read.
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
    // Value falls back to the name: "Soap" without a code gives Value "Soap" and no SKU key, while
    // code "A1" gives "A1" in both.
    b["Value"] = ustr(in.sku.isEmpty() ? in.name : in.sku);
    b["IsSold"] = true;
    b["ProductType"] = ustr(in.productType);
    return b;
}

// Differs from the create body in more than the verb: C_UOM_ID, IsSold and Value are not sent, and
// the two categories go as objects.
Json productUpdateBody(const ProductInput &in)
{
    Json b = Json::object();
    b["Name"] = ustr(in.name);
    if (!in.sku.isEmpty())
        b["SKU"] = ustr(in.sku);
    if (!in.upc.isEmpty())
        b["UPC"] = ustr(in.upc);
    // Tax category 7 becomes {"id": 7} here, where productCreateBody sends the bare number 7.
    b["C_TaxCategory_ID"] = Json{{"id", in.taxCategoryId}};
    b["M_Product_Category_ID"] = Json{{"id", in.categoryId}};
    b["ProductType"] = ustr(in.productType);
    return b;
}

// The one price of the form fills PriceStd, PriceLimit and PriceList, so the three start out
// equal. The two ids tie the new record to its product and price list version.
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

// Keeps the three amounts equal, as at creation. The record is addressed by the id in the URL, so
// the product and version are not repeated.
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
    // Turns " 12,50 " into "12.50". Each comma is replaced, so "1,234.50" becomes "1.234.50", and
    // judging that is left to parsePriceText.
    QString t = text.trimmed();
    t.replace(u',', u'.');
    return t;
}

// Passes the text to readMoney as it stands; the comma is handled by normalizePriceText. An empty
// optional means the text was not readable, which keeps that case apart from an amount of 0.
std::optional<double> parsePriceText(const QString &text)
{
    const money::MoneyReading price = money::readMoney(text);
    return price.ok() ? std::optional<double>(price.amount()) : std::nullopt;
}

// The three choices are optionals tested for being set, not for the value inside. A tax category
// taken from the product's record is therefore not enough once the list of tax categories is known
// to be empty.
bool isProductFormValid(const ProductFormFacts &f)
{
    const QString price = normalizePriceText(f.price);
    return !f.name.isEmpty() && !price.isEmpty() && parsePriceText(price) && f.categoryId && f.taxCategoryId
        && f.productType && !f.taxCategoriesEmpty;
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
    // The code sits inside a quoted OData literal, so it has to be escaped; a quote within it
    // would otherwise end the literal early. Exceptions are not caught here and reach the handler
    // in postProduct.
    http::Request req = request("GET", EndPoints::mProduct(), {}, http::kJson);
    req.query.emplace_back(u"$filter"_s, u"SKU eq '"_s + escapeODataText(sku) + u"'"_s);
    const http::Response r = co_await http::fetch(std::move(req));
    if (r.status != 200) {
        console(u"No se pudo comprobar el SKU \""_s + sku + u"\": "_s + QString::number(r.status) + u"\n"_s + r.text());
        co_return false;
    }
    const std::optional<qint64> count = expectInt(r.json(), "row-count");
    co_return count.value_or(0) > 0;
}

// $expand brings the versions along with the price list, so one request is enough. The first price
// list returned is the one used, and its version is picked for the current date, so the answer can
// differ from one day to the next.
QCoro::Task<std::optional<qint64>> getMPriceListVersionID()
{
    try {
        http::Request req = request("GET", EndPoints::mPriceList(), {}, http::kJson);
        req.query.emplace_back(u"$filter"_s, u"IsSOPriceList eq true AND IsDefault eq true"_s);
        req.query.emplace_back(u"$expand"_s, u"M_PriceList_Version"_s);
        const http::Response r = co_await http::fetch(std::move(req));
        if (r.status != 200) {
            console(u"Error en getMPriceListVersionID: "_s + QString::number(r.status) + u", "_s + r.text());
            co_return std::nullopt;
        }
        // Both firstRecord and versions work on this object, so it has to outlive them.
        const Json body = r.json();
        const Json *versions = member(firstRecord(body), "M_PriceList_Version");
        if (!versions || !versions->is_array())
            co_return std::nullopt;
        co_return versionValidOn(*versions, Clock::now().date());
    } catch (const std::exception &e) {
        console(u"Error en getMPriceListVersionID: "_s + requestFailureText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<qint64>> getMProductPriceID(qint64 productId)
{
    // Awaited outside the try block because getMPriceListVersionID turns its own failures into
    // nullopt.
    const std::optional<qint64> version = co_await getMPriceListVersionID();
    if (!version)
        co_return std::nullopt;
    try {
        http::Request req = request("GET", EndPoints::mProductPrice(), {}, http::kJson);
        // Both conditions are needed, since a product can have a price in several versions. One
        // priced only in another version gives nullopt here.
        req.query.emplace_back(u"$filter"_s, u"M_Product_ID eq "_s + QString::number(productId)
                                                 + u" and M_PriceList_Version_ID eq "_s + QString::number(*version));
        const http::Response r = co_await http::fetch(std::move(req));
        if (r.status != 200) {
            console(u"Error al obtener M_ProductPrice_ID: "_s + QString::number(r.status) + u" - "_s + r.text());
            co_return std::nullopt;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        // Emptiness is tested before front(), which is undefined on an empty array.
        if (!records || !records->is_array() || records->empty())
            co_return std::nullopt;
        co_return expectInt(records->front(), "id");
    } catch (const std::exception &e) {
        console(u"Excepción en getMProductPriceID: "_s + requestFailureText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::vector<Json>>> getCTaxCategoryID()
{
    // Returns the task of readOptions directly. Names are taken from "Name" alone, while the
    // categories below also accept "name".
    return readOptions(EndPoints::cTaxCategory(), false, u"Error al obtener impuestos de productos: "_s);
}

QCoro::Task<std::optional<std::vector<Json>>> getMProductCategoryID()
{
    return readOptions(EndPoints::mProductCategory(), true, u"Error al obtener categorías de productos: "_s);
}

// ---------------------------------------------------------------- writes

QCoro::Task<Json> postProduct(ProductInput input)
{
    // The order is fixed by the data: the price record needs the id the server gives the new
    // product and the id of the price list version, so the product goes first and the price last.
    try {
        co_await usuarioAuth();
        if (co_await productSKUExists(input.sku))
            co_return result(false, u"Ya existe un producto con este SKU."_s);
        http::Request create = request("POST", EndPoints::mProduct(), {}, http::kJson, dumpJsonBytes(productCreateBody(input)));
        const http::Response created = co_await http::fetch(std::move(create));
        if (created.status != 201) {
            console(u"Error al crear el producto: "_s + QString::number(created.status) + u"\n"_s + created.text());
            co_return result(false, u"Error al crear el producto."_s);
        }
        const Json product = created.json();
        const Json *idValue = member(product, "id");
        // The price cannot be attached without this id, so a 201 reply that lacks a whole-number
        // id is thrown to the handler below and reported as a failure.
        if (!idValue || !idValue->is_number_integer())
            throw UnreadableReply(u"El producto creado no trae un id entero."_s);
        const qint64 productId = idValue->get<qint64>();
        const std::optional<qint64> version = co_await getMPriceListVersionID();
        if (!version)
            co_return result(false, u"Error al obtener el ID de M_PriceList_Version_ID."_s);
        const std::optional<double> amount = parsePriceText(input.price);
        if (!amount)
            throw std::runtime_error("price text does not parse");
        http::Request price = request("POST", EndPoints::mProductPrice(), {}, http::kJson,
                                      dumpJsonBytes(priceCreateBody(productId, *version, *amount)));
        const http::Response priced = co_await http::fetch(std::move(price));
        if (priced.status != 201) {
            console(u"Error al crear precio: "_s + QString::number(priced.status) + u"\n"_s + priced.text());
            co_return result(false, u"Error al crear el precio."_s);
        }
        // Awaited before the result is returned, so the invalidation has finished by the time the
        // caller sees the success.
        co_await ProductRepository::instance().invalidateProduct(productId);
        Json out = result(true, u"Producto creado con éxito."_s);
        // This is the server's reply to the first request, made before the price was stored.
        out["product"] = product;
        co_return out;
    } catch (const std::exception &e) {
        console(u"Excepción general: "_s + requestFailureText(e));
        co_return result(false, u"Error inesperado al crear el producto."_s);
    }
}

QCoro::Task<Json> putProduct(qint64 productId, ProductInput input)
{
    try {
        co_await usuarioAuth();
        // A price that does not read as a number never reaches the server.
        const std::optional<double> price = parsePriceText(normalizePriceText(input.price));
        // Checked ahead of the first request, so an unreadable price cannot leave the product
        // updated beside its old price. A text like "12,5" passes, because the comma was turned
        // into a point first.
        if (!price) {
            console(u"Error actualizando precio: el precio \""_s + input.price + u"\" no es un número."_s);
            co_return result(false, u"Error al actualizar precio."_s);
        }
        http::Request update = request("PUT", EndPoints::mProduct() + u"/"_s + QString::number(productId), {},
                                       http::kJsonUtf8, dumpJsonBytes(productUpdateBody(input)));
        const http::Response updated = co_await http::fetch(std::move(update));
        if (updated.status != 200) {
            console(u"Error actualizando producto: "_s + updated.text());
            co_return result(false, u"Error al actualizar producto."_s);
        }
        // Costs up to two more requests, one for the price list version and one for the price
        // record. The update relies on an existing price record: where none is found it ends here
        // with a failure and creates none.
        const std::optional<qint64> priceId = co_await getMProductPriceID(productId);
        if (!priceId)
            co_return result(false, u"No se encontró M_ProductPrice para este producto."_s);
        http::Request reprice = request("PUT", EndPoints::mProductPrice() + u"/"_s + QString::number(*priceId), {},
                                        http::kJson, dumpJsonBytes(priceUpdateBody(*price)));
        const http::Response repriced = co_await http::fetch(std::move(reprice));
        if (repriced.status != 200) {
            console(u"Error actualizando precio: "_s + repriced.text());
            co_return result(false, u"Error al actualizar precio."_s);
        }
        co_await ProductRepository::instance().invalidateProduct(productId);
        co_return result(true, std::nullopt);
    } catch (const std::exception &e) {
        // The reason goes into the returned message as well as to the console, where postProduct
        // returns a fixed sentence.
        const QString text = requestFailureText(e);
        console(u"Excepción en putProduct: "_s + text);
        co_return result(false, u"Excepción: "_s + text);
    }
}

QCoro::Task<Json> postProductCategory(QString name)
{
    try {
        co_await usuarioAuth();
        Json body = Json::object();
        // The one name given serves as both Name and Value.
        body["Name"] = ustr(name);
        body["Value"] = ustr(name);
        http::Request create = request("POST", EndPoints::mProductCategory(), {}, http::kJson, dumpJsonBytes(body));
        const http::Response r = co_await http::fetch(std::move(create));
        // Accepts 200 beside 201, whereas postProduct insists on 201 for its two requests.
        if (r.status != 201 && r.status != 200) {
            console(u"Error al crear la categoría: "_s + QString::number(r.status) + u"\n"_s + r.text());
            co_return result(false, u"Error al crear la categoría."_s);
        }
        Json out = result(true, u"Categoría creada con éxito."_s);
        // Hands back the server's own record, so the caller gets the new category without reading
        // the list again.
        out["category"] = r.json();
        co_return out;
    } catch (const std::exception &e) {
        console(u"Excepción general en postProductCategory: "_s + requestFailureText(e));
        co_return result(false, u"Error inesperado al crear la categoría."_s);
    }
}

} // namespace velk
