#pragma once
// The customers the screens ask for: a search of the customer cache, and a customer field's
// choices among the stored customers. Neither fails towards its caller: a failure is logged and
// an empty list stands for it.
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace velk {

// The customers the customer cache's search finds for the term (BPartnerRecord maps); with a
// limit only the first ones are copied out of the cache.
QCoro::Task<std::vector<Json>> fetchBPartner(QString searchTerm, std::optional<std::size_t> limit = std::nullopt);
// A customer field's choices: the first `limit` stored customers among those matching `term`
// (every stored one when it is empty) whose "name" or "TaxID" holds `lowerQuery`. Until the
// customer cache's mirror is built the search waits for it: `busy(true)` is called before that
// wait and `busy(false)` after it. A newer search that comes meanwhile replaces it: it gives none.
QCoro::Task<std::vector<Json>> customerChoices(QString term, QString lowerQuery, int limit,
                                               std::function<void(bool)> busy = {});

} // namespace velk
