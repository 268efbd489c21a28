// The invoice-payment screen and its amount dialog: loading, selection, processing once, printing.
#include "support/order_entry.h"
#include "support/test_support.h"

#include "app/app_themes.h"
#include "shell/startup.h"
#include "cache/held_ticket_store.h"
#include "cache/order_history_repository.h"
#include "invoice/invoice_payment_dialog_state.h"
#include "invoice/invoice_payment_page_rules.h"
#include "invoice/invoice_payment_page_state.h"
#include "invoice/invoice_payment_pending.h"
#include "invoice/open_invoices.h"
#include "order/order_processes.h"
#include "sale/sale_in_flight.h"
#include "platform/preferences.h"
#include "sale/sale_in_progress.h"
#include "platform/http_guards.h"
#include "platform/print_service.h"
#include "shell/main_app.h"
#include "printing/print_format.h"
#include "simulator.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>

#include <memory>

using namespace velk;
using namespace Qt::StringLiterals;

namespace {

PaymentMethodRecord method(qint64 id, const char *code, const char *name)
{
    PaymentMethodRecord m;
    m.id = id;
    m.name = QString::fromUtf8(name);
    if (code)
        m.tenderTypeID = QString::fromUtf8(code);
    return m;
}

// A seller of the demo other than the signed-in user ("María Fernanda Castillo").
constexpr qint64 kOtherSeller = 1000001;

Json invoice(qint64 id, double total, double paid, double debt)
{
    return Json{{"id", id},          {"documentNo", std::to_string(id)}, {"grandTotal", total},
                {"totalPaid", paid}, {"outstandingDebt", debt},          {"paymentProgress", total > 0 ? paid / total : 0}};
}

std::vector<InvoicePaymentField> fields(const QString &cash, const QString &card, const char *cardCode = "C")
{
    return {{method(10, "X", "Efectivo"), cash}, {method(11, cardCode, "Tarjeta"), card}};
}

InvoicePaymentConditions ready()
{
    InvoicePaymentConditions c;
    c.loadingSalesReps = false;
    c.salesRepChosen = true;
    c.customerSelected = true;
    c.selectedInvoiceCount = 1;
    c.hasBankAccount = true;
    return c;
}

std::vector<qint64> ids(const std::vector<Json> &invoices)
{
    std::vector<qint64> out;
    for (const Json &i : invoices)
        out.push_back(i["id"].get<qint64>());
    return out;
}

} // namespace

constexpr qint64 kTrapiche = 1000007; // two open invoices: 20867 (105.54) and 20860 (52.77, 20.00 paid)
const QString kInvoicesPath = u"/api/v1/models/C_Invoice"_s;

Json trapiche()
{
    return Json{{"id", kTrapiche}, {"name", "Restaurante El Trapiche, S.A."}, {"TaxID", "155-1-2"}, {"locationName", "Calle 50"}};
}

class TestInvoicePage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SimFixture> fx;
    std::shared_ptr<RecordingPrintBackend> printer;

    // The screen pushed and loaded over a terminal session of the demo shop.
    InvoicePaymentPageState *openScreen()
    {
        fx = test::startOrderEntryTest();
        test::terminalSession(fx->sim());
        POS::bankAccountId = 1000000; // the demo terminal's bank account
        printer = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(printer);
        Navigator::instance().push(u"InvoicePaymentPage"_s);
        auto *s = qobject_cast<InvoicePaymentPageState *>(Navigator::instance().currentState());
        if (!s || !test::settle([s] {
                return !s->loadingSalesReps() && !s->loadingPaymentMethods() && !s->loadingCustomers();
            }))
            return nullptr;
        return s;
    }
    static bool selectTrapiche(InvoicePaymentPageState *s)
    {
        s->_selectCustomer(trapiche());
        return test::settle([s] { return !s->loadingInvoices(); }) && s->invoices()->count() == 2;
    }
    // Both open invoices of the customer chosen whole, paid half cash, half by the second method.
    static void fillPayment(InvoicePaymentPageState *s)
    {
        for (const Json &i : s->invoices()->rows())
            s->storeInvoiceAmount(i, i["outstandingDebt"].get<double>());
        const auto &methods = s->paymentMethods();
        s->paymentField(methods[0].id)->setText(u"50"_s);
        s->fillWithRemaining(methods[1].id);
    }
    static qint64 posts(velksim::Simulator &sim) { return qint64(sim.requestsTo(u"/api/v1/batch"_s, "POST").size()); }
    // The invoices of the newest allocation's lines, in the server's order, each once.
    static std::vector<qint64> allocatedInvoices(velksim::Simulator &sim, qint64 *allocationId = nullptr)
    {
        qint64 newest = 0;
        for (const Json &h : sim.table(u"C_AllocationHdr"_s).all())
            newest = std::max(newest, h["id"].get<qint64>());
        if (allocationId)
            *allocationId = newest;
        std::vector<qint64> out;
        for (const Json &l : sim.table(u"C_AllocationLine"_s).all())
            if (l["C_AllocationHdr_ID"] == Json(newest)) {
                const qint64 id = jsonRefId(l, "C_Invoice_ID").value_or(0);
                if (std::find(out.begin(), out.end(), id) == out.end())
                    out.push_back(id);
            }
        return out;
    }
    static bool answerPrintQuestion(bool print)
    {
        if (!test::settle([] {
                return Dialogs::instance().top() && Dialogs::instance().top()->args.value(u"title"_s) == u"Confirmar impresión"_s;
            }))
            return false;
        Dialogs::instance().answer(print);
        return true;
    }

