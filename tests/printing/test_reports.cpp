// Invoice-payment receipts and cash-closing reports as PDF, read back on the roll and on letter
// paper.
#include "support/test_support.h"
#include "support/pdf_read_back.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "app/formatters.h"
#include "cache/invoice_payment_receipt.h"
#include "printing/close_cash_report.h"
#include "printing/invoice_payment_receipt_pdf.h"
#include "printing/pdf_kit.h"
#include "printing/print_format.h"

#include <QBuffer>
#include <QImage>

#include <ctime>
#include <stdexcept>

using namespace velk;
using namespace velk::test;

namespace {

// Page widths in points, at 72 points to the inch: 75 mm / 25.4 × 72 = 212.598 for the receipt
// roll and 80 mm gives 226.772 for the closing roll. They are written out as numbers so the page
// sizes are checked against a value that the printing code does not supply.
constexpr double kRoll75Width = 212.598;
constexpr double kRoll80Width = 226.772;
const double kMm = pdf::PageFormat::kPointsPerMm;

// Fills the static POS fields that the report builders read, so it has to run before a PDF is
// built. The values sit on the edges of the printing rules: a name of "?" still counts as a name,
// the phone is all blanks, and the e-mail and header1 are expected on closings but not on
// receipts.
void setOrganisation()
{
    POS::printerName = QStringLiteral("?");
    POS::printerAddress = QStringLiteral("Vía España, Panamá");
    POS::printerTaxId = QStringLiteral("155612345-2-2019");
    POS::printerDv = QStringLiteral("45");
    POS::printerPhone = QStringLiteral("   ");
    POS::printerEmail = QStringLiteral("ventas@tornillo.pa");
    POS::printerLogo = pngOf({120, 60}, QColor(30, 120, 60));
    POS::header1 = QStringLiteral("Bienvenidos");
}

// The second amount is what the invoice was worth, the third what this receipt settles of it; the
// printed total adds up the third.
InvoicePaymentReceiptInvoice invoice(const QString &number, double original, double applied)
{
    InvoicePaymentReceiptInvoice i;
    i.documentNo = number;
    i.originalAmount = original;
    i.appliedAmount = applied;
    return i;
}

InvoicePaymentReceiptPayment payment(const QString &number, const QString &method, double amount)
{
    InvoicePaymentReceiptPayment p;
    p.documentNo = number;
    p.methodName = method;
    p.amount = amount;
    return p;
}

// Two invoices and one payment, as a cashier settles them.
InvoicePaymentReceipt exampleReceipt()
{
    InvoicePaymentReceipt r;
    r.allocationId = 4711;
    r.documentNo = QStringLiteral(" REC-0042 ");
    r.date = QDateTime(QDate(2024, 1, 5), QTime(14, 30), Qt::UTC);
    r.customerName = QStringLiteral("Juan Delgado");
    r.customerTaxId = QStringLiteral("8-123-456");
    r.customerAddress = QStringLiteral("Calle 50");
    r.salesRepName = QStringLiteral("Ana Pérez");
    r.invoices = {invoice(QStringLiteral("FAC-001"), 5, 0.1), invoice(QStringLiteral("FAC-002"), 1234.5, 0.2)};
    r.payments = {payment(QStringLiteral("PAG-9"), QStringLiteral("Efectivo"), 0.3)};
    return r;
}

// Numbers are padded to three digits, so FAC-001 cannot also match inside FAC-010 when a test
// counts rows. Each invoice applies 1, which makes the expected total equal to the count. The
// single payment of 0.3 from the example stays, so a total taken from payments would show up as
// wrong.
InvoicePaymentReceipt receiptWithInvoices(int count)
{
    InvoicePaymentReceipt r = exampleReceipt();
    r.invoices.clear();
    for (int i = 1; i <= count; ++i)
        r.invoices.push_back(invoice(QStringLiteral("FAC-%1").arg(i, 3, 10, QChar(u'0')), 10 + i, 1));
    return r;
}

// Calls the builders directly, without the task wrappers, which receiptTasksGiveTheBytes covers.
QByteArray receiptPdf(const InvoicePaymentReceipt &r, bool roll)
{
    return (roll ? buildInvoicePaymentPOSTicket(r) : buildInvoicePaymentReceipt(r)).toPdf();
}

// Every part appears in the squeezed text, in this order.
void verifyInOrder(const QString &text, const QStringList &parts)
{
    const QString all = squeezed(text);
    qsizetype at = 0;
    for (const QString &part : parts) {
        const qsizetype found = all.indexOf(squeezed(part), at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("«%1» missing after offset %2 in: %3").arg(part).arg(at).arg(all)));
        at = found + squeezed(part).size();
    }
}

