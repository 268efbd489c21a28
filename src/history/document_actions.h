#pragma once
// The actions on one booked document that both the order list's cards and the order-detail
// screen offer: print its ticket, duplicate it, convert it into another document type, complete
// it, return it and turn its invoice into a credit memo. Each action's question (its sentences,
// its icon, whether "yes" can be taken back), its checks, its request and what the user is told
// after it are written here once; a screen says only whether it still stands and what follows a
// change of the order (the list reads its page again, the detail closes with true).
#include "app/dialogs.h"
#include "app/offered_doc_types.h"
#include "cache/booked_order.h"
#include "platform/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velk {

enum class DocumentAction { printTicket, duplicate, convert, complete, refund, creditMemo };

// Every document action, in the order the menus list them.
inline constexpr std::array kDocumentActions{DocumentAction::printTicket, DocumentAction::duplicate,
                                             DocumentAction::convert,     DocumentAction::complete,
                                             DocumentAction::refund,      DocumentAction::creditMemo};

// The action of a menu entry's code: "printTicket", "duplicate", "convert", "refund", "arc" (the
// credit memo), and "docComplete" (the order card's) or "complete" (the detail's); none for a
// code of another action (share, the gift invoice).
std::optional<DocumentAction> documentActionOf(const QString &code);
// Whether the action changes the order on the server (held one at a time per order, its entry
// off while one runs).
bool changesOrder(DocumentAction action);
// The same for a menu entry's code.
bool isStateChangingAction(const QString &code);

// The question asked before an action goes on, declared with whether its "yes" can be taken
// back (one that can't is never answered by Enter, and its note says so).
struct DocumentActionQuestion {
    QString titleKey;
    QString messageKey;
    QString icon;
    QString iconColor;
    Question question;
};
// The question of the action; none for duplicate and convert, which write nothing themselves
// (convert's sheet of document types is its question).
std::optional<DocumentActionQuestion> documentActionQuestion(DocumentAction action);
// Asks the action's question, with `note` under it when one is given; true only for "yes" (and
// at once for an action without one). The list's other prints (a gift invoice, a receipt) ask
// the print question too.
QCoro::Task<bool> askDocumentAction(DocumentAction action, QString note = {});

// The note of the credit-note question for the invoice it credits (none without one): what
// becomes of the money already paid on it, when some was (read from the server now; nothing said
// when it cannot be read), then that the action cannot be undone.
QCoro::Task<QString> creditMemoNote(std::optional<qint64> invoiceId);

// A row of the convert sheet: a document type the order can be copied into.
using ConvertOption = OfferedDocType;
// The document types of the convert sheet for the order, in the session's order: neither
// returns ("RM", the refund type) nor the order's own type.
std::vector<ConvertOption> convertOptions(const BookedOrder &order, const QString &fallbackName = {});

// What the actions read of the screen they run on and ask of it.
struct DocumentActionsScreen {
    // The screen still stands (checked after every wait).
    std::function<bool()> shown;
    // The order changed on the server, or was found changed (a return made meanwhile): the list
    // reads its page again, the detail closes with true.
    std::function<QCoro::Task<void>()> orderChanged;
    // A new document was made from the order (a converted copy): the list reads its page again;
    // empty for a screen that shows only the order itself.
    std::function<QCoro::Task<void>()> documentMade;
};

class DocumentActions : public QObject {
    Q_OBJECT
public:
    DocumentActions(DocumentActionsScreen screen, QObject *parent);

    // Runs the action on the order to its end.
    QCoro::Task<void> run(DocumentAction action, BookedOrder order);
    bool isShown() const { return m_screen.shown(); }

private:
    QCoro::Task<void> printTicket(BookedOrder order);
    void duplicate(const BookedOrder &order);
    QCoro::Task<void> convert(BookedOrder order);
    // The actions that change the order, run under its lease.
    QCoro::Task<void> complete(qint64 orderId);
    QCoro::Task<void> refund(qint64 orderId, BookedOrder order);
    QCoro::Task<void> creditMemo(qint64 orderId, BookedOrder order);
    // An order whose completion this terminal sent with an outcome not known yet is asked about
    // before it is copied, converted, returned or credited, and so is a sale whose credit memo is
    // not known yet before it is returned: true when none stands in the way; otherwise it has
    // said why (and the screen has followed the order, found changed).
    QCoro::Task<bool> noWritePending(DocumentAction action, BookedOrder order);
    // The return check of the credit memo: true when it may go on; otherwise it has shown why
    // (and the screen has followed the change when a return exists).
    QCoro::Task<bool> noActiveReturn(qint64 orderId, BookedOrder order);

    DocumentActionsScreen m_screen;
};

} // namespace velk
