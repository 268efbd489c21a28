#pragma once
// The option lists the forms offer (a customer's group, a product's category, ...), read from
// a model of the server under the session's token.
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// How one list is read.
struct OptionListRead {
    QString url;
    // The console line's start when the list cannot be asked for.
    QString failurePrefix;
    // A record whose "Name" is missing or null is named by its "name".
    bool nameFallback = false;
    // Each option also carries the record's "Value" as "value" (when it has one as a text).
    bool withValue = false;
};

// One option {"id": as received, "name": the record's "Name" or ""} per record, in their order,
// as `read` says.
Json optionsOf(const Json &records, const OptionListRead &read = {});

// The list's options (optionsOf) in the server's order, after the session's token is renewed;
// none on any failure (a refused read, a reply without records, a transport failure), said on
// the console only.
QCoro::Task<std::optional<Json>> readOptionList(OptionListRead read);

} // namespace velk
