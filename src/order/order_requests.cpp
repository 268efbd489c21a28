/*
 * Asks the server for the lookups that order entry needs: payment methods, sales representatives,
 * taxes, categories, document actions, document numbers and whether a customer has a location. The
 * functions are coroutines that catch their own errors, so a caller gets an empty list, none or
 * false instead of an exception. The plain lists go through fetchRecordList, which differs per
 * lookup only in its address, query, messages and row mapping. A document number takes two steps:
 * getDocNoSequenceID finds the document type's sequence, and getDocNoSequence reads that
 * sequence's next number. fetchDocumentActions returns nothing and leaves its result in the shared
 * POS::documentActions.
 */
#include "order/order_requests.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/session.h"
#include "api/status_log.h"
#include "cache/bpartner_repository.h"
#include "cache/cache_support.h"
#include "platform/http.h"
#include "platform/log_categories.h"

#include <QDebug>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// An error that a lookup raises itself (a refused status); its text reads "Exception: " and
// the message, as the log lines of these lookups show it.
class LookupError : public std::runtime_error {
public:
    // The message is held as UTF-8, which errorText decodes again, so the accents of the Spanish
    // messages survive the trip through what().
    explicit LookupError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Only errors raised as LookupError get the prefix. A status 500 in fetchTax is logged as
// "Excepción al obtener impuesto: Exception: Error al cargar los impuestos: 500", while a parse or
// network error shows its own text right after the log prefix.
QString errorText(const std::exception &e)
{
    const QString what = QString::fromUtf8(e.what());
    if (dynamic_cast<const LookupError *>(&e))
        return u"Exception: "_s + what;
    return what;
}

// The "records" list of a reply; a missing or non-list member is an error.
const Json &recordsOf(const Json &body)
{
    // The result refers into body, so the caller must keep body in a named variable for as long as
    // it walks the list.
    const Json *records = member(body, "records");
    if (!records || !records->is_array())
        throw std::runtime_error("Respuesta del servidor ilegible: se esperaba una lista en \"records\".");
    return *records;
}

// Only the boolean true counts: a missing member, a text or a number means no location.
bool hasLocation(const Json &customer)
{
    const Json *m = member(customer, "hasLocation");
    return m && m->is_boolean() && m->get<bool>();
}

// One GET of a model's records, each mapped to a T (none: left out). A refused status
// raises `refusal` + status; every failure is logged as `logPrefix` + its text and gives [].
template<typename T>
QCoro::Task<std::vector<T>> fetchRecordList(QString url, http::Query query, QString refusal, QString logPrefix,
                                            QString tag, std::function<std::optional<T>(const Json &)> map)
{
    // The parameters are taken by value because the coroutine is suspended during the request: its
    // frame must own them, as references to a caller's temporaries could be gone when it resumes.
    try {
        const auto headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const auto r = co_await http::get(url, headers, query);
        if (r.status != 200)
            throw LookupError(refusal + QString::number(r.status));
        const Json body = r.json();
        std::vector<T> out;
        // A row the mapping refuses is skipped without a log line, but an exception from any row
        // drops the whole list, including the records already read.
        for (const auto &row : recordsOf(body))
            if (auto record = map(row))
                out.push_back(std::move(*record));
        co_return out;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(logPrefix + errorText(e), tag, u"ERROR"_s);
    }
    // Reached only after a failure. The caller can't tell it from a server that has no records;
    // the difference is in the log.
    co_return std::vector<T>{};
}

} // namespace

QCoro::Task<std::vector<PaymentMethodRecord>> fetchPaymentMethods()
{
    // "Value" is asked for and sorted by, but PaymentMethodRecord::fromServer does not read it: it
    // survives only as the order of the list.
    const http::Query query = {{u"$select"_s, u"Name,TenderType,Value"_s}, {u"$orderby"_s, u"Value"_s}};
    const std::function<std::optional<PaymentMethodRecord>(const Json &)> map = &PaymentMethodRecord::fromServer;
    co_return co_await fetchRecordList<PaymentMethodRecord>(EndPoints::cPOSTenderType(), query,
                                                            u"Error al cargar métodos de pago: "_s,
                                                            u"Excepción al obtener métodos de pago: "_s,
                                                            u"fetchPaymentMethods"_s, map);
}

