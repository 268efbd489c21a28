#pragma once
// Every modal question of the program. A flow awaits a dialog as a task that the view (or a
// test) resolves; code can also open and close a dialog that nobody awaits (the loading
// dialog). The pending dialogs form a stack, topmost last; the QML host draws each one with
// the component named after its kind ("ConfirmDialog" -> ConfirmDialog.qml).
//
// A new dialog kind "QuantityDialog": src/qml/<feature>/QuantityDialog.qml declares
//     required property int handle
//     required property var args
//     required property QuantityDialogState state   // only when the flow gives ask()/open() one
// (DialogCard gives the look), answers with Dialogs.answer(handle, value) or
// Dialogs.dismiss(handle), and may set barrierDismissible: false or blurBackdrop: true.
// The flow awaits Dialogs::instance().custom("QuantityDialog", args).
#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>
#include <optional>

namespace velk {

class PendingAnswer;

// A yes/no question the program asks ("ConfirmDialog", "WarningConfirmDialog"), declared once
// where it is asked, by name, with whether its "yes" can be taken back. The dialogs read that
// from the declaration, in one place (Dialogs::add): an answer that can't be taken back (a void,
// a deletion, a closing, money paid out) is never Enter's, and no button holds the focus when it
// opens, so keys meant for the screen behind (a scanner's digits and Enter) answer nothing; the
// user clicks, or reaches a button with Tab first. A question that names no declared question is
// treated as one that can't be taken back.
enum class YesAnswer { canBeTakenBack, cannotBeUndone };
struct Question {
    QString name;
    bool irreversible = true;
    // The dialog's arguments naming this question.
    QVariantMap asked(QVariantMap args) const;
};
// Declares a question; gives it. Declaring a name again replaces what it said.
Question declareQuestion(const QString &name, YesAnswer yes);
// The questions declared so far, in the order they were declared.
std::vector<Question> declaredQuestions();
// The dialog kinds that ask a yes/no question.
QStringList questionKinds();

struct PendingDialog {
    int handle = 0;
    QString kind;
    QVariantMap args;
    QObject *state = nullptr; // owned by the dialog, deleted when it goes
    bool awaited = false;     // false for dialogs from open()
};

class Dialogs : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY pendingChanged)
public:
    enum Role { HandleRole = Qt::UserRole + 1, KindRole, ArgsRole, StateRole, SourceRole };

    static Dialogs &instance();

    // Shows the dialog of `kind` and gives the view's answer; an invalid QVariant when the
    // dialog is dismissed (barrier tap, back action, dismiss(), a replaced route stack).
    QCoro::Task<QVariant> ask(QString kind, QVariantMap args = {}, QObject *state = nullptr);
    // The same as ask(), for a feature's own dialog kinds.
    QCoro::Task<QVariant> custom(QString kind, QVariantMap args = {}, QObject *state = nullptr)
    {
        return ask(std::move(kind), std::move(args), state);
    }

    // "ConfirmDialog", asking `question`: true only when the confirm button was pressed. Empty
    // button texts take the "accept" and "cancel" texts. With `barrierDismissible` false a tap
    // outside leaves it open.
    QCoro::Task<bool> confirm(Question question, QString title, QString message, QString confirmText = {},
                              QString cancelText = {}, bool barrierDismissible = true);
    // "ChooseDialog": `options` are maps with "value" and "label" (a plain text is both);
    // gives the chosen value, invalid when dismissed.
    QCoro::Task<QVariant> choose(QString title, QVariantList options);
    // "TextDialog": a text field with its label and initial text; none when cancelled.
    QCoro::Task<std::optional<QString>> text(QString title, QString label, QString initial = {},
                                             QVariantMap extra = {});

    // A dialog that nobody awaits; it stays until close(handle).
    int open(const QString &kind, const QVariantMap &args = {}, QObject *state = nullptr);
    void close(int handle);

    // The view's answers. A dialog from open() ignores the value and just closes.
    void answer(const QVariant &value);                      // the topmost dialog
    Q_INVOKABLE void answer(int handle, const QVariant &value);
    void dismiss();                                          // the topmost dialog
    Q_INVOKABLE void dismiss(int handle);
    void dismissAll();

    QList<PendingDialog> pending() const;
    QStringList pendingKinds() const;
    std::optional<PendingDialog> top() const;
    int count() const { return int(m_pending.size()); }

    // The QML file that draws a kind.
    static QString sourceFor(const QString &kind);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void pendingChanged();

private:
    Dialogs() = default;
    struct Entry {
        PendingDialog dialog;
        std::shared_ptr<PendingAnswer> answer;
    };
    int add(const QString &kind, const QVariantMap &args, QObject *state, bool awaited,
            std::shared_ptr<PendingAnswer> answer);
    void finish(int row, const QVariant &value);
    int rowOf(int handle) const;

    QList<Entry> m_pending;
    int m_nextHandle = 1;
};

} // namespace velk