// Two shapes of reference as they occur in the record: terminal and cashier carry a "name",
// tenders and document types an "identifier".
Json ref(qint64 id, const char *name) { return Json{{"id", id}, {"name", name}}; }
Json tender(qint64 id, const char *identifier) { return Json{{"id", id}, {"identifier", identifier}}; }

// A closing as the detail read builds it from the server's record and its lines.
Json closingRecord(int paymentLines = 2)
{
    Json payments = Json::array();
    const char *names[] = {"Efectivo", "Yappy", "Tarjeta"};
    for (int i = 0; i < paymentLines; ++i)
        payments.push_back(Json{{"C_POSTenderType_ID", tender(i + 1, names[i % 3])},
                                {"PayAmt", i == 0 ? Json(120.5) : Json(i + 1)},
                                {"C_DocType_ID", tender(135, "POS Order")}});
    return Json{{"id", 1000001},
                {"Created", "2024-01-05T18:00:00Z"},
                {"DateFrom", "2024-01-05T08:00:00Z"},
                {"DateTrx", "2024-01-05T14:30:00Z"},
                {"IsActive", true},
                {"Processed", false},
                {"GrandTotal", 150.75},
                {"QtyOrders", 12},
                {"QtyReturns", 1},
                {"TotalOrders", 13},
                {"TaxBaseAmt", 140},
                {"TaxAmt", "12.345"},
                {"ExemptAmt", 10.125},
                {"TotalOrdersAmt", 160.5},
                {"ReturnTaxBaseAmt", 9.5},
                {"ReturnTaxAmt", 0.67},
                {"ReturnExemptAmt", 0},
                {"TotalReturnsAmt", 10.17},
                {"C_POS_ID", ref(1000000, "Caja 1")},
                {"SalesRep_ID", ref(100, "Ana Pérez")},
                {"DocStatus", "DR"},
                {"QVT_CloseCash_Line", Json::array()},
                {"payments", payments}};
}

// A row of the closing list: only the header fields, no "DateFrom" and no payment lines.
Json closingListRow()
{
    return Json{{"id", 1000002},
                {"Created", "2024-01-06T18:00:00Z"},
                {"DateTrx", "2024-01-06T17:45:00-05:00"},
                {"GrandTotal", 88},
                {"TotalOrders", 4},
                {"C_POS_ID", ref(1000000, "Caja 1")},
                {"SalesRep_ID", Json{{"id", nullptr}, {"name", nullptr}}},
                {"QVT_CloseCash_Line", Json::array()},
                {"DocStatus", "CO"}};
}

QByteArray closingPdf(const Json &record, bool roll)
{
    return (roll ? buildCloseCashPOSTicket(record) : buildCloseCashCartaTicket(record)).toPdf();
}

// True when any pixel of the rectangle (in points, rendered at 2 px/pt) is dark.
bool inked(const QImage &img, QRectF points)
{
    const QRect px = QRect(qRound(points.x() * 2), qRound(points.y() * 2), qRound(points.width() * 2),
                           qRound(points.height() * 2))
                         .intersected(img.rect());
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            if (qGray(img.pixel(x, y)) < 200)
                return true;
    return false;
}

} // namespace