// Does its own request instead of using fetchRecordList, and treats a reply without a "records"
// list differently: that gives an empty list with no error logged.
QCoro::Task<std::vector<SalesRepRecord>> fetctSalesRep()
{
    const QString tag = u"fetctSalesRep"_s;
    try {
        const auto headers = http::withAuth(Token::auth, http::kJsonUtf8);
        const auto r = co_await http::get(EndPoints::salesRep(), headers);
        if (r.status != 200)
            throw LookupError(u"Error al cargar los representantes comerciales: "_s + QString::number(r.status));
        const Json body = r.json();
        std::vector<SalesRepRecord> out;
        const Json *records = member(body, "records");
        if (!records || !records->is_array())
            co_return out;
        for (const auto &row : *records) {
            // The id comes from the first user and the name from the partner's row: {"Name":
            // "North", "AD_User": [{"id": 7}, {"id": 9}]} gives id 7 with the name "North". A
            // partner without users is left out, as is one whose id or name does not read.
            const Json *users = member(row, "AD_User");
            if (!users || !users->is_array() || users->empty())
                continue;
            const auto id = jsonInt(users->front(), "id");
            const auto name = jsonAsText(row, "Name");
            if (id && name)
                out.push_back(SalesRepRecord{*id, *name});
        }
        co_return out;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción al obtener los representantes comerciales: "_s + errorText(e), tag,
                               u"ERROR"_s);
    }
    co_return std::vector<SalesRepRecord>{};
}

QCoro::Task<bool> fetchBPartnerHasLocation(std::optional<qint64> customerId)
{
    // Without a customer the point of sale's default one is checked; with neither, the answer is
    // false and nothing is requested.
    const std::optional<qint64> id = customerId ? customerId : POS::defaultCustomerId;
    if (!id)
        co_return false;
    try {
        auto &repository = BPartnerRepository::instance();
        const auto stored = co_await repository.readById(*id);
        if (stored) {
            // With a stored customer the answer comes at once from that copy, and the refresh runs
            // on without being waited for. What it brings therefore can't change this answer.
            runDetached(repository.refreshById(*id));
            co_return hasLocation(*stored);
        }
        // With no stored copy the refresh has to be awaited. False then means either that the
        // customer has no location or that it could not be fetched.
        const auto fetched = co_await repository.refreshById(*id);
        co_return fetched && hasLocation(*fetched);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción al validar ubicación del tercero: "_s + errorText(e),
                               u"fetchBPartnerHasLocation"_s, u"ERROR"_s);
    }
    co_return false;
}

// The first step to a document number. None covers a refused request, an error and a document type
// whose sequence does not read; in the last case this function itself logs nothing.
QCoro::Task<std::optional<qint64>> getDocNoSequenceID(qint64 docTypeId)
{
    const QString tag = u"getDocNoSequenceID"_s;
    try {
        const http::Query query = {{u"$filter"_s, u"C_DocType_ID eq "_s + QString::number(docTypeId)}};
        const auto headers = http::withAuth(Token::auth, http::kJson);
        const auto r = co_await http::get(EndPoints::cDocType(), headers, query);
        if (refusedAndLogged(r, u"Error en getDocNoSequenceID: "_s, tag, StatusDetail::StatusAndBody))
            co_return std::nullopt;
        const Json body = r.json();
        // body is a named local so that it outlives record, which may refer into it.
        const Json &record = firstRecord(body);
        co_return jsonRefId(record, "DocNoSequence_ID");
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Error en getDocNoSequenceID: "_s + errorText(e), tag, u"ERROR"_s);
    }
    co_return std::nullopt;
}

