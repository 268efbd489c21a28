/*
 * Fills the session's shared state (UserData, POS, Token, Base, Charts) from the server once a
 * session token exists. _loadPOSData is the centre: it reads the terminal's record, then runs the
 * smaller loaders in an order where each finds the POS fields it depends on. Without a terminal
 * record it uses the back office's defaults instead. Most loaders catch their own failures and log
 * them, so one missing piece does not stop the rest. Several read the whole reply into locals
 * before assigning, so that a bad reply leaves the earlier values whole.
 */
#include "auth/session_config.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/localization.h"
#include "auth/auth_requests.h"
#include "platform/encoding.h"
#include "platform/http.h"
#include "platform/http_guards.h"
#include "platform/iso_date.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kError = u"ERROR"_s;

QString statusText(const http::Response &r)
{
    return QString::number(r.status) + u", "_s + r.textByCharset();
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

void logError(const QString &message, const QString &tag)
{
    CurrentLogMessage::add(message, tag, kError);
}

// A loader's request the server refused: its status and what the server said.
void logLoadRefused(const QString &loader, const http::Response &r, const QString &tag)
{
    logError(u"Error al cargar "_s + loader + u", código: "_s + QString::number(r.status) + u", detalle: "_s
                 + r.textByCharset(),
             tag);
}

// A loader's failure with a text of its own reads "Exception: " + text in the log.
struct LoaderFailure : std::runtime_error {
    explicit LoaderFailure(const QString &text) : std::runtime_error(("Exception: " + text).toStdString()) {}
};

Json bodyByCharset(const http::Response &r)
{
    return http::jsonByCharset(r);
}

// The id of a reference object (strictly an integer), none when absent.
std::optional<qint64> refId(const Json &record, std::string_view key)
{
    const Json *ref = expectObject(record, key);
    return ref ? expectInt(*ref, "id") : std::nullopt;
}

QString filterId(const std::optional<qint64> &id)
{
    // With no id the filter reads, for example, "C_POS_ID eq null": the condition stays in the
    // query instead of being dropped, which would widen the result.
    return id ? QString::number(*id) : u"null"_s;
}

std::optional<QByteArray> imageData(const Json *image)
{
    // An image without bytes comes without "data": that is no image at all.
    if (!image)
        return std::nullopt;
    const auto data = expectText(*image, "data");
    if (!data || data->isEmpty())
        return std::nullopt;
    // No picture and a broken picture are told apart: the first returns none, the second throws.
    // The callers decode before they assign anything, so a broken picture fails their whole load
    // and the earlier data stays.
    auto bytes = base64Decode(*data);
    if (!bytes)
        throw std::runtime_error("Imagen ilegible: sus datos no están en base64.");
    return bytes;
}

Json docTypeEntry(const std::optional<qint64> &id, const std::optional<QString> &name, const std::optional<QString> &sub)
{
    // The id is written as text, so 132 becomes "132" and a missing one the word "null". The three
    // keys are present in every entry, with empty texts for a missing name or subtype.
    Json e = Json::object();
    e["id"] = id ? std::to_string(*id) : std::string("null");
    e["name"] = ustr(name.value_or(QString()));
    e["DocSubTypeSO"] = ustr(sub.value_or(QString()));
    return e;
}

// Reads a model with the session token. A status other than 200 is logged as
// `errorPrefix` + status + ", " + body and gives none; otherwise the body, decoded as UTF-8
// bytes or by the charset of its Content-Type.
QCoro::Task<std::optional<Json>> readModel(QString url, http::Query query, const char *contentType, QString errorPrefix,
                                           QString tag, bool bytesAsUtf8 = false)
{
    // Only the status is handled here. A transport failure or an unreadable body leaves as an
    // exception, which the calling loader has to catch.
    auto r = co_await http::get(url, http::withAuth(Token::auth, contentType), query);
    if (r.status != 200) {
        logError(errorPrefix + statusText(r), tag);
        co_return std::nullopt;
    }
    co_return bytesAsUtf8 ? r.json() : bodyByCharset(r);
}

} // namespace

