#pragma once
// The customers the screens ask for: a search of the customer cache, and a customer field's
// choices among the stored customers. Neither fails towards its caller: a failure is logged and
// an empty list stands for it.
#include "cache/customer_record.h"
#include "platform/json.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

// The customers the customer cache's search finds for the term; with a limit only the first
// ones are read out of the cache.
QCoro::Task<std::vector<CustomerRecord>> fetchCustomers(QString searchTerm, std::optional<std::size_t> limit = std::nullopt);
// The same customers in their JSON form, for a screen that lists them as maps.
QCoro::Task<std::vector<Json>> fetchBPartner(QString searchTerm, std::optional<std::size_t> limit = std::nullopt);
// A customer record that comes back from QML in its JSON form: a customer field's entry (as
// its choices gave it) or the customer form's page argument.
CustomerRecord customerOfEntry(const Json &entry);
// The customer the new-customer form answers with when it made one (its "created" true), read
// as the server's row it was made from; none when it made none.
std::optional<CustomerRecord> createdCustomerOf(const QVariant &answer);
// A customer field's choices: the first `limit` stored customers among those matching `term`
// (every stored one when it is empty) whose "name" or "TaxID" holds `lowerQuery`. Until the
// customer cache's mirror is built the search waits for it: `busy(true)` is called before that
// wait and `busy(false)` after it. A newer search that comes meanwhile replaces it: it gives none.
QCoro::Task<std::vector<Json>> customerChoices(QString term, QString lowerQuery, int limit,
                                               std::function<void(bool)> busy = {});

} // namespace velk
