#pragma once
// The category filter sheet: a bottom sheet of checkable categories that edits a copy of the
// caller's selection and gives the chosen ids when the user applies them.
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// The sheet's working selection, from its opening to its closing.
class CategoryFilterSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by showCategoryFilterSheet")
    Q_PROPERTY(QVariantList selectedIds READ selectedIds NOTIFY selectionChanged)
public:
    explicit CategoryFilterSheetState(QSet<qint64> selection, QObject *parent = nullptr)
        : QObject(parent), m_selection(std::move(selection))
    {
    }

    const QSet<qint64> &selection() const { return m_selection; }
    QVariantList selectedIds() const;
    // A category without an id is never selected and cannot be toggled.
    Q_INVOKABLE bool isSelected(const QVariant &id) const;
    Q_INVOKABLE void toggle(const QVariant &id);

signals:
    void selectionChanged();

private:
    QSet<qint64> m_selection;
};

// Opens the sheet over `context`'s screen with `categories` (maps with "id" and "name", in
// the order shown) and `selected` checked. Gives a new set on "apply" (possibly empty) and
// none on "cancel" or any dismissal; `selected` itself is never changed.
QCoro::Task<std::optional<QSet<qint64>>> showCategoryFilterSheet(QObject *context, QVariantList categories,
                                                                 QSet<qint64> selected);

} // namespace velk