QByteArray builtInLogo()
{
    // The logo is read from the resources built into the program; if it cannot be opened the
    // result is an empty array, not an error.
    QFile f(u":/assets/img/logo.png"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void learnShopClock(const Json &record)
{
    // Only a numeric offset ("-05:00", "+00:00") teaches the offset. Older server builds write
    // their local time followed by a literal "Z", which cannot be told from a server that runs
    // on UTC; a record whose times end in "Z" leaves the offset as it was (unknown after a new
    // configuration), and the terminal's zone stands in.
    for (const char *key : {"Updated", "Created"}) {
        // "Updated" is tried first and the first numeric offset found wins; "Created" counts only
        // when "Updated" is missing or has none.
        const auto text = jsonString(record, key);
        if (const auto offset = text ? numericOffsetOf(*text) : std::nullopt) {
            ShopClock::offsetSeconds = *offset;
            return;
        }
    }
}

QCoro::Task<bool> _loadUserData()
{
    const QString tag = u"_loadUserData"_s;
    try {
        // Thrown inside the try so that a missing user id ends like the other failures, with a log
        // entry and false.
        if (!UserData::id)
            throw std::runtime_error("No hay un usuario en la sesión.");
        auto r = co_await http::get(GetUserData{*UserData::id}.endPoint(), http::withAuth(Token::auth, http::kJsonUtf8));
        if (r.status != 200) {
            logLoadRefused(u"loadUserData"_s, r, tag);
            co_return false;
        }
        const Json body = r.json();
        const Json &user = firstRecord(body);
        // Everything that can throw is read into locals first. UserData is written only after the
        // last of these reads, so it never mixes two users' fields.
        const auto uu = expectText(user, "uid");
        const auto name = expectText(user, "Name");
        const auto email = expectText(user, "EMail");
        const auto phone = expectText(user, "Phone");
        const auto picture = imageData(expectObject(user, "AD_Image_ID"));
        learnShopClock(user);
        UserData::uu = uu;
        UserData::name = name;
        UserData::email = email;
        UserData::phone = phone;
        // No bytes means no picture, never the one of an earlier sign-in.
        UserData::imageBytes = picture;
        co_return true;
    } catch (const std::exception &e) {
        logError(u"Excepción en _loadUserData: "_s + errorText(e), tag);
        co_return false;
    }
}

namespace {
// _loadPOSData returns nothing, so this is how its caller learns that the terminal was refused. It
// is cleared at the start of each load and set only when the organisations differ.
std::optional<QString> g_terminalRefusal;
} // namespace

std::optional<QString> terminalRefusal()
{
    return g_terminalRefusal;
}

QCoro::Task<void> _loadPOSData()
{
    const QString tag = u"_loadPOSData"_s;
    // Both resets run before the first suspension, so a request that fails later cannot leave the
    // refusal of an earlier load standing.
    SessionReset::atPOSLoad();
    g_terminalRefusal.reset();
    try {
        // The expanded document types bring the "Name" and "DocSubTypeSO" that are read from them
        // below; the reference alone would not be enough.
        const http::Query query = {{u"$filter"_s, u"C_POS_ID eq "_s + filterId(POS::terminalId)},
                                     {u"$expand"_s, u"C_DocType_ID,C_DocTypeRefund_ID,C_BankAccount_ID"_s}};
        auto r = co_await http::get(EndPoints::cPos(), http::withAuth(Token::auth, http::kJsonUtf8), query);
        if (r.status != 200) {
            logLoadRefused(u"loadPOSData"_s, r, tag);
            co_return;
        }
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || records->is_null() || (records->is_array() && records->empty())) {
            // No terminal record: back-office defaults.
            if (!POS::priceListId)
                POS::priceListId = co_await _getMPriceListID();
            POS::priceListVersionId = co_await getMPriceListVersion(POS::priceListId.value_or(0));
            POS::paymentTermId = co_await _getcPaymentTermID();
            co_await fetchTaxs();
            co_await _getCDocTypeComplete();
            co_return;
        }
        const Json &pos = firstRecord(body);
        // A terminal belongs to one organisation (0: every one of the client): with another
        // one the session would mix the two shops' headers, document types and closings.
        const std::optional<qint64> terminalOrg = refId(pos, "AD_Org_ID");
        // A terminal of organisation 11 in a session on 12 is refused, and so is one of 11 when
        // the session has no organisation. A terminal of 0, or one without the reference, passes.
        if (terminalOrg && *terminalOrg != 0 && terminalOrg != Token::organizationId) {
            const Json *org = expectObject(pos, "AD_Org_ID");
            const QString orgName = org ? expectText(*org, "identifier").value_or(QString::number(*terminalOrg))
                                        : QString::number(*terminalOrg);
            // The sentence for the screen goes through the translations, while the log gets its
            // own text. The return comes before any field is taken from this terminal's record.
            g_terminalRefusal = fillPlaceholders(uiText(u"terminalOfAnotherOrganization"_s),
                                                 {{u"terminal"_s, filterId(POS::terminalId)}, {u"organization"_s, orgName}});
            logError(u"El terminal "_s + filterId(POS::terminalId) + u" es de la organización "_s
                         + QString::number(*terminalOrg) + u", no de la elegida ("_s + filterId(Token::organizationId) + u")."_s,
                     tag);
            co_return;
        }
        POS::priceListId = refId(pos, "M_PriceList_ID");
        if (const Json *dt = expectObject(pos, "C_DocType_ID")) {
            POS::salesDocTypeId = expectInt(*dt, "id");
            POS::salesDocTypeName = expectText(*dt, "Name");
            const Json *sub = expectObject(*dt, "DocSubTypeSO");
            POS::salesDocSubTypeSO = sub ? expectText(*sub, "id") : std::nullopt;
        } else {
            POS::salesDocTypeId.reset();
            POS::salesDocTypeName.reset();
            POS::salesDocSubTypeSO.reset();
        }
        if (const Json *dt = expectObject(pos, "C_DocTypeRefund_ID")) {
            POS::refundDocTypeId = expectInt(*dt, "id");
            POS::refundDocTypeName = expectText(*dt, "Name");
            const Json *sub = expectObject(*dt, "DocSubTypeSO");
            POS::refundDocSubTypeSO = sub ? expectText(*sub, "id") : std::nullopt;
        }
        if (const Json *bp = expectObject(pos, "C_BPartnerCashTrx_ID")) {
            POS::defaultCustomerId = expectInt(*bp, "id");
            POS::defaultCustomerName = expectText(*bp, "identifier");
        }
        POS::warehouseId = refId(pos, "M_Warehouse_ID");
        const Json *modify = member(pos, "IsModifyPrice");
        // Only a JSON true allows price changes. A missing field, null or a text such as "Y"
        // counts as no.
        POS::modifyPrice = modify && modify->is_boolean() && modify->get<bool>();
        if (const Json *bank = member(pos, "C_BankAccount_ID"))
            POS::bankAccountId = jsonRefId(*bank);
        // A charge id below 1 is not taken as a charge, so discountChargeId keeps the value it
        // had.
        if (const Json *charge = expectObject(pos, "POS_Discount_Charge_ID"))
            if (const std::optional<qint64> id = jsonRefId(*charge); id && *id >= 1)
                POS::discountChargeId = *id;
        // Runs after the charge id is set, because it reads that id and returns at once when there
        // is none.
        co_await _loadDiscountTaxConfig();
        POS::priceListVersionId = co_await getMPriceListVersion(POS::priceListId.value_or(0));
        co_await fetchTaxs();
        // Must come before the printer texts are loaded: _loadDynamicPOSPrinterConfig does nothing
        // while isPOS is false.
        if (POS::terminalId)
            POS::isPOS = true;
        co_await _loadDynamicPOSPrinterConfig();
        const Json *conf = expectObject(pos, "QVT_YappyConf_ID");
        POS::yappyConfId = conf ? expectInt(*conf, "id") : std::nullopt;
        const Json *group = expectObject(pos, "QVT_YappyGroup_ID");
        POS::yappyGroupId = group ? expectText(*group, "identifier") : std::nullopt;
        const Json *unit = expectObject(pos, "QVT_YappyReceiptUnit_ID");
        POS::yappyReceiptUnit = unit ? expectText(*unit, "identifier") : std::nullopt;
        // Yappy is set up only when all three references came with the terminal. Both loaders
        // filter by yappyConfId, so it has to be assigned first.
        if (POS::yappyConfId && POS::yappyGroupId && POS::yappyReceiptUnit) {
            co_await _getYappyEndPoint();
            co_await _getYappyKeys();
        }
        // With a terminal the list holds its own document types only, sales first and refund
        // second, so at most two entries. The path without a terminal record loads the full list
        // with _getCDocTypeComplete instead.
        Json docTypes = Json::array();
        if (POS::salesDocTypeId)
            docTypes.push_back(docTypeEntry(POS::salesDocTypeId, POS::salesDocTypeName, POS::salesDocSubTypeSO));
        if (POS::refundDocTypeId)
            docTypes.push_back(docTypeEntry(POS::refundDocTypeId, POS::refundDocTypeName, POS::refundDocSubTypeSO));
        POS::docTypesComplete = std::move(docTypes);
    } catch (const http::TransportFailure &e) {
        logError(u"Excepción en loadPOSData: "_s + errorText(e), tag);
        handle401();
    } catch (const std::exception &e) {
        logError(u"Excepción en loadPOSData: "_s + errorText(e), tag);
    }
}

QCoro::Task<void> _loadDiscountTaxConfig()
{
    // Finds the discount's tax in two requests: from the charge to its tax category, then from the
    // category to its first tax. Without a charge nothing is asked and the tax fields stay as they
    // are.
    if (!POS::discountChargeId)
        co_return;
    const qint64 chargeId = *POS::discountChargeId;
    try {
        const auto headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const http::Query query = {{u"$filter"_s, u"C_Charge_ID eq "_s + QString::number(chargeId)},
                                     {u"$select"_s, u"C_TaxCategory_ID"_s}};
        auto r = co_await http::get(EndPoints::cCharge(), headers, query);
        if (r.status != 200)
            throw LoaderFailure(u"No se pudo consultar C_Charge: "_s + QString::number(r.status) + u' '
                                + r.textByCharset());
        const Json charges = r.json();
        const Json *records = member(charges, "records");
        // Points into charges, so that body has to stay alive until the reference has been read.
        const Json *category = nullptr;
        if (records && records->is_array() && !records->empty())
            category = member(records->front(), "C_TaxCategory_ID");
        const std::optional<qint64> categoryRef = category && category->is_object() ? jsonRefId(*category) : std::nullopt;
        if (!categoryRef)
            throw LoaderFailure(u"El charge "_s + QString::number(chargeId)
                                + u" no tiene C_TaxCategory_ID configurado."_s);
        const QString categoryId = QString::number(*categoryRef);
        const http::Query tQuery = {{u"$filter"_s, u"C_TaxCategory_ID eq "_s + categoryId},
                                     {u"$select"_s, u"Name"_s},
                                     {u"$expand"_s, u"C_Tax($select=Name,Rate)"_s}};
        auto t = co_await http::get(EndPoints::cTaxCategory(), headers, tQuery);
        if (t.status != 200)
            throw LoaderFailure(u"No se pudo consultar C_TaxCategory: "_s + QString::number(t.status) + u' '
                                + t.textByCharset());
        const Json categories = t.json();
        const Json &first = firstRecord(categories);
        const Json *taxes = member(first, "C_Tax");
        if (!taxes || !taxes->is_array() || taxes->empty())
            throw LoaderFailure(u"La categoría "_s + categoryId
                                + u" no tiene impuestos configurados."_s);
        // The server's order decides: for a category whose taxes come back with rates 7 and 0, in
        // that order, 7 is used. The others are not looked at.
        const Json &tax = taxes->front();
        const std::optional<qint64> id = jsonRefId(tax, "id");
        const auto rate = jsonNumber(tax, "Rate");
        if (!rate)
            throw std::runtime_error(
                (u"El primer impuesto de la categoría "_s + categoryId + u" no tiene una tasa legible."_s).toStdString());
        if (!id)
            throw LoaderFailure(u"El primer impuesto de la categoría "_s + categoryId
                                + u" no tiene ID o Rate válido."_s);
        // Id and rate are assigned only once both are known, and any failure clears both, so a
        // rate never stands beside another tax's id.
        POS::discountTaxId = *id;
        POS::discountTaxRate = *rate;
    } catch (const std::exception &e) {
        POS::discountTaxId.reset();
        POS::discountTaxRate.reset();
        logError(u"Configuración fiscal del descuento no disponible: "_s + errorText(e),
                 u"_loadDiscountTaxConfig"_s);
    }
}

QCoro::Task<void> _loadDynamicPOSPrinterConfig()
{
    // These texts belong to a terminal, so both the flag and the id are needed. _loadPOSData sets
    // the flag just before it calls this.
    if (!POS::isPOS || !POS::terminalId)
        co_return;
    try {
        const http::Query query = {{u"$filter"_s, u"C_POS_ID eq "_s + QString::number(*POS::terminalId)}};
        auto r = co_await http::get(EndPoints::qvtPOSPrinterConfig(), http::withAuth(Token::auth, http::kJsonUtf8), query);
        // A refused request or an empty result leaves the earlier header and footer texts in place
        // and logs nothing; only an exception reaches the log.
        if (r.status != 200)
            co_return;
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array() || records->empty())
            co_return;
        const Json &c = records->front();
        // Once a record is found all eight lines are replaced, so a line the server no longer
        // sends is cleared.
        POS::header1 = jsonAsText(c, "Header1");
        POS::header2 = jsonAsText(c, "Header2");
        POS::header3 = jsonAsText(c, "Header3");
        POS::header4 = jsonAsText(c, "Header4");
        POS::footer1 = jsonAsText(c, "Footer1");
        POS::footer2 = jsonAsText(c, "Footer2");
        POS::footer3 = jsonAsText(c, "Footer3");
        POS::footer4 = jsonAsText(c, "Footer4");
    } catch (const std::exception &e) {
        logError(u"Excepción en _loadDynamicPOSPrinterConfig: "_s + errorText(e),
                 u"_loadDynamicPOSPrinterConfig"_s);
    }
}

