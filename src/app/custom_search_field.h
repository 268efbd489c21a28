#pragma once
// The logic of CustomSearchField (the text field with a suggestion list): the local filter,
// the debounced remote search of which only the latest query counts, the create entry, the
// choice of a suggestion, Enter; and CustomSearchFieldController, with which the owning screen
// puts the typing focus back into the field.
//
// The list holds at most kMaxSuggestions entries, made into rows only for what is shown: a
// screen over a large cache gives the field a lookup that answers a query with that many
// entries, never the whole cache.
#include "app/text_controller.h"
#include "platform/json.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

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

// One row of the suggestion list: the entry's "name" as text (the field's text for the create
// entry) and the entry (empty for the create entry).
struct SearchSuggestion {
    QString searchText;
    Json entry = Json::object();
    bool isCreate = false;
};

// The rows a search field shows. Roles: searchText, entry (the entry as a map), isCreate and
// createText ("Crear " + label + " \"" + field text + "\"" on the create entry).
class SearchSuggestionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a search field")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { SearchTextRole = Qt::UserRole + 1, EntryRole, IsCreateRole, CreateTextRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<SearchSuggestion> rows, QString createText);
    const std::vector<SearchSuggestion> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<SearchSuggestion> m_rows;
    QString m_createText;
};

class CustomSearchFieldState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The entries of a QML caller's small list; a screen over a cache sets a lookup instead.
    Q_PROPERTY(QVariantList items READ itemsList WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString searchKey READ searchKey WRITE setSearchKey NOTIFY searchKeyChanged)
    Q_PROPERTY(bool allowCreate READ allowCreate WRITE setAllowCreate NOTIFY allowCreateChanged)
    Q_PROPERTY(velk::TextController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool hasRemoteSearch READ hasRemoteSearch NOTIFY remoteSearchChanged)
    Q_PROPERTY(int debounceMs READ debounceMs WRITE setDebounceMs NOTIFY debounceMsChanged)
    Q_PROPERTY(velk::SearchSuggestionModel *suggestions READ suggestions CONSTANT)
    // The list is open: the field has the focus and the user has not closed it or chosen a row
    // since the last edit.
    Q_PROPERTY(bool listOpen READ listOpen NOTIFY listOpenChanged)
    // The sentence of the failure of the search whose answer the list shows ("" when it did not
    // fail): the list then holds only the entries at hand that match the text.
    Q_PROPERTY(QString searchFailure READ searchFailure NOTIFY searchFailureChanged)
