#pragma once
// The logic of CustomSearchField (the text field with a suggestion list): the local filter,
// the debounced remote search of which only the latest query counts, the create entry, the
// choice of a suggestion; and CustomSearchFieldController, with which the owning screen puts
// the typing focus back into the field.
#include "app/text_controller.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace velk {

// The owner's handle on a field's focus. requestFocus() does nothing before a field has bound
// it or after that field is gone.
class CustomSearchFieldController : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CustomSearchFieldController(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void requestFocus();
    // The field binds itself: `focus` runs for as long as `field` exists.
    void bind(QObject *field, std::function<void()> focus);
    // For QML fields: requestFocus() calls the field's _requestTextFieldFocus().
    Q_INVOKABLE void bindField(QObject *field);
    bool isBound() const { return !m_field.isNull() && bool(m_focus); }

private:
    QPointer<QObject> m_field;
    std::function<void()> m_focus;
};

// One row of the suggestion list, as a map: "searchText" (the entry's "name" as text, or the
// field's text for the create entry), "entry" (the entry map; empty for the create entry),
// "isCreate" and, for the create entry, "text" ("Crear " + label + " \"" + field text + "\"").
class CustomSearchFieldState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString searchKey READ searchKey WRITE setSearchKey NOTIFY searchKeyChanged)
    Q_PROPERTY(bool allowCreate READ allowCreate WRITE setAllowCreate NOTIFY allowCreateChanged)
    Q_PROPERTY(velk::TextController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // A JavaScript function (query) -> list of maps, or a promise of one; null for none.
    Q_PROPERTY(QJSValue remoteSearch READ remoteSearch WRITE setRemoteSearch NOTIFY remoteSearchChanged)
    Q_PROPERTY(bool hasRemoteSearch READ hasRemoteSearch NOTIFY remoteSearchChanged)
    Q_PROPERTY(int debounceMs READ debounceMs WRITE setDebounceMs NOTIFY debounceMsChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
public:
    using RemoteSearch = std::function<QCoro::Task<QVariantList>(QString)>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    explicit CustomSearchFieldState(QObject *parent = nullptr);

    // The caller's remote search (C++ callers); it takes precedence over remoteSearch.
    void setOnSearch(RemoteSearch search);
    // The wait before a remote search; a timer by default (tests put their own).
    void setDelay(Delay delay) { m_delay = std::move(delay); }

    const QVariantList &items() const { return m_items; }
    void setItems(const QVariantList &items);
    const QString &label() const { return m_label; }
    void setLabel(const QString &label);
    const QString &searchKey() const { return m_searchKey; }
    void setSearchKey(const QString &key);
    bool allowCreate() const { return m_allowCreate; }
    void setAllowCreate(bool allow);
    TextController *controller() const { return m_controller; }
    // The first controller given is kept; later ones are not picked up.
    void setController(TextController *controller);
    QJSValue remoteSearch() const { return m_jsSearch; }
    void setRemoteSearch(const QJSValue &search);
    bool hasRemoteSearch() const { return bool(m_onSearch) || m_jsSearch.isCallable(); }
    int debounceMs() const { return m_debounceMs; }
    void setDebounceMs(int ms);
    const QVariantList &suggestions() const { return m_suggestions; }

    // The entries of `items` whose "name" or value under `searchKey` (as text, lower case)
    // contains `lowerQuery`; all of them for an empty query.
    static QVariantList filterLocally(const QVariantList &items, const QString &lowerQuery,
                                      const QString &searchKey);
    // The suggestions of `entries`, then the create entry when the rule admits it.
    Q_INVOKABLE QVariantList suggestionsOf(const QVariantList &entries) const;
    // What the list shows each time the field gains the focus: every item, unfiltered.
    Q_INVOKABLE QVariantList initialList() const { return suggestionsOf(m_items); }
    Q_INVOKABLE void showInitialList();

    // The search of one text change: the list to show, or none when a newer search has
    // started meanwhile (or the remote search failed).
    QCoro::Task<std::optional<QVariantList>> _onSearchItems(QString query);
    // Runs _onSearchItems and shows its list.
    Q_INVOKABLE void search(const QString &query);
    // A suggestion with an entry: onSelected(entry), then the field's text becomes the
    // entry's "name". The create entry is not chosen this way (false).
    Q_INVOKABLE bool choose(const QVariantMap &suggestion);

private:
    friend struct CustomSearchFieldStateTestAccess;
    int _searchGeneration = 0;

signals:
    void itemsChanged();
    void labelChanged();
    void searchKeyChanged();
    void allowCreateChanged();
    void controllerChanged();
    void remoteSearchChanged();
    void debounceMsChanged();
    void suggestionsChanged();
    void selected(const QVariantMap &entry);
    // Every change of the controller's text (typing, code, a choice).
    void controllerTextChanged(const QString &text);

private:
    QCoro::Task<std::optional<QVariantList>> runRemoteSearch(QString query);
    static QCoro::Task<void> searchAndShow(QPointer<CustomSearchFieldState> self, QString query);
    void setSuggestions(const QVariantList &list);
    QString fieldText() const { return m_controller ? m_controller->text() : QString(); }

    QVariantList m_items;
    QString m_label;
    QString m_searchKey;
    bool m_allowCreate = false;
    QPointer<TextController> m_controller;
    bool m_controllerTaken = false;
    QJSValue m_jsSearch;
    RemoteSearch m_onSearch;
    Delay m_delay;
    int m_debounceMs = 300;
    QVariantList m_suggestions;
};

} // namespace velk
