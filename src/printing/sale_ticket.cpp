/*
 * Asks whether to print the ticket and, in a separate coroutine, prints it in up to two attempts.
 * The first goes through printOrShare; if it throws or reports Failed, the ticket is generated
 * again and given to sharePdf. Standard exceptions from either attempt are logged, and the user
 * sees at most one notice.
 */
#include "printing/sale_ticket.h"

#include "app/dialogs.h"
#include "app/localization.h"
#include "app/toast_message.h"
#include "platform/json_members.h"
#include "platform/log_categories.h"
#include "platform/print_service.h"
#include "printing/pos_ticket.h"
#include "printing/print_jobs.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kPrintQuestion = declareQuestion(u"printSaleTicket"_s, YesAnswer::canBeTakenBack);

} // namespace

QCoro::Task<std::optional<bool>> askToPrintSaleTicket()
{
    QVariantMap args;
    args.insert(u"title"_s, uiText(u"confirmPrintTicket"_s));
    args.insert(u"message"_s, uiText(u"printTicketMessage"_s));
    args.insert(u"confirmText"_s, uiText(u"yes"_s));
    args.insert(u"cancelText"_s, uiText(u"no"_s));
    const QString kind = u"ConfirmDialog"_s;
    const QVariant answer = co_await Dialogs::instance().ask(kind, kPrintQuestion.asked(args));
    // toBool would turn an invalid answer into false, so a missing answer is told apart from "no"
    // first.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<void> printSaleTicket(BookedOrder order, DocumentFigures figures)
{
    // The kind comes from the order, so a return is saved under the return prefix.
    const QString fileName = printFileName(orderTicketKind(order), order.documentNo());
    const auto notDone = [] { ToastMessage::show(uiText(u"ticketNotPrintedOrSaved"_s), ToastType::warning); };
    bool printedOrShared = false;
    try {
        // Order and figures are passed on as copies, not moved, because the second attempt needs
        // them again.
        const QByteArray pdf = co_await generatePOSTicket(order, figures);
        const QString jobName = u"Document"_s;
        const PrintOutcome outcome = co_await PrintService::instance().printOrShare(pdf, fileName, jobName,
                                                                                    uiText(u"noPrintersAvailable"_s));
        // Cancelled is not Failed, so without this branch it would count as printed or shared
        // below.
        if (outcome.kind == PrintOutcome::Kind::Cancelled) {
            // The cashier closed the save dialog: told so, and not asked again.
            notDone();
            co_return;
        }
        printedOrShared = outcome.kind != PrintOutcome::Kind::Failed;
        if (!printedOrShared)
            qCInfo(lcPrint).noquote() << u"Ticket no impreso ni compartido: "_s + outcome.error;
    } catch (const std::exception &e) {
        qCInfo(lcPrint).noquote() << u"Ticket no generado: "_s + QString::fromUtf8(e.what());
    }
    if (printedOrShared)
        co_return;
    // One more try, straight to the share function.
    bool saved = false;
    try {
        const QByteArray pdf = co_await generatePOSTicket(order, figures);
        saved = co_await PrintService::instance().sharePdf(pdf, fileName);
    } catch (const std::exception &e) {
        qCInfo(lcPrint).noquote() << u"Ticket no compartido: "_s + QString::fromUtf8(e.what());
    }
    // Still false when sharePdf returned false and when the second attempt threw, so both end in
    // the same notice.
    if (!saved)
        notDone();
}

} // namespace velk
