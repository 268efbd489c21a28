/*
 * Turns the history's filters into plain values that can be stored, applied to a page and shown as
 * chips. Pinned criteria travel as JSON text: one function writes it, and its counterpart reads it
 * back and reports in `entry` what should become of the stored text, since nothing here touches
 * the store itself. The local filter is one predicate per kind of entry, which the two list
 * functions run over a page. The chips are drawn from such a page too, and a chip's value() is
 * what the predicates take as `docType`, so both sides read an order's type name through
 * docTypeNameOf.
 */
#include "history/history_filters.h"

#include "api/text_search.h"

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// An unset value still fills its place in the key, so a missing client cannot shift the role into
// its position: client 11 without a role gives "11|null".
QString keyPart(const std::optional<QString> &v)
{
    return v ? *v : u"null"_s;
}

QString keyPart(std::optional<qint64> v)
{
    return v ? QString::number(*v) : u"null"_s;
}

// An order without a type name gives an empty text, which gets no chip and matches no named one.
QString docTypeNameOf(const BookedOrder &order)
{
    return order.docType().name.value_or(QString());
}

} // namespace

// Prefix and order of the parts are what finds an entry again: change either and entries stored
// under the former key are no longer found.
QString pinnedFiltersKey(const std::optional<QString> &url, std::optional<qint64> clientId,
                         std::optional<qint64> roleId, std::optional<qint64> userId)
{
    return u"order_history_filters_v1|"_s + keyPart(url) + u'|' + keyPart(clientId) + u'|' + keyPart(roleId) + u'|'
           + keyPart(userId);
}

QString pinnedFiltersText(const HistorySearchCriteria &criteria)
{
    return QString::fromStdString(dumpJson(criteria.toJson()));
}

PinnedFiltersRead readPinnedFilters(const std::optional<QString> &stored, bool readable, const Json &organizations)
{
    PinnedFiltersRead out;
    // Tested before `stored`, so an entry that cannot be read is removed even when no text comes
    // with it.
    if (!readable) {
        out.entry = PinnedFiltersRead::Entry::Remove;
        return out;
    }
    if (!stored)
        return out;
    const Json decoded = parseJsonOrDiscarded(stored->toStdString());
    if (decoded.is_discarded()) {
        out.entry = PinnedFiltersRead::Entry::Remove;
        return out;
    }
    if (!decoded.is_object())
        return out; // ignored, left in place
    out.criteria = HistorySearchCriteria::fromJson(decoded);
    out.pinned = true;
    // A list that is empty or not an array knows no organisation, so the pinned one is dropped
    // then too.
    if (out.criteria.organizationId) {
        bool known = false;
        if (organizations.is_array())
            for (const Json &org : organizations)
                if (jsonRefId(org, "id") == out.criteria.organizationId) {
                    known = true;
                    break;
                }
        if (!known) {
            out.criteria = out.criteria.copyWith({.clearOrganization = true});
            out.entry = PinnedFiltersRead::Entry::Rewrite;
            // Written after the drop, so the stored text and the returned criteria agree; the
            // other criteria stay pinned.
            out.rewritten = pinnedFiltersText(out.criteria);
        }
    }
    return out;
}

bool orderPassesLocalFilter(const BookedOrder &order, const QString &text, const std::optional<QString> &docType)
{
    // An empty text lets each order through; otherwise the document number or the partner's name
    // is enough. The type must match as well when one is chosen.
    const QString folded = searchFolded(text);
    const bool textMatches = folded.isEmpty() || searchFolded(order.documentNo()).contains(folded)
                             || searchFolded(order.partner().name.value_or(QString())).contains(folded);
    return textMatches && (!docType || docTypeNameOf(order) == *docType);
}

bool receiptPassesLocalFilter(const InvoicePaymentReceipt &receipt, const QString &text,
                              const std::optional<QString> &docType)
{
    // A receipt has no document type, so choosing a type's name hides the receipts whatever the
    // text says.
    if (docType && *docType != kInvoicePaymentsChip)
        return false;
    const QString folded = searchFolded(text);
    return folded.isEmpty() || searchFolded(receipt.customerName).contains(folded)
           || searchFolded(receipt.displayDocumentNo()).contains(folded);
}

