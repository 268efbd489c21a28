/*
 * Turns the order-history filter into JSON and back, copies it with changes, and compares it. The
 * fields keep their texts as given, while the JSON form, equality, hash and emptiness test all
 * trim them, so criteria that differ only in outer blanks share one key. These four must stay in
 * step, or equal criteria would hash or file differently.
 */
#include "cache/history_search_criteria.h"

#include "platform/encoding.h"

#include <QHashFunctions>

#include <cmath>

namespace velk {

namespace {

std::optional<qint64> organizationFrom(const Json *v)
{
    return v ? jsonRefId(*v) : std::nullopt;
}

QString textOf(const Json *v)
{
    if (!v)
        return {};
    return jsonAsText(*v).value_or(QString());
}

} // namespace

HistorySearchCriteria HistorySearchCriteria::fromJson(const Json &map)
{
    // A missing or unusable member leaves its field at the default, so an empty object gives the
    // empty criteria.
    HistorySearchCriteria c;
    c.customerText = textOf(member(map, "customerText"));
    c.documentText = textOf(member(map, "documentText"));
    if (const Json *status = member(map, "docStatus"))
        c.docStatus = jsonAsText(*status);
    const Json *mine = member(map, "onlyMyMovements");
    c.onlyMyMovements = mine && mine->is_boolean() && mine->get<bool>();
    c.organizationId = organizationFrom(member(map, "organizationId"));
    return c;
}

Json HistorySearchCriteria::toJson() const
{
    Json j = Json::object();
    j["customerText"] = ustr(customerText.trimmed());
    j["documentText"] = ustr(documentText.trimmed());
    // No status is written as null and an empty status as "", so the two give different keys, just
    // as they compare unequal.
    j["docStatus"] = docStatus ? Json(ustr(*docStatus)) : Json();
    j["onlyMyMovements"] = onlyMyMovements;
    j["organizationId"] = organizationId ? Json(*organizationId) : Json();
    return j;
}

HistorySearchCriteria HistorySearchCriteria::copyWith(const Changes &changes) const
{
    HistorySearchCriteria c = *this;
    if (changes.customerText)
        c.customerText = *changes.customerText;
    if (changes.documentText)
        c.documentText = *changes.documentText;
    if (changes.docStatus)
        c.docStatus = changes.docStatus;
    if (changes.onlyMyMovements)
        c.onlyMyMovements = *changes.onlyMyMovements;
    if (changes.organizationId)
        c.organizationId = changes.organizationId;
    // The clear flags come after the replacements and win when both are given.
    if (changes.clearDocStatus)
        c.docStatus.reset();
    if (changes.clearOrganization)
        c.organizationId.reset();
    return c;
}

bool HistorySearchCriteria::isEmpty() const
{
    return customerText.trimmed().isEmpty() && documentText.trimmed().isEmpty() && !docStatus && !onlyMyMovements
        && !organizationId;
}

QString HistorySearchCriteria::criteriaKey() const
{
    return base64UrlEncode(dumpJsonBytes(toJson()));
}

bool HistorySearchCriteria::operator==(const HistorySearchCriteria &other) const
{
    return customerText.trimmed() == other.customerText.trimmed()
        && documentText.trimmed() == other.documentText.trimmed() && docStatus == other.docStatus
        && onlyMyMovements == other.onlyMyMovements && organizationId == other.organizationId;
}

size_t qHash(const HistorySearchCriteria &c, size_t seed)
{
    // The has_value flags separate an absent status from an empty one, and an absent organisation
    // from 0.
    return qHashMulti(seed, c.customerText.trimmed(), c.documentText.trimmed(), c.docStatus.value_or(QString()),
                      c.docStatus.has_value(), c.onlyMyMovements, c.organizationId.value_or(0),
                      c.organizationId.has_value());
}

QString escapeODataText(const QString &text)
{
    QString t = text.trimmed();
    // Inside a quoted value a single quote would end the text; "D'Or" becomes "D''Or".
    t.replace(u'\'', QStringLiteral("''"));
    return t;
}

} // namespace velk