QCoro::Task<void> _getYappyEndPoint()
{
    const QString tag = u"_getYappyEndPoint"_s;
    try {
        const http::Query query = {{u"$filter"_s, u"QVT_YappyConf_ID eq "_s + filterId(POS::yappyConfId)},
                                     {u"$select"_s, u"Name,QVT_YappyEndPoint,QVT_IsYappyTest"_s}};
        const auto body = co_await readModel(EndPoints::qvtYappyConf(), query, http::kJson, u"Error en _getYappyEndPoint: "_s, tag);
        // The address changes only when a body came back, and a record without the field clears
        // it. A refused request was already logged by readModel.
        if (body)
            Base::yappyUrl = expectText(firstRecord(*body), "QVT_YappyEndPoint");
    } catch (const std::exception &e) {
        logError(u"Error en _getYappyEndPoint: "_s + errorText(e), tag);
    }
}

QCoro::Task<void> _getYappyKeys()
{
    const QString tag = u"_getYappyKeys"_s;
    try {
        const http::Query query = {{u"$filter"_s, u"QVT_YappyConf_ID eq "_s + filterId(POS::yappyConfId)},
                                     {u"$select"_s, u"Name,Value,QVT_API_Key,QVT_Secret_Key"_s}};
        const auto body = co_await readModel(EndPoints::qvtYappyGroup(), query, http::kJson, u"Error en _getYappyKeys: "_s, tag);
        if (!body)
            co_return;
        const Json &group = firstRecord(*body);
        // Both keys are read before either is stored, so a failure on the second cannot pair a new
        // key with an old one.
        const auto apiKey = expectText(group, "QVT_API_Key");
        const auto secretKey = expectText(group, "QVT_Secret_Key");
        POS::yappyApiKey = apiKey;
        POS::yappySecretKey = secretKey;
    } catch (const std::exception &e) {
        logError(u"Error en _getYappyKeys: "_s + errorText(e), tag);
    }
}

