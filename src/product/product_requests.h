#pragma once
// The product maintenance operations on the server: a product created with its sales price,
// a product and its price updated, a product category created, and the option lists the
// forms offer. Each first renews the session token; none throws towards its caller. Their
// diagnostics go to the console only, never to the in-app log.
#include "api/write_outcome.h"
#include "platform/http.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

// What a product form sends: the texts as the form holds them and the chosen ids.
struct ProductInput {
    QString name;
    QString price;
    QString productType;
    QString sku;
    QString upc;
    qint64 categoryId = 0;
    qint64 taxCategoryId = 0;
};

// --- request bodies ---
// The creation: references as plain numbers, "SKU"/"UPC" only when given, "Value" the SKU
// or else the name.
Json productCreateBody(const ProductInput &in);
// The update of what changed from `opened` (without it, everything): the name; the code, which
// the till finds the product by, as both its SKU and its code ("Value"), or, when cleared, no
// SKU and the name as its code; the UPC (null when cleared); references as {"id": n}; the type.
Json productUpdateBody(const ProductInput &in, const std::optional<ProductInput> &opened = std::nullopt);
Json priceCreateBody(qint64 productId, qint64 versionId, double price);
Json priceUpdateBody(double price);

// --- price texts ---
// Trimmed, with "," read as ".".
QString normalizePriceText(const QString &text);
// The price a price text holds as every money field reads it (money::readMoney); none when
// the text is refused.
std::optional<double> parsePriceText(const QString &text);

// --- form validity ---
struct ProductFormFacts {
    QString name;
    QString price;
    std::optional<qint64> categoryId;
    std::optional<qint64> taxCategoryId;
    std::optional<QString> productType;
    bool taxCategoriesEmpty = false;
    QString code;
    QString upc;
    // Without a code the name is saved as the product's code too: on creation, and on an edit
    // that cleared the code.
    bool creating = false;
};
// Both forms: a name with something that shows (blanks alone are no name), a price that reads
// as a number above 0 once normalised, a category, a tax category, a product type (an empty one
// counts), a tax list not empty, and no text longer than its server column.
bool isProductFormValid(const ProductFormFacts &facts);
// Why the typed name, code or UPC cannot be saved, as the sentence under its field ("" when it
// can): a name without anything that shows, a text longer than its column.
QString productNameProblem(const ProductFormFacts &facts);
QString productCodeProblem(const QString &code);
QString productUpcProblem(const QString &upc);
// Why a price that reads as a number cannot be saved ("" when it can, or does not read): a
// price of 0 would give the product away at the till.
QString productPriceProblem(const QString &price);
// Why a category name cannot be saved ("" when it can): longer than the columns it goes to.
QString categoryNameProblem(const QString &name);
// The three console lines of one validation of the new-product form.
QStringList productValidationLines(const ProductFormFacts &facts);

// --- server operations ---
// Why a product's write was refused for what it holds; None for any other cause.
//   CodeInUse        its code is another product's SKU or code (`code`: the SKU)
//   NameAsCodeInUse  without a code its name is saved as the code, and that is another
//                    product's code (`code`: the name)
//   UpcInUse         its barcode is another product's (the sentence names the holder)
//   CheckFailed      the code or the barcode could not be checked (the sentence says why)
enum class ProductRefusal { None, CodeInUse, NameAsCodeInUse, UpcInUse, CheckFailed };

// What became of a creation or an update of a product. The outcome's sentence: the creation's
// own when booked ("productCreatedMessage"; an update booked says none), else why not.
// Unknown: the write left and the server does not show it yet (also when another write of its
// kind is still unknown: the form waits for it as for its own); NotSent: its key could not be
// kept.
struct ProductWriteResult {
    WriteResult outcome;
    // A booked creation: the product as the server holds it (its reply, or its record found by
    // the creation's key; only its name when that could not be read). Null otherwise.
    Json product;
    ProductRefusal refusal = ProductRefusal::None;
    // The code named by a refusal for it: the SKU, or the name saved as the code.
    QString code;
    // An update's reply did not say what became of it and what the server holds was read: the
    // sentence says what it showed.
    bool readAfterFailure = false;
};

// A category as its creation gives it: its id (none when only its name is known) and its name
// as the server holds it ("" when not known).
struct CreatedCategory {
    std::optional<qint64> id;
    QString name;
};

// What became of a category's creation. Booked: `category` holds it (the sentence
// "categoryCreatedMessage"). Unknown: it left and the server does not show it yet (the key stays
// kept). NotSent: its key could not be kept, an earlier attempt under its key could not be looked
// up, or another creation is still unknown. Refused: the server did not take it, or its name is
// another category's.
struct CategoryWriteResult {
    WriteResult outcome;
    CreatedCategory category;
};