private Q_SLOTS:
    void initTestCase() { registerPageStates(); }
    void cleanup()
    {
        if (fx) {
            test::closeOrderEntryScreens();
            PrintService::instance().setBackend(nullptr);
            fx.reset();
        }
    }

    // ------------------------------------------------------------ the state against the server
    void loadsAndSelects()
    {
        auto *s = openScreen();
        QVERIFY(s);
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (QAbstractItemModel *m : std::initializer_list<QAbstractItemModel *>{
                 s->customers(), s->invoices(), s->selectedInvoices(), s->salesRepsModel(), s->paymentRows()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(m, QAbstractItemModelTester::FailureReportingMode::QtTest));
        QVERIFY(!s->paymentMethods().empty());
        for (const auto &m : s->paymentMethods())
            QVERIFY(!m.traits().discount);
        QVERIFY(!s->salesReps().empty());
        // the signed-in user is the seller shown
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(test::demo::kUser));
        QCOMPARE(s->_selectedSalesRepName(), u"Demo Vendedor"_s);
        QVERIFY(s->customers()->count() > 0);
        QVERIFY(selectTrapiche(s));
        QCOMPARE(s->customerSearch()->text(), u"Restaurante El Trapiche, S.A."_s);
        QVERIFY(s->customerSelected());
        // Editing the text clears the selection; the text the selection set does not.
        s->customerTextEdited(s->customerSearch()->text());
        QVERIFY(s->customerSelected());
        s->customerTextEdited(u"Restaurante El"_s);
        QVERIFY(!s->customerSelected());
        QCOMPARE(s->invoices()->count(), 0);
        QCOMPARE(s->customerSearch()->text(), QString());
    }

    // A's answer arriving after B's is dropped; a failed load offers the retry.
    void latestCustomerWins()
    {
        auto *s = openScreen();
        QVERIFY(s);
        // the first customer's answer held by the server until the second's is in
        fx->sim().failNext("GET", kInvoicesPath, velksim::Failure::heldUntilReleased(velksim::Failure::delay(0)));
        const auto letGo = qScopeGuard([this] { fx->sim().releaseHeld(); });
        s->_selectCustomer(Json{{"id", 1000006}, {"name", "Otro"}});
        QVERIFY(test::settle([this] { return fx->sim().heldCount() == 1; }));
        QVERIFY(selectTrapiche(s));
        fx->sim().releaseHeld();
        // every read answered, the first customer's late one too, and handled
        QVERIFY(test::answeredAndHandled(fx->sim(), kInvoicesPath, "GET", fx->sim().countRequests(kInvoicesPath, "GET")));
        QCOMPARE(s->invoices()->count(), 2);
        QCOMPARE(s->selectedCustomerId(), kTrapiche);

        fx->sim().failNext("GET", kInvoicesPath, velksim::Failure::withStatus(500, ""));
        s->reloadInvoices();
        QVERIFY(test::settle([s] { return !s->loadingInvoices(); }));
        QCOMPARE(s->invoiceError(), uiText(u"invoiceLoadError"_s));
        s->reloadInvoices();
        QVERIFY(test::settle([s] { return !s->loadingInvoices(); }));
        QCOMPARE(s->invoiceError(), QString());
        QCOMPARE(s->invoices()->count(), 2);
    }

    void singleMatchSelected()
    {
        auto *s = openScreen();
        QVERIFY(s);
        s->customerSearch()->setText(QString());
        s->_loadCustomers();
        QVERIFY(test::settle([s] { return !s->loadingCustomers(); }));
        QVERIFY(test::workSettled());
        QVERIFY(!s->customerSelected());
        s->customerSearch()->setText(u"Trapiche"_s);
        s->_loadCustomers();
        QVERIFY(test::settle([s] { return s->customerSelected() && !s->loadingInvoices(); }));
        QCOMPARE(s->selectedCustomerId(), kTrapiche);
    }

    // Enter on the chosen customer's name finds that customer again: the chosen invoices, their
    // amounts and the typed payments stay, and its invoices are not read again.
    void enterOnTheChosenCustomerKeepsTheWork()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        s->storeInvoiceAmount(s->invoices()->rows()[0], 12.5);
        const qint64 cash = s->paymentMethods()[0].id;
        s->paymentField(cash)->setText(u"12.50"_s);
        const auto reads = fx->sim().requestsTo(kInvoicesPath, "GET").size();
        s->_loadCustomers();
        QVERIFY(test::settle([s] { return !s->loadingCustomers(); }));
        QVERIFY(test::workSettled());
        QCOMPARE(s->selectedCustomerId(), kTrapiche);
        QCOMPARE(s->selection().size(), 1);
        QCOMPARE(s->paymentField(cash)->text(), u"12.50"_s);
        QCOMPARE(fx->sim().requestsTo(kInvoicesPath, "GET").size(), reads);
        QVERIFY(s->canProcessPayments());
        // Another customer still starts afresh.
        s->_selectCustomer(Json{{"id", 1000006}, {"name", "Otro"}});
        QVERIFY(test::settle([s] { return !s->loadingInvoices(); }));
        QCOMPARE(s->selection().size(), 0);
        QCOMPARE(s->paymentField(cash)->text(), QString());
    }

    // Totals that match to the cent leave a difference of zero, written without a sign.
    void matchingTotalsShowAPlainZero()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        s->storeInvoiceAmount(s->invoices()->rows()[0], 10.10);
        s->storeInvoiceAmount(s->invoices()->rows()[1], 20.20);
        s->paymentField(s->paymentMethods()[0].id)->setText(u"30.30"_s);
        QCOMPARE(s->paymentDifferenceText(), u"$0.00"_s);
        QVERIFY(s->canProcessPayments());
    }

    // Representatives that could not be loaded leave none to choose: the summary asks for one.
    void noRepresentativesAsksForOne()
    {
        auto *s = openScreen();
        QVERIFY(s);
        fx->sim().failNext("GET", u"/api/v1/models/C_BPartner"_s, velksim::Failure::withStatus(500));
        s->reloadSalesReps();
        QVERIFY(test::settle([s] { return !s->loadingSalesReps(); }));
        QVERIFY(s->salesReps().empty());
        QCOMPARE(s->warningKey(), u"salesRepRequired"_s);
        QVERIFY(!s->canProcessPayments());
    }

    // Two activations in one frame give one question and one batch; the payment then caches,
    // asks to print, prints the roll ticket and resets.
    void processOnceAndReset()
    {
        auto *s = openScreen();
        QVERIFY(s);
        printer->printerList = {PrinterEntry{u"Caja"_s, true}};
        QVERIFY(selectTrapiche(s));
        // another seller than the signed-in user, whom the reset brings back
        s->selectSalesRep(kOtherSeller);
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(kOtherSeller));
        // chosen in the reverse of the listed order: the allocation follows the choice
        const std::vector<Json> listed = s->invoices()->rows();
        for (auto it = listed.rbegin(); it != listed.rend(); ++it)
            s->storeInvoiceAmount(*it, (*it)["outstandingDebt"].get<double>());
        const std::vector<qint64> chosen = ids(s->selection().invoices());
        QCOMPARE(chosen, (std::vector<qint64>{listed[1]["id"].get<qint64>(), listed[0]["id"].get<qint64>()}));
        s->paymentField(s->paymentMethods()[0].id)->setText(u"50"_s);
        s->fillWithRemaining(s->paymentMethods()[1].id);
        QVERIFY(s->canProcessPayments());
        s->_processPayments();
        s->_processPayments();
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{u"ConfirmDialog"_s});
        QVERIFY(s->isProcessing());
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([] { return Dialogs::instance().pendingKinds().size() == 1 && Dialogs::instance().top()->args.value(u"title"_s) == u"Confirmar impresión"_s; }));
        QCOMPARE(posts(fx->sim()), 1);
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([s] { return !s->isProcessing(); }));
        QCOMPARE(printer->jobs.size(), size_t(1));
        QVERIFY(printer->jobs[0].jobName.startsWith(u"Recibo_Pago_"_s));
        QVERIFY(!s->customerSelected());
        QCOMPARE(s->selection().size(), 0);
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(test::demo::kUser));
        QCOMPARE(test::toastTexts(), QStringList{uiText(u"invoicePaymentsCreated"_s)});
        QCOMPARE(posts(fx->sim()), 1);
        qint64 allocationId = 0;
        QCOMPARE(allocatedInvoices(fx->sim(), &allocationId), chosen);
        // the receipt is in the local history
        QVERIFY(OrderHistoryRepository::instance().box());
        QVERIFY(OrderHistoryRepository::instance().box()->contains(OrderHistoryRepository::receiptKey(allocationId)));
        // Both debts were paid whole: the customer has no open invoice left.
        s->_selectCustomer(trapiche());
        QVERIFY(test::settle([s] { return !s->loadingInvoices(); }));
        QCOMPARE(s->invoiceError(), QString());
        QCOMPARE(s->invoices()->count(), 0);
    }

    // 20867 (105.54) partly paid here (50.00), then credited: the credit memo settles the 55.54
    // still owed and the 50.00 paid stays the customer's, shown on this screen when the customer
    // is chosen (to the cent, with the memo's number).
    void creditOfAPartlyPaidInvoiceShowsWhereTheCustomersMoneyIs()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        QCOMPARE(s->customerCreditText(), QString());
        const Json owed = *std::find_if(s->invoices()->rows().begin(), s->invoices()->rows().end(),
                                        [](const Json &i) { return i["documentNo"] == Json("20867"); });
        s->storeInvoiceAmount(owed, 50.0);
        s->paymentField(s->paymentMethods()[0].id)->setText(u"50"_s);
        QVERIFY(s->canProcessPayments());
        s->_processPayments();
        QVERIFY(test::settle([] { return Dialogs::instance().count() > 0; }));
        Dialogs::instance().answer(true);
        QVERIFY(answerPrintQuestion(false));
        QVERIFY(test::settle([s] { return !s->isProcessing(); }));
        const WriteResult memo = test::run(createCreditMemo(owed["id"].get<qint64>()));
        QVERIFY(memo.isBooked());
        const CustomerAccount account = test::run(fetchCustomerAccount(kTrapiche));
        QCOMPARE(account.openCredit, 50.00);
        QCOMPARE(account.invoices.size(), std::size_t(1)); // 20860 alone is still owed
        s->_selectCustomer(trapiche());
        QVERIFY(test::settle([s] { return !s->loadingInvoices(); }));
        QCOMPARE(s->invoices()->count(), 1);
        QCOMPARE(s->customerCreditText(),
                 u"Saldo a favor del cliente: $50.00 (nota de crédito 930), aún sin aplicar a ninguna factura."_s);
    }

    void declinedQuestionFreesTheButton()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        s->_processPayments();
        QVERIFY(!s->canProcessPayments());
        Dialogs::instance().answer(false);
        QVERIFY(test::settle([s] { return !s->isProcessing(); }));
        QVERIFY(s->canProcessPayments());
        QCOMPARE(posts(fx->sim()), 0);
    }

    // The amount dialog: refused amounts keep it open with the message, the next keystroke
    // clears it; an answer stores the amount, a reopened invoice shows it and reads "edit".
    void amountDialog()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        const Json first = s->invoices()->rows()[0];
        s->_showInvoiceDialog(first);
        QCOMPARE(Dialogs::instance().pendingKinds(), QStringList{u"InvoicePaymentDialog"_s});
        auto *d = qobject_cast<InvoicePaymentDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(d);
        QVERIFY(!d->isEdit());
        QCOMPARE(d->amountController()->text(), QString());
        // kept as typed, refused with its reason
        d->amountController()->setText(u"12.345"_s);
        QVERIFY(!d->submit().isValid());
        QCOMPARE(d->errorText(), uiText(u"amountRefusedDecimals"_s));
        d->amountController()->setText(u"0.00"_s);
        QVERIFY(!d->submit().isValid());
        QCOMPARE(d->errorText(), uiText(u"invalidInvoicePaymentAmount"_s));
        d->amountController()->setText(u"12,3"_s);
        QCOMPARE(d->errorText(), QString());
        const QVariant amount = d->submit();
        QCOMPARE(amount.toDouble(), 12.3);
        Dialogs::instance().answer(amount);
        QVERIFY(test::settle([s] { return s->selection().size() == 1; }));
        QCOMPARE(s->totals().allocatedValue, 12.3);

        // Reopened: its amount to 2 decimals and "edit"; cancelling keeps it.
        auto reopened = s->_showInvoiceDialog(*s->selection().find(first["id"].get<qint64>()));
        d = qobject_cast<InvoicePaymentDialogState *>(Dialogs::instance().top()->state);
        QVERIFY(d && d->isEdit());
        QCOMPARE(d->amountController()->text(), u"12.30"_s);
        Dialogs::instance().dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(reopened.isReady(), test::kEventWaitMs);
        QCOMPARE(s->totals().allocatedValue, 12.3);

        // An invoice tapped and cancelled stays unselected.
        auto tapped = s->_showInvoiceDialog(s->invoices()->rows()[1]);
        Dialogs::instance().dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(tapped.isReady(), test::kEventWaitMs);
        QCOMPARE(s->selection().size(), 1);
    }

    // With no printer listed the roll ticket is shared under its file name, with no toast.
    void noPrinterShares()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([] { return Dialogs::instance().top() && Dialogs::instance().top()->args.value(u"title"_s) == u"Confirmar impresión"_s; }));
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([s] { return !s->isProcessing(); }));
        QVERIFY(printer->jobs.empty());
        QCOMPARE(printer->shared.size(), size_t(1));
        QVERIFY(printer->shared[0].fileName.startsWith(u"Recibo_Pago_"_s));
        QVERIFY(printer->shared[0].fileName.endsWith(u".pdf"_s));
        QCOMPARE(test::toastTexts(), QStringList{uiText(u"invoicePaymentsCreated"_s)});
    }

    // A refused batch keeps everything; so does one the server, asked by the batch's key, says it
    // does not hold.
    void failedBatch_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("refused") << 400 << true;
        QTest::newRow("server error") << 500 << true;
    }
    void failedBatch()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        fx->sim().failNext("POST", u"/api/v1/batch"_s, velksim::Failure::apiError(status, "rechazado"));
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([s] { return !s->isProcessing() && !s->loadingInvoices(); }));
        QCOMPARE(test::toastTexts().size(), 1);
        QVERIFY(s->customerSelected());
        QCOMPARE(s->selection().size(), kept ? 2 : 0);
        QCOMPARE(s->paymentField(s->paymentMethods()[0].id)->text().isEmpty(), !kept);
        QCOMPARE(s->canProcessPayments(), kept);
        QCOMPARE(s->invoices()->count(), 2);
    }

    // A batch whose reply says nothing clear and whose look-up fails too: its outcome is unknown,
    // nothing of the payment may change, and "Procesar" only asks the server by the batch's key.
    // Found, the receipt and the reset follow; not held, the payment may change, and the same
    // payment goes out again under the same key.
    void unknownOutcomeIsLookedUp_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::newRow("400 after the commit") << true;
        QTest::newRow("dropped before running") << false;
    }
    void unknownOutcomeIsLookedUp()
    {
        QFETCH(bool, recorded);
        // Never run: the server is taken as past its late window, so that not finding the batch
        // proves it was not recorded (within the window it stays unknown: see the outcome table).
        const int lateWindow = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([lateWindow] { writeLateWindowMs = lateWindow; });
        if (!recorded)
            writeLateWindowMs = 0;
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        velksim::Simulator &sim = fx->sim();
        const QString lookUp = u"/api/v1/models/C_AllocationHdr"_s;
        const size_t payments = sim.table(u"C_Payment"_s).size();
        sim.failNext("POST", u"/api/v1/batch"_s,
                     recorded ? velksim::Failure::afterCommit(velksim::Failure::apiError(400, "Bad request"))
                              : velksim::Failure::drop());
        sim.failNext("GET", lookUp, velksim::Failure::withStatus(503));
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([s] { return s->outcomeUnknown() && !s->isProcessing(); }));
        QVERIFY2(test::toastTexts().value(0).endsWith(uiText(u"invoicePaymentOutcomeUnknown"_s)),
                 qPrintable(test::toastTexts().join(u'\n')));
        QVERIFY(s->inputsLocked());
        QCOMPARE(s->warningKey(), u"invoicePaymentOutcomePending"_s);
        QVERIFY(s->canProcessPayments());
        // nothing of the payment changes while its outcome is unknown
        s->removeInvoice(s->invoices()->rows()[0]["id"].get<qint64>());
        s->clearCustomer();
        s->fillWithRemaining(s->paymentMethods()[0].id);
        QCOMPARE(s->selection().size(), 2);
        QVERIFY(s->customerSelected());
        QCOMPARE(s->paymentField(s->paymentMethods()[0].id)->text(), u"50"_s);

        s->_processPayments(); // the look-up alone: no confirmation, nothing sent
        if (recorded) {
            QVERIFY(answerPrintQuestion(false));
            QVERIFY(test::settle([s] { return !s->isProcessing() && !s->customerSelected(); }));
            QCOMPARE(test::toastTexts().last(), uiText(u"invoicePaymentFoundRecorded"_s));
            QCOMPARE(posts(sim), 1);
        } else {
            QVERIFY(test::settle([s] { return !s->isProcessing() && !s->outcomeUnknown(); }));
            QCOMPARE(test::toastTexts().last(), uiText(u"invoicePaymentNotRecorded"_s));
            QCOMPARE(posts(sim), 1);
            QVERIFY(!s->inputsLocked());
            QCOMPARE(s->selection().size(), 2);
            QVERIFY(s->canProcessPayments());
            // sent again, as the same payment, under the key it went out with
            s->_processPayments();
            Dialogs::instance().answer(true);
            QVERIFY(answerPrintQuestion(false));
            QVERIFY(test::settle([s] { return !s->isProcessing() && !s->customerSelected(); }));
            QCOMPARE(test::toastTexts().last(), uiText(u"invoicePaymentsCreated"_s));
            const auto sent = sim.requestsTo(u"/api/v1/batch"_s, "POST");
            QCOMPARE(sent.size(), size_t(2));
            const Json first = Json::parse(sent[0].body.toStdString());
            const Json second = Json::parse(sent[1].body.toStdString());
            QCOMPARE(first, second);
        }
        QCOMPARE(sim.countRequests(lookUp, "GET"), 2);
        QCOMPARE(sim.table(u"C_Payment"_s).size(), payments + 2);
        QVERIFY(!s->outcomeUnknown());
    }

    // While the batch is on its way the cashier stays on the screen, as during a sale: the back
    // request and the menu are refused with the reason, and the reply, when it comes, is shown here.
    void leavingWhileTheBatchIsOnItsWayIsRefused()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        velksim::Simulator &sim = fx->sim();
        // committed at once, its answer held by the server until the ways out have been tried
        sim.failNext("POST", u"/api/v1/batch"_s, velksim::Failure::heldUntilReleased(velksim::Failure::slowReply(0)));
        const auto letGo = qScopeGuard([&sim] { sim.releaseHeld(); });
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([&sim] { return posts(sim) == 1; }));
        QVERIFY(sim.countAnswered(u"/api/v1/batch"_s, "POST") == 0);
        QVERIFY(Navigator::instance().requestBack());
        QCOMPARE(test::toastTexts().last(), uiText(u"paymentInProgress"_s));
        QCOMPARE(Navigator::instance().currentState(), s);
        QVERIFY(refusedWhileSaleInProgress()); // what the menu asks before it leaves
        QCOMPARE(Navigator::instance().currentState(), s);
        sim.releaseHeld();
        QVERIFY(answerPrintQuestion(false));
        QVERIFY(test::settle([s] { return !s->isProcessing(); }));
        QCOMPARE(test::toastTexts().last(), uiText(u"invoicePaymentsCreated"_s));
        QVERIFY(!HeldTicketStore::instance().isProcessing());
        QVERIFY(Navigator::instance().requestBack());
        QVERIFY(test::settle([s] { return !Navigator::instance().isShown(s); }));
    }

    // A batch the server holds without a word ends at the write's deadline, the screen saying
    // meanwhile that the payment is on its way; then it is looked up by its key: committed, the
    // receipt follows; never run, the payment may change. It is sent once, and the window may
    // close again once it has ended.
    void stalledBatchEndsAtItsDeadline_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::newRow("committed, reply held") << true;
        QTest::newRow("held before it ran") << false;
    }
    void stalledBatchEndsAtItsDeadline()
    {
        QFETCH(bool, committed);
        // Never run: the server is taken as past its late window, so that not finding the batch
        // proves it was not recorded (within the window it stays unknown: see the outcome table).
        const int lateWindow = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([lateWindow] { writeLateWindowMs = lateWindow; });
        if (!committed)
            writeLateWindowMs = 0;
        const int deadline = http::writeDeadlineMs;
        const int notice = paymentSlowReplyNoticeMs;
        const auto restore = qScopeGuard([deadline, notice] {
            http::writeDeadlineMs = deadline;
            paymentSlowReplyNoticeMs = notice;
        });
        http::writeDeadlineMs = 2000;
        paymentSlowReplyNoticeMs = 50;
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        velksim::Simulator &sim = fx->sim();
        const size_t payments = sim.table(u"C_Payment"_s).size();
        sim.failNext("POST", u"/api/v1/batch"_s,
                     committed ? velksim::Failure::slowReply(600000) : velksim::Failure::drop(600000));
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([&sim] { return posts(sim) == 1; }));
        QVERIFY(test::settle([s] { return !s->slowReplyNotice().isEmpty(); }));
        QCOMPARE(s->slowReplyNotice(), uiText(u"paymentStillSending"_s));
        QVERIFY(!MainApp::instance().mayCloseWindow());
        if (committed) {
            QVERIFY(answerPrintQuestion(false));
            QVERIFY(test::settle([s] { return !s->isProcessing() && !s->customerSelected(); }));
            QVERIFY2(test::toastTexts().last().startsWith(u"El pago quedó registrado en el servidor"_s),
                     qPrintable(test::toastTexts().join(u'\n')));
            QCOMPARE(sim.table(u"C_Payment"_s).size(), payments + 2);
        } else {
            QVERIFY(test::settle([s] { return !s->isProcessing(); }));
            QVERIFY2(test::toastTexts().last().endsWith(uiText(u"invoicePaymentNotRecorded"_s)),
                     qPrintable(test::toastTexts().join(u'\n')));
            QVERIFY(!s->outcomeUnknown());
            QVERIFY(!s->inputsLocked());
            QCOMPARE(sim.table(u"C_Payment"_s).size(), payments);
        }
        QVERIFY(s->slowReplyNotice().isEmpty());
        QCOMPARE(posts(sim), 1);
        QCOMPARE(sim.countAnswered(u"/api/v1/batch"_s, "POST"), 0);
        QVERIFY(MainApp::instance().mayCloseWindow());
    }

    // An allocation amount the server sends that cannot be read: the invoice is listed with its
    // amounts said to be unreadable and cannot be opened for payment; the other one can.
    void unreadableAllocationIsNeverZero()
    {
        auto *s = openScreen();
        QVERIFY(s);
        // 20860's allocation of 20.00 comes back as a word
        fx->sim().failNext("GET", kInvoicesPath, velksim::Failure::rewrittenReply([](const QByteArray &body) {
            QByteArray out = body;
            const qsizetype at = out.indexOf("\"Amount\":");
            const qsizetype end = at < 0 ? -1 : out.indexOf(',', at);
            const qsizetype close = at < 0 ? -1 : out.indexOf('}', at);
            const qsizetype stop = end < 0 || (close >= 0 && close < end) ? close : end;
            return at < 0 ? out : out.left(at) + "\"Amount\":\"veinte\"" + out.mid(stop);
        }));
        QVERIFY(selectTrapiche(s));
        const auto rows = s->invoices()->rows();
        QCOMPARE(rows.size(), size_t(2));
        const Json *unreadable = nullptr;
        const Json *readable = nullptr;
        for (const Json &r : rows)
            (invoiceAmountsUnreadable(r) ? unreadable : readable) = &r;
        QVERIFY(unreadable && readable);
        QCOMPARE(qstr(unreadable->value("documentNo", std::string())), u"20860"_s);
        const QModelIndex at = s->invoices()->index(unreadable == &rows[0] ? 0 : 1);
        QVERIFY(!s->invoices()->data(at, InvoiceRowsModel::AmountsReadableRole).toBool());
        s->openInvoice(unreadable->value("id", qint64(0)), false);
        QCOMPARE(test::toastTexts().last(), uiText(u"invoiceAmountsUnreadable"_s));
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(s->selection().size(), 0);
        s->openInvoice(readable->value("id", qint64(0)), false);
        QVERIFY(test::settle([] { return Dialogs::instance().count() == 1; }));
        Dialogs::instance().answer(QVariant());
    }

    // A payment whose outcome was left unknown (the program stopped, or the server could not be
    // asked) is kept on this terminal with its key, and asked about at the next start, with the
    // session's pending sales: found, its receipt goes to the history and its number is said;
    // not found, that is said; either way it is forgotten. A store that cannot keep it keeps the
    // payment from leaving.
    void paymentLeftUnknownIsAskedAboutAtTheNextStart_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("committed, answer lost") << u"committed"_s;
        QTest::newRow("never ran") << u"dropped"_s;
        QTest::newRow("the store cannot keep it") << u"store"_s;
    }
    void paymentLeftUnknownIsAskedAboutAtTheNextStart()
    {
        QFETCH(QString, fault);
        // Never run: the server is taken as past its late window, so that not finding the batch
        // proves it was not recorded (within the window it stays unknown: see the outcome table).
        const int lateWindow = writeLateWindowMs;
        const auto restoreWindow = qScopeGuard([lateWindow] { writeLateWindowMs = lateWindow; });
        if (fault == u"dropped")
            writeLateWindowMs = 0;
        const auto writable = qScopeGuard([] { Preferences::instance().setWriteFault(Preferences::WriteFault::None); });
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        velksim::Simulator &sim = fx->sim();
        const size_t payments = sim.table(u"C_Payment"_s).size();
        if (fault == u"store") {
            Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
            s->_processPayments();
            Dialogs::instance().answer(true);
            QVERIFY(test::settle([s] { return !s->isProcessing(); }));
            QCOMPARE(posts(sim), 0);
            QCOMPARE(test::toastTexts().last(),
                     fillPlaceholders(uiText(u"paymentNotKeptLocally"_s), {{u"error"_s, uiText(u"localStoreReadOnly"_s)}}));
            QVERIFY(!s->outcomeUnknown());
            return;
        }
        sim.failNext("POST", u"/api/v1/batch"_s,
                     fault == u"committed" ? velksim::Failure::commitThenClose() : velksim::Failure::drop());
        sim.failNext("GET", u"/api/v1/models/C_AllocationHdr"_s, velksim::Failure::withStatus(503));
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(test::settle([s] { return s->outcomeUnknown() && !s->isProcessing(); }));
        const auto kept = pendingInvoicePayments();
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(kept.front().key, s->sentBatch()->key);
        QVERIFY(kept.front().sameContent(*s->sentBatch()));

        // the next start: the screen is gone; the session's first check asks about it
        test::closeOrderEntryScreens();
        Navigator::instance().clear();
        ToastMessage::instance().clearHistory();
        test::run(PendingSaleChecks::instance().check());
        QVERIFY(pendingInvoicePayments().empty());
        QCOMPARE(posts(sim), 1);
        if (fault == u"committed") {
            QCOMPARE(sim.table(u"C_Payment"_s).size(), payments + 2);
            qint64 allocation = 0;
            allocatedInvoices(sim, &allocation);
            const QString number = qstr(sim.table(u"C_AllocationHdr"_s).get(allocation)->value("DocumentNo", std::string()));
            QCOMPARE(test::toastTexts(),
                     QStringList{fillPlaceholders(uiText(u"pendingInvoicePaymentBooked"_s),
                                                  {{u"name"_s, u"Restaurante El Trapiche, S.A."_s}, {u"number"_s, number}})});
            QVERIFY(OrderHistoryRepository::instance().box()->contains(OrderHistoryRepository::receiptKey(allocation)));
        } else {
            QCOMPARE(sim.table(u"C_Payment"_s).size(), payments);
            QCOMPARE(test::toastTexts(),
                     QStringList{fillPlaceholders(uiText(u"pendingInvoicePaymentNotRecorded"_s),
                                                  {{u"name"_s, u"Restaurante El Trapiche, S.A."_s}})});
        }
    }

    // Recorded on the server but not confirmed: the reply's warning as the toast, then the reset.
    void unconfirmedPaymentWarnsAndResets()
    {
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        s->selectSalesRep(kOtherSeller);
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(kOtherSeller));
        for (const Json &i : s->invoices()->rows())
            s->storeInvoiceAmount(i, i["outstandingDebt"].get<double>());
        s->paymentField(s->paymentMethods()[0].id)->setText(print::fixed2(s->totals().allocatedValue));
        QVERIFY(s->canProcessPayments());
        const QByteArray drafted = R"([{"statusCode":201,"body":{"id":9000001,"DocumentNo":"7744","DocStatus":{"id":"DR"}}},
            {"statusCode":201,"body":{"id":9000002}},{"statusCode":201,"body":{"id":9000003,"DocumentNo":"560","DocStatus":"CO"}}])";
        fx->sim().failNext("POST", u"/api/v1/batch"_s, velksim::Failure::afterCommit(velksim::Failure::withStatus(200, drafted)));
        s->_processPayments();
        Dialogs::instance().answer(true);
        QVERIFY(answerPrintQuestion(false));
        QVERIFY(test::settle([s] { return !s->isProcessing(); }));
        const auto toasts = ToastMessage::instance().history();
        QCOMPARE(toasts.size(), qsizetype(1));
        QCOMPARE(toasts[0].type, ToastType::warning);
        QVERIFY2(toasts[0].text.startsWith(u"El pago quedó registrado en el servidor, pero no se pudo confirmar: "_s),
                 qPrintable(toasts[0].text));
        QVERIFY(!s->customerSelected());
        QCOMPARE(s->selection().size(), 0);
        QCOMPARE(s->paymentField(s->paymentMethods()[0].id)->text(), QString());
        QCOMPARE(s->selectedSalesRepId(), std::optional<qint64>(test::demo::kUser));
    }

    // The screen, filled in, and the amount dialog, offscreen in both themes without a warning.
    void loadsOffscreen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void loadsOffscreen()
    {
        QFETCH(bool, dark);
        appThemeNotifier().setTheme(dark ? AppThemes::darkTheme() : AppThemes::lightTheme(), false);
        auto *s = openScreen();
        QVERIFY(s);
        QVERIFY(selectTrapiche(s));
        fillPayment(s);
        s->paymentField(s->paymentMethods()[0].id)->setText(u"60"_s); // a difference and its warning
        QVERIFY(!s->warningKey().isEmpty());
        QStringList warnings = test::loadQmlOffscreen(u"InvoicePaymentPage"_s, {{u"state"_s, QVariant::fromValue<QObject *>(s)}}, 150);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));

        Json invoice = s->invoices()->rows()[0];
        invoice["lines"] = Json::array({Json{{"productName", "Arroz 5 lb"}, {"quantity", 2}, {"price", 4.25}},
                                        Json{{"quantity", 1}, {"price", "3.10"}},
                                        Json{{"productName", "Aceite"}, {"quantity", "1,5"}, {"price", 2}}});
        for (std::optional<double> initial : {std::optional<double>(), std::optional<double>(12.5)}) {
            InvoicePaymentDialogState dialog(invoice, initial);
            warnings = test::loadQmlOffscreen(u"InvoicePaymentDialog"_s,
                                              {{u"handle"_s, 0},
                                               {u"args"_s, QVariantMap()},
                                               {u"state"_s, QVariant::fromValue<QObject *>(&dialog)}},
                                              100);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        }
        invoice.erase("lines");
        InvoicePaymentDialogState noLines(invoice, std::nullopt);
        QVERIFY(noLines.lines().isEmpty());
        warnings = test::loadQmlOffscreen(u"InvoicePaymentDialog"_s,
                                          {{u"handle"_s, 0}, {u"args"_s, QVariantMap()}, {u"state"_s, QVariant::fromValue<QObject *>(&noLines)}},
                                          100);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        appThemeNotifier().setTheme(AppThemes::lightTheme(), false);
    }

    // The lines table's cells: the card reading (no "," as "."), "Producto" without a name.
    void lineCells_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("whole") << uR"({"productName":"Arroz","quantity":2,"price":4.25})"_s
                               << QStringList{u"Arroz"_s, u"2.00"_s, u"$4.25"_s, u"$8.50"_s};
        QTest::newRow("no name") << uR"({"productName":"  ","quantity":1,"price":"3.10"})"_s
                                 << QStringList{u"Producto"_s, u"1.00"_s, u"$3.10"_s, u"$3.10"_s};
        QTest::newRow("comma unread") << uR"({"productName":"Aceite","quantity":"1,5","price":2})"_s
                                      << QStringList{u"Aceite"_s, u"0.00"_s, u"$2.00"_s, u"$0.00"_s};
        QTest::newRow("nothing") << u"{}"_s << QStringList{u"Producto"_s, u"0.00"_s, u"$0.00"_s, u"$0.00"_s};
        // a figure the server sent that could not be read is said, never a $0.00
        QTest::newRow("unreadable") << uR"({"productName":"Arroz","quantity":2,"price":null,"unreadable":true})"_s
                                    << QStringList{u"Arroz"_s, u"ilegible"_s, u"ilegible"_s, u"ilegible"_s};
    }
    void lineCells()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        const InvoiceLineCells c = invoiceLineCells(Json::parse(line.toStdString()));
        QCOMPARE((QStringList{c.product, c.quantity, c.price, c.subtotal}), cells);
    }

    // ------------------------------------------------------------ readings
    void readings_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("screen");
        QTest::addColumn<double>("card");
        QTest::newRow("number") << u"12.345"_s << 12.345 << 12.345;
        QTest::newRow("comma text") << u"\"12,50\""_s << 12.5 << 0.0;
        QTest::newRow("point text") << u"\"7.25\""_s << 7.25 << 7.25;
        QTest::newRow("two points") << u"\"1.2.3\""_s << 0.0 << 0.0;
        QTest::newRow("empty") << u"\"\""_s << 0.0 << 0.0;
        QTest::newRow("null") << u"null"_s << 0.0 << 0.0;
        QTest::newRow("word") << u"\"abc\""_s << 0.0 << 0.0;
    }
    void readings()
    {
        QFETCH(QString, json);
        QFETCH(double, screen);
        QFETCH(double, card);
        const Json v = Json::parse(json.toStdString());
        QCOMPARE(invoiceScreenMoney(v), screen);
        QCOMPARE(invoiceCardMoney(v), card);
    }

    // ------------------------------------------------------------ selection order
    void selectionOrder()
    {
        InvoiceSelection s;
        QVERIFY(s.store(invoice(1, 50, 0, 50), 10));  // X
        QVERIFY(s.store(invoice(2, 30, 0, 30), 20));  // Y
        QVERIFY(s.store(invoice(1, 50, 0, 50), 15));  // editing X keeps its place
        QCOMPARE(ids(s.invoices()), (std::vector<qint64>{1, 2}));
        QCOMPARE(s.find(1)->at("amountToPay").get<double>(), 15.0);
        QVERIFY(s.remove(1));
        QVERIFY(!s.remove(1));
        QVERIFY(s.store(invoice(1, 50, 0, 50), 15)); // chosen again: to the end
        QCOMPARE(ids(s.invoices()), (std::vector<qint64>{2, 1}));
        QVERIFY(!s.store(Json{{"documentNo", "x"}}, 5));
        QCOMPARE(s.size(), 2);
    }

    // ------------------------------------------------------------ derived values and the button
    void derivedValues()
    {
        InvoiceSelection s;
        s.store(invoice(1, 100, 25, 75), 50);
        s.store(Json{{"id", 2}, {"grandTotal", "50,00"}, {"totalPaid", "0"}, {"outstandingDebt", 50}}, 10);
        const auto t = computeInvoicePaymentTotals(s.invoices(), fields(u"12,50"_s, u"1.2.3"_s));
        QCOMPARE(t.selectedValue, 150.0);
        QCOMPARE(t.allocatedValue, 60.0);
        QCOMPARE(t.historicalPaidValue, 25.0);
        QCOMPARE(t.outstandingDebtValue, 125.0);
        QCOMPARE(t.historicalPaymentProgress, 25.0 / 150.0);
        QCOMPARE(t.paymentValue, 12.5);
        QCOMPARE(t.usedPaymentMethods.size(), size_t(1)); // "1.2.3" reads 0: its method is unused
        QCOMPARE(t.usedPaymentMethods[0].id, qint64(10));
        QVERIFY(!t.paymentTotalsMatch);
        QCOMPARE(computeInvoicePaymentTotals({}, {}).historicalPaymentProgress, 0.0);
    }

    // The button and the one warning over a table of screen states.
    void canProcess_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("warning");
        enum { None, Processing, RepsLoading, NoRep, NoCustomer, NoInvoice, NoBank, BlankCode, NoRepList };
        QTest::newRow("ready") << int(None) << u"60.00"_s << u"40.00"_s << true << u""_s;
        QTest::newRow("a third decimal is refused") << int(None) << u"60.004"_s << u"40"_s << false << u"amountRefusedDecimals"_s;
        QTest::newRow("a cent over") << int(None) << u"60.01"_s << u"40"_s << false << u"invoicePaymentTotalsMismatch"_s;
        QTest::newRow("five over") << int(None) << u"65"_s << u"40"_s << false << u"invoicePaymentTotalsMismatch"_s;
        QTest::newRow("zero amounts") << int(None) << u""_s << u""_s << false << u""_s;
        QTest::newRow("processing") << int(Processing) << u"60"_s << u"40"_s << false << u""_s;
        QTest::newRow("reps loading") << int(RepsLoading) << u"60"_s << u"40"_s << false << u""_s;
        QTest::newRow("no rep chosen") << int(NoRep) << u"60"_s << u"40"_s << false << u"salesRepRequired"_s;
        // The list came back empty: no representative can be chosen, and the summary says so.
        QTest::newRow("no rep listed") << int(NoRepList) << u"60"_s << u"40"_s << false << u"salesRepRequired"_s;
        QTest::newRow("no customer") << int(NoCustomer) << u"60"_s << u"40"_s << false << u""_s;
        QTest::newRow("no invoice") << int(NoInvoice) << u"60"_s << u"40"_s << false << u""_s;
        QTest::newRow("no bank account") << int(NoBank) << u"60"_s << u"40"_s << false << u"paymentBankAccountRequired"_s;
        QTest::newRow("blank tender code") << int(BlankCode) << u"60"_s << u"40"_s << false << u"paymentTenderTypeRequired"_s;
    }
    void canProcess()
    {
        QFETCH(int, change);
        QFETCH(QString, cash);
        QFETCH(QString, card);
        QFETCH(bool, enabled);
        QFETCH(QString, warning);
        enum { None, Processing, RepsLoading, NoRep, NoCustomer, NoInvoice, NoBank, BlankCode, NoRepList };
        InvoicePaymentConditions c = ready();
        switch (change) {
        case Processing: c.isProcessing = true; break;
        case RepsLoading: c.loadingSalesReps = true; c.salesRepChosen = false; break;
        case NoRep: c.salesRepChosen = false; break;
        case NoRepList: c.salesRepChosen = false; break;
        case NoCustomer: c.customerSelected = false; break;
        case NoInvoice: c.selectedInvoiceCount = 0; break;
        case NoBank: c.hasBankAccount = false; break;
        default: break;
        }
        InvoiceSelection s;
        s.store(invoice(1, 100, 0, 100), 100);
        const auto t = computeInvoicePaymentTotals(s.invoices(), fields(cash, card, change == BlankCode ? "  " : "C"));
        QCOMPARE(canProcessInvoicePayments(c, t), enabled);
        QCOMPARE(invoicePaymentWarningKey(c, t).value_or(QString()), warning);
    }

    void amountTexts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("a difference of sums") << 30.30 - (10.10 + 20.20) << u"$0.00"_s;
        QTest::newRow("negative zero") << -0.0 << u"$0.00"_s;
        QTest::newRow("below half a cent") << -0.004 << u"$0.00"_s;
        QTest::newRow("half a cent") << -0.005 << u"-$0.01"_s;
        QTest::newRow("paid five more") << -5.0 << u"-$5.00"_s;
        QTest::newRow("owed") << 12.5 << u"$12.50"_s;
    }
    void amountTexts()
    {
        QFETCH(double, amount);
        QTEST(invoiceAmountText(amount), "text");
    }

    // ------------------------------------------------------------ the amount dialog
    void dialogAmount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("debt");
        QTest::addColumn<double>("expected"); // -1: refused
        QTest::newRow("whole debt") << u"40"_s << 40.0 << 40.0;
        QTest::newRow("comma") << u"40,00"_s << 40.0 << 40.0;
        QTest::newRow("partial") << u"12,34"_s << 20.0 << 12.34;
        QTest::newRow("a cent over") << u"40.01"_s << 40.0 << -1.0;
        QTest::newRow("zero") << u"0"_s << 40.0 << -1.0;
        QTest::newRow("zero cents") << u"0.00"_s << 40.0 << -1.0;
        QTest::newRow("empty") << u""_s << 40.0 << -1.0;
        QTest::newRow("third decimal") << u"12.345"_s << 20.0 << -1.0;
        QTest::newRow("below a cent") << u"0.004"_s << 20.0 << -1.0;
        QTest::newRow("unreadable") << u"1.2.3"_s << 20.0 << -1.0;
    }
    void dialogAmount()
    {
        QFETCH(QString, text);
        QFETCH(double, debt);
        QFETCH(double, expected);
        const auto amount = checkInvoicePaymentAmount(text, invoice(1, debt, 0, debt));
        if (expected < 0)
            QVERIFY(!amount);
        else
            QCOMPARE(amount.value_or(-1), expected);
    }
    void dialogInitialText()
    {
        QCOMPARE(invoiceAmountInitialText(std::nullopt), QString());
        QCOMPARE(invoiceAmountInitialText(12.5), u"12.50"_s);
        QCOMPARE(invoiceAmountInitialText(12.345), u"12.35"_s);
    }

    // ------------------------------------------------------------ the batch's input
    void paymentLinesFollowTheMethods()
    {
        const auto f = fields(u"60"_s, u"40,5"_s);
        const auto lines = buildInvoicePaymentLines({f[1], {method(12, "K", "Cheque"), u""_s}, f[0]});
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].id, 11);
        QCOMPARE(lines[0].amount, 40.5);
        QCOMPARE(lines[0].tenderTypeCode, u"C"_s);
        QCOMPARE(lines[1].id, 10);
        QCOMPARE(lines[1].amount, 60.0);
    }

    // The screen's line is what the batch reads from the method's map with its amount: the
    // code trimmed, a missing code empty, an empty name kept empty.
    void paymentLineAsItsMap_data()
    {
        QTest::addColumn<QString>("code"); // "-" for none
        QTest::addColumn<QString>("name");
        QTest::newRow("cash") << u"X"_s << u"Efectivo"_s;
        QTest::newRow("code with spaces") << u" K "_s << u"Cheque"_s;
        QTest::newRow("no code") << u"-"_s << u"Tarjeta"_s;
        QTest::newRow("no name") << u"C"_s << QString();
    }
    void paymentLineAsItsMap()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        const QByteArray c = code.toUtf8(), n = name.toUtf8();
        const PaymentMethodRecord m = method(12, code == u"-"_s ? nullptr : c.constData(), n.constData());
        Json map = m.toJson();
        map["amount"] = 32.77;
        QCOMPARE(InvoicePaymentLine::of(m, 32.77), InvoicePaymentLine::fromJson(map));
    }

    // Two invoices of 12.34 and 12.35 are paid with 24.69.
    void centsAddUp()
    {
        InvoiceSelection s;
        s.store(invoice(1, 12.34, 0, 12.34), *checkInvoicePaymentAmount(u"12.34"_s, invoice(1, 12.34, 0, 12.34)));
        s.store(invoice(2, 12.35, 0, 12.35), *checkInvoicePaymentAmount(u"12,35"_s, invoice(2, 12.35, 0, 12.35)));
        const auto t = computeInvoicePaymentTotals(s.invoices(), fields(u"24.69"_s, u""_s));
        QVERIFY(canProcessInvoicePayments(ready(), t));
    }

    void fillWithRemaining_data()
    {
        QTest::addColumn<double>("allocated");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the rest") << 25.50 << u"10"_s << u"15.50"_s;
        QTest::newRow("covered") << 25.50 << u"30"_s << u"0.00"_s;
        QTest::newRow("nothing selected") << 0.0 << u""_s << u"0.00"_s;
        QTest::newRow("comma other") << 100.0 << u"33,33"_s << u"66.67"_s;
    }
    void fillWithRemaining()
    {
        QFETCH(double, allocated);
        QFETCH(QString, other);
        QFETCH(QString, expected);
        // The second field's own text never counts.
        QCOMPARE(fillWithRemainingText(fields(other, u"999"_s), 1, allocated), expected);
    }
};

VELK_TEST_MAIN(TestInvoicePage)
#include "test_invoicepage.moc"
