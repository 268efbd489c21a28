#pragma once
// A list model whose rows carry a key: syncing it to a new list of rows removes the rows whose
// key left, inserts the new keys where they stand and reports dataChanged only for kept rows
// that differ, so views keep every other row's item as it is.
#include <QAbstractListModel>

#include <algorithm>
#include <vector>

namespace velk {

template <typename Row, auto Key>
class KeyedRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

protected:
    // The row of the index, or null when the index is not one of the rows.
    const Row *rowOf(const QModelIndex &index) const
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
            return nullptr;
        return &m_rows[std::size_t(index.row())];
    }

    void syncRows(std::vector<Row> rows)
    {
        const auto keyIn = [](const std::vector<Row> &list, std::size_t from, const auto &key) {
            return std::any_of(list.begin() + std::ptrdiff_t(from), list.end(),
                               [&key](const Row &r) { return r.*Key == key; });
        };
        // Rows whose key left, from the last one up.
        for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
            if (keyIn(rows, 0, m_rows[std::size_t(row)].*Key))
                continue;
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i < m_rows.size() && m_rows[i].*Key == rows[i].*Key) {
                if (!(m_rows[i] == rows[i])) {
                    m_rows[i] = rows[i];
                    const QModelIndex at = index(int(i));
                    emit dataChanged(at, at);
                }
                continue;
            }
            if (!keyIn(m_rows, i, rows[i].*Key)) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(m_rows.begin() + std::ptrdiff_t(i), rows[i]);
                endInsertRows();
                continue;
            }
            // A row moved: the rows are laid out again from the new order.
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            return;
        }
    }

    std::vector<Row> m_rows;
};

} // namespace velk
