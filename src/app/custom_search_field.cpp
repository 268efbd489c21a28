/*
 * Runs the suggestion list of a search field, from typed text to rows, a create row or a failure
 * sentence. Typing goes through search() to _onSearchItems(), which asks the local entries or,
 * from two characters on, the owner's remote search after a pause. Searches, the initial list and
 * a submit's lookup each raise _searchGeneration, and an answer with an outdated number is not
 * shown. A chosen row and a submitted exact code both end in applyChoice(). The coroutines hold a
 * QPointer and copies of the callbacks, because the field may be deleted while they wait.
 */
#include "app/custom_search_field.h"

#include "api/text_search.h"
#include "app/localization.h"
#include "app/qml_values.h"
#include "app/request_failure.h"

#include <qcoro/qcorotimer.h>

namespace velk {

using namespace Qt::StringLiterals;

namespace {

// Calls a handler the owner set, on a copy of it: the owner may replace it, or end this field,
// while it runs.
template <typename Value>
void runOwnerHandler(const std::function<void(const Value &)> &handler, const Value &value)
{
    if (handler) {
        const auto copy = handler;
        copy(value);
    }
}

QString textOf(const Json &entry, std::string_view key)
{
    return jsonAsText(entry, key).value_or(QString());
}

} // namespace

// --- CustomSearchFieldController ---

void CustomSearchFieldController::requestFocus()
{
    if (isBound())
        m_focus();
}

void CustomSearchFieldController::bind(QObject *field, std::function<void()> focus)
{
    m_field = field;
    m_focus = std::move(focus);
}

void CustomSearchFieldController::bindField(QObject *field)
{
    // The closure keeps a guarded pointer, so a focus request after the field's deletion does
    // nothing.
    QPointer<QObject> target(field);
    bind(field, [target] {
        if (target)
            QMetaObject::invokeMethod(target, "_requestTextFieldFocus");
    });
}

// --- SearchSuggestionModel ---

void SearchSuggestionModel::setRows(std::vector<SearchSuggestion> rows, QString createText)
{
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    m_createText = std::move(createText);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

QVariant SearchSuggestionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const SearchSuggestion &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case SearchTextRole:
        return row.searchText;
    case EntryRole:
        return toVariant(row.entry).toMap();
    case IsCreateRole:
        return row.isCreate;
    case CreateTextRole:
        return row.isCreate ? m_createText : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchSuggestionModel::roleNames() const
{
    return {{SearchTextRole, "searchText"}, {EntryRole, "entry"}, {IsCreateRole, "isCreate"}, {CreateTextRole, "createText"}};
}

// --- CustomSearchFieldState ---

CustomSearchFieldState::CustomSearchFieldState(QObject *parent)
    : QObject(parent)
    , m_delay([](std::chrono::milliseconds ms) -> QCoro::Task<void> { co_await QCoro::sleepFor(ms); })
    , m_suggestions(new SearchSuggestionModel(this))
{
}

void CustomSearchFieldState::setLookup(Lookup lookup)
{
    m_lookup = std::move(lookup);
}

void CustomSearchFieldState::setOnSearch(RemoteSearch search)
{
    m_onSearch = std::move(search);
    emit remoteSearchChanged();
}

QVariantList CustomSearchFieldState::itemsList() const
{
    QVariantList out;
    for (const Json &item : m_items)
        out << toVariant(item);
    return out;
}

void CustomSearchFieldState::setItems(const QVariantList &items)
{
    Entries entries;
    entries.reserve(std::size_t(items.size()));
    for (const QVariant &item : items)
        entries.push_back(recordFromQml(item));
    setItems(std::move(entries));
}

void CustomSearchFieldState::setItems(Entries items)
{
    m_items = std::move(items);
    emit itemsChanged();
}

void CustomSearchFieldState::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    emit labelChanged();
}

void CustomSearchFieldState::setSearchKey(const QString &key)
{
    if (key == m_searchKey)
        return;
    m_searchKey = key;
    emit searchKeyChanged();
}

void CustomSearchFieldState::setAllowCreate(bool allow)
{
    if (allow == m_allowCreate)
        return;
    m_allowCreate = allow;
    emit allowCreateChanged();
}

void CustomSearchFieldState::setController(TextController *controller)
{
    // The first controller that is not null stays: later calls are ignored, so textChanged is
    // connected just once.
    if (m_controllerTaken || !controller)
        return;
    m_controllerTaken = true;
    m_controller = controller;
    connect(controller, &TextController::textChanged, this, &CustomSearchFieldState::onControllerText);
    emit controllerChanged();
}

void CustomSearchFieldState::setDebounceMs(int ms)
{
    if (ms == m_debounceMs)
        return;
    m_debounceMs = ms;
    emit debounceMsChanged();
}

namespace {

// Expects a query that is already folded, so that a loop over many entries folds it once. An empty
// query matches any entry; otherwise the name, or the field under `searchKey` if one is given,
// must contain it.
bool matchesFolded(const Json &entry, const QString &foldedQuery, const QString &searchKey)
{
    if (foldedQuery.isEmpty())
        return true;
    return searchFolded(textOf(entry, "name")).contains(foldedQuery)
        || (!searchKey.isEmpty() && searchFolded(textOf(entry, ustr(searchKey))).contains(foldedQuery));
}

} // namespace

bool CustomSearchFieldState::matches(const Json &entry, const QString &lowerQuery, const QString &searchKey)
{
    return matchesFolded(entry, searchFolded(lowerQuery), searchKey);
}

// Keeps the order of `items` and stops at `limit`: with a limit of 2 and matches at positions 0, 3
// and 5, it gives those at 0 and 3.
CustomSearchFieldState::Entries CustomSearchFieldState::filterLocally(const Entries &items, const QString &lowerQuery,
                                                                      const QString &searchKey, int limit)
{
    const QString folded = searchFolded(lowerQuery);
    Entries out;
    for (const Json &item : items) {
        if (int(out.size()) >= limit)
            break;
        if (matchesFolded(item, folded, searchKey))
            out.push_back(item);
    }
    return out;
}

// Takes at most kMaxSuggestions entries. A create row appears only when there are none, the caller
// offers it, creation is allowed and the field's text is not blank; it carries that text
// untrimmed.
std::vector<SearchSuggestion> CustomSearchFieldState::suggestionsOf(const Entries &entries, bool offerCreate) const
{
    std::vector<SearchSuggestion> out;
    for (const Json &entry : entries) {
        if (int(out.size()) >= kMaxSuggestions)
            break;
        out.push_back(SearchSuggestion{textOf(entry, "name"), entry, false});
    }
    const QString text = fieldText();
    if (out.empty() && offerCreate && m_allowCreate && !text.trimmed().isEmpty())
        out.push_back(SearchSuggestion{text, Json::object(), true});
    return out;
}

namespace {

// The sentence of whatever an owner's lookup or search threw.
QString failureOf(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        return requestFailureText(e);
    } catch (...) {
    }
    return requestFailureText(RequestFailure::Unexpected);
}

// The entries a lookup or a search gives, or the sentence of its failure: its owner logs its own
// failures, the field shows the sentence. No co_await inside the answer's braces: the compiler
// destroys such a temporary twice.
template<typename Answer, typename Entries>
QCoro::Task<Answer> answerOf(QCoro::Task<Entries> pending)
{
    Answer answer;
    std::exception_ptr thrown;
    try {
        Entries entries = co_await std::move(pending);
        answer.entries = std::move(entries);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        answer.failure = failureOf(thrown);
    co_return answer;
}

} // namespace

QCoro::Task<CustomSearchFieldState::Answer> CustomSearchFieldState::localEntries(QString lowerQuery)
{
    // Without a lookup the answer is ready at once. With one, the owner's function does the
    // matching and gets the same query and limit.
    if (!m_lookup)
        co_return Answer{filterLocally(m_items, lowerQuery, m_searchKey), QString()};
    // A copy: the field may go (and the lookup with it) while it runs.
    const Lookup lookup = m_lookup;
    QCoro::Task<Entries> entries = lookup(lowerQuery, kMaxSuggestions);
    co_return co_await answerOf<Answer>(std::move(entries));
}

// The failure waits here with its number until show() runs, which displays it only for the same
// generation.
void CustomSearchFieldState::noteFailure(int generation, const QString &failure)
{
    m_failure.emplace(generation, failure);
}

// The empty query lets the local filter pass any item, up to the limit. The generation is read
// before the wait, so that a failure stays tied to the request that caused it. A failed lookup
// offers no create row.
QCoro::Task<std::vector<SearchSuggestion>> CustomSearchFieldState::initialList()
{
    QPointer<CustomSearchFieldState> self(this);
    const int generation = _searchGeneration;
    const Answer answer = co_await localEntries(QString());
    if (!self)
        co_return {};
    if (!answer.entries)
        self->noteFailure(generation, answer.failure);
    co_return self->suggestionsOf(answer.entries.value_or(Entries{}), answer.entries.has_value());
}

// Gives nullopt when a newer request has taken over, which leaves the shown rows alone, whereas an
// empty vector clears them. The generation is compared again after each wait.
QCoro::Task<std::optional<std::vector<SearchSuggestion>>> CustomSearchFieldState::_onSearchItems(QString query)
{
    QPointer<CustomSearchFieldState> self(this);
    // Raising the number outdates the requests still waiting. If "ab" got 4 and "abc" then gets 5
    // during the pause, the first one wakes, sees 5 and ends without calling the remote search.
    const int generation = ++_searchGeneration;
    const QString q = query.trimmed().toLower();
    // The trimmed length decides: " a " counts as one character, so it stays local and skips the
    // pause.
    if (!hasRemoteSearch() || q.size() < 2) {
        const Answer local = co_await localEntries(q);
        if (!self || self->_searchGeneration != generation)
            co_return std::nullopt;
        if (!local.entries) {
            self->noteFailure(generation, local.failure);
            co_return std::vector<SearchSuggestion>{};
        }
        co_return self->suggestionsOf(*local.entries);
    }

    const Delay delay = m_delay; // lives in this frame, whatever happens to the field
    co_await delay(std::chrono::milliseconds(m_debounceMs));
    if (!self || self->_searchGeneration != generation)
        co_return std::nullopt;
    // The query as typed: blanks and case kept.
    const Answer answer = co_await self->runRemoteSearch(query);
    if (!self || self->_searchGeneration != generation)
        co_return std::nullopt;
    if (answer.entries)
        co_return self->suggestionsOf(*answer.entries);
    // A failed search shows no rows of an earlier text: only the entries at hand that match
    // this one, with the failure.
    const Answer local = co_await self->localEntries(q);
    if (!self || self->_searchGeneration != generation)
        co_return std::nullopt;
    self->noteFailure(generation, answer.failure);
    // No create row here: after a failed search, an empty list does not show that the entry is
    // missing.
    co_return self->suggestionsOf(local.entries.value_or(Entries{}), false);
}

QCoro::Task<CustomSearchFieldState::Answer> CustomSearchFieldState::runRemoteSearch(QString query)
{
    // A copy: the field may go (and the callback with it) while the search runs.
    const RemoteSearch search = m_onSearch;
    // Neither entries nor a failure: submitWhenAnswered() then leaves the rows as they are and
    // goes on to the plain submit.
    if (!search)
        co_return Answer{};
    QCoro::Task<Entries> entries = search(query);
    co_return co_await answerOf<Answer>(std::move(entries));
}

// Makes the same choice between remote and local as _onSearchItems(), but without the pause and
// without falling back to local entries on failure. It leaves the generation alone; the caller has
// to raise and compare it.
QCoro::Task<CustomSearchFieldState::Answer> CustomSearchFieldState::lookUp(QString query)
{
    const QString q = query.trimmed().toLower();
    if (hasRemoteSearch() && q.size() >= 2)
        co_return co_await runRemoteSearch(query);
    co_return co_await localEntries(q);
}

// Replaces the rows and the failure together. A noted failure is displayed only if it belongs to
// `generation`, and it is dropped in either case, so an answer without a failure also clears the
// sentence shown before.
void CustomSearchFieldState::show(std::vector<SearchSuggestion> rows, int generation)
{
    QString createText;
    for (const SearchSuggestion &row : rows)
        if (row.isCreate)
            createText = fillPlaceholders(uiText(u"createWithLabel"_s), {{u"label"_s, m_label}, {u"text"_s, row.searchText}});
    m_suggestions->setRows(std::move(rows), std::move(createText));
    QString failure;
    if (m_failure && m_failure->first == generation)
        failure = m_failure->second;
    m_failure.reset();
    if (failure != m_searchFailure) {
        m_searchFailure = failure;
        emit searchFailureChanged();
    }
}

// Takes `self` as a parameter because parameters live in the coroutine's frame and stay usable
// after the field is gone.
QCoro::Task<void> CustomSearchFieldState::showWhenAnswered(QPointer<CustomSearchFieldState> self, int generation,
                                                          QCoro::Task<std::optional<std::vector<SearchSuggestion>>> answer)
{
    std::optional<std::vector<SearchSuggestion>> rows;
    try {
        rows = co_await std::move(answer);
    } catch (...) {
        // A search that throws changes nothing.
    }
    if (!self || self->_searchGeneration != generation)
        co_return;
    // Reached even when the search threw, so a submit of this text no longer counts it as pending.
    self->m_pendingQuery.reset();
    if (rows)
        self->show(std::move(*rows), generation);
}

void CustomSearchFieldState::search(const QString &query)
{
    // Set before the search starts: a local answer can be ready at once, and showWhenAnswered()
    // then clears this before search() returns.
    m_pendingQuery = query;
    // A QCoro task runs at once up to its first wait, so the generation is already raised when the
    // next line reads it. Reading it earlier would give the number of the previous request, and
    // this answer would be thrown away.
    auto answer = _onSearchItems(query);
    showWhenAnswered(QPointer<CustomSearchFieldState>(this), _searchGeneration, std::move(answer));
}

void CustomSearchFieldState::showInitialList()
{
    const int generation = ++_searchGeneration;
    m_pendingQuery.reset();
    // The lambda captures nothing and gets the pointer as an argument: the coroutine's frame keeps
    // its parameters, while captures would vanish with the temporary lambda.
    auto answer = [](QPointer<CustomSearchFieldState> self) -> QCoro::Task<std::optional<std::vector<SearchSuggestion>>> {
        co_return co_await self->initialList();
    }(QPointer<CustomSearchFieldState>(this));
    showWhenAnswered(QPointer<CustomSearchFieldState>(this), generation, std::move(answer));
}

void CustomSearchFieldState::setListOpen(bool open)
{
    if (open == m_listOpen)
        return;
    m_listOpen = open;
    emit listOpenChanged();
}

void CustomSearchFieldState::focusGained()
{
    m_hasFocus = true;
    // Focus that comes back after a choice must not reopen the list; userActivated() or typing
    // ends this quiet state.
    if (m_quietAfterChoice)
        return;
    setListOpen(true);
    showInitialList();
}

void CustomSearchFieldState::focusLost()
{
    m_hasFocus = false;
    setListOpen(false);
}

void CustomSearchFieldState::userActivated()
{
    m_quietAfterChoice = false;
    if (m_hasFocus && !m_listOpen) {
        setListOpen(true);
        showInitialList();
    }
}

void CustomSearchFieldState::closeList()
{
    setListOpen(false);
}

void CustomSearchFieldState::keepListClosed()
{
    m_quietAfterChoice = true;
    setListOpen(false);
}

void CustomSearchFieldState::onControllerText()
{
    emit controllerTextChanged(fieldText());
    // Text written by applyChoice(), or changed while the field has no focus, is still announced
    // but starts no search.
    if (m_settingText || !m_hasFocus)
        return;
    m_quietAfterChoice = false;
    setListOpen(true);
    search(fieldText());
}

// With `inField` the field settles first: the list closes and the entry's name replaces the text,
// with m_settingText holding back a new search. Without it the field is left as it is, and only
// the owner's handler and the signal get the entry.
void CustomSearchFieldState::applyChoice(const Json &entry, bool inField)
{
    QPointer<CustomSearchFieldState> self(this);
    if (inField) {
        // choosing a row takes the focus off the field
        m_hasFocus = false;
        m_quietAfterChoice = true;
        setListOpen(false);
        emit choiceMade();
        if (!self)
            return;
        if (m_controller) {
            m_settingText = true;
            m_controller->setText(textOf(entry, "name"));
            m_settingText = false;
        }
    }
    // The owner has the last word on the text: a product added from the list empties it.
    runOwnerHandler(m_onSelected, entry);
    if (self)
        emit selected(toVariant(entry).toMap());
}

bool CustomSearchFieldState::choose(int row)
{
    const auto &rows = m_suggestions->rows();
    // A create row carries no entry to choose, so it is refused here and left to activate().
    if (row < 0 || row >= int(rows.size()) || rows[std::size_t(row)].isCreate)
        return false;
    // A copy, because what applyChoice() sets off may replace the model's rows while the entry is
    // still in use.
    const Json entry = rows[std::size_t(row)].entry;
    applyChoice(entry, true);
    return true;
}

void CustomSearchFieldState::activate(int row)
{
    const auto &rows = m_suggestions->rows();
    if (row < 0 || row >= int(rows.size()))
        return;
    if (!rows[std::size_t(row)].isCreate) {
        choose(row);
        return;
    }
    // Read before the handler runs, since the handler may change the field, and the signal must
    // carry the same text.
    const QString text = fieldText();
    QPointer<CustomSearchFieldState> self(this);
    runOwnerHandler(m_onCreate, text);
    if (self)
        emit create(text);
}

void CustomSearchFieldState::runSubmit(const QString &text)
{
    QPointer<CustomSearchFieldState> self(this);
    runOwnerHandler(m_onSubmit, text);
    if (self)
        emit submitted(text);
}

void CustomSearchFieldState::submit(const QString &text)
{
    // Enter on a code takes the entry whose code it is, however long after the typing it comes:
    // the code is looked up (again) and its answer decides.
    if ((m_pendingQuery && *m_pendingQuery == text) || (!m_exactKeys.isEmpty() && !text.trimmed().isEmpty())) {
        // Two cases wait for an answer: the search for exactly this text is still open, or exact
        // keys are set and the text is not blank. With no exact keys and the answer already shown,
        // Enter goes straight to runSubmit().
        submitWhenAnswered(QPointer<CustomSearchFieldState>(this), text);
        return;
    }
    runSubmit(text);
}

// Compares trimmed text without regard to case, so " ab12 " finds "AB12". An entry that matches
// under two keys counts once, as the inner loop stops at its first match; a match in a second
// entry gives none.
std::optional<Json> CustomSearchFieldState::exactMatch(const Entries &entries, const QString &text) const
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return std::nullopt;
    const Json *found = nullptr;
    for (const Json &entry : entries) {
        for (const QString &key : m_exactKeys) {
            const std::optional<QString> value = jsonAsText(entry, ustr(key));
            if (value && value->trimmed().compare(code, Qt::CaseInsensitive) == 0) {
                if (found)
                    return std::nullopt; // two entries carry the code: Enter does what it always does
                found = &entry;
                break;
            }
        }
    }
    return found ? std::optional<Json>(*found) : std::nullopt;
}

