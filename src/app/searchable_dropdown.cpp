/*
 * Keeps the state behind a choice field: the entry shown while closed and the entries listed while
 * open. A change of items, value key or value looks the selected entry up again, and the shown
 * entry follows when that lookup differs from the one before. Search text takes a slower path: it
 * restarts a single-shot timer, whose timeout filters the items into the list.
 */
#include "app/searchable_dropdown.h"

#include "api/text_search.h"
#include "app/qml_values.h"

namespace velk {

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isIntegral(const QVariant &v)
{
    return isNumber(v) && v.metaType().id() != QMetaType::Double && v.metaType().id() != QMetaType::Float;
}

} // namespace

SearchableDropdownState::SearchableDropdownState(QObject *parent)
    : QObject(parent)
{
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(1000);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { setListed(filter(m_items, m_searchText)); });
}

bool SearchableDropdownState::sameValue(const QVariant &left, const QVariant &right)
{
    const QVariant a = plainVariant(left), b = plainVariant(right);
    // Settled first, so that two none values match whatever their types and a none value never
    // reaches the conversions below.
    if (isNoneVariant(a) || isNoneVariant(b))
        return isNoneVariant(a) && isNoneVariant(b);
    if (isNumber(a) && isNumber(b)) {
        // Whole numbers are compared as 64-bit integers because a double cannot tell
        // 9007199254740993 from 9007199254740992. Mixed pairs go through double, so 3 equals 3.0.
        if (isIntegral(a) && isIntegral(b))
            return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
        return a.toString() == b.toString();
    // A boolean is not counted as a number, so true does not match 1; nor does the text "5" match
    // the number 5.
    if (a.metaType() == b.metaType())
        return a == b;
    return false;
}

std::optional<QVariantMap> SearchableDropdownState::selectedEntry(const QVariantList &items, const QString &valueKey,
                                                                  const QVariant &value)
{
    // Without this, a none value would match the first entry that lacks valueKey, since a missing
    // key also reads as none.
    if (isNoneVariant(plainVariant(value)))
        return std::nullopt;
    for (const QVariant &item : items) {
        const QVariantMap entry = item.toMap();
        if (sameValue(entry.value(valueKey), value))
            return entry;
    }
    return std::nullopt;
}

QVariantList SearchableDropdownState::filter(const QVariantList &items, const QString &searchText)
{
    if (searchText.isEmpty())
        return items;
    // Case and accents folded on both sides.
    const QString needle = searchFolded(searchText);
    QVariantList out;
    for (const QVariant &item : items) {
        const QVariant name = item.toMap().value(QStringLiteral("name"));
        const QString text = isNoneVariant(name) ? QString() : name.toString();
        if (searchFolded(text).contains(needle))
            out << item;
    }
    return out;
}

void SearchableDropdownState::setItems(const QVariantList &items)
{
    m_items = items;
    emit itemsChanged();
    redraw();
}

void SearchableDropdownState::setValueKey(const QString &key)
{
    if (key == m_valueKey)
        return;
    m_valueKey = key;
    emit valueKeyChanged();
    redraw();
}

void SearchableDropdownState::setValue(const QVariant &value)
{
    m_value = plainVariant(value);
    emit valueChanged();
    redraw();
}

void SearchableDropdownState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    // Starting a running timer restarts it: with a delay of 1000 ms, edits at 0 and 600 ms give
    // one filtering, at 1600 ms.
    m_searchTimer.start();
}

void SearchableDropdownState::setSearchDelayMs(int ms)
{
    if (ms == m_searchTimer.interval())
        return;
    m_searchTimer.setInterval(ms);
    emit searchDelayMsChanged();
}

bool SearchableDropdownState::sameEntry(const std::optional<QVariantMap> &a, const std::optional<QVariantMap> &b) const
{
    if (!a || !b)
        return !a && !b;
    return sameValue(a->value(m_valueKey), b->value(m_valueKey));
}

// Compares with the last selected entry, not with the shown one. After choose() shows entry 2
// while the value is still 1, a redraw therefore keeps 2 on show until the lookup gives another
// result.
void SearchableDropdownState::redraw()
{
    const std::optional<QVariantMap> selected = selectedEntry(m_items, m_valueKey, m_value);
    if (!sameEntry(selected, m_lastSelected))
        setShown(selected);
    m_lastSelected = selected;
}

void SearchableDropdownState::setShown(const std::optional<QVariantMap> &entry)
{
    m_shown = entry;
    emit shownEntryChanged();
}

void SearchableDropdownState::setListed(const QVariantList &list)
{
    m_listed = list;
    emit listedItemsChanged();
}

void SearchableDropdownState::open()
{
    m_searchTimer.stop();
    if (!m_searchText.isEmpty()) {
        // Cleared directly, because setSearchText would start the timer again and list the items a
        // second time.
        m_searchText.clear();
        emit searchTextChanged();
    }
    setListed(m_items);
}

QVariant SearchableDropdownState::choose(const QVariantMap &entry)
{
    setShown(entry);
    return entry.value(m_valueKey);
}

} // namespace velk
