// The order's lines have one gate: every door a line comes in (or goes out) by keeps every line
// rule. One table of doors x rules, against the simulator: a door that can bring a rule's fault
// about is refused with the rule's sentence, a door that puts existing lines on the screen says
// the fault and marks the line, and a change while a Yappy payment is received asks first. The
// payment guard's doors (the lines, the customer, both discounts, the tender fields, the Yappy
// code and void, a ticket resumed or deleted), as the guard lists them, keep a received payment
// and a payment whose void is under way.
#include "support/demo.h"
#include "support/order_entry.h"
#include "support/state_access.h"
#include "support/test_support.h"

#include "api/session.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/text_controller.h"
#include "app/toast_message.h"
#include "cache/held_ticket_store.h"
#include "cache/product_repository.h"
#include "order/held_ticket_page_state.h"
#include "order/line_dialog_state.h"
#include "order/line_rules.h"
#include "order/order_new_page_state.h"
#include "order/product_selection_popup.h"
#include "order/refund_limits.h"
#include "order/yappy_payment.h"
#include "platform/http.h"
#include "shell/startup.h"
#include "simulator.h"

using namespace velk;
using namespace Qt::StringLiterals;
using test::settle;
using test::toastTexts;

namespace {

constexpr qint64 kCash = 1000000;
constexpr qint64 kYappy = 1000003;
constexpr qint64 kRetiree = 1000005;
constexpr qint64 kGlobal = 1000006;
// A void the service answers only after this: still under way whatever the test does meanwhile
// (the test program's own limit is shorter).
constexpr int kVoidHeldMs = 20 * 60 * 1000;
constexpr qint64 kTax7 = 1000000;
constexpr qint64 kTax10 = 1000002;
constexpr qint64 kPeanuts = 1000048; // 1.20 at 7 %, in whole units
constexpr qint64 kTuna = 1000012;
constexpr qint64 kSale = 1000013; // 3 x peanuts at 1.20 and 2 x juice at 2.45, both at 7 %
const QString kWindow = QStringLiteral("/api/v1/windows/sales-order");

// What a door does with a line that breaks the rule.
enum class Outcome {
    Refused, // the change does not happen and the rule's sentence is said
    Marked,  // the lines stand as they came, the fault is said and marked on the line, and the sale is refused
    Kept,    // the door cannot bring the fault about: the line keeps what the rule asks
    Asked,   // the change first asks to void the Yappy payment; kept, nothing changes
    PaymentKept,    // the change goes without a question, and the payment stays
    PaymentRefused, // the change is refused with the guard's sentence, and the payment stays
    NoRow,          // a door of the guard no row knows yet
};

// What the payment guard does with a change through each of its doors, beside a payment
// received (or one whose void is under way).
Outcome guardOutcome(const QString &door, bool voiding)
{
    if (door == u"Customer" || door == u"RemoveDiscount")
        return Outcome::PaymentKept; // neither reaches the payment at a terminal
    if (door == u"GlobalDiscount" || door == u"TenderAmount" || door == u"TenderFill" || door == u"YappyCode")
        return Outcome::PaymentRefused;
    if (door == u"TicketResume")
        return voiding ? Outcome::PaymentRefused : Outcome::PaymentKept;
    if (door == u"LineChange" || door == u"RetireeDiscount" || door == u"YappyVoid" || door == u"TicketDelete")
        return voiding ? Outcome::PaymentRefused : Outcome::Asked;
    return Outcome::NoRow;
}

// The guard's refusal for a door: what the payment of 1.28 received lets it do, or the void
// under way.
QString guardSentence(const QString &door, bool voiding)
{
    if (voiding)
        return uiText(u"yappyVoidUnderWay"_s);
    const QString key = door == u"GlobalDiscount" ? u"yappyLimitsDiscount"_s : u"yappyReceivedRowKept"_s;
    return fillPlaceholders(uiText(key), {{u"amount"_s, u"$1.28"_s}});
}

bool isGuardRule(const QString &rule)
{
    return rule == u"yappyReceived" || rule == u"voidUnderWay" || rule == u"voidUnknown";
}

bool isReturnRule(const QString &rule)
{
    return rule.startsWith(u"sold") || rule == u"notFromSale";
}

// The sentence each rule is said with.
QString ruleSentence(const QString &rule)
{
    if (rule == u"decimals")
        return uiText(u"quantityRefusedWholeUnits"_s);
    if (rule == u"tooMany")
        return u"Una línea lleva como mucho 9,999: revise la cantidad."_s;
    if (rule == u"soldQuantity")
        return fillPlaceholders(uiText(u"refundQuantityBeyondSale"_s), {{u"sold"_s, u"3"_s}});
    if (rule == u"soldPrice")
        return fillPlaceholders(uiText(u"refundPriceBeyondSale"_s), {{u"price"_s, u"$1.20"_s}});
    if (rule == u"soldTax")
        return u"Una devolución devuelve el impuesto que se cobró: esta línea se vendió con ITBMS 7%."_s;
    if (rule == u"productTax")
        return u"Esta caja no cambia precios ni impuestos: la línea lleva ITBMS 7%, el impuesto del producto."_s;
    if (rule == u"notFromSale")
        return uiText(u"refundLinesOnlyFromSale"_s);
    if (rule == u"currentPrice")
        return fillPlaceholders(uiText(u"refundPriceAboveCurrent"_s), {{u"price"_s, u"$1.20"_s}});
    return QString();
}

// The first line made to break the rule, as a held ticket or an edit behind the program's back
// would leave it.
void breakRule(Json &line, const QString &rule)
{
    if (rule == u"decimals")
        line["quantity"] = 2.5;
    else if (rule == u"tooMany")
        line["quantity"] = 10000;
    else if (rule == u"soldQuantity")
        line["quantity"] = 4;
    else if (rule == u"soldPrice" || rule == u"currentPrice")
        line["price"] = 1.21;
    else if (rule == u"soldTax" || rule == u"productTax")
        line["C_Tax_ID"] = kTax10;
    else if (rule == u"notFromSale")
        line.erase(SoldLine::kQuantityKey);
}

bool topIs(const QString &kind)
{
    return settle([&] {
        const auto top = Dialogs::instance().top();
        return top && top->kind == kind;
    });
}

} // namespace