QCoro::Task<void> _getCDocTypeComplete()
{
    const QString tag = u"_getCDocTypeComplete"_s;
    try {
        const http::Query query = {{u"$filter"_s, u"DocBaseType eq 'SOO'"_s},
                                     {u"$orderby"_s, u"Name"_s},
                                     {u"$select"_s, u"Name,DocSubTypeSO"_s}};
        const auto body = co_await readModel(EndPoints::cDocType(), query, http::kJson, u"Error en _getCDocTypeComplete: "_s, tag);
        if (!body)
            co_return;
        const Json *records = member(*body, "records");
        if (!records || !records->is_array())
            throw std::runtime_error("no records");
        // Built apart and moved into place at the end: an unreadable record discards the whole new
        // list and the earlier one stays.
        Json entries = Json::array();
        for (const auto &rec : *records) {
            const Json *sub = expectObject(rec, "DocSubTypeSO");
            entries.push_back(docTypeEntry(expectInt(rec, "id"), expectText(rec, "Name"),
                                           sub ? expectText(*sub, "id") : std::nullopt));
        }
        POS::docTypesComplete = std::move(entries);
    } catch (const std::exception &e) {
        logError(u"Error en _getCDocTypeComplete: "_s + errorText(e), tag);
    }
}

QCoro::Task<void> fetchTaxs()
{
    try {
        auto r = co_await http::get(EndPoints::cTax(), http::withAuth(Token::auth, http::kJsonUtf8));
        if (r.status != 200)
            throw std::runtime_error(("Error al cargar los impuestos: " + QString::number(r.status)).toStdString());
        const Json body = r.json();
        const Json *records = member(body, "records");
        if (!records || !records->is_array())
            throw std::runtime_error("no records");
        // The result is an object keyed by tax category id, not a list. If two taxes of the reply
        // share category 107, the later one replaces the earlier.
        Json taxes = Json::object();
        for (const auto &rec : *records) {
            const Json *category = member(rec, "C_TaxCategory_ID");
            const Json *categoryId = category ? member(*category, "id") : nullptr;
            // One tax without a category fails the whole load. The exception is caught below and
            // principalTaxs keeps its earlier content rather than a partial table.
            if (!categoryId || categoryId->is_null())
                throw std::runtime_error("Respuesta del servidor ilegible: un impuesto no trae su categoría.");
            Json entry = Json::object();
            // Values are copied as received, without conversion; a field missing from the record
            // becomes null, so each entry has all six keys.
            auto copy = [&](const char *to, const char *from) {
                const Json *v = member(rec, from);
                entry[to] = v ? *v : Json();
            };
            copy("id", "id");
            copy("name", "Name");
            copy("rate", "Rate");
            copy("istaxexempt", "IsTaxExempt");
            copy("issalestax", "IsSalesTax");
            copy("isdefault", "IsDefault");
            taxes[ustr(*jsonAsText(*categoryId))] = std::move(entry);
        }
        POS::principalTaxs = std::move(taxes);
    } catch (const std::exception &e) {
        logError(u"Excepción al obtener impuesto: "_s + errorText(e), u"fetchTaxs"_s);
    }
}