// `self` needs no check before the wait, as submit() passes the live field and the task starts at
// once; after it, the field may be gone. A lookup that throws leaves an empty answer, which leads
// to the plain submit.
QCoro::Task<void> CustomSearchFieldState::submitWhenAnswered(QPointer<CustomSearchFieldState> self, QString text)
{
    // The search waiting for its pause is replaced by one without it: Enter ends the typing.
    const int generation = ++self->_searchGeneration;
    self->m_pendingQuery = text;
    Answer answer;
    try {
        answer = co_await self->lookUp(text);
    } catch (...) {
    }
    if (!self)
        co_return;
    const std::optional<Entries> &entries = answer.entries;
    // Rows are shown only for the newest request, but the exact match below counts regardless. If
    // 111 is submitted and the user is already typing 222, the entry for 111 is still applied, and
    // `sameText` is false, so the field keeps 222.
    if (self->_searchGeneration == generation) {
        self->m_pendingQuery.reset();
        if (!entries && !answer.failure.isEmpty())
            self->noteFailure(generation, answer.failure);
        if (entries || !answer.failure.isEmpty())
            self->show(self->suggestionsOf(entries.value_or(Entries{}), entries.has_value()), generation);
    }
    // Typing that went on meanwhile (the next code) keeps the field's text.
    const bool sameText = self->fieldText() == text;
    if (entries) {
        if (const std::optional<Json> exact = self->exactMatch(*entries, text)) {
            self->applyChoice(*exact, sameText);
            co_return;
        }
    }
    // With no exact match, the text is submitted only if it is still in the field; otherwise the
    // user has moved on and the submit lapses.
    if (sameText)
        self->runSubmit(text);
}

} // namespace velk
