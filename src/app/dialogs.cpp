/*
 * Keeps the pending dialogs as rows of a list model and ties each awaited one to a coroutine.
 * ask() makes a shared answer, takes its future, has add() append the row, and suspends until
 * finish() removes that row and resolves the answer. confirm(), choose() and text() build argument
 * maps and read the value back, while answering, closing and dismissing all end in finish(), with
 * an invalid QVariant standing for no answer. Declared questions live in a list apart from the
 * stack, which add() reads to mark a yes/no dialog as irreversible or not.
 */
#include "app/dialogs.h"

#include "app/pending_answer.h"

#include <QQmlEngine>

#include <algorithm>

namespace velk {

namespace {

std::vector<Question> &declared()
{
    // Built on the first call, so a declaration run while another source file initialises its
    // globals finds the list ready.
    static std::vector<Question> list;
    return list;
}

const QString kQuestionKey = QStringLiteral("question");
const QString kIrreversibleKey = QStringLiteral("irreversible");

// Whether the question these arguments name can't be taken back: as declared, and so when it
// names none.
bool irreversibleQuestion(const QVariantMap &args)
{
    const QString name = args.value(kQuestionKey).toString();
    for (const Question &q : declared())
        if (q.name == name)
            return q.irreversible;
    return true;
}

} // namespace

QVariantMap Question::asked(QVariantMap args) const
{
    // Replaces a "question" already in the map; `args` is a copy, so the caller's own map keeps
    // its value.
    args.insert(kQuestionKey, name);
    return args;
}

Question declareQuestion(const QString &name, YesAnswer yes)
{
    const Question question{name, yes == YesAnswer::cannotBeUndone};
    auto &list = declared();
    const auto same = std::find_if(list.begin(), list.end(), [&](const Question &q) { return q.name == name; });
    // Replacing in place keeps the position of the first declaration.
    if (same == list.end())
        list.push_back(question);
    else
        *same = question;
    return question;
}

std::vector<Question> declaredQuestions()
{
    return declared();
}

QStringList questionKinds()
{
    // Only these kinds get the "irreversible" argument in add().
    return {QStringLiteral("ConfirmDialog"), QStringLiteral("WarningConfirmDialog")};
}

Dialogs &Dialogs::instance()
{
    // Never deleted, so no destructor runs at exit, when the objects it would touch may be gone.
    static auto *d = new Dialogs();
    return *d;
}

QString Dialogs::sourceFor(const QString &kind)
{
    return QStringLiteral("qrc:/Velk/") + kind + QStringLiteral(".qml");
}

int Dialogs::add(const QString &kind, const QVariantMap &given, QObject *state, bool awaited,
                 std::shared_ptr<PendingAnswer> answer)
{
    // A copy, because the flag set below must win over an "irreversible" the caller passed.
    QVariantMap args = given;
    // A yes/no question's Enter, from its declaration alone.
    if (questionKinds().contains(kind))
        args.insert(kIrreversibleKey, irreversibleQuestion(args));
    if (state) {
        // A parent the state already has is kept, but finish() deletes the state all the same. C++
        // ownership stops the QML garbage collector from deleting it while the dialog is still
        // shown.
        if (!state->parent())
            state->setParent(this);
        QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    }
    // Handles count up and aren't reused, so a late answer with an old handle finds no row instead
    // of reaching another dialog.
    const int handle = m_nextHandle++;
    const int row = int(m_pending.size());
    beginInsertRows(QModelIndex(), row, row);
    m_pending.append(Entry{PendingDialog{handle, kind, args, state, awaited}, std::move(answer)});
    endInsertRows();
    emit pendingChanged();
    return handle;
}

void Dialogs::finish(int row, const QVariant &value)
{
    // rowOf() gives -1 for an unknown handle, so a second answer to the same dialog changes
    // nothing.
    if (row < 0 || row >= m_pending.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Moved into a local, so the state and the answer stay at hand even if a slot run by the
    // signals below changes m_pending.
    Entry entry = m_pending.takeAt(row);
    endRemoveRows();
    emit pendingChanged();
    // After the view has let go of the dialog's item (its deletion is queued first).
    if (entry.dialog.state)
        entry.dialog.state->deleteLater();
    // Last, once the row is gone: resolving may resume the waiting flow, which may open its next
    // dialog or read the stack.
    if (entry.answer)
        entry.answer->resolve(value);
}

int Dialogs::rowOf(int handle) const
{
    // Rows shift when a lower dialog goes, handles don't: with handles 4, 5 and 6 pending, closing
    // 4 moves 6 from row 2 to row 1.
    for (int i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].dialog.handle == handle)
            return i;
    return -1;
}

QCoro::Task<QVariant> Dialogs::ask(QString kind, QVariantMap args, QObject *state)
{
    auto answer = std::make_shared<PendingAnswer>();
    // Taken before add() consumes the answer; a slot on pendingChanged may even answer before
    // add() returns.
    QFuture<QVariant> done = answer->future();
    add(kind, args, state, true, std::move(answer));
    co_return co_await done;
}

// A confirmation's texts, as the confirmation dialog reads them.
static QVariantMap confirmArgs(const QString &title, const QString &message, const QString &confirmText,
                               const QString &cancelText)
{
    QVariantMap args;
    args.insert(QString::fromLatin1("title"), title);
    args.insert(QString::fromLatin1("message"), message);
    args.insert(QString::fromLatin1("confirmText"), confirmText);
    args.insert(QString::fromLatin1("cancelText"), cancelText);
    return args;
}

QCoro::Task<bool> Dialogs::confirm(Question question, QString title, QString message, QString confirmText,
                                   QString cancelText, bool barrierDismissible)
{
    // Braced lists are built outside co_await: GCC miscompiles them inside it.
    QVariantMap args = question.asked(confirmArgs(title, message, confirmText, cancelText));
    // The key is left out when true, which leaves the dialog its own default.
    if (!barrierDismissible)
        args.insert(QString::fromLatin1("barrierDismissible"), false);
    const QVariant v = co_await ask(QString::fromLatin1("ConfirmDialog"), args);
    co_return v.isValid() && v.toBool();
}

QCoro::Task<QVariant> Dialogs::choose(QString title, QVariantList options)
{
    QVariantList normalised;
    for (const QVariant &o : options) {
        // A map passes unchanged, while a plain 5 becomes value 5, still a number, with label "5".
        if (o.typeId() == QMetaType::QVariantMap)
            normalised.append(o);
        else {
            QVariantMap option;
            option.insert(QString::fromLatin1("value"), o);
            option.insert(QString::fromLatin1("label"), o.toString());
            normalised.append(option);
        }
    }
    QVariantMap args;
    args.insert(QString::fromLatin1("title"), title);
    args.insert(QString::fromLatin1("options"), normalised);
    co_return co_await ask(QString::fromLatin1("ChooseDialog"), args);
}

QCoro::Task<std::optional<QString>> Dialogs::text(QString title, QString label, QString initial, QVariantMap extra)
{
    // These three replace entries of the same name in `extra`.
    extra.insert(QString::fromLatin1("title"), title);
    extra.insert(QString::fromLatin1("label"), label);
    extra.insert(QString::fromLatin1("text"), initial);
    const QVariant v = co_await ask(QString::fromLatin1("TextDialog"), extra);
    // Only a dismissal gives none; an empty text that was confirmed is a valid value and comes
    // back as "".
    if (!v.isValid())
        co_return std::nullopt;
    co_return v.toString();
}

int Dialogs::open(const QString &kind, const QVariantMap &args, QObject *state)
{
    return add(kind, args, state, false, nullptr);
}

void Dialogs::close(int handle)
{
    finish(rowOf(handle), QVariant());
}

void Dialogs::answer(const QVariant &value)
{
    // With nothing pending this is row -1, which finish() ignores.
    finish(int(m_pending.size()) - 1, value);
}

void Dialogs::answer(int handle, const QVariant &value)
{
    finish(rowOf(handle), value);
}

void Dialogs::dismiss()
{
    finish(int(m_pending.size()) - 1, QVariant());
}

void Dialogs::dismiss(int handle)
{
    finish(rowOf(handle), QVariant());
}

void Dialogs::dismissAll()
{
    // Goes from the top down and checks the stack afresh each time, so a dialog that a resumed
    // flow opens during the loop is dismissed too.
    while (!m_pending.isEmpty())
        finish(int(m_pending.size()) - 1, QVariant());
}

QList<PendingDialog> Dialogs::pending() const
{
    QList<PendingDialog> out;
    for (const auto &e : m_pending)
        out.append(e.dialog);
    return out;
}

QStringList Dialogs::pendingKinds() const
{
    QStringList out;
    for (const auto &e : m_pending)
        out << e.dialog.kind;
    return out;
}

std::optional<PendingDialog> Dialogs::top() const
{
    if (m_pending.isEmpty())
        return std::nullopt;
    return m_pending.last().dialog;
}

int Dialogs::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_pending.size());
}

QVariant Dialogs::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_pending.size())
        return {};
    const PendingDialog &d = m_pending[index.row()].dialog;
    switch (role) {
    case HandleRole: return d.handle;
    case KindRole: return d.kind;
    case ArgsRole: return d.args;
    case StateRole: return QVariant::fromValue(d.state);
    case SourceRole: return sourceFor(d.kind);
    default: return {};
    }
}

QHash<int, QByteArray> Dialogs::roleNames() const
{
    // The names a delegate sees; "dialogState" doesn't clash with the `state` property each QML
    // Item has.
    return {{HandleRole, "handle"}, {KindRole, "kind"}, {ArgsRole, "args"},
            {StateRole, "dialogState"}, {SourceRole, "source"}};
}

} // namespace velk
