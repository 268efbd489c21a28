/*
 * Opens a sheet on a working copy of the caller's selection and turns its answer back into a set
 * of ids. The state holds that copy while QML toggles it, and the result is read from the dialog's
 * answer, not from the state.
 */
#include "app/category_filter_sheet.h"

#include "app/dialogs.h"
#include "app/qml_values.h"

#include <algorithm>

namespace velk {

using namespace Qt::StringLiterals;

QVariantList CategoryFilterSheetState::selectedIds() const
{
    // Sorted, because a QSet has no fixed order: {7, 2} gives [2, 7].
    QList<qint64> ids(m_selection.begin(), m_selection.end());
    std::sort(ids.begin(), ids.end());
    QVariantList out;
    for (qint64 id : ids)
        out << QVariant(id);
    return out;
}

bool CategoryFilterSheetState::isSelected(const QVariant &id) const
{
    const auto key = idFromQml(id);
    return key && m_selection.contains(*key);
}

void CategoryFilterSheetState::toggle(const QVariant &id)
{
    const auto key = idFromQml(id);
    if (!key)
        return;
    // remove() reports whether the id was there, so a checked id is unchecked and another one
    // added.
    if (!m_selection.remove(*key))
        m_selection.insert(*key);
    emit selectionChanged();
}

QCoro::Task<std::optional<QSet<qint64>>> showCategoryFilterSheet(QObject *context, QVariantList categories,
                                                                 QSet<qint64> selected)
{
    Q_UNUSED(context) // the sheet opens over whatever screen is current
    QVariantMap args;
    args.insert(u"categories"_s, categories);
    // The dialog owns (and deletes) its state: the working copy of the selection.
    auto *state = new CategoryFilterSheetState(selected);
    QVariant answer = co_await Dialogs::instance().custom(u"CategoryFilterSheet"_s, args, state);
    answer = plainVariant(answer);
    // An empty list is still a valid answer and gives an empty set.
    if (!answer.isValid())
        co_return std::nullopt;
    QSet<qint64> chosen;
    for (const QVariant &id : answer.toList()) {
        if (const auto key = idFromQml(id))
            chosen.insert(*key);
    }
    co_return chosen;
}

} // namespace velk