// The second step, taking the id that getDocNoSequenceID gave. The number is returned as text.
// Refusals are logged under the tag "_getDocNoSequence" and exceptions under "getDocNoSequence",
// so a search of the log needs both.
QCoro::Task<std::optional<QString>> getDocNoSequence(qint64 sequenceId)
{
    try {
        const http::Query query = {{u"$filter"_s, u"AD_Sequence_ID eq "_s + QString::number(sequenceId)}};
        const auto headers = http::withAuth(Token::auth, http::kJson);
        const auto r = co_await http::get(EndPoints::adSequence(), headers, query);
        if (refusedAndLogged(r, u"Error en _getDocNoSequence: "_s, u"_getDocNoSequence"_s, StatusDetail::StatusAndBody))
            co_return std::nullopt;
        const Json body = r.json();
        const Json &record = firstRecord(body);
        const auto next = jsonAsText(record, "CurrentNext");
        // A sequence without its next number is raised as an error, so that the handler below logs
        // it before none is returned.
        if (!next)
            throw std::runtime_error("falta \"CurrentNext\" en la secuencia.");
        co_return next;
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Error en getDocNoSequence: "_s + errorText(e), u"getDocNoSequence"_s, u"ERROR"_s);
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<TaxRecord>> fetchTax()
{
    // fromServer accepts any row, so the optional is there only to fit fetchRecordList's mapping
    // and no tax is left out. With no query, the list keeps the server's order.
    const std::function<std::optional<TaxRecord>(const Json &)> map = [](const Json &row) {
        return std::optional<TaxRecord>(TaxRecord::fromServer(row));
    };
    co_return co_await fetchRecordList<TaxRecord>(EndPoints::cTax(), http::Query(),
                                                  u"Error al cargar los impuestos: "_s,
                                                  u"Excepción al obtener impuesto: "_s, u"fetchTax"_s, map);
}

QCoro::Task<void> fetchDocumentActions(qint64 docTypeId)
{
    // Emptied before the first wait, so that the actions of an earlier document type are not
    // offered while this request runs. Without a role the list simply stays empty.
    POS::documentActions = Json::array();
    try {
        if (!Token::roleId)
            co_return;
        const QString url = GetDocumentActions{*Token::roleId, docTypeId}.endPoint();
        const auto headers = http::withAuth(Token::auth, http::kJson);
        const auto r = co_await http::get(url, headers);
        if (refusedAndLogged(r, u"Error al obtener acciones de documento: "_s, u"fetchDocumentActions"_s))
            co_return;
        const Json body = r.json();
        // The new list is built aside and put in place only when every row has been read, so an
        // error halfway leaves the empty list and not a partial one.
        Json taken = Json::array();
        QStringList codes;
        for (const auto &row : recordsOf(body)) {
            const Json *ref = member(row, "AD_Ref_List_ID");
            // Each row names its action by the identifier of its reference: "Complete" adds the
            // entry with code "CO". A row without an identifier, with one the table does not know,
            // or with a code already taken is skipped silently, and the rest keep the server's
            // order.
            const auto identifier = ref && ref->is_object() ? jsonString(*ref, "identifier") : std::nullopt;
            if (!identifier)
                continue;
            const auto entry = documentActionForIdentifier(*identifier);
            if (!entry || codes.contains(entry->code))
                continue;
            codes << entry->code;
            taken.push_back(entry->toJson());
        }
        POS::documentActions = std::move(taken);
    } catch (const std::exception &) {
        // Any failure leaves the list empty.
    }
}

QCoro::Task<std::vector<CategoryRecord>> fetchProductCategory()
{
    const http::Query query = {{u"$select"_s, u"Name"_s}, {u"$orderby"_s, u"Name"_s}};
    // As with taxes, each row gives a record, here with the server's id and name unconverted.
    const std::function<std::optional<CategoryRecord>(const Json &)> map = [](const Json &row) {
        return std::optional<CategoryRecord>(CategoryRecord::fromServer(row));
    };
    co_return co_await fetchRecordList<CategoryRecord>(
        EndPoints::mProductCategory(), query, u"Error al cargar las categorias de los productos: "_s,
        u"Excepción al obtener las categorias de los productos: "_s, u"fetchProductCategory"_s, map);
}

} // namespace velk