class TestLineGate : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SimFixture> fx;

    velksim::Simulator &sim() { return fx->sim(); }
    int windowPosts() { return sim().countRequests(kWindow, "POST"); }
    int yappyVoids() { return sim().countRequests(u"/yappy/transaction"_s, "PUT"); }

    static ProductRecord productRecord(qint64 id)
    {
        const auto record = test::run(ProductRepository::instance().refreshProduct(std::nullopt, id));
        return record.value_or(ProductRecord());
    }

    // The screen of the rule: the return of the demo sale, or a sale at the terminal with one
    // packet of peanuts (whose product carries its tax, 7 %), or a return with no sale of one.
    OrderNewPageState *openFor(const QString &rule)
    {
        OrderNewPageArgs args;
        if (isReturnRule(rule)) {
            args.isRefund = true;
            args.sourceOrderId = kSale;
        } else if (rule == u"currentPrice") {
            args.isRefund = true;
            args.doctypeID = POS::refundDocTypeId;
        } else {
            args.doctypeID = POS::salesDocTypeId;
        }
        auto *s = test::openOrderScreen(args);
        if (!s || !settle([s, &rule] { return s->customerIdVariant().isValid() && s->lineCount() == (isReturnRule(rule) ? 2 : 0); }))
            return nullptr;
        if (!isReturnRule(rule)) {
            test::run(s->lines()._onProductSelected(productRecord(kPeanuts)));
            if (!settle([s] { return s->lineCount() == 1 && inside(s)._pendingPriceChecks.empty(); }))
                return nullptr;
        }
        if (!test::requestsSettled())
            return nullptr;
        if (isGuardRule(rule)) {
            // 1.28 paid through the QR code: the row locked, the transaction held
            inside(s)._paymentControllers.field(kYappy)->setText(u"1.28"_s);
            inside(s).yappy.transactionId = u"TX-PAID"_s;
            s->paymentCard()->yappy()->paymentReceived(kYappy);
        }
        ToastMessage::instance().clearHistory();
        return s;
    }

    // The screen's order parked, its first line broken behind the program's back, and the ticket
    // resumed on a new screen.
    OrderNewPageState *resumedBroken(OrderNewPageState *s, const QString &rule)
    {
        OrderNewPageArgs args = s->widget();
        test::run(s->_putOnHold(false));
        auto tickets = test::run(HeldTicketStore::instance().load());
        if (tickets.size() != 1)
            return nullptr;
        breakRule(tickets.front().data["invoiceLines"][0], rule);
        test::run(HeldTicketStore::instance().save(tickets.front()));
        const QPointer<OrderNewPageState> parked(s);
        Navigator::instance().pop();
        if (!settle([&] { return parked.isNull(); }))
            return nullptr;
        ToastMessage::instance().clearHistory();
        args.heldTicket = tickets.front();
        auto *resumed = test::openOrderScreen(args);
        if (!resumed || !settle([resumed] { return resumed->lineCount() > 0 && resumed->customerIdVariant().isValid(); }))
            return nullptr;
        return resumed;
    }

    // The sale paid in cash and sent for completion: whether it got as far as its confirmation.
    bool completionAsks(OrderNewPageState *s)
    {
        s->paymentCard()->amountField(kCash)->setText(QString::number(s->netTotalAmount(), 'f', 2));
        s->_validateForm();
        if (!s->canProcess())
            return false;
        s->completeSale();
        if (!settle([s] { return !s->isProcessing() || Dialogs::instance().count() > 0; }))
            return false;
        if (Dialogs::instance().count() == 0)
            return false;
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
        return settle([s] { return !s->isProcessing(); });
    }

    // The Yappy question is open, as an answer that can't be taken back; it is answered "keep".
    static bool keptTheYappyPayment()
    {
        if (!topIs(u"ConfirmDialog"_s))
            return false;
        const QVariantMap asked = Dialogs::instance().top()->args;
        if (asked.value(u"irreversible"_s) != QVariant(true) || asked.value(u"confirmText"_s) != u"Anular pago"_s
            || asked.value(u"cancelText"_s) != u"Conservar pago"_s)
            return false;
        Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
        return true;
    }

