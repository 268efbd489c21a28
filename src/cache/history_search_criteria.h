#pragma once
// The order-history filter and its JSON form, whose compact text files the history cache's
// pages; and the escaping of typed text for a quoted filter value.
#include "platform/json.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace velk {

struct HistorySearchCriteria {
    QString customerText;
    QString documentText;
    std::optional<QString> docStatus;
    bool onlyMyMovements = false;
    std::optional<qint64> organizationId;

    // The fields to replace in copyWith; a field left empty keeps its value. The clear flags are
    // the only way to empty docStatus and organizationId.
    struct Changes {
        std::optional<QString> customerText;
        std::optional<QString> documentText;
        std::optional<QString> docStatus;
        std::optional<bool> onlyMyMovements;
        std::optional<qint64> organizationId;
        bool clearDocStatus = false;
        bool clearOrganization = false;
    };

    static HistorySearchCriteria fromJson(const Json &map);
    // Always the five members in their fixed order, texts trimmed.
    Json toJson() const;
    HistorySearchCriteria copyWith(const Changes &changes) const;
    bool isEmpty() const;
    // The compact JSON text as UTF-8 in URL-safe Base64 with padding: the history cache's
    // page keys depend on it to the byte.
    QString criteriaKey() const;

    // Texts compare trimmed, so criteria differing only by blanks are equal.
    bool operator==(const HistorySearchCriteria &other) const;
    bool operator!=(const HistorySearchCriteria &other) const { return !(*this == other); }
};

size_t qHash(const HistorySearchCriteria &criteria, size_t seed = 0);

// Trims the text and doubles every single quote; nothing else (no lower-casing).
QString escapeODataText(const QString &text);

} // namespace velk

template<>
struct std::hash<velk::HistorySearchCriteria> {
    size_t operator()(const velk::HistorySearchCriteria &c) const { return velk::qHash(c); }
};