QCoro::Task<std::optional<qint64>> _getcPaymentTermID()
{
    const QString tag = u"_getcPaymentTermID"_s;
    try {
        // Takes the first record marked as default. A refusal or an exception gives none, so the
        // caller can assign the result without catching anything.
        const http::Query query = {{u"$filter"_s, u"IsDefault eq true"_s}};
        const auto body = co_await readModel(EndPoints::cPaymentTermID(), query, http::kJson, u"Error en _getcPaymentTermID: "_s, tag);
        if (!body)
            co_return std::nullopt;
        co_return expectInt(firstRecord(*body), "id");
    } catch (const std::exception &e) {
        logError(u"Error en _getcPaymentTermID: "_s + errorText(e), tag);
        co_return std::nullopt;
    }
}

// Picks the version with the latest start that is not after today. With versions starting on days
// 1, 10 and 20 and today being day 15, the one from day 10 is chosen, whatever the order of the
// list.
std::optional<qint64> versionValidOn(const Json &versions, const QDate &today)
{
    if (!versions.is_array() || versions.empty())
        return std::nullopt;
    std::optional<qint64> best;
    QDate bestFrom;
    for (const auto &v : versions) {
        const auto from = jsonString(v, "ValidFrom");
        if (!from)
            continue;
        // A missing or unreadable start date only skips that version. Whole days are compared, so
        // a version that starts later today already counts.
        const auto when = parseIsoDateTimeAsWritten(*from);
        if (!when || when->date() > today)
            continue;
        // The comparison is strict: of two versions starting on the same day, the one listed first
        // stays.
        if (!best || when->date() > bestFrom) {
            best = expectInt(v, "id");
            bestFrom = when->date();
        }
    }
    if (best)
        return best;
    // With no usable start date up to today, the first version in the server's order is taken,
    // even if it starts in the future, so that a list with versions can still give a price.
    return expectInt(versions.front(), "id");
}

