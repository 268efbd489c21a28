#pragma once
// The logic of SearchableDropdown (the choice field over entry maps): the selected entry of
// the caller's value, the entry the closed field shows, and the pop-up's search, applied one
// second after the search text last changed.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <optional>

namespace velk {

class SearchableDropdownState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString valueKey READ valueKey WRITE setValueKey NOTIFY valueKeyChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    // The entry the closed field shows (empty map when none) and whether there is one.
    Q_PROPERTY(QVariantMap shownEntry READ shownEntry NOTIFY shownEntryChanged)
    Q_PROPERTY(bool hasShownEntry READ hasShownEntry NOTIFY shownEntryChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int searchDelayMs READ searchDelayMs WRITE setSearchDelayMs NOTIFY searchDelayMsChanged)
    // The entries the open pop-up lists.
    Q_PROPERTY(QVariantList listedItems READ listedItems NOTIFY listedItemsChanged)
public:
    explicit SearchableDropdownState(QObject *parent = nullptr);

    const QVariantList &items() const { return m_items; }
    void setItems(const QVariantList &items);
    const QString &valueKey() const { return m_valueKey; }
    void setValueKey(const QString &key);
    const QVariant &value() const { return m_value; }
    void setValue(const QVariant &value);
    QVariantMap shownEntry() const { return m_shown.value_or(QVariantMap()); }
    bool hasShownEntry() const { return m_shown.has_value(); }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    int searchDelayMs() const { return m_searchTimer.interval(); }
    void setSearchDelayMs(int ms);
    const QVariantList &listedItems() const { return m_listed; }

    // Null, undefined and invalid values are none; numbers equal numbers of the same value
    // whatever their type; texts equal texts; nothing else is equal.
    static bool sameValue(const QVariant &a, const QVariant &b);
    // The first entry whose value under valueKey is `value`; none for no value or no match.
    static std::optional<QVariantMap> selectedEntry(const QVariantList &items, const QString &valueKey,
                                                    const QVariant &value);
    // The entries whose "name" (lower case) contains the lower-cased text; all for "".
    static QVariantList filter(const QVariantList &items, const QString &searchText);

    // The pop-up opens with an empty search and every entry.
    Q_INVOKABLE void open();
    // Shows the chosen entry at once and gives its value under valueKey.
    Q_INVOKABLE QVariant choose(const QVariantMap &entry);

signals:
    void itemsChanged();
    void valueKeyChanged();
    void valueChanged();
    void shownEntryChanged();
    void searchTextChanged();
    void searchDelayMsChanged();
    void listedItemsChanged();

private:
    // A redraw: the field follows the selected entry only when it differs from the last one.
    void redraw();
    bool sameEntry(const std::optional<QVariantMap> &a, const std::optional<QVariantMap> &b) const;
    void setShown(const std::optional<QVariantMap> &entry);
    void setListed(const QVariantList &list);

    QVariantList m_items;
    QString m_valueKey = QStringLiteral("id");
    QVariant m_value;
    std::optional<QVariantMap> m_lastSelected;
    std::optional<QVariantMap> m_shown;
    QString m_searchText;
    QTimer m_searchTimer;
    QVariantList m_listed;
};

} // namespace velk
