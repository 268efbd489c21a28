#include "app/custom_search_field.h"

#include "app/pending_answer.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotimer.h>

namespace velk {

using namespace Qt::StringLiterals;

namespace {

QString textOf(const QVariantMap &entry, const QString &key)
{
    const QVariant v = entry.value(key);
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

} // namespace

// Receives the settling of a JavaScript promise (or any thenable) that a QML remote search
// returned. Destroyed unsettled (with the field), it resolves its answer as a failure.
class JsSearchAnswer : public QObject {
    Q_OBJECT
public:
    explicit JsSearchAnswer(QObject *parent) : QObject(parent), answer(std::make_shared<PendingAnswer>()) {}
    std::shared_ptr<PendingAnswer> answer;

    Q_INVOKABLE void resolve(const QJSValue &value)
    {
        answer->resolve(value.isArray() ? QVariant(value.toVariant().toList()) : QVariant());
        deleteLater();
    }
    Q_INVOKABLE void reject(const QJSValue &)
    {
        answer->resolve(QVariant());
        deleteLater();
    }
};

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
    QPointer<QObject> target(field);
    bind(field, [target] {
        if (target)
            QMetaObject::invokeMethod(target, "_requestTextFieldFocus");
    });
}

// --- CustomSearchFieldState ---

CustomSearchFieldState::CustomSearchFieldState(QObject *parent)
    : QObject(parent)
    , m_delay([](std::chrono::milliseconds ms) -> QCoro::Task<void> { co_await QCoro::sleepFor(ms); })
{
}

void CustomSearchFieldState::setOnSearch(RemoteSearch search)
{
    m_onSearch = std::move(search);
    emit remoteSearchChanged();
}

void CustomSearchFieldState::setItems(const QVariantList &items)
{
    m_items = items;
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
    if (m_controllerTaken || !controller)
        return;
    m_controllerTaken = true;
    m_controller = controller;
    connect(controller, &TextController::textChanged, this,
            [this] { emit controllerTextChanged(fieldText()); });
    emit controllerChanged();
}

void CustomSearchFieldState::setRemoteSearch(const QJSValue &search)
{
    m_jsSearch = search;
    emit remoteSearchChanged();
}

void CustomSearchFieldState::setDebounceMs(int ms)
{
    if (ms == m_debounceMs)
        return;
    m_debounceMs = ms;
    emit debounceMsChanged();
}

QVariantList CustomSearchFieldState::filterLocally(const QVariantList &items, const QString &lowerQuery,
                                                   const QString &searchKey)
{
    QVariantList out;
    for (const QVariant &item : items) {
        const QVariantMap entry = item.toMap();
        if (textOf(entry, u"name"_s).toLower().contains(lowerQuery)
            || textOf(entry, searchKey).toLower().contains(lowerQuery))
            out << item;
    }
    return out;
}

QVariantList CustomSearchFieldState::suggestionsOf(const QVariantList &entries) const
{
    QVariantList out;
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        QVariantMap s;
        s.insert(u"searchText"_s, textOf(entry, u"name"_s));
        s.insert(u"entry"_s, entry);
        s.insert(u"isCreate"_s, false);
        out << s;
    }
    const QString text = fieldText();
    if (out.isEmpty() && m_allowCreate && !text.trimmed().isEmpty()) {
        QVariantMap s;
        s.insert(u"searchText"_s, text);
        s.insert(u"entry"_s, QVariantMap());
        s.insert(u"isCreate"_s, true);
        s.insert(u"text"_s, u"Crear "_s + m_label + u" \""_s + text + u"\""_s);
        out << s;
    }
    return out;
}

void CustomSearchFieldState::showInitialList()
{
    setSuggestions(initialList());
}

void CustomSearchFieldState::setSuggestions(const QVariantList &list)
{
    m_suggestions = list;
    emit suggestionsChanged();
}

QCoro::Task<std::optional<QVariantList>> CustomSearchFieldState::_onSearchItems(QString query)
{
    QPointer<CustomSearchFieldState> self(this);
    const int generation = ++_searchGeneration;
    const QString q = query.trimmed().toLower();
    if (!hasRemoteSearch() || q.size() < 2)
        co_return suggestionsOf(filterLocally(m_items, q, m_searchKey));

    const Delay delay = m_delay; // lives in this frame, whatever happens to the field
    co_await delay(std::chrono::milliseconds(m_debounceMs));
    if (!self || self->_searchGeneration != generation)
        co_return std::nullopt;
    // The query as typed: blanks and case kept.
    const std::optional<QVariantList> answer = co_await self->runRemoteSearch(query);
    if (!self || self->_searchGeneration != generation || !answer)
        co_return std::nullopt;
    co_return self->suggestionsOf(*answer);
}

QCoro::Task<std::optional<QVariantList>> CustomSearchFieldState::runRemoteSearch(QString query)
{
    if (m_onSearch) {
        // A copy: the field may go (and the callback with it) while the search runs.
        const RemoteSearch search = m_onSearch;
        try {
            co_return co_await search(query);
        } catch (...) {
            // The caller's search logs its own failures; the list stays as it is.
            co_return std::nullopt;
        }
    }
    if (!m_jsSearch.isCallable())
        co_return std::nullopt;
    QJSEngine *engine = qjsEngine(this);
    QJSValue result = m_jsSearch.call(QJSValueList{QJSValue(query)});
    if (result.isError())
        co_return std::nullopt;
    if (result.isArray())
        co_return result.toVariant().toList();
    const QJSValue then = result.property(u"then"_s);
    if (!engine || !then.isCallable())
        co_return std::nullopt;
    auto *receiver = new JsSearchAnswer(this);
    QFuture<QVariant> settled = receiver->answer->future();
    const QJSValue handle = engine->newQObject(receiver);
    // A QCoro task from a C++ screen state takes only the result callback.
    const bool isQmlTask = result.toVariant().metaType() == QMetaType::fromType<QCoro::QmlTask>();
    QJSValueList callbacks{handle.property(u"resolve"_s)};
    if (!isQmlTask)
        callbacks << handle.property(u"reject"_s);
    then.callWithInstance(result, callbacks);
    const QVariant value = co_await settled;
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toList();
}

QCoro::Task<void> CustomSearchFieldState::searchAndShow(QPointer<CustomSearchFieldState> self, QString query)
{
    try {
        const std::optional<QVariantList> list = co_await self->_onSearchItems(query);
        if (self && list)
            self->setSuggestions(*list);
    } catch (...) {
        // A search that throws changes nothing.
    }
}

void CustomSearchFieldState::search(const QString &query)
{
    searchAndShow(QPointer<CustomSearchFieldState>(this), query);
}

bool CustomSearchFieldState::choose(const QVariantMap &suggestion)
{
    const QVariantMap entry = suggestion.value(u"entry"_s).toMap();
    if (entry.isEmpty())
        return false;
    QPointer<CustomSearchFieldState> self(this);
    emit selected(entry);
    if (self && m_controller)
        m_controller->setText(suggestion.value(u"searchText"_s).toString());
    return true;
}

} // namespace velk

#include "custom_search_field.moc"