QCoro::Task<std::optional<qint64>> getMPriceListVersion(std::optional<qint64> priceListId)
{
    const QString tag = u"_getMPriceListVersion"_s;
    try {
        // No list gives "M_PriceList_ID eq null". The calls in _loadPOSData pass 0 in that case,
        // so their filter reads "eq 0".
        const http::Query query = {{u"$filter"_s, u"M_PriceList_ID eq "_s + filterId(priceListId)},
                                     {u"$expand"_s, u"M_PriceList_Version"_s}};
        const auto body = co_await readModel(EndPoints::mPriceList(), query, http::kJson, u"Error en _getMPriceListVersion: "_s, tag);
        if (!body)
            co_return std::nullopt;
        const Json &list = firstRecord(*body);
        const Json *versions = member(list, "M_PriceList_Version");
        // A list without its versions array gives none without a log entry, unlike a refused
        // request or an exception.
        if (!versions || !versions->is_array())
            co_return std::nullopt;
        co_return versionValidOn(*versions, shopToday());
    } catch (const std::exception &e) {
        logError(u"Error en _getMPriceListVersion: "_s + errorText(e), tag);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<qint64>> _getMPriceListID()
{
    const QString tag = u"_getMPriceListID"_s;
    try {
        // Both conditions are needed: a default list that is not a sales list must not set the
        // prices of a sale.
        const http::Query query = {{u"$filter"_s, u"IsSOPriceList eq true AND IsDefault eq true"_s}};
        const auto body = co_await readModel(EndPoints::base() + u"/api/v1/models/M_PriceList"_s, query, http::kJson,
                                             u"Error en _getMPriceListID: "_s, tag);
        if (!body)
            co_return std::nullopt;
        co_return expectInt(firstRecord(*body), "id");
    } catch (const std::exception &e) {
        logError(u"Error en _getMPriceListID: "_s + errorText(e), tag);
        co_return std::nullopt;
    }
}

QCoro::Task<bool> _loadPOSPrinterData()
{
    const QString tag = u"_loadPOSPrinterData"_s;
    try {
        const http::Query query = {{u"$filter"_s, u"AD_Org_ID eq "_s + filterId(Token::organizationId)},
                                     {u"$expand"_s, u"C_Location_ID"_s}};
        auto r = co_await http::get(EndPoints::adOrgInfo(), http::withAuth(Token::auth, http::kJsonUtf8), query);
        if (r.status != 200) {
            logLoadRefused(u"_loadPOSPrinterData"_s, r, tag);
            co_return false;
        }
        const Json body = r.json();
        const Json &info = firstRecord(body);
        const auto uid = jsonAsText(info, "uid");
        const Json *client = expectObject(info, "AD_Client_ID");
        const auto name = client ? expectText(*client, "identifier") : std::nullopt;
        // The address becomes one line, joined by commas, and missing parts leave no gap: "Calle
        // 5" with only "Local 2" as third part gives "Calle 5, Local 2".
        QString address;
        if (const Json *loc = expectObject(info, "C_Location_ID")) {
            address = expectText(*loc, "Address1").value_or(QString());
            for (const char *k : {"Address2", "Address3", "Address4"})
                if (const auto line = expectText(*loc, k))
                    address += u", "_s + *line;
        }
        // "Phone2" is preferred for the printed data, and "Phone" is used only when the first has
        // no value.
        std::optional<QString> phone = jsonAsText(info, "Phone2");
        if (!phone)
            phone = jsonAsText(info, "Phone");
        const auto taxId = expectText(info, "TaxID");
        const auto dv = expectText(info, "dv");
        const auto email = expectText(info, "EMail");
        const auto logo = imageData(expectObject(info, "Logo_ID"));

        // Assignment starts after the last read that can throw, the logo included. A bad reply
        // therefore returns false with the earlier shop data complete.
        Token::orgInfoUid = uid;
        POS::printerName = name;
        POS::printerAddress = address;
        POS::printerPhone = phone;
        POS::printerTaxId = taxId;
        POS::printerDv = dv;
        POS::printerEmail = email;
        // Without a logo of its own the organisation gets the built-in one, and the flag is set
        // together with the bytes so the two agree.
        if (logo) {
            POS::printerLogo = logo;
            POS::hasCustomLogo = true;
        } else {
            POS::printerLogo = builtInLogo();
            POS::hasCustomLogo = false;
        }
        co_return true;
    } catch (const std::exception &e) {
        logError(u"Excepción en _loadPOSPrinterData: "_s + errorText(e), tag);
        co_return false;
    }
}

QCoro::Task<bool> reloadSessionPrintData()
{
    // Its failures do not show in the result: the value returned is that of the organisation's
    // data alone.
    co_await _loadDynamicPOSPrinterConfig();
    co_return co_await _loadPOSPrinterData();
}

QCoro::Task<void> _loadChartIDs()
{
    // The two lookups run one after the other and do not depend on each other; one that fails
    // leaves only its own id empty.
    Charts::salesYTDBySalesRepID = co_await _getChartIDByName(u"Sales YTD By SalesRep"_s);
    Charts::salesPerDayByProductCategoryID = co_await _getChartIDByName(u"Sales Per Day By Product Category"_s);
}

QCoro::Task<std::optional<qint64>> _getChartIDByName(QString name)
{
    const QString tag = u"_getChartIDByName"_s;
    try {
        // The name goes between the quotes unchanged, so it must not contain an apostrophe, which
        // would end the text early. It must also equal the chart's name on the server.
        const http::Query query = {{u"$filter"_s, u"Name eq '"_s + name + u'\''}};
        const auto body = co_await readModel(EndPoints::adChart(), query, http::kJson,
                                             u"Error en _getChartIDByName para "_s + name + u": "_s, tag, true);
        if (!body)
            co_return std::nullopt;
        const Json *records = member(*body, "records");
        if (!records || !records->is_array() || records->empty())
            co_return std::nullopt;
        co_return expectInt(records->front(), "id");
    } catch (const std::exception &e) {
        logError(u"Error en _getChartIDByName para "_s + name + u": "_s + errorText(e), tag);
        co_return std::nullopt;
    }
}

QCoro::Task<bool> _posTenderExists()
{
    // Nothing is caught here: a transport failure or a reply without a numeric "row-count" reaches
    // the caller as an exception, whereas a refused request is logged and counts as false. False
    // therefore does not prove that there are no tender types.
    auto r = co_await http::get(EndPoints::cPOSTenderType(), http::withAuth(Token::auth, http::kJson));
    if (r.status != 200) {
        logError(u"Error al verificar existencia de PosTenderExists: "_s + statusText(r),
                 u"_posTenderExists"_s);
        co_return false;
    }
    const Json body = bodyByCharset(r);
    const Json *count = member(body, "row-count");
    if (!count || !count->is_number())
        throw std::runtime_error("Respuesta del servidor ilegible: falta \"row-count\".");
    // Read as a double so that a count written as 3 or as 3.0 is accepted alike.
    co_return count->get<double>() > 0;
}

} // namespace velk
