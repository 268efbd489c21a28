/*
 * Filters a JSON array into rows of id and name in one pass; input that is not an array gives no
 * rows.
 */
#include "app/offered_doc_types.h"

#include "app/localization.h"

using namespace Qt::StringLiterals;

namespace velk {

std::vector<OfferedDocType> offeredDocTypes(const Json &docTypes, std::optional<qint64> refundDocTypeId,
                                            std::optional<qint64> except, const QString &fallbackName)
{
    std::vector<OfferedDocType> out;
    if (!docTypes.is_array())
        return out;
    for (const Json &entry : docTypes) {
        const std::optional<qint64> id = jsonRefId(entry, "id");
        // The id is tested first because two empty optionals compare equal: without that, an entry
        // with no id would be dropped whenever there is no refund type or no `except`.
        if (jsonString(entry, "DocSubTypeSO") == u"RM"_s || (id && (id == refundDocTypeId || id == except)))
            continue;
        QString name;
        if (auto n = jsonAsText(entry, "name"))
            name = *n;
        else if (auto n2 = jsonAsText(entry, "Name"))
            name = *n2;
        else
            name = fallbackName.isEmpty() ? uiText(u"genericDocument"_s) : fallbackName;
        out.push_back(OfferedDocType{id, name});
    }
    return out;
}

} // namespace velk
