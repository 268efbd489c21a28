/*
 * Builds the filter, paging and column options of a product query, sends it and gives back the raw
 * answer, unread. Both queries put their own first clause in the filter and share the product,
 * search and category clauses after it. Any status but 200 ends in an exception; the view's
 * refusals are first sorted by isMissingProductView, so that a caller can tell a server without
 * the view from a query that failed.
 */
#include "cache/product_server_queries.h"

#include "api/endpoints.h"
#include "api/session.h"
#include "api/text_search.h"
#include "cache/product_repository.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// The view's row carries price and stock itself; the model's columns below hold neither, so its
// query gets them through $expand.
const QString kViewSelect = u"M_ProductPrice_ID,M_Product_ID,M_PriceList_Version_ID,Value,Name,SKU,UPC,ProductType,"
                            u"M_Product_Category_ID,C_TaxCategory_ID,PriceStd,PriceList,qtyavailablebywarehouse,C_UOM_ID"_s;
const QString kModelSelect = u"Value,Name,C_TaxCategory_ID,SKU,UPC,ProductType,M_Product_Category_ID,C_UOM_ID"_s;
// The product's unit read with it: how many decimals its quantities take.
const QString kUnitExpand = u"C_UOM_ID($select=StdPrecision)"_s;
// The product ID breaks ties between equal names: without it their order could change between
// requests, and paging by $skip could repeat or miss a product.
const QString kOrderBy = u"Name,M_Product_ID"_s;
// Starts with a comma because it is appended to an expand list that already has entries.
const QString kStockExpand =
    u",M_Storage($select=QtyOnHand,QtyReserved,M_Locator_ID;$expand=M_Locator_ID($select=M_Warehouse_ID))"_s;

QString searchClause(const QString &searchTerm)
{
    // A text with a quote is asked by its longest run without one; the caller keeps the
    // products that hold the whole text (fetchProductPage).
    // The name is asked in its accented spellings too: the server does not fold accents.
    const ServerTextSearch search = serverTextSearch(searchTerm);
    const QString t = search.serverText;
    // The outer parentheses keep these alternatives together once the clause is joined to the
    // others with "and", which binds tighter than "or".
    return u"(tolower(UPC) eq '"_s + t + u"' or tolower(SKU) eq '"_s + t + u"' or tolower(Value) eq '"_s + t
        + u"' or "_s + search.containsAny(u"Name"_s) + u" or contains(tolower(SKU), '"_s + t
        + u"') or contains(tolower(Value), '"_s + t + u"'))"_s;
}

// The product, search and category clauses that both queries append to their own first clause.
void appendProductFilters(QStringList &parts, const std::vector<qint64> &categoryIDs, const QString &searchTerm,
                          std::optional<qint64> productID)
{
    // A product ID takes the place of the search text, while the categories below still narrow the
    // result. A blank text adds no clause.
    if (productID)
        parts << u"M_Product_ID eq "_s + QString::number(*productID);
    else if (!searchTerm.trimmed().isEmpty())
        parts << searchClause(searchTerm);
    // Categories 5 and 7 give "(M_Product_Category_ID eq 5 or M_Product_Category_ID eq 7)"; an
    // empty list adds nothing, so all categories match.
    if (!categoryIDs.empty()) {
        QStringList ors;
        for (qint64 id : categoryIDs)
            ors << u"M_Product_Category_ID eq "_s + QString::number(id);
        parts << u"("_s + ors.join(u" or "_s) + u")"_s;
    }
}

} // namespace

QCoro::Task<http::Response> fetchProductViewAnswer(ProductServerQuery q)
{
    QStringList filter;
    filter << u"M_PriceList_Version_ID eq "_s + QString::number(q.priceListVersionID);
    appendProductFilters(filter, q.categoryIDs, q.searchTerm, q.productID);
    // One product is asked as a single row from the start, whatever the page index; otherwise page
    // 2 skips two full pages.
    const http::Query query = {
        {u"$top"_s, QString::number(q.productID ? 1 : ProductPage::kPageSize)},
        {u"$skip"_s, QString::number(q.productID ? 0 : q.pageIndex * ProductPage::kPageSize)},
        {u"$filter"_s, filter.join(u" and "_s)},
        {u"$orderby"_s, kOrderBy},
        {u"$select"_s, kViewSelect},
        {u"$expand"_s, kUnitExpand},
    };
    const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
    http::Response r = co_await http::get(EndPoints::rvPosProductSearch(), headers, query);
    if (r.status != 200) {
        if (isMissingProductView(r.status, r.body))
            throw ProductViewUnavailable();
        throw std::runtime_error("Product view query failed (" + std::to_string(r.status) + ")");
    }
    co_return r;
}

QCoro::Task<http::Response> fetchProductModelAnswer(ProductServerQuery q, bool withStock)
{
    QStringList filter;
    filter << u"IsSold eq true"_s;
    appendProductFilters(filter, q.categoryIDs, q.searchTerm, q.productID);
    // The filter inside the expand narrows the price rows, not the products: one without a price
    // in this version is still listed, with no price row.
    QString expand = u"M_ProductPrice($select=PriceStd,PriceList,M_PriceList_Version_ID;$filter=M_PriceList_Version_ID eq "_s
        + QString::number(q.priceListVersionID) + u"),"_s + kUnitExpand;
    if (withStock && POS::isPOS)
        expand += kStockExpand;
    const http::Query query = {
        {u"$top"_s, QString::number(ProductPage::kPageSize)},
        {u"$skip"_s, QString::number(q.pageIndex * ProductPage::kPageSize)},
        {u"$filter"_s, filter.join(u" and "_s)},
        {u"$orderby"_s, kOrderBy},
        {u"$select"_s, kModelSelect},
        {u"$expand"_s, expand},
    };
    const http::Headers headers = http::withAuth(Token::auth, http::kJsonUtf8);
    http::Response r = co_await http::get(EndPoints::mProduct(), headers, query);
    if (r.status != 200)
        throw std::runtime_error("Product query failed (" + std::to_string(r.status) + ")");
    co_return r;
}

bool isMissingProductView(int status, const QByteArray &body)
{
    if (status == 404)
        return true;
    if (status != 500)
        return false;
    // A 500 counts as a missing view only if its body names the view and holds one of the phrases,
    // both compared in lower case. "RV_POS_Product_Search does not exist" passes; a 500 about a
    // timeout does not and stays an ordinary failure.
    const QString text = QString::fromUtf8(body).toLower();
    if (!text.contains(u"rv_pos_product_search"_s))
        return false;
    static const QString phrases[] = {u"not found"_s, u"does not exist"_s, u"unknown table"_s, u"no table"_s,
                                      u"not registered"_s};
    return std::any_of(std::begin(phrases), std::end(phrases), [&](const QString &p) { return text.contains(p); });
}

} // namespace velk