// Each test fills the POS statics, builds a PDF from an example receipt or closing record, and
// checks the page size, the text or the pixels through ReadBack. Slots ending in _data supply the
// rows for the slot of the same name, which fetches the columns by their names. The PNG files
// written to renderDir() are for looking at; no check reads them.
class TestReports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt runs this before each test function and again before each data row, so POS fields set by
    // one row do not leak into the next. Tests rely on it when they leave the organisation unset.
    void init() { SessionReset::everything(); }

    // ------------------------------------------------------------ invoice-payment receipt

    void rollHeight_data()
    {
        QTest::addColumn<int>("invoices");
        QTest::addColumn<int>("payments");
        QTest::addColumn<QStringList>("organisation"); // name, address, tax id, DV, phone, e-mail
        QTest::addColumn<bool>("logo");
        QTest::addColumn<int>("mm");
        const QStringList none{{}, {}, {}, {}, {}, {}};
        QTest::newRow("nothing") << 0 << 0 << none << false << 190;
        QTest::newRow("two invoices, one payment, four values, a logo")
            << 2 << 1 << QStringList{"Tienda", "Calle 1", "155-1", "45", "", ""} << true << 273;
        QTest::newRow("e-mail of blanks") << 0 << 0 << QStringList{"", "", "", "", "", "   "} << false << 190;
        // The e-mail adds its 6 mm although the receipt does not print it; receiptReadBack checks
        // that it is absent.
        QTest::newRow("e-mail, not printed") << 0 << 0 << QStringList{"", "", "", "", "", "a@b.pa"} << false << 196;
        QTest::newRow("question mark counts, blanks do not")
            << 1 << 1 << QStringList{"?", " ", "\t", "", "6000", ""} << false << 220;
    }
    void rollHeight()
    {
        QFETCH(int, invoices);
        QFETCH(int, payments);
        QFETCH(QStringList, organisation);
        QFETCH(bool, logo);
        QFETCH(int, mm);
        // This order must be the same as in the test rows: name, address, tax id, DV, phone,
        // e-mail. An empty string in a row becomes nullopt, an unset field, while a string of
        // blanks is stored as it is, so both cases are covered.
        std::optional<QString> *values[] = {&POS::printerName, &POS::printerAddress, &POS::printerTaxId,
                                            &POS::printerDv, &POS::printerPhone, &POS::printerEmail};
        for (int i = 0; i < 6; ++i)
            *values[i] = organisation[i].isEmpty() ? std::nullopt : std::optional<QString>(organisation[i]);
        if (logo)
            POS::printerLogo = pngOf({80, 80}, Qt::darkBlue);
        InvoicePaymentReceipt r = exampleReceipt();
        // The example holds two invoices and one payment and no row asks for more, so resize()
        // just cuts the lists and adds no empty entries.
        r.invoices.resize(std::size_t(invoices));
        r.payments.resize(std::size_t(payments));

        // The formula is checked first on its own and then against the real page, which may differ
        // by less than a point. These short receipts must not outgrow the formula.
        QCOMPARE(invoicePaymentRollHeightMm(r), mm);
        ReadBack pdf(receiptPdf(r, true));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - kRoll75Width) < 0.01);
        QVERIFY2(qAbs(pdf.size().height() - mm * kMm) < 1, qPrintable(QString::number(pdf.size().height())));
        // 190 mm × 72 / 25.4 = 538.583 pt, checked as a plain number so that a wrong kPointsPerMm
        // cannot cancel itself out on both sides of the check above.
        if (mm == 190)
            QVERIFY(qAbs(pdf.size().height() - 538.583) < 1);
    }

    // The formula counts entries and not wrapped lines, so it works as a minimum height: when the
    // text needs more room, the single page has to become taller instead of cutting it off or
    // starting a second page.
    void longRollReceiptGrowsToFit()
    {
        setOrganisation();
        InvoicePaymentReceipt r = exampleReceipt();
        // (a name prints cut at its length cap: the address is what makes the receipt long)
        const QString words = QStringLiteral("Edificio Torre Las Américas piso doce oficina B ").repeated(20);
        r.customerAddress = words;
        r.customerName = QStringLiteral("Distribuidora Internacional de Materiales ").repeated(6);
        r.payments.clear();
        for (int i = 1; i <= 8; ++i)
            r.payments.push_back(payment(QStringLiteral("PAG-%1").arg(i),
                                         QStringLiteral("Transferencia bancaria internacional número %1").arg(i), 1));
        // In points, to compare with the page size. The address is some 960 characters and wraps
        // over many lines, which the formula does not see.
        const double formula = invoicePaymentRollHeightMm(r) * kMm;
        ReadBack pdf(receiptPdf(r, true));
        pdf.render(0, 3).save(renderDir() + QStringLiteral("/receipt_roll_long.png"));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY2(pdf.size().height() > formula + 20, qPrintable(QString::number(pdf.size().height())));
        // The eight payments of 1 add up to 8.00, but the total stays B/.0.30: it is the sum
        // applied to the invoices.
        verifyInOrder(pdf.text(0), {QStringLiteral("número 8"), QStringLiteral("Total aplicado: B/.0.30"),
                                    QStringLiteral("Este recibo acredita"), QStringLiteral("REC-0042")});
        // The barcode's number is the last ink, above the 10 pt it keeps and the bottom margin.
        const QImage img = pdf.render(0, 2);
        // lastInkedRow() gives a pixel row at 2 px per point, so it is halved before it is taken
        // from the page height.
        const double blankAtEnd = pdf.size().height() - lastInkedRow(img) / 2.0;
        QVERIFY2(blankAtEnd > 16 && blankAtEnd < 24, qPrintable(QString::number(blankAtEnd)));
    }

    // The same content is expected on both papers, so the rows differ in nothing but the layout.
    void receiptReadBack_data()
    {
        QTest::addColumn<bool>("roll");
        QTest::newRow("letter") << false;
        QTest::newRow("roll") << true;
    }
    void receiptReadBack()
    {
        QFETCH(bool, roll);
        setOrganisation();
        ReadBack pdf(receiptPdf(exampleReceipt(), roll));
        pdf.render(0, roll ? 3 : 1.5).save(renderDir() + (roll ? QStringLiteral("/receipt_roll.png")
                                                              : QStringLiteral("/receipt_letter.png")));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - (roll ? kRoll75Width : 612)) < 0.01);
        const QStringList lines = pdf.lines();
        // The name "?" is printed; blank phone and the e-mail are not.
        QCOMPARE(lines.mid(0, 4), (QStringList{QStringLiteral("?"), QStringLiteral("Vía España, Panamá"),
                                              QStringLiteral("RUC: 155612345-2-2019"), QStringLiteral("DV: 45")}));
        const QString all = pdf.text(0);
        // Both spellings of the phone label are ruled out, since closings print "Tel:" even for a
        // blank phone. The e-mail and header1 are set but belong to closings too.
        QVERIFY(!all.contains(QStringLiteral("Tel:")));
        QVERIFY(!all.contains(QStringLiteral("ventas@")));
        QVERIFY(!all.contains(QStringLiteral("Teléfono:")));
        QVERIFY(!all.contains(QStringLiteral("Bienvenidos")));
        // 1234.5 prints as 1234.50 without a thousands separator. REC-0042 is listed at both ends
        // because the number is printed in the heading and again under the barcode.
        verifyInOrder(all, {QStringLiteral("RECIBO DE PAGO A FACTURAS"), QStringLiteral("Recibo: REC-0042"),
                            QStringLiteral("Fecha: 05/01/2024 09:30 AM"), QStringLiteral("Cliente: Juan Delgado"),
                            QStringLiteral("Identificación: 8-123-456"), QStringLiteral("Dirección: Calle 50"),
                            QStringLiteral("Representante: Ana Pérez"), QStringLiteral("FACTURAS"),
                            QStringLiteral("Factura Valor Aplicado"), QStringLiteral("FAC-001 B/.5.00 B/.0.10"),
                            QStringLiteral("FAC-002 B/.1234.50 B/.0.20"), QStringLiteral("MÉTODOS DE PAGO"),
                            QStringLiteral("Pago Método Monto"), QStringLiteral("PAG-9 Efectivo B/.0.30"),
                            QStringLiteral("Total aplicado: B/.0.30"),
                            QStringLiteral("Este recibo acredita un pago y no reemplaza la factura original."),
                            QStringLiteral("REC-0042")});
        // The logo sits centred at the top.
        const QImage img = pdf.render(0, 2);
        // Top margin in points for each paper. The 4 pt sample starts 5 pt below it and straddles
        // the page's middle, so it lands inside the logo if that is centred and starts at the
        // margin.
        const double top = roll ? 8 : 36;
        const double mid = (roll ? kRoll75Width : 612) / 2;
        QVERIFY(inked(img, {mid - 2, top + 5, 4, 4}));
    }

    // How a date prints depends on its time spec. A UTC time moves to the shop's clock, so
    // midnight on 5 January becomes 07:00 PM on the 4th. A time with a written -05:00 offset shows
    // 09:30, and a local time keeps its digits whatever zone the machine is in. A number of blanks
    // falls back to the allocation id, 4711.
    void receiptNumberAndDate_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("receiptLine");
        QTest::addColumn<QString>("dateLine");
        const QDate day(2024, 1, 5);
        QTest::newRow("utc on the shop's clock") << "REC-1" << QDateTime(day, QTime(14, 30), Qt::UTC) << "Recibo: REC-1"
                                                 << "Fecha: 05/01/2024 09:30 AM";
        QTest::newRow("written offset clock")
            << "REC-1" << QDateTime::fromString(QStringLiteral("2024-01-05T09:30:00-05:00"), Qt::ISODate)
            << "Recibo: REC-1" << "Fecha: 05/01/2024 09:30 AM";
        QTest::newRow("local digits") << "REC-1" << QDateTime(day, QTime(23, 5)) << "Recibo: REC-1"
                                      << "Fecha: 05/01/2024 11:05 PM";
        QTest::newRow("blank number gives the allocation")
            << "   " << QDateTime(day, QTime(0, 0), Qt::UTC) << "Recibo: 4711" << "Fecha: 04/01/2024 07:00 PM";
    }
    void receiptNumberAndDate()
    {
        QFETCH(QString, number);
        QFETCH(QDateTime, date);
        QFETCH(QString, receiptLine);
        QFETCH(QString, dateLine);
        InvoicePaymentReceipt r = exampleReceipt();
        r.documentNo = number;
        r.date = date;
        // An empty tax id or address must drop its line together with the label, which is checked
        // below.
        r.customerTaxId.clear();
        r.customerAddress.clear();
        r.invoices.clear();
        r.payments.clear();
        for (bool roll : {false, true}) {
            ReadBack pdf(receiptPdf(r, roll));
            const QStringList lines = pdf.lines();
            // Exact lines, not squeezed text, so the single space after the colon is checked as
            // well.
            QVERIFY(lines.contains(receiptLine));
            QVERIFY(lines.contains(dateLine));
            QVERIFY(!pdf.text(0).contains(QStringLiteral("Identificación")));
            QVERIFY(!pdf.text(0).contains(QStringLiteral("Dirección")));
            // Empty lists print their header rows alone; the barcode carries the shown number.
            verifyInOrder(pdf.text(0), {QStringLiteral("Factura Valor Aplicado MÉTODOS DE PAGO Pago Método Monto"),
                                        QStringLiteral("Total aplicado: B/.0.00"), QStringLiteral("original."),
                                        receiptLine.mid(8)});
        }
    }

    // Covers page breaks inside the invoice table on letter paper, and the same receipt on a roll,
    // which must stay on one page.
    void letterReceiptOfSixtyInvoices()
    {
        setOrganisation();
        const InvoicePaymentReceipt r = receiptWithInvoices(60);
        ReadBack letter(receiptPdf(r, false));
        letter.render(0, 1.5).save(renderDir() + QStringLiteral("/receipt_letter_60.png"));
        QVERIFY2(letter.pages() >= 2, qPrintable(QString::number(letter.pages())));
        QString all;
        for (int p = 0; p < letter.pages(); ++p) {
            QCOMPARE(letter.size(p), QSizeF(612, 792));
            const QString page = squeezed(letter.text(p));
            // The numbers run from 001 to 060, so "FAC-0" finds any page that holds invoice rows.
            // Such a page must have the column headings exactly once; a last page with just
            // payments or totals needs none.
            if (page.contains(QStringLiteral("FAC-0")))
                QCOMPARE(page.count(QStringLiteral("FacturaValorAplicado")), 1);
            all += page;
        }
        // Each row must occur once over all the pages, neither lost nor repeated at a break. The
        // "B/." behind the number ties the match to a table row.
        for (int i = 1; i <= 60; ++i)
            QCOMPARE(all.count(QStringLiteral("FAC-%1B/.").arg(i, 3, 10, QChar(u'0'))), 1);
        QVERIFY(all.contains(QStringLiteral("Totalaplicado:B/.60.00")));

        ReadBack roll(receiptPdf(r, true));
        roll.render(0, 2).save(renderDir() + QStringLiteral("/receipt_roll_60.png"));
        QCOMPARE(roll.pages(), 1);
        // Here the formula is enough: short rows do not wrap, so the page must not grow as it does
        // in longRollReceiptGrowsToFit.
        QVERIFY(qAbs(roll.size().height() - invoicePaymentRollHeightMm(r) * kMm) < 1);
        verifyInOrder(roll.text(0), {QStringLiteral("FAC-060"), QStringLiteral("Total aplicado: B/.60.00")});
    }

    // The task versions must deliver a real PDF. The width is compared because it tells the
    // layouts apart: a letter page would be 612 pt wide instead of 212.598.
    void receiptTasksGiveTheBytes()
    {
        const QByteArray letter = run(generateInvoicePaymentReceipt(exampleReceipt()));
        const QByteArray roll = run(generateInvoicePaymentPOSTicket(exampleReceipt()));
        QVERIFY(letter.startsWith("%PDF") && roll.startsWith("%PDF"));
        QCOMPARE(ReadBack(roll).size().width(), ReadBack(receiptPdf(exampleReceipt(), true)).size().width());
    }

    // ------------------------------------------------------------ cash-closing reports

    void closingAmounts_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("money");
        QTest::newRow("text with three decimals") << R"("12.345")" << "B/.12.35";
        QTest::newRow("unparsable text") << R"("doce")" << "B/.0.00";
        // 10.125 is exact in binary, so this row fixes the rule for ties: half goes away from
        // zero, where rounding to even would give 10.12.
        QTest::newRow("exact half") << "10.125" << "B/.10.13";
        QTest::newRow("integer") << "5" << "B/.5.00";
        QTest::newRow("negative") << "-5" << "B/.-5.00";
        QTest::newRow("null") << "null" << "B/.0.00";
        // A boolean is not treated as the number 1.
        QTest::newRow("boolean") << "true" << "B/.0.00";
        QTest::newRow("map") << R"({"v": 3})" << "B/.0.00";
    }
    void closingAmounts()
    {
        QFETCH(QString, json);
        QFETCH(QString, money);
        const Json v = parseJson(json);
        QCOMPARE(close_cash_report::money(&v), money);
        // A null pointer, which can stand for an absent key, gives the same zero as a JSON null.
        QCOMPARE(close_cash_report::money(nullptr), QStringLiteral("B/.0.00"));
    }

    // The tender and the amount can each sit under one of several keys, and the first one that is
    // not null decides. In a tender map the identifier goes before the name, and "---" stands in
    // when neither is there.
    void tenderAndAmount_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tender");
        QTest::addColumn<QString>("amount");
        QTest::newRow("tender map with identifier")
            << R"({"C_POSTenderType_ID": {"id": 1, "identifier": "Efectivo", "name": "Cash"}, "PayAmt": 25})"
            << "Efectivo" << "B/.25.00";
        QTest::newRow("plain text tender, amount as text") << R"({"TenderType": "Cheque", "Amount": "7.5"})"
                                                           << "Cheque" << "B/.7.50";
        // The document type has an id but does not serve as a tender name.
        QTest::newRow("nothing") << R"({"C_DocType_ID": {"id": 1}})" << "---" << "B/.0.00";
        QTest::newRow("map with name only") << R"({"tender": {"id": 3, "name": "Yappy"}, "Amt": 3})" << "Yappy"
                                            << "B/.3.00";
        // 1.005 is stored as a little less than 1.005, so rounding the binary value directly would
        // give 1.00. Expecting 1.01 means the amount has to be rounded as the decimal that was
        // written.
        QTest::newRow("map with neither") << R"({"PaymentMethod": {"id": 4}, "PayAmt": 1.005})" << "---" << "B/.1.01";
        QTest::newRow("nulls are skipped")
            << R"({"C_POSTenderType_ID": null, "TenderType": "Tarjeta", "PayAmt": null, "Amount": 2})" << "Tarjeta"
            << "B/.2.00";
        // Text that cannot be parsed still counts as found: the amount is zero and the 9 under
        // "Amt" is not used. The tender, a bare number, prints as its digits.
        QTest::newRow("unparsable amount stops the search") << R"({"tender": 7, "PayAmt": "x", "Amt": 9})" << "7"
                                                            << "B/.0.00";
    }
    void tenderAndAmount()
    {
        QFETCH(QString, line);
        QFETCH(QString, tender);
        QFETCH(QString, amount);
        const Json l = parseJson(line);
        QCOMPARE(close_cash_report::tenderName(l), tender);
        QCOMPARE(print::plainMoney(close_cash_report::paymentAmount(l)), amount);
        // Both reports print the pair on one row.
        Json record = closingListRow();
        record["payments"] = Json::array({l});
        for (bool roll : {true, false}) {
            ReadBack pdf(closingPdf(record, roll));
            QVERIFY(squeezed(pdf.text(0)).endsWith(squeezed(tender + amount)));
        }
    }

    // The layouts differ in wording and order: the roll prints "Fecha" before "Desde", the letter
    // the other way round. Unlike receipts, closings print the e-mail, header1 and the "Tel:"
    // label of a blank phone. DateFrom 08:00 UTC becomes 03:00:00 AM, and status DR shows as
    // BORRADOR.
    void closingReport_data()
    {
        QTest::addColumn<bool>("roll");
        QTest::addColumn<bool>("listRow");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("roll, closing record")
            << true << false
            << QStringList{"?", "Vía España, Panamá", "RUC: 155612345-2-2019", "DV: 45", "Tel:", "ventas@tornillo.pa",
                           "Bienvenidos", "Cierre de Caja", "BORRADOR", "Terminal: Caja 1", "Representante: Ana Pérez",
                           "Fecha: 05/01/2024 09:30:00 AM", "Desde: 05/01/2024 03:00:00 AM", "--- ÓRDENES ---",
                           "Cantidad: 12", "Base Impuesto: B/.140.00", "Impuesto: B/.12.35", "Exento: B/.10.13",
                           "Total Órdenes: B/.160.50", "--- DEVOLUCIONES ---", "Cantidad: 1",
                           "Base Imp. Dev: B/.9.50", "Impuesto Dev: B/.0.67", "Exento Dev: B/.0.00",
                           "Total Devoluciones: B/.10.17", "GRAN TOTAL: B/.150.75", "--- MÉTODOS DE PAGO ---",
                           "Efectivo B/.120.50", "Yappy B/.2.00"};
        QTest::newRow("letter, closing record")
            << false << false
            << QStringList{"?", "Vía España, Panamá", "RUC: 155612345-2-2019", "DV: 45", "Tel:",
                           "ventas@tornillo.pa", "Bienvenidos", "REPORTE DE CIERRE DE CAJA", "BORRADOR", "Terminal: Caja 1",
                           "Cajero/Responsable: Ana Pérez", "Desde Fecha: 05/01/2024 03:00:00 AM",
                           "Fecha de Cierre: 05/01/2024 09:30:00 AM", "ÓRDENES", "Cantidad de Órdenes: 12",
                           "Base Impuesto: B/.140.00", "Total Impuesto: B/.12.35", "Total Exento: B/.10.13",
                           "Total Órdenes: B/.160.50", "DEVOLUCIONES", "Cantidad de Devoluciones: 1",
                           "Base Imp. (Devolución): B/.9.50", "Impuesto (Devolución): B/.0.67",
                           "Exento (Devolución): B/.0.00", "Total Devoluciones: B/.10.17", "GRAN TOTAL B/.150.75",
                           "MÉTODOS DE PAGO", "Método Monto", "Efectivo B/.120.50", "Yappy B/.2.00"};
        // Missing counts and amounts print as 0 and B/.0.00 and a missing start date as "---",
        // while GrandTotal is present and gives 88.00. The date was written at 17:45 with offset
        // -05:00 and keeps that hour.
        QTest::newRow("roll, list row")
            << true << true
            << QStringList{"Cierre de Caja", "Terminal: Caja 1", "Representante: ---", "Fecha: 06/01/2024 05:45:00 PM",
                           "Desde: ---", "Cantidad: 0", "Base Impuesto: B/.0.00", "Total Órdenes: B/.0.00",
                           "Cantidad: 0", "Total Devoluciones: B/.0.00", "GRAN TOTAL: B/.88.00"};
        QTest::newRow("letter, list row")
            << false << true
            << QStringList{"REPORTE DE CIERRE DE CAJA", "Terminal: Caja 1", "Cajero/Responsable: ---",
                           "Desde Fecha: ---", "Fecha de Cierre: 06/01/2024 05:45:00 PM", "Cantidad de Órdenes: 0",
                           "Total Órdenes: B/.0.00", "Cantidad de Devoluciones: 0", "Total Devoluciones: B/.0.00",
                           "GRAN TOTAL B/.88.00"};
    }
    void closingReport()
    {
        QFETCH(bool, roll);
        QFETCH(bool, listRow);
        QFETCH(QStringList, expected);
        setOrganisation();
        POS::header2 = QStringLiteral("   ");
        // Without this flag the logo set in setOrganisation() would not be printed on a closing.
        POS::hasCustomLogo = true;
        ReadBack pdf(closingPdf(listRow ? closingListRow() : closingRecord(), roll));
        pdf.render(0, roll ? 3 : 1.5)
            .save(renderDir() + QStringLiteral("/closing_%1_%2.png").arg(roll ? "roll" : "letter", listRow ? "list_row" : "record"));
        QCOMPARE(pdf.pages(), 1);
        if (roll)
            QVERIFY(qAbs(pdf.size().width() - kRoll80Width) < 0.01);
        else
            QCOMPARE(pdf.size(), QSizeF(612, 792));
        const QString all = pdf.text(0);
        verifyInOrder(all, expected);
        QVERIFY(!all.contains(QStringLiteral("Gracias")));
        // The payments section, heading included, disappears when the record has no payment lines,
        // as in the list row.
        QCOMPARE(all.contains(QStringLiteral("MÉTODOS DE PAGO")), !listRow);
        if (roll) {
            // The roll is exactly as tall as its content and its margins.
            const QImage img = pdf.render(0, 2);
            // Halved because the page was rendered at 2 px per point.
            const double blankAtEnd = pdf.size().height() - lastInkedRow(img) / 2.0;
            QVERIFY2(blankAtEnd > 15 && blankAtEnd < (listRow ? 30 : 32), qPrintable(QString::number(blankAtEnd)));
        }
    }

    void closingLogoRule_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("roll");
        QTest::newRow("roll, own logo") << true << true;
        QTest::newRow("roll, stand-in logo") << false << true;
        QTest::newRow("letter, own logo") << true << false;
        QTest::newRow("letter, stand-in logo") << false << false;
    }
    // printerLogo is set in all four rows, so the flag alone decides whether it is drawn. The
    // record has no payment lines and the organisation just a name, which keeps the top of the
    // page easy to predict.
    void closingLogoRule()
    {
        QFETCH(bool, custom);
        QFETCH(bool, roll);
        POS::printerLogo = pngOf({100, 100}, Qt::black);
        POS::hasCustomLogo = custom;
        POS::printerName = QStringLiteral("Tienda");
        ReadBack pdf(closingPdf(closingRecord(0), roll));
        const QImage img = pdf.render(0, 2);
        if (roll) {
            // The logo's 100 pt box, else straight to the 4 pt space and the name line.
            QCOMPARE(inked(img, {kRoll80Width / 2 - 5, 15 + 45, 10, 10}), custom);
            const double top = firstInkedRow(img) / 2.0;
            // (a glyph's smoothed top edge may ink the half point above its line)
            QVERIFY2(custom ? qAbs(top - 15) < 1 : top >= 18.5 && top < 22, qPrintable(QString::number(top)));
        } else {
            // An empty 120 pt space keeps the organisation column in its place at the right.
            QCOMPARE(inked(img, {40 + 55, 40 + 55, 10, 10}), custom);
            // Checked in both cases: the name must reach the right column, which ends at 612 - 40
            // = 572 pt, with or without a logo.
            QVERIFY(inked(img, {400, 40, 172, 18}));
        }
    }

    // Structure is held to a stricter standard than amounts. Counts must be whole JSON numbers, so
    // the text "12" is refused though "12.345" is fine as an amount; payments must be an array of
    // maps; terminal and cashier must be maps.
    void malformedClosingFails_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("json");
        QTest::newRow("orders count as text") << "QtyOrders" << R"("12")";
        QTest::newRow("returns count with decimals") << "QtyReturns" << "1.5";
        QTest::newRow("payments as a map") << "payments" << R"({"PayAmt": 1})";
        QTest::newRow("payment line as text") << "payments" << R"(["Efectivo"])";
        QTest::newRow("terminal as text") << "C_POS_ID" << R"("Caja 1")";
        QTest::newRow("cashier as number") << "SalesRep_ID" << "100";
    }
    void malformedClosingFails()
    {
        QFETCH(QString, key);
        QFETCH(QString, json);
        // A complete record with one key replaced, so the failure can come from nothing but that
        // key.
        Json record = closingRecord();
        record[key.toStdString()] = parseJson(json);
        for (bool roll : {true, false}) {
            // Stays empty if nothing is thrown, and then the prefix check below fails, so a
            // closing that prints in spite of the bad value is caught as well.
            QString message;
            try {
                run(roll ? generateCloseCashPOSTicket(record) : generateCloseCashCartaTicket(record));
            } catch (const std::runtime_error &e) {
                message = QString::fromUtf8(e.what());
            }
            QVERIFY2(message.startsWith(QStringLiteral("No se puede imprimir el cierre de caja: ")), qPrintable(message));
        }
        // Null values are not malformed: they take the defaults.
        record[key.toStdString()] = nullptr;
        QVERIFY(run(generateCloseCashPOSTicket(record)).startsWith("%PDF"));
    }

    // Sixty payment lines do not fit below the totals on one letter page, so the table has to
    // continue.
    void letterClosingContinuesOnFurtherPages()
    {
        setOrganisation();
        POS::hasCustomLogo = true;
        const Json record = closingRecord(60);
        ReadBack pdf(closingPdf(record, false));
        pdf.render(1, 1.5).save(renderDir() + QStringLiteral("/closing_letter_60_page2.png"));
        // About ten rows fit under the totals, thirty-three on each further page.
        QCOMPARE(pdf.pages(), 3);
        QString all = squeezed(pdf.text(0));
        QCOMPARE(all.count(QStringLiteral("MétodoMonto")), 1);
        for (int p = 1; p < pdf.pages(); ++p) {
            QCOMPARE(pdf.size(p), QSizeF(612, 792));
            const QString page = squeezed(pdf.text(p));
            // Each continuation opens with the table's header row.
            QVERIFY2(page.startsWith(QStringLiteral("MétodoMonto")), qPrintable(page.left(40)));
            QCOMPARE(page.count(QStringLiteral("MétodoMonto")), 1);
            all += page;
        }
        // The pages are joined in order, so the count shows that no row was lost or doubled at a
        // break. The amount prefix is part of the pattern to keep it from matching a tender name
        // elsewhere.
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("(Efectivo|Yappy|Tarjeta)B/\\."))), 60);
        QVERIFY(all.endsWith(QStringLiteral("TarjetaB/.60.00")));
        // The roll keeps one page of unbounded height.
        ReadBack roll(closingPdf(record, true));
        roll.render(0, 1).save(renderDir() + QStringLiteral("/closing_roll_60.png"));
        QCOMPARE(roll.pages(), 1);
        // At least 9 pt for each of the sixty rows, 540 pt in all, which shows that the page grew
        // with its content.
        QVERIFY(roll.size().height() > 60 * 9);
    }

    // The closing's dates print on the shop's clock (UTC-5), with the seconds, whatever offset
    // they were written with and in every zone the terminal may be set to.
    void closingDateInEveryZone()
    {
        // Set here explicitly so the expected hours do not depend on what the reset left behind;
        // init() runs again before the next test.
        ShopClock::offsetSeconds = -5 * 3600;
        for (const QByteArray &zone : test::InZone::testZones()) {
            // Holds the zone for one pass of the loop, so the three checks run under it.
            test::InZone in(zone);
            QCOMPARE(formatCloseCashDateUI(QStringLiteral("2024-01-05T14:30:00Z")), QStringLiteral("05/01/2024 09:30:00 AM"));
            QCOMPARE(formatCloseCashDateUI(QStringLiteral("2024-01-05T14:30:00-05:00")), QStringLiteral("05/01/2024 02:30:00 PM"));
            // 04:30 on the 6th at +09:00 is 19:30 UTC on the 5th, and five hours less is 02:30 PM,
            // so the date changes along with the hour.
            QCOMPARE(formatCloseCashDateUI(QStringLiteral("2024-01-06T04:30:00+09:00")), QStringLiteral("05/01/2024 02:30:00 PM"));
        }
    }
};

// The Q_OBJECT class is defined in a .cpp file, so moc's output has to be included after it, as
// below; without that the class's meta-object code would be missing at link time.
VELK_TEST_MAIN(TestReports)
#include "test_reports.moc"