public:
    // The most entries the list holds; the rest are reached by typing more.
    static constexpr int kMaxSuggestions = 50;

    using Entries = std::vector<Json>;
    // The owner's entries for a query (trimmed, lower case; "" for the initial list), at most
    // `limit` of them.
    using Lookup = std::function<QCoro::Task<Entries>(QString lowerQuery, int limit)>;
    // The owner's remote search for the query as typed.
    using RemoteSearch = std::function<QCoro::Task<Entries>(QString query)>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    explicit CustomSearchFieldState(QObject *parent = nullptr);

    // The owner's entries in place of `items`.
    void setLookup(Lookup lookup);
    void setOnSearch(RemoteSearch search);
    // The wait before a remote search; a timer by default (tests put their own).
    void setDelay(Delay delay) { m_delay = std::move(delay); }
    // Members of an entry that identify it by a code (a product's "upc", "sku", "value"): Enter
    // on a typed code chooses the one entry whose code it is, once the look-up of the code
    // answers (also when the search for it answered long before).
    void setExactKeys(QStringList keys) { m_exactKeys = std::move(keys); }
    // What the owner runs for a choice, the create entry and Enter; the signals below are
    // emitted as well.
    void setOnSelected(std::function<void(const Json &)> handler) { m_onSelected = std::move(handler); }
    void setOnCreate(std::function<void(const QString &)> handler) { m_onCreate = std::move(handler); }
    void setOnSubmit(std::function<void(const QString &)> handler) { m_onSubmit = std::move(handler); }

    QVariantList itemsList() const;
    void setItems(const QVariantList &items);
    void setItems(Entries items);
    const Entries &items() const { return m_items; }
    const QString &label() const { return m_label; }
    void setLabel(const QString &label);
    const QString &searchKey() const { return m_searchKey; }
    void setSearchKey(const QString &key);
    bool allowCreate() const { return m_allowCreate; }
    void setAllowCreate(bool allow);
    TextController *controller() const { return m_controller; }
    // The first controller given is kept; later ones are not picked up.
    void setController(TextController *controller);
    bool hasRemoteSearch() const { return bool(m_onSearch); }
    int debounceMs() const { return m_debounceMs; }
    void setDebounceMs(int ms);
    SearchSuggestionModel *suggestions() const { return m_suggestions; }
    bool listOpen() const { return m_listOpen; }
    const QString &searchFailure() const { return m_searchFailure; }

    // Whether the entry's "name" or its value under `searchKey` holds `lowerQuery`, both folded
    // (case and accents: "cafe" finds "Café"); an empty query matches every entry.
    static bool matches(const Json &entry, const QString &lowerQuery, const QString &searchKey);
    // The first `limit` entries that match, in order.
    static Entries filterLocally(const Entries &items, const QString &lowerQuery, const QString &searchKey,
                                 int limit = kMaxSuggestions);
    // The rows of at most kMaxSuggestions entries, then the create entry when the rule admits it
    // (never after a failed search: what failed to answer may exist).
    std::vector<SearchSuggestion> suggestionsOf(const Entries &entries, bool offerCreate = true) const;
    // What the list shows each time the field gains the focus: the entries for "", unfiltered.
    QCoro::Task<std::vector<SearchSuggestion>> initialList();

    // The search of one text change: the rows to show, or none when a newer search has started
    // meanwhile. When the search fails, the rows are the entries at hand that match the query
    // and the failure is kept for searchFailure.
    QCoro::Task<std::optional<std::vector<SearchSuggestion>>> _onSearchItems(QString query);

    // What the field forwards: a change of its text while it has the focus searches (see the
    // controller), the focus, a press on the input, Escape, a tap or Enter on a row, Enter.
    Q_INVOKABLE void search(const QString &query);
    Q_INVOKABLE void showInitialList();
    Q_INVOKABLE void focusGained();
    Q_INVOKABLE void focusLost();
    Q_INVOKABLE void userActivated();
    Q_INVOKABLE void closeList();
    // The keyboard comes to the field by the program, not the user (a scan is expected next):
    // no list opens until the user types or presses into the field.
    Q_INVOKABLE void keepListClosed();
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void submit(const QString &text);
    // A row with an entry: the list closes, the field's text becomes the entry's "name", then
    // the owner is told (and may change the text). The create entry is not chosen (false).
    bool choose(int row);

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
    void listOpenChanged();
    void searchFailureChanged();
    void selected(const QVariantMap &entry);
    void create(const QString &text);
    void submitted(const QString &text);
    // A row was chosen: the field gives up the focus.
    void choiceMade();
    // Every change of the controller's text (typing, code, a choice).
    void controllerTextChanged(const QString &text);

private:
    // The entries of a lookup or a search, or, when it failed, the sentence of its failure.
    struct Answer {
        std::optional<Entries> entries;
        QString failure;
    };
    QCoro::Task<Answer> localEntries(QString lowerQuery);
    QCoro::Task<Answer> runRemoteSearch(QString query);
    // The entries for the query at once: the remote search's or the local ones.
    QCoro::Task<Answer> lookUp(QString query);
    // Keeps the failure of the search of that generation until its answer is shown.
    void noteFailure(int generation, const QString &failure);
    static QCoro::Task<void> showWhenAnswered(QPointer<CustomSearchFieldState> self, int generation,
                                              QCoro::Task<std::optional<std::vector<SearchSuggestion>>> answer);
    static QCoro::Task<void> submitWhenAnswered(QPointer<CustomSearchFieldState> self, QString text);
    // The one entry whose code under the exact keys is `text` (trimmed, any case).
    std::optional<Json> exactMatch(const Entries &entries, const QString &text) const;
    void applyChoice(const Json &entry, bool inField);
    void runSubmit(const QString &text);
    void onControllerText();
    void setListOpen(bool open);
    // The rows of the search of that generation, with its failure when it failed.
    void show(std::vector<SearchSuggestion> rows, int generation);
    QString fieldText() const { return m_controller ? m_controller->text() : QString(); }

    Entries m_items;
    Lookup m_lookup;
    QString m_label;
    QString m_searchKey;
    bool m_allowCreate = false;
    QPointer<TextController> m_controller;
    bool m_controllerTaken = false;
    RemoteSearch m_onSearch;
    Delay m_delay;
    int m_debounceMs = 300;
    QStringList m_exactKeys;
    std::function<void(const Json &)> m_onSelected;
    std::function<void(const QString &)> m_onCreate;
    std::function<void(const QString &)> m_onSubmit;
    SearchSuggestionModel *m_suggestions = nullptr;
    bool m_hasFocus = false;
    bool m_listOpen = false;
    // Set by a choice: the list stays closed when the focus comes back (the owner puts it back
    // for the next code) until the user types or presses into the field.
    bool m_quietAfterChoice = false;
    bool m_settingText = false;
    // The text of the latest search while its answer has not come.
    std::optional<QString> m_pendingQuery;
    std::optional<std::pair<int, QString>> m_failure; // generation, sentence
    QString m_searchFailure;
};

} // namespace velk