private slots:
    void initTestCase() { registerPageStates(); }
    void init()
    {
        fx = test::startOrderEntryTest();
        for (const auto &t : test::run(HeldTicketStore::instance().load()))
            test::run(HeldTicketStore::instance().deleteTicket(t.id));
        usuarioController().clear();
        claveController().clear();
        QVERIFY(test::demo::signIn(true));
        POS::modifyPrice = true;
    }
    void cleanup()
    {
        test::closeOrderEntryScreens();
        fx.reset();
    }

    void everyDoorKeepsEveryRule_data()
    {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("outcome");
        const auto row = [](const char *door, const char *rule, Outcome outcome) {
            QTest::addRow("%s, %s", door, rule) << QString::fromLatin1(door) << QString::fromLatin1(rule) << int(outcome);
        };
        // the line dialog
        row("dialog", "decimals", Outcome::Refused);
        row("dialog", "tooMany", Outcome::Refused);
        row("dialog", "soldQuantity", Outcome::Refused);
        row("dialog", "soldPrice", Outcome::Refused);
        row("dialog", "soldTax", Outcome::Kept);
        row("dialog", "productTax", Outcome::Kept);
        row("dialog", "notFromSale", Outcome::Refused);
        row("dialog", "currentPrice", Outcome::Refused);
        row("dialog", "yappyReceived", Outcome::Asked);
        // a product scanned (or picked in the product field)
        row("scan", "notFromSale", Outcome::Refused);
        row("scan", "yappyReceived", Outcome::Asked);
        // the product picker
        row("picker", "decimals", Outcome::Refused);
        row("picker", "tooMany", Outcome::Refused);
        row("picker", "notFromSale", Outcome::Refused);
        row("picker", "yappyReceived", Outcome::Asked);
        // the copy of an order
        row("prefill", "tooMany", Outcome::Marked);
        // a held ticket resumed
        row("resume", "decimals", Outcome::Marked);
        row("resume", "tooMany", Outcome::Marked);
        row("resume", "soldQuantity", Outcome::Marked);
        row("resume", "soldPrice", Outcome::Marked);
        row("resume", "soldTax", Outcome::Marked);
        row("resume", "productTax", Outcome::Marked);
        row("resume", "notFromSale", Outcome::Marked);
        row("resume", "currentPrice", Outcome::Marked);
        row("resume", "yappyReceived", Outcome::Asked);
        // a line deleted, a held ticket deleted
        row("deleteLine", "yappyReceived", Outcome::Asked);
        row("deleteTicket", "yappyReceived", Outcome::Asked);
        // the payment guard's doors, as the guard lists them
        const QMetaEnum doors = QMetaEnum::fromType<PaymentGuard::Door>();
        for (int i = 0; i < doors.keyCount(); ++i) {
            const QByteArray door = QByteArray("guard:") + doors.key(i);
            const QString name = QString::fromLatin1(doors.key(i));
            row(door.constData(), "yappyReceived", guardOutcome(name, false));
            row(door.constData(), "voidUnderWay", guardOutcome(name, true));
            row(door.constData(), "voidUnknown", guardOutcome(name, true));
        }
        // the completion, for lines that came by no door (edited behind the program's back)
        row("completion", "decimals", Outcome::Refused);
        row("completion", "tooMany", Outcome::Refused);
        row("completion", "soldQuantity", Outcome::Refused);
        row("completion", "soldPrice", Outcome::Refused);
        row("completion", "soldTax", Outcome::Refused);
        row("completion", "productTax", Outcome::Refused);
        row("completion", "notFromSale", Outcome::Refused);
        row("completion", "currentPrice", Outcome::Refused);
    }
    void everyDoorKeepsEveryRule()
    {
        QFETCH(QString, door);
        QFETCH(QString, rule);
        QFETCH(int, outcome);
        const Outcome expected = Outcome(outcome);
        if (door.startsWith(u"guard:")) {
            guardDoorKeepsThePayment(door.mid(6), rule, expected);
            return;
        }
        const QString sentence = ruleSentence(rule);
        if (rule == u"productTax")
            POS::modifyPrice = false;
        if (door == u"prefill") {
            // the sale's line as the server holds it: more than a line may hold
            sim().table(u"C_OrderLine"_s).update(1000033, Json{{"QtyOrdered", 12000.0}, {"QtyEntered", 12000.0}});
        }
        OrderNewPageState *s = nullptr;
        if (door == u"prefill") {
            OrderNewPageArgs args;
            args.doctypeID = POS::salesDocTypeId;
            args.sourceOrderId = kSale;
            s = test::openOrderScreen(args);
            QVERIFY(s);
            QVERIFY(settle([s] { return s->lineCount() == 2; }));
        } else {
            s = openFor(rule);
            QVERIFY(s);
        }
        const QStringList before = [s] {
            QStringList lines;
            for (const auto &l : inside(s)._invoiceLines)
                lines << qstr(l.toJson().dump());
            return lines;
        }();
        const int posts = windowPosts();
        const int voids = yappyVoids();

        if (door == u"dialog") {
            std::optional<QCoro::Task<void>> running;
            if (rule == u"notFromSale") {
                running = s->lines()._showQuantityDialog(productRecord(kTuna));
            } else {
                running = s->lines()._showQuantityDialog(0);
                QVERIFY(topIs(u"LineDialog"_s));
                auto *d = qobject_cast<LineDialogState *>(Dialogs::instance().top()->state);
                QVERIFY(d);
                // the check under the quantity follows the unit from the first text on
                QCOMPARE(d->quantityCheck()->refusalFor(d->quantityField()->text()), QString());
                if (rule == u"decimals")
                    d->quantityField()->setText(u"2.5"_s);
                else if (rule == u"tooMany")
                    d->quantityField()->setText(u"10000"_s);
                else if (rule == u"soldQuantity")
                    d->quantityField()->setText(u"4"_s);
                else if (rule == u"soldPrice" || rule == u"currentPrice")
                    d->priceField()->setText(u"1.21"_s);
                else if (rule == u"soldTax" || rule == u"productTax") {
                    QVERIFY(!d->taxEditable());
                    QCOMPARE(d->taxFixedText().isEmpty(), false);
                    d->setTaxId(kTax10);
                    QCOMPARE(d->taxId(), std::optional<qint64>(kTax7));
                } else if (rule == u"yappyReceived")
                    d->quantityField()->setText(u"2"_s);
                d->submit();
                if (expected == Outcome::Refused) {
                    QTRY_COMPARE(toastTexts().value(0), sentence);
                    QCOMPARE(Dialogs::instance().top()->kind, u"LineDialog"_s);
                    Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
                }
            }
            if (expected == Outcome::Asked)
                QVERIFY(keptTheYappyPayment());
            if (expected == Outcome::Asked && topIs(u"LineDialog"_s))
                Dialogs::instance().answer(Dialogs::instance().top()->handle, false);
            test::run(std::move(*running));
        } else if (door == u"scan") {
            auto running = s->lines()._onProductSelected(productRecord(kTuna));
            if (expected == Outcome::Asked)
                QVERIFY(keptTheYappyPayment());
            test::run(std::move(running));
            // the field is empty for the next scan, whatever became of this one
            QCOMPARE(inside(s)._productController->text(), QString());
        } else if (door == u"picker") {
            if (rule == u"notFromSale") {
                s->showProductPicker();
            } else {
                auto running = s->lines()._showProductSelectionPopup();
                QVERIFY(topIs(u"ProductSelectionPopup"_s));
                auto *picker = qobject_cast<ProductSelectionPopupState *>(Dialogs::instance().top()->state);
                QVERIFY(picker);
                if (rule == u"decimals")
                    inside(picker)._quantities[kPeanuts] = 2.5;
                else if (rule == u"tooMany")
                    inside(picker)._quantities[kPeanuts] = 10000;
                else
                    inside(picker)._quantities[kPeanuts] = 2;
                picker->addToOrder(Dialogs::instance().top()->handle);
                if (expected == Outcome::Asked)
                    QVERIFY(keptTheYappyPayment());
                test::run(std::move(running));
            }
        } else if (door == u"resume") {
            s = resumedBroken(s, rule == u"yappyReceived" ? QString() : rule);
            QVERIFY(s);
            if (expected == Outcome::Asked) {
                // the payment came back received: the next change asks
                auto running = s->lines()._onProductSelected(productRecord(kTuna));
                QVERIFY(keptTheYappyPayment());
                test::run(std::move(running));
            }
        } else if (door == u"deleteLine") {
            auto running = s->lines()._deleteLine(0);
            QVERIFY(keptTheYappyPayment());
            test::run(std::move(running));
        } else if (door == u"deleteTicket") {
            test::run(s->_putOnHold(false));
            Navigator::instance().push(u"HeldTicketPage"_s);
            auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
            QVERIFY(list);
            QVERIFY(settle([list] { return list->status() == u"ready"; }));
            list->remove(0);
            QVERIFY(topIs(u"ConfirmDialog"_s));
            QCOMPARE(Dialogs::instance().top()->args.value(u"message"_s).toString(),
                     u"Este ticket tiene un pago Yappy recibido de $1.28. Para eliminarlo se anulará ese pago en Yappy."_s);
            QVERIFY(keptTheYappyPayment());
            QVERIFY(test::workSettled());
            QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
            QCOMPARE(yappyVoids(), voids);
            return;
        } else if (door == u"completion") {
            OrderEntryLine &first = inside(s)._invoiceLines[0];
            Json broken = first.toJson();
            breakRule(broken, rule);
            const quint64 key = first.key;
            first = OrderEntryLine::fromJson(broken);
            first.key = key;
            s->_recalculateSummary();
            QVERIFY(!completionAsks(s));
            QCOMPARE(toastTexts(), QStringList{sentence});
            QCOMPARE(windowPosts(), posts);
            return;
        }

        QVERIFY(test::workSettled());
        switch (expected) {
        case Outcome::Refused: {
            QCOMPARE(toastTexts().value(0), sentence);
            QStringList after;
            for (const auto &l : inside(s)._invoiceLines)
                after << qstr(l.toJson().dump());
            QCOMPARE(after, before);
            break;
        }
        case Outcome::Kept: {
            QCOMPARE(toastTexts(), QStringList());
            QCOMPARE(jsonRefId(s->lines().all()[0].toJson(), "C_Tax_ID"), std::optional<qint64>(kTax7));
            QCOMPARE(lineFault(s->lines().all()[0], s->lines().lineRules()).has_value(), false);
            break;
        }
        case Outcome::Marked: {
            QCOMPARE(toastTexts().value(0), sentence);
            const std::vector<LineCard> cards = s->lines().lineCards();
            QVERIFY(!cards.empty());
            QCOMPARE(cards.front().fault, sentence);
            QCOMPARE(s->lines()._faultOfLines().has_value(), true);
            ToastMessage::instance().clearHistory();
            QVERIFY(!completionAsks(s));
            QCOMPARE(toastTexts(), QStringList{sentence});
            QCOMPARE(windowPosts(), posts);
            break;
        }
        case Outcome::Asked: {
            // kept: not voided, and the order as it was
            QCOMPARE(yappyVoids(), voids);
            QCOMPARE(s->paymentCard()->yappyTransactionId(), std::optional<QString>(u"TX-PAID"_s));
            if (door != u"resume") {
                QStringList after;
                for (const auto &l : inside(s)._invoiceLines)
                    after << qstr(l.toJson().dump());
                QCOMPARE(after, before);
            }
            break;
        }
        case Outcome::PaymentKept:
        case Outcome::PaymentRefused:
        case Outcome::NoRow:
            QFAIL("not an outcome of a line door");
        }
    }

    // A door of the payment guard beside a Yappy payment of 1.28 received (or one whose void is
    // under way, or whose void's answer went missing): it asks (answered "Conservar pago"),
    // refuses with the guard's sentence, or lets the change go; the payment stays in every case,
    // nothing is voided and no code is asked.
    void guardDoorKeepsThePayment(const QString &door, const QString &rule, Outcome expected)
    {
        if (expected == Outcome::NoRow)
            QFAIL(qPrintable(u"the payment guard's door "_s + door + u" has no row in this table"_s));
        const bool voiding = rule == u"voidUnderWay";
        OrderNewPageState *s = openFor(u"yappyReceived"_s);
        QVERIFY(s);
        QString transaction = u"TX-PAID"_s;
        QString unknownSentence;
        if (rule == u"voidUnknown") {
            // a void of it sent, its answer lost (a 502) while the service may still reverse it
            transaction = u"TX-UNKNOWN-"_s + door;
            inside(s).yappy.transactionId = transaction;
            sim().failNext("PUT", u"/yappy/transaction"_s,
                           velksim::Failure::answerNowCommitWhenReleased(velksim::Failure::htmlPage(502)));
            QCOMPARE(test::run(YappyTransactions::instance().voidWithOutcome(transaction)), WriteFate::Unknown);
            QVERIFY(YappyTransactions::instance().voidUnderWay(transaction));
            unknownSentence = YappyTransactions::voidNotKnownYet(transaction);
            QVERIFY(!unknownSentence.isEmpty());
        }
        if (voiding) {
            // a void of it sent, and the service slow to answer
            transaction = u"TX-VOIDING-"_s + door;
            inside(s).yappy.transactionId = transaction;
            sim().failNext("PUT", u"/yappy/transaction"_s, velksim::Failure::delay(kVoidHeldMs));
            const int sent = yappyVoids();
            YappyTransactions::instance().voidTransaction(transaction);
            QVERIFY(YappyTransactions::instance().voidUnderWay(transaction));
            QVERIFY(settle([&] { return yappyVoids() == sent + 1; })); // on its way
        }
        const int voids = yappyVoids();
        const int codes = sim().countRequests(u"/yappy/qr/generate/DYN"_s, "POST");
        ToastMessage::instance().clearHistory();
        OrderNewPageState *shown = s; // the screen the payment stands on at the end
        if (door == u"LineChange") {
            inside(s)._invoiceLines[0].serverPrice = 1.10;
            inside(s)._invoiceLines[0].priceCheck = PriceCheck::Changed;
            s->acceptServerPrice(0);
        } else if (door == u"Customer") {
            s->removeCustomer();
            QVERIFY(settle([s] { return !s->customer().id(); }));
        } else if (door == u"RetireeDiscount") {
            s->paymentCard()->applyRetireDiscount(kRetiree);
        } else if (door == u"GlobalDiscount") {
            s->paymentCard()->amountField(kGlobal)->setText(u"0.50"_s);
            s->paymentCard()->paymentEdited(kGlobal, u"0.50"_s);
            QCOMPARE(s->paymentCard()->amountField(kGlobal)->text(), u"0.00"_s);
        } else if (door == u"RemoveDiscount") {
            s->paymentCard()->removeDiscount(kGlobal);
        } else if (door == u"TenderAmount") {
            s->paymentCard()->amountField(kYappy)->setText(u"0.50"_s);
            s->paymentCard()->paymentEdited(kYappy, u"0.50"_s);
            QCOMPARE(s->paymentCard()->amountField(kYappy)->text(), u"1.28"_s);
        } else if (door == u"TenderFill") {
            s->paymentCard()->fillWithMaximum(kYappy);
        } else if (door == u"YappyCode") {
            s->paymentCard()->openYappyQR(kYappy);
        } else if (door == u"YappyVoid") {
            s->paymentCard()->cancelYappyPayment(kYappy);
        } else if (door == u"TicketResume" || door == u"TicketDelete") {
            test::run(s->_putOnHold(false));
            Navigator::instance().push(u"HeldTicketPage"_s);
            auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
            QVERIFY(list);
            QVERIFY(settle([list] { return list->status() == u"ready"; }));
            ToastMessage::instance().clearHistory();
            if (door == u"TicketDelete") {
                list->remove(0);
            } else {
                list->resume(0);
                if (expected == Outcome::PaymentKept) {
                    QVERIFY(settle([] { return Navigator::instance().currentPage() == u"OrderNewPage"; }));
                    shown = qobject_cast<OrderNewPageState *>(Navigator::instance().currentState());
                    QVERIFY(shown);
                    QVERIFY(settle([shown] { return shown->lineCount() == 1 && shown->paymentCard()->receivedYappyPayment(); }));
                }
            }
        } else {
            QFAIL(qPrintable(u"no way through the door "_s + door));
        }

        switch (expected) {
        case Outcome::Asked:
            QVERIFY(keptTheYappyPayment());
            break;
        case Outcome::PaymentRefused:
            QTRY_COMPARE(toastTexts().value(0), unknownSentence.isEmpty() ? guardSentence(door, voiding) : unknownSentence);
            break;
        default:
            break;
        }
        // what the door set off has run (beside the void the service holds)
        const auto settledBesideTheVoid = [voiding] {
            const int held = voiding ? 1 : 0;
            return settle([held] { return http::requestsInFlight() <= held; }) && test::queuedWorkRan()
                && settle([held] { return http::requestsInFlight() <= held; });
        };
        QVERIFY(settledBesideTheVoid());
        QCOMPARE(Dialogs::instance().count(), 0);
        QCOMPARE(yappyVoids(), voids);
        QCOMPARE(sim().countRequests(u"/yappy/qr/generate/DYN"_s, "POST"), codes);
        if (door.startsWith(u"Ticket") && shown == s) {
            // parked, with its payment
            const auto tickets = test::run(HeldTicketStore::instance().load());
            QCOMPARE(tickets.size(), std::size_t(1));
            QCOMPARE(jsonString(tickets.front().data, "yappyTransactionId"), std::optional<QString>(transaction));
        } else {
            QCOMPARE(shown->paymentCard()->yappyTransactionId(), std::optional<QString>(transaction));
            QCOMPARE(shown->paymentCard()->receivedYappyPayment(), std::optional<qint64>(kYappy));
            QCOMPARE(shown->paymentCard()->amountField(kYappy)->text(), u"1.28"_s);
        }
        if (expected == Outcome::PaymentKept && door == u"RemoveDiscount")
            QCOMPARE(s->paymentCard()->amountField(kGlobal)->text(), u"0.00"_s);
    }

    // A parked ticket with a Yappy payment goes only once the payment is voided on the service:
    // a received one after "Anular pago" on the question that names its amount, a code never
    // paid after the deletion's question (neither answered by Enter). A void the service
    // refuses deletes nothing and says why; a code that ended unpaid holds nothing to void.
    void deletingATicketVoidsItsYappyPayment_data()
    {
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("cancelCode"); // the service's answer to the void
        QTest::addColumn<QString>("status");     // the status it gives after refusing the void
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("said");
        QTest::newRow("received, voided") << true << "YP-0000" << "" << true << uiText(u"yappyVoided"_s);
        QTest::newRow("received, already settled: kept")
            << true << "YP-0014" << "COMPLETED" << false << uiText(u"heldTicketYappyNotVoided"_s);
        QTest::newRow("open code, voided") << false << "YP-0000" << "" << true << "";
        QTest::newRow("open code paid meanwhile: kept")
            << false << "YP-0013" << "COMPLETED" << false << uiText(u"heldTicketYappyPaid"_s);
        QTest::newRow("open code that ended unpaid") << false << "YP-0013" << "EXPIRED" << true << "";
    }
    void deletingATicketVoidsItsYappyPayment()
    {
        QFETCH(bool, received);
        QFETCH(QString, cancelCode);
        QFETCH(QString, status);
        QFETCH(bool, deleted);
        QFETCH(QString, said);
        auto *s = openFor(received ? u"yappyReceived"_s : u"decimals"_s);
        QVERIFY(s);
        if (!received) {
            inside(s)._paymentControllers.field(kYappy)->setText(u"1.28"_s);
            inside(s).yappy.transactionId = u"TX-OPEN"_s;
        }
        test::run(s->_putOnHold(false));
        QCOMPARE(test::run(HeldTicketStore::instance().load()).size(), std::size_t(1));
        // the parked sale's device session is gone, as after a restart: a new one is opened
        POS::yappyDeviceToken.reset();
        sim().failNext("PUT", u"/yappy/transaction"_s,
                       velksim::Failure::withStatus(200, QStringLiteral(R"({"status":{"code":"%1"}})").arg(cancelCode).toUtf8()));
        if (!status.isEmpty())
            sim().failNext("GET", u"/yappy/transaction"_s,
                           velksim::Failure::withStatus(200, QStringLiteral(R"({"body":{"status":"%1"},"status":{"code":"YP-0000"}})")
                                                                 .arg(status).toUtf8()));
        Navigator::instance().push(u"HeldTicketPage"_s);
        auto *list = qobject_cast<HeldTicketPageState *>(Navigator::instance().currentState());
        QVERIFY(list);
        QVERIFY(settle([list] { return list->status() == u"ready"; }));
        ToastMessage::instance().clearHistory();
        const int voids = yappyVoids();
        list->remove(0);
        QVERIFY(topIs(received ? u"ConfirmDialog"_s : u"WarningConfirmDialog"_s));
        // the void's question and the deletion's alike: Enter never answers them
        QCOMPARE(Dialogs::instance().top()->args.value(u"irreversible"_s), QVariant(true));
        Dialogs::instance().answer(Dialogs::instance().top()->handle, true);
        QVERIFY(settle([&] { return yappyVoids() == voids + 1; }));
        QVERIFY(test::workSettled());
        QCOMPARE(sim().countRequests(u"/yappy/session/device"_s, "POST") > 0, true);
        QCOMPARE(test::run(HeldTicketStore::instance().load()).empty(), deleted);
        QCOMPARE(toastTexts(), said.isEmpty() ? QStringList() : QStringList{said});
    }
};

VELK_TEST_MAIN(TestLineGate)
#include "test_line_gate.moc"
