#pragma once
// The history's pinned filters and its local filter, apart from the screen: the preference key,
// the reading of a stored entry, the entries a local text and a document-type chip let through,
// and the chips a page offers.
#include "cache/booked_order.h"
#include "cache/history_search_criteria.h"
#include "cache/invoice_payment_receipt.h"
#include "platform/json.h"

#include <QAbstractListModel>
#include <QString>
#include <qqmlintegration.h>

#include <optional>
#include <vector>

namespace velk {

// The chip value that stands for the invoice-payment receipts.
inline const QString kInvoicePaymentsChip = QStringLiteral("__invoice_payments__");

// "order_history_filters_v1|<server>|<client>|<role>|<user>", a value not set written as null.
QString pinnedFiltersKey(const std::optional<QString> &url, std::optional<qint64> clientId,
                         std::optional<qint64> roleId, std::optional<qint64> userId);
// The stored text of pinned criteria: the compact JSON of their toJson().
QString pinnedFiltersText(const HistorySearchCriteria &criteria);

// What a stored entry gives at start-up, and what becomes of the entry.
struct PinnedFiltersRead {
    enum class Entry { Keep, Remove, Rewrite };
    HistorySearchCriteria criteria;
    bool pinned = false;
    Entry entry = Entry::Keep;
    QString rewritten; // the text to store when entry is Rewrite
};
// `stored` is the entry's text (none: nothing stored; `readable` false: the store could not
// give it as text). An object is taken and pinned; another JSON value is ignored and kept; a
// text that is not JSON is removed. An organisation missing from `organizations` (a list of
// {"id", "name"}) is dropped, and a pinned entry rewritten without it.
PinnedFiltersRead readPinnedFilters(const std::optional<QString> &stored, bool readable, const Json &organizations);

// The local filter: `text` is the field's text trimmed, compared folded (case and accents) with
// the entry's folded texts; `docType` none for every entry, a document type's name, or
// kInvoicePaymentsChip.
bool orderPassesLocalFilter(const BookedOrder &order, const QString &text, const std::optional<QString> &docType);
bool receiptPassesLocalFilter(const InvoicePaymentReceipt &receipt, const QString &text,
                              const std::optional<QString> &docType);
std::vector<BookedOrder> filteredOrders(const std::vector<BookedOrder> &orders, const QString &text,
                                        const std::optional<QString> &docType);
std::vector<InvoicePaymentReceipt> filteredReceipts(const std::vector<InvoicePaymentReceipt> &receipts,
                                                    const QString &text, const std::optional<QString> &docType);

// One chip of the local filter.
struct HistoryChip {
    enum class Kind { All, InvoicePayments, DocType };
    Kind kind = Kind::All;
    QString name; // the document type's name
    std::optional<QString> value() const; // the filter value the chip stands for
    bool operator==(const HistoryChip &) const = default;
};
// The chips of a page: none without entries; else "all", the payments chip while there are
// receipts, then the orders' document-type names in the order they first occur. A chosen chip
// stays in the row (last) on a page without its kind: it is seen chosen, and can be unchosen.
std::vector<HistoryChip> localFilterChips(const std::vector<BookedOrder> &orders, const std::vector<InvoicePaymentReceipt> &receipts,
                                          const std::optional<QString> &chosen = std::nullopt);

// The chips as the page's row shows them.
class HistoryChipsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OrderListPageState")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "all", "invoicePayments" or "docType"
        NameRole,                    // the document type's name; empty for the other two
        SelectedRole,
    };
    explicit HistoryChipsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setChips(std::vector<HistoryChip> chips, const std::optional<QString> &selected);
    const std::vector<HistoryChip> &chips() const { return m_chips; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<HistoryChip> m_chips;
    std::optional<QString> m_selected;
};

} // namespace velk
