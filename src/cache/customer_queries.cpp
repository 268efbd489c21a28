/*
 * Answers the screens' customer searches from the repository and turns records into JSON and back
 * for QML. fetchBPartner() is fetchCustomers() with each record converted; customerChoices()
 * filters the stored customers itself. Both searches catch standard exceptions, log them and go on
 * with an empty list.
 */
#include "cache/customer_queries.h"

#include "api/log.h"
#include "app/custom_search_field.h"
#include "app/qml_values.h"
#include "cache/bpartner_repository.h"
#include "platform/log_categories.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace velk {

QCoro::Task<std::vector<CustomerRecord>> fetchCustomers(QString searchTerm, std::optional<std::size_t> limit)
{
    try {
        // With a limit only that many records are copied out of the result; without one the whole
        // page of items is moved out.
        if (limit) {
            const auto found = co_await BPartnerRepository::instance().searchCustomerRecords(searchTerm);
            co_return found.records.copies(*limit);
        }
        auto page = co_await BPartnerRepository::instance().searchCustomers(searchTerm);
        co_return std::move(page.items);
    } catch (const std::exception &e) {
        CurrentLogMessage::add(u"Excepción al obtener terceros: "_s + QString::fromUtf8(e.what()), u"fetchBPartner"_s, u"ERROR"_s);
    }
    co_return std::vector<CustomerRecord>{};
}

QCoro::Task<std::vector<Json>> fetchBPartner(QString searchTerm, std::optional<std::size_t> limit)
{
    std::vector<CustomerRecord> found = co_await fetchCustomers(std::move(searchTerm), limit);
    std::vector<Json> out;
    out.reserve(found.size());
    for (CustomerRecord &record : found)
        out.push_back(std::move(record).toJson());
    co_return out;
}

CustomerRecord customerOfEntry(const Json &entry)
{
    return CustomerRecord::fromJson(entry);
}

std::optional<CustomerRecord> createdCustomerOf(const QVariant &answer)
{
    const QVariantMap map = plainVariant(answer).toMap();
    if (!plainVariant(map.value(u"created"_s)).toBool())
        return std::nullopt;
    return CustomerRecord::fromServerRow(recordFromQml(map.value(u"bpartner"_s)));
}

QCoro::Task<std::vector<Json>> customerChoices(QString term, QString lowerQuery, int limit,
                                               std::function<void(bool)> busy)
{
    auto &repository = BPartnerRepository::instance();
    // Remembered before the wait, as the mirror may become ready during it; busy(false) must still
    // pair with the busy(true) given.
    const bool waits = busy && !repository.mirrorReady();
    if (waits)
        busy(true);
    std::vector<Json> choices;
    try {
        const bool everyone = term.trimmed().isEmpty();
        // A blank term searches by `lowerQuery` instead. No value back leaves the choices empty.
        const std::optional<BPartnerRecordList> found = co_await repository.readCachedLatest(everyone ? lowerQuery : term);
        const QString key = u"TaxID"_s;
        if (found)
            choices = found->entriesWhere(
                [&](const Json &record) { return CustomSearchFieldState::matches(record, lowerQuery, key); },
                std::size_t(std::max(limit, 0)));
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Error al buscar clientes: "_s + QString::fromUtf8(e.what());
    }
    // Placed after the catch, so a failed search that was caught also ends the busy state.
    if (waits)
        busy(false);
    co_return choices;
}

} // namespace velk
