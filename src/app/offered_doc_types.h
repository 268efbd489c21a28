#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk {

// A document type an order may be made as: the new-order sheet's and the convert sheet's rows.
struct OfferedDocType {
    std::optional<qint64> id;
    QString name;
};

// The entries of `docTypes` (the session's document types), in their order, without returns
// ("RM"), the refund type and `except` (an order's own type); the name from "name", else "Name",
// else `fallbackName`, else "Documento".
std::vector<OfferedDocType> offeredDocTypes(const Json &docTypes, std::optional<qint64> refundDocTypeId,
                                            std::optional<qint64> except = std::nullopt,
                                            const QString &fallbackName = QString());

} // namespace velk