std::vector<BookedOrder> filteredOrders(const std::vector<BookedOrder> &orders, const QString &text,
                                        const std::optional<QString> &docType)
{
    std::vector<BookedOrder> out;
    for (const BookedOrder &o : orders)
        if (orderPassesLocalFilter(o, text, docType))
            out.push_back(o);
    return out;
}

std::vector<InvoicePaymentReceipt> filteredReceipts(const std::vector<InvoicePaymentReceipt> &receipts,
                                                    const QString &text, const std::optional<QString> &docType)
{
    std::vector<InvoicePaymentReceipt> out;
    for (const InvoicePaymentReceipt &r : receipts)
        if (receiptPassesLocalFilter(r, text, docType))
            out.push_back(r);
    return out;
}

std::optional<QString> HistoryChip::value() const
{
    // No value for "all" is the same as no type filter in the predicates.
    switch (kind) {
    case Kind::All: return std::nullopt;
    case Kind::InvoicePayments: return kInvoicePaymentsChip;
    case Kind::DocType: return name;
    }
    return std::nullopt;
}

std::vector<HistoryChip> localFilterChips(const std::vector<BookedOrder> &orders, const std::vector<InvoicePaymentReceipt> &receipts,
                                          const std::optional<QString> &chosen)
{
    std::vector<HistoryChip> chips;
    if (orders.empty() && receipts.empty())
        return chips;
    chips.push_back({HistoryChip::Kind::All, {}});
    if (!receipts.empty())
        chips.push_back({HistoryChip::Kind::InvoicePayments, {}});
    // The set only tells repeats apart; the row's order comes from the walk. Orders typed B, A, B
    // give "all", B, A.
    std::set<QString> seen;
    for (const BookedOrder &o : orders) {
        const QString name = docTypeNameOf(o);
        if (!name.isEmpty() && seen.insert(name).second)
            chips.push_back({HistoryChip::Kind::DocType, name});
    }
    // Compared by value(), so a chosen type already in the row is not added twice. An empty page
    // has returned before this and keeps no chosen chip.
    if (chosen && std::none_of(chips.begin(), chips.end(), [&](const HistoryChip &c) { return c.value() == chosen; }))
        chips.push_back(*chosen == kInvoicePaymentsChip ? HistoryChip{HistoryChip::Kind::InvoicePayments, {}}
                                                        : HistoryChip{HistoryChip::Kind::DocType, *chosen});
    return chips;
}

void HistoryChipsModel::setChips(std::vector<HistoryChip> chips, const std::optional<QString> &selected)
{
    // The same chips (a new text, a new choice): only their selection changes.
    if (chips == m_chips) {
        // Set before the signal, because views read SelectedRole back while it is handled. The
        // rows stay in place, and an empty row has no last index to report.
        m_selected = selected;
        if (!m_chips.empty())
            emit dataChanged(index(0), index(int(m_chips.size()) - 1), {SelectedRole});
        return;
    }
    // Chips and selection change together between begin and end, so a view never reads new rows
    // with the former selection.
    beginResetModel();
    m_chips = std::move(chips);
    m_selected = selected;
    endResetModel();
}

int HistoryChipsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_chips.size());
}

QHash<int, QByteArray> HistoryChipsModel::roleNames() const
{
    return {{KindRole, "kind"}, {NameRole, "name"}, {SelectedRole, "selected"}};
}

QVariant HistoryChipsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_chips.size()))
        return {};
    const HistoryChip &chip = m_chips[size_t(index.row())];
    switch (role) {
    case KindRole:
        return chip.kind == HistoryChip::Kind::All               ? u"all"_s
               : chip.kind == HistoryChip::Kind::InvoicePayments ? u"invoicePayments"_s
                                                                 : u"docType"_s;
    case NameRole: return chip.name;
    // Both sides are optionals, so "all" is the selected chip while nothing is chosen.
    case SelectedRole: return chip.value() == m_selected;
    default: return {};
    }
}

} // namespace velk