// The creation sends the product and its price in one transactional batch, with the code
// trimmed as it was checked, under `key` (the form's, kept across its attempts; none: a new
// one). A code another product has is refused (`refusal` says how), and so is a barcode another
// product has. The creation follows the one outcome rule of writes: a reply that does not say
// what became of it is followed by a look for the product under its key; while neither found nor
// past its late window the outcome is Unknown and its sentence says so. Sent before under the
// same key, the server is asked first; another creation whose outcome is not known yet holds
// this one back.
QCoro::Task<ProductWriteResult> postProduct(ProductInput input, QString key = {});
// The update sends what changed from `opened` (the values the form opened with, or last
// saved; without it everything): the product's columns and its price in one transactional
// batch, so that the server keeps both or neither. A changed code is checked as on creation
// (another product's SKU or code, without case, is refused, `refusal` as there). A reply that
// went missing is followed by a read of what the server holds: the result says whether the
// change is there (`readAfterFailure`, the outcome Unknown when it could not be read).
// The update follows the one outcome rule of writes under `key` (the form's, kept across its
// attempts; none: a new one): kept on this terminal with what it sends before it leaves; a reply
// that does not say what became of it is followed by a read of the product, and while the server
// does not show the values sent and may still take them the outcome is Unknown. Another update
// of the same product whose outcome is not known yet holds this one back.
QCoro::Task<ProductWriteResult> putProduct(qint64 productId, ProductInput input, std::optional<ProductInput> opened = std::nullopt,
                                             QString key = {});
// The update of a product (its columns and its price), one write under its key.
extern const KeyedWrite kProductUpdateWrite;
// Keeps an update's key with its product and what it sends (`price`: the price when it changes);
// throws the store's error (nothing may be sent then).
void keepProductUpdate(const QString &key, qint64 productId, const Json &body, std::optional<double> price);
// The update's request: one transactional batch of the product's columns in `body` (none when
// empty) and the price record `priceId` (none: the price unchanged).
http::Request productUpdateRequest(qint64 productId, const Json &body, std::optional<qint64> priceId, double price);
// The update of the product kept with an unknown outcome; none when none.
std::optional<KeptWrite> productUpdateKept(qint64 productId);
// The product as the server holds it now (its columns and the price the update writes), as a
// form shows it: none when there is no such product. Throws when it cannot be read.
QCoro::Task<std::optional<ProductInput>> readProductNow(qint64 productId);
// The creation of a category, one write under its key.
extern const KeyedWrite kCategoryWrite;
// The creation of a product with its price, one write under its key.
extern const KeyedWrite kProductWrite;
// The creation's request: the product under `key` and its price in the price list version, one
// transactional batch.
http::Request productCreationRequest(const ProductInput &in, qint64 versionId, double price, const QString &key);
// The creation's request: the name (trimmed by the caller) as name and search key, under `key`.
http::Request categoryCreationRequest(const QString &name, const QString &key);
// The name is saved trimmed; a name another category already has (compared trimmed, without
// case or accents) is refused with a sentence naming it; a check that cannot be made refuses
// too. With a key (the dialog's, kept across its attempts) the category is created under it: a
// reply that went missing is followed by a look for it, and a later attempt finds the category
// an earlier one made instead of refusing its name.
// The key is kept on this terminal before the creation leaves (a key that cannot be kept sends
// nothing); while its outcome is Unknown no other category is created beside it.
QCoro::Task<CategoryWriteResult> postProductCategory(QString name, QString key = {});
// Whether a product (other than `exceptId`) has this SKU, compared trimmed and without case (a
// code with a quote is compared here). Throws when the check cannot be made: a refused read
// (ModelReadRefused), a transport failure, an unreadable reply.
QCoro::Task<bool> productSKUExists(QString sku, std::optional<qint64> exceptId = std::nullopt);
// Whether a product (other than `exceptId`) has this code ("Value", compared trimmed and
// without case); throws as productSKUExists.
QCoro::Task<bool> productValueExists(QString value, std::optional<qint64> exceptId = std::nullopt);
// The version of the default sales price list valid today; none on any failure.
QCoro::Task<std::optional<qint64>> getMPriceListVersionID();
// The product's price record in that version; none when there is none or on any failure.
QCoro::Task<std::optional<qint64>> getMProductPriceID(qint64 productId);
// {"id", "name"} options in the server's order; none on any failure.
QCoro::Task<std::optional<std::vector<Json>>> getCTaxCategoryID();
QCoro::Task<std::optional<std::vector<Json>>> getMProductCategoryID();

// The sentence of a code check that could not be made.
QString productCheckFailureText(const std::exception &e);

} // namespace velk
