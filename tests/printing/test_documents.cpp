// Order documents and gift invoices as PDF, read back: line cells, totals, pages and failures.
#include "support/demo.h"
#include "support/pdf_read_back.h"
#include "support/test_support.h"

#include "api/session.h"
#include "app/localization.h"
#include "order/order_fetch.h"
#include "order/order_totals.h"
#include "printing/document_number_barcode.h"
#include "printing/electronic_invoice.h"
#include "printing/gift_invoice.h"
#include "printing/order_ticket.h"
#include "printing/print_format.h"
#include "simulator.h"

#include <QBuffer>
#include <QImage>
#include <QScopeGuard>

using namespace velk;
using namespace velk::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the order ticket and gift invoice generators and checks the PDFs they give by reading
// them back as text lines, page sizes and rendered pixels. Two tests take orders from a simulator
// through the fetch functions; the others build the order as JSON in the shape BookedOrder wraps,
// which needs no simulator. Printer data, the language and the electronic invoice flag are global
// state, so a test sets them before it generates anything. Text is mostly compared squeezed,
// without spaces and line breaks, so that wrapping and cell gaps don't matter. Sizes are in PDF
// points, 72 to the inch.
constexpr double kA4Width = 595.276;
constexpr double kA4Height = 841.890;
constexpr double kRollWidth = 212.598;

// Looks the key up in the language set at the time of the call, so an expected text must be made
// after setLanguage, not before it.
QString ui(const char *key) { return uiText(QString::fromLatin1(key)); }
QString label(const char *key, const QString &value) { return ui(key) + QStringLiteral(": ") + value; }

QByteArray logoPng()
{
    QImage img(QSize(120, 60), QImage::Format_ARGB32);
    img.fill(QColor(30, 120, 60));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// Fills the global printer data that the generators read. The tests repeat these literals in their
// expected lines, so a text changed here must be changed there too. The header line and the footer
// differ in use: the A4 order must leave the header out, while the roll prints both.
void setPrintData()
{
    POS::printerName = QStringLiteral("Ferretería El Tornillo");
    POS::printerAddress = QStringLiteral("Vía España, Panamá");
    POS::printerTaxId = QStringLiteral("155612345-2-2019");
    POS::printerDv = QStringLiteral("45");
    POS::printerPhone = QStringLiteral("507-2231234");
    POS::printerEmail = QStringLiteral("ventas@tornillo.pa");
    POS::printerLogo = logoPng();
    POS::header1 = QStringLiteral("Bienvenidos");
    POS::footer1 = QStringLiteral("Gracias por su compra");
}

// The ten captions are matched to the members of GiftInvoiceLabels by position, and all are plain
// strings, so two swapped entries would still compile and only show up as wrong captions in the
// PDF.
GiftInvoiceLabels giftLabels()
{
    return {QStringLiteral("Factura de regalo"), QStringLiteral("Orden Nro."), QStringLiteral("Fecha"),
            QStringLiteral("Atendido por"), QStringLiteral("Identificación"), QStringLiteral("Cliente"),
            QStringLiteral("Dirección"), QStringLiteral("Teléfono"), QStringLiteral("Producto"), QStringLiteral("Cant")};
}

// Builds one order line whose product name carries its index, so a test can tell the lines apart
// in the read back text. Price and net amount stay 1.25 whatever the quantity is; the tests that
// change the quantity of such a line print a gift invoice, which shows no money.
Json productLine(int i, Json qty = 1)
{
    return Json{{"M_Product_ID", Json{{"id", 2000 + i}, {"identifier", "P" + std::to_string(i) + "_Tornillo número " + std::to_string(i)}}},
                {"QtyOrdered", std::move(qty)},
                {"PriceActual", 1.25},
                {"LineNetAmt", 1.25},
                {"C_Tax_ID", Json{{"id", 1000000}, {"Name", "ITBMS"}, {"Rate", 7}}}};
}

// The totals follow the line count: 1.25 net at 7% is 1.3375, taken as 1.34 a line. A count of 0
// gives an empty list and zero totals. The tests overwrite single members of the result to reach
// their special cases.
Json orderWithLines(int count)
{
    Json lines = Json::array();
    for (int i = 0; i < count; ++i)
        lines.push_back(productLine(i));
    return Json{{"doctypetarget", Json{{"id", 105}, {"name", "Orden de Venta"}}},
                {"DocumentNo", "10777"},
                {"DateOrdered", "2026-07-22T13:23:22-05:00"},
                {"SalesRep_ID", Json{{"id", 100}, {"name", "Ana Pérez"}}},
                {"bpartner", Json{{"id", 5}, {"name", "Juan Delgado"}, {"taxID", "8-123-456"}, {"location", "Calle 50"}, {"phone", "6000-1234"}}},
                {"C_OrderLine", lines},
                {"TotalLines", 1.25 * count},
                {"GrandTotal", 1.34 * count}};
}

// Pixel rows of the area where the QR code stands beside the header that are mostly, but not
// wholly, dark (the lines of a table cross it wholly).
int darkRowsBesideHeader(const QImage &page)
{
    // The columns are counted in points, so the page must be rendered at scale 1. With the A4
    // width this gives right = 538 - 4 = 534 and left = 422, a strip 112 pixels wide.
    const int right = int(kA4Width - 56.693) - 4, left = right - 112;
    int rows = 0;
    for (int y = 0; y < page.height() / 2; ++y) {
        int dark = 0;
        for (int x = left; x < right; ++x)
            dark += isDark(page.pixel(x, y));
        // For the strip of 112 pixels a row counts with 38 to 105 dark pixels: more than 112 / 3 =
        // 37, which drops stray text and blank rows, and fewer than 112 * 19 / 20 = 106, which
        // drops a line drawn right across.
        rows += dark > (right - left) / 3 && dark < (right - left) * 19 / 20;
    }
    return rows;
}

// A copy of seed order 1000004 with `count` copies of its first line, inserted into the
// simulator; no invoice belongs to it.
qint64 insertLongOrder(velksim::Simulator &sim, int count)
{
    // The order must exist in the seed data, since the result of get is dereferenced unchecked.
    // The id and uid are erased so that the copy doesn't carry the identity of the seed record;
    // insert then returns the id that the lines below have to refer to.
    Json order = *sim.table(QStringLiteral("C_Order")).get(1000004);
    order.erase("id");
    order.erase("uid");
    const qint64 id = sim.table(QStringLiteral("C_Order")).insert(order);
    Json line = *sim.table(QStringLiteral("C_OrderLine")).get(1000014);
    line.erase("id");
    line.erase("uid");
    // Without this the copied lines would still belong to the seed order, and the new order would
    // be fetched with none.
    line["C_Order_ID"] = id;
    for (int i = 0; i < count; ++i) {
        line["Line"] = 10 * (i + 1);
        sim.table(QStringLiteral("C_OrderLine")).insert(line);
    }
    return id;
}

} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, whose rows it feeds in through QFETCH. Column names and types must therefore match
// between the two.
class TestDocuments : public QObject {
    Q_OBJECT
    std::unique_ptr<SimFixture> fx;

private Q_SLOTS:
    // Runs before every data row, not just once per test. Spanish is set here because many
    // expected texts are written out in Spanish.
    void init()
    {
        SessionReset::everything();
        Localization::instance().setLanguage(QStringLiteral("es"));
    }
    // Runs after every row, also when a check failed and left the test early. The simulator
    // fixture goes away here, so the next row that needs one starts with fresh data, and a row
    // that switched to English doesn't pass that on.
    void cleanup()
    {
        fx.reset();
        Localization::instance().setLanguage(QStringLiteral("es"));
    }

    // ------------------------------------------------------------ A4 sales order

    void seedOrderDocument_data()
    {
        QTest::addColumn<qint64>("orderId");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("walkIn");
        QTest::addColumn<bool>("invoice");
        QTest::newRow("accepted invoice, es") << qint64(1000000) << "es" << false << true;
        QTest::newRow("accepted invoice, en") << qint64(1000000) << "en" << false << true;
        QTest::newRow("without customer") << qint64(1000000) << "es" << true << true;
        QTest::newRow("invoice never sent") << qint64(1000004) << "es" << false << false;
    }
    void seedOrderDocument()
    {
        QFETCH(qint64, orderId);
        QFETCH(QString, language);
        QFETCH(bool, walkIn);
        QFETCH(bool, invoice);
        fx = std::make_unique<SimFixture>();
        // The session has to be open on the fixture's simulator before the fetches below are made.
        demo::quickSession(fx->sim(), false);
        setPrintData();
        hasFEConfig = true;
        Localization::instance().setLanguage(language);
        const std::optional<BookedOrder> fetched = run(fetchOrderById(orderId));
        QVERIFY(fetched);
        Json record = fetched->record();
        // Keeps the partner object but nulls its members, so the ticket has to recognise a sale
        // without a customer from the missing values, not from a missing object.
        if (walkIn)
            record["bpartner"] = Json{{"id", nullptr}, {"name", nullptr}, {"location", nullptr}, {"taxID", nullptr}, {"phone", nullptr}};
        const std::optional<BookedOrder> order = BookedOrder(record);
        const auto info = run(fetchElectronicInvoiceInfo(orderId));
        // Checked before the PDF is made, so a wrong fetch is told apart from a wrong page. It
        // also guards the later use of info, which is dereferenced only in the rows that expect an
        // invoice.
        QCOMPARE(hasPrintableFE(info), invoice);

        ReadBack pdf(run(generateOrderTicket(*order, soldDocumentFigures(*order))));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - kA4Width) < 1 && qAbs(pdf.size().height() - kA4Height) < 1);
        // Scale 1 makes a pixel a point, as darkRowsBesideHeader needs. The scale 2 images are
        // only saved for viewing, one with and one without the invoice.
        const QImage page = pdf.render(0, 1);
        if (!walkIn && language == u"es")
            pdf.render(0, 2).save(renderDir() + (invoice ? QStringLiteral("/order_a4_fe.png") : QStringLiteral("/order_a4_plain.png")));

        const QStringList lines = pdf.lines();
        const QString all = lines.join(u'\n');
        const QString compact = squeezed(all);
        const QString documentNo = qstr(record["DocumentNo"]);
        const Json &partner = record["bpartner"];
        // The totals are formatted from the fetched record rather than written out, so this loop
        // proves that the figures reach the page; the exact money format is pinned down by
        // lineCellsAndTotals.
        for (const QString &part : {label("ticketOrderNumberLabel", documentNo), ui("ticketProductLabel"),
                                    ui("ticketQuantityTimesPriceLabel"), ui("ticketSubtotalLabel"),
                                    label("ticketNetTotalLabel", print::a4Money(record["TotalLines"].get<double>())),
                                    label("ticketGrandTotalLabel", print::a4Money(record["GrandTotal"].get<double>())),
                                    QStringLiteral("Ferretería El Tornillo"), QStringLiteral("Gracias por su compra")})
            QVERIFY2(compact.contains(squeezed(part)), qPrintable(part));
        QVERIFY(!all.contains(QStringLiteral("Bienvenidos"))); // no header lines on this document

        // Without a customer the name falls back to the cash customer caption, and the
        // identification, address and phone lines must be gone altogether, caption included,
        // rather than stand there empty.
        if (walkIn) {
            QVERIFY(compact.contains(squeezed(label("ticketCustomerLabel", ui("ticketCashCustomerLabel")))));
            for (const char *key : {"ticketIdentificationNumberLabel", "ticketAddressLabel", "ticketPhoneLabel"})
                QVERIFY2(!all.contains(ui(key) + u':'), key);
        } else {
            QVERIFY(compact.contains(squeezed(label("ticketCustomerLabel", qstr(partner["name"])))));
            QVERIFY(compact.contains(squeezed(label("ticketIdentificationNumberLabel", qstr(partner["taxID"])))));
        }

        // The Spanish title is looked up apart from the current language because it opens the
        // document in either one. In English its translation follows as the second line; in
        // Spanish the second line must not repeat it.
        const QString spanishTitle = uiTextEs(QStringLiteral("ticketElectronicInvoiceAuxiliaryTitle"));
        if (invoice) {
            QCOMPARE(lines.value(0), spanishTitle);
            QCOMPARE(lines.value(1) == ui("ticketElectronicInvoiceAuxiliaryTitle"), language == u"en");
            // The QR code is an image and leaves no text to read back, so its presence is judged
            // from the dark pixel rows beside the header.
            QVERIFY(darkRowsBesideHeader(page) > 60);
            for (const QString &part : {ui("ticketElectronicInvoiceTitle"), label("ticketAuthorizationProtocolLabel", info->protocolo),
                                        ui("ticketUsingCUFE"), kDgiInvoiceLookupUrl, electronicInvoiceCUFE(*info)})
                QVERIFY2(compact.contains(squeezed(part)), qPrintable(part));
            // The notes come after the totals, the barcode's number after them.
            QVERIFY(compact.indexOf(squeezed(ui("ticketGrandTotalLabel"))) < compact.indexOf(squeezed(ui("ticketUsingCUFE"))));
            // The document number already stands in the header, so only its last occurrence can be
            // the one under the barcode. The loops above have shown that both captions exist; a
            // missing one would give -1 and could satisfy an order check by accident.
            QVERIFY(compact.indexOf(squeezed(ui("ticketUsingCUFE"))) < compact.lastIndexOf(documentNo));
        } else {
            QVERIFY(!all.contains(spanishTitle));
            QVERIFY(darkRowsBesideHeader(page) < 5); // a table line drawn across two pixel rows at most
            for (const QString &part : {ui("ticketElectronicInvoiceTitle"), ui("ticketAuthorizationProtocolLabel"),
                                        ui("ticketUsingCUFE"), kDgiInvoiceLookupUrl})
                QVERIFY2(!all.contains(part), qPrintable(part));
        }
    }

    // The cells are quantity times price, tax rate, net and net with tax. Net 1234.50 at 10% gives
    // 1234.5 * 1.10 = 1357.95, with a comma for thousands. A minus goes before the currency sign,
    // and absent values print as zero. A rate of 6.5 shows as 7%, while the total is 0.1 * 1.065 =
    // 0.1065, printed as 0.11.
    void lineCellsAndTotals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("totals");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("grand");
        QTest::newRow("net 10.00 at 7")
            << R"({"QtyOrdered":2,"PriceActual":5,"LineNetAmt":10,"C_Tax_ID":{"Rate":7}})" << R"({"TotalLines":10,"GrandTotal":10.7})"
            << QStringList{"2 x B/.5.00", "7%", "B/.10.00", "B/.10.70"} << "B/.10.00" << "B/.10.70";
        QTest::newRow("negative")
            << R"({"QtyOrdered":-1,"PriceActual":5,"LineNetAmt":-5,"C_Tax_ID":{"Rate":0}})" << R"({"TotalLines":-5,"GrandTotal":-5})"
            << QStringList{"-1 x B/.5.00", "0%", "-B/.5.00", "-B/.5.00"} << "-B/.5.00" << "-B/.5.00";
        QTest::newRow("grouping and half quantity")
            << R"({"QtyOrdered":2.5,"PriceActual":493.8,"LineNetAmt":1234.5,"C_Tax_ID":{"Rate":10}})" << R"({"TotalLines":1234.5,"GrandTotal":1357.95})"
            << QStringList{"2.5 x B/.493.80", "10%", "B/.1,234.50", "B/.1,357.95"} << "B/.1,234.50" << "B/.1,357.95";
        QTest::newRow("values absent")
            << R"({})" << R"({})" << QStringList{"0 x B/.0.00", "0%", "B/.0.00", "B/.0.00"} << "B/.0.00" << "B/.0.00";
        QTest::newRow("rate with decimals, total not rounded first")
            << R"({"QtyOrdered":1,"PriceActual":0.1,"LineNetAmt":0.1,"C_Tax_ID":{"Rate":6.5}})" << R"({"TotalLines":0.1,"GrandTotal":0.11})"
            << QStringList{"1 x B/.0.10", "7%", "B/.0.10", "B/.0.11"} << "B/.0.10" << "B/.0.11";
    }
    void lineCellsAndTotals()
    {
        QFETCH(QString, line);
        QFETCH(QString, totals);
        QFETCH(QStringList, cells);
        QFETCH(QString, net);
        QFETCH(QString, grand);
        Json order = Json::parse(totals.toStdString());
        Json l = Json::parse(line.toStdString());
        l["Description"] = "Detalle";
        order["C_OrderLine"] = Json::array({l});
        // The ticket is built straight from the parsed JSON, so these rows need neither a session
        // nor a simulator.
        ReadBack pdf(buildOrderTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        // Finding the whole row as one run of text checks the order of the cells as well as their
        // content: a cell missing, moved or added in between would break the match.
        const QString compact = squeezed(pdf.allText());
        // The row reads name (the description, for want of a product), description, then the
        // cells in their column order.
        QVERIFY2(compact.contains(squeezed(QStringLiteral("Detalle Detalle ") + cells.join(u' '))), qPrintable(compact));
        QVERIFY(compact.contains(squeezed(label("ticketNetTotalLabel", net))));
        QVERIFY(compact.contains(squeezed(label("ticketGrandTotalLabel", grand))));
    }

    // The A4's totals say what they are in the reader's language: the net before the tax is
    // no gross total, and a Spanish page has no English caption.
    void a4TotalsNamedInTheirLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("grand");
        QTest::newRow("es") << u"es"_s << u"Total Neto: B/.1.25"_s << u"Total General: B/.1.34"_s;
        QTest::newRow("en") << u"en"_s << u"Net total: B/.1.25"_s << u"Grand total: B/.1.34"_s;
    }
    void a4TotalsNamedInTheirLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, net);
        QFETCH(QString, grand);
        Localization::instance().setLanguage(language);
        // A failed QVERIFY2 returns from the function at once, so the language is put back by a
        // guard instead of by a last statement.
        const auto spanish = qScopeGuard([] { Localization::instance().setLanguage(u"es"_s); });
        Json order = orderWithLines(1);
        order["TotalLines"] = 1.25;
        order["GrandTotal"] = 1.34;
        const QStringList lines = ReadBack(buildOrderTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf()).lines();
        // The list must hold a line equal to the expected text, so caption and amount have to
        // stand together on one line with nothing else in it.
        QVERIFY2(lines.contains(net) && lines.contains(grand), qPrintable(lines.join(u'|')));
        if (language == u"es"_s)
            for (const QString &line : lines)
                QVERIFY2(!line.contains(u"Grand"_s) && !line.contains(u"Bruto"_s), qPrintable(line));
    }

    // An empty list of lines drops the table along with its title row, but the totals are still
    // printed, here as B/.0.00.
    void orderWithoutLinesHasNoTable()
    {
        ReadBack pdf(buildOrderTicket(BookedOrder(orderWithLines(0)), soldDocumentFigures(BookedOrder(orderWithLines(0))), std::nullopt).toPdf());
        const QString all = pdf.allText();
        QVERIFY(!all.contains(ui("ticketProductLabel")));
        QVERIFY(squeezed(all).contains(squeezed(label("ticketGrandTotalLabel", QStringLiteral("B/.0.00")))));
    }

    // The table flows onto further pages under its repeated title row; both totals always
    // share a page, whatever number of lines brings them to a page's end.
    void longOrderFlowsOntoFurtherPages()
    {
        fx = std::make_unique<SimFixture>();
        demo::quickSession(fx->sim(), false);
        setPrintData();
        hasFEConfig = true;
        // The order is inserted into the simulator first and then fetched like any other, so its
        // 80 lines also pass through the fetch; the size check below shows that none were lost
        // there.
        const std::optional<BookedOrder> order = run(fetchOrderById(insertLongOrder(fx->sim(), 80)));
        QVERIFY(order);
        QCOMPARE(order->lines().size(), std::size_t(80));
        ReadBack pdf(run(generateOrderTicket(*order, soldDocumentFigures(*order))));
        QVERIFY(pdf.pages() >= 3);
        const QString titleRow = squeezed(QStringList{ui("ticketProductLabel"), ui("ticketDescriptionLabel"),
                                                      ui("ticketQuantityTimesPriceLabel"), ui("ticketTaxLabel"),
                                                      ui("ticketSubtotalLabel"), ui("ticketTotalLabel")}
                                              .join(u' '));
        for (int p = 0; p < pdf.pages(); ++p) {
            QVERIFY(qAbs(pdf.size(p).width() - kA4Width) < 1 && qAbs(pdf.size(p).height() - kA4Height) < 1);
            // The first page is left out because it opens with the document header. On each later
            // page the title row must be the very first text.
            if (p > 0)
                QVERIFY2(squeezed(pdf.text(p)).startsWith(titleRow), qPrintable(pdf.text(p).left(200)));
        }
        // Each copied line prints the same quantity and price, so exactly 80 matches mean that no
        // row was dropped at a page break and none was drawn twice.
        QCOMPARE(squeezed(pdf.allText()).count(QStringLiteral("6xB/.0.85")), 80);
        pdf.render(1, 2).save(renderDir() + QStringLiteral("/order_a4_continued.png"));

        // Line counts move the totals by a row, a last line of one to four description lines by
        // less: one of them leaves room for the net total but not for the grand total.
        int splitAt = -1;
        // Walks the totals down the page in small steps: 23 line counts with 4 heights of the last
        // row give 92 documents. Only the last line gets a description, so the rows before it keep
        // their height.
        for (int count = 8; count <= 30; ++count) {
          for (const char *description : {"a", "a\nb", "a\nb\nc", "a\nb\nc\nd"}) {
            Json order = orderWithLines(count);
            order["C_OrderLine"][count - 1]["Description"] = description;
            ReadBack doc(buildOrderTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
            int netPage = -1, grandPage = -1;
            for (int p = 0; p < doc.pages(); ++p) {
                const QString t = doc.text(p);
                if (t.contains(ui("ticketNetTotalLabel")))
                    netPage = p;
                if (t.contains(ui("ticketGrandTotalLabel")))
                    grandPage = p;
            }
            // Has to come before the comparison: if neither total were found, both pages would be
            // -1 and compare equal.
            QVERIFY(netPage >= 0);
            QCOMPARE(grandPage, netPage);
            if (netPage == 1 && splitAt < 0)
                splitAt = count;
          }
        }
        // Shows that the sweep really crossed the page end. The totals must still be on the first
        // page at 8 lines and reach the second at some larger count; otherwise the loop would have
        // passed without meeting the case it is for.
        QVERIFY2(splitAt > 8, "the totals never reached the second page");
    }

    // ------------------------------------------------------------ gift invoice

    void giftQuantities_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole number") << R"({"QtyOrdered":3})" << "3";
        QTest::newRow("half") << R"({"QtyOrdered":2.5})" << "2.50";
        QTest::newRow("text 1.0") << R"({"QtyOrdered":"1.0"})" << "1";
        QTest::newRow("unparsable text") << R"({"QtyOrdered":"mucho"})" << "0";
        QTest::newRow("missing") << R"({})" << "0";
        QTest::newRow("ordered null, entered 4") << R"({"QtyOrdered":null,"QtyEntered":4})" << "4";
        QTest::newRow("ordered wins over entered") << R"({"QtyOrdered":1,"QtyEntered":4})" << "1";
    }
    void giftQuantities()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        Json l = Json::parse(line.toStdString());
        l["Description"] = "Regalo";
        const Json order{{"DocumentNo", "10777"}, {"C_OrderLine", Json::array({l})}};
        ReadBack pdf(_generateGiftInvoice(BookedOrder(order), true, giftLabels()).toPdf());
        // The quantity is enclosed by the product name before it and the document number after it,
        // so an expected 3 can't be satisfied by 3.00 or by 13.
        QVERIFY2(squeezed(pdf.allText()).contains(QStringLiteral("ProductoCantRegalo") + expected + QStringLiteral("10777")),
                 qPrintable(pdf.allText()));
    }

    // A gift invoice lists what the customer takes home: the goods and a charge that adds, never
    // the sale's discount lines, on the roll and on A4 alike.
    void giftInvoiceLeavesTheDiscountLinesOut_data()
    {
        QTest::addColumn<bool>("roll");
        QTest::newRow("roll") << true;
        QTest::newRow("A4") << false;
    }
    void giftInvoiceLeavesTheDiscountLinesOut()
    {
        QFETCH(bool, roll);
        Json order = orderWithLines(2);
        // Discounts and the delivery charge are all charge lines; what sets them apart is the sign
        // of quantity and net amount. A filter that dropped every charge would lose the delivery
        // and fail the last check.
        for (const char *discount : {"Descuento jubilado", "Descuento global"})
            order["C_OrderLine"].push_back(Json{{"C_Charge_ID", Json{{"id", 1000000}, {"identifier", discount}}},
                                                {"QtyOrdered", -1}, {"PriceActual", 0.75}, {"LineNetAmt", -0.75},
                                                {"C_Tax_ID", Json{{"id", 1000000}, {"Name", "ITBMS"}, {"Rate", 7}}}});
        order["C_OrderLine"].push_back(Json{{"C_Charge_ID", Json{{"id", 1000001}, {"identifier", "Entrega a domicilio"}}},
                                            {"QtyOrdered", 1}, {"PriceActual", 3.00}, {"LineNetAmt", 3.00}});
        ReadBack pdf(_generateGiftInvoice(BookedOrder(order), roll, giftLabels()).toPdf());
        const QString all = pdf.allText();
        QVERIFY2(!all.contains(u"Descuento"_s), qPrintable(all));
        for (const QString &listed : {u"Tornillo número 0"_s, u"Tornillo número 1"_s, u"Entrega a domicilio"_s})
            QVERIFY2(all.contains(listed), qPrintable(listed));
    }

    void giftInvoiceOnTheRoll()
    {
        setPrintData();
        // A printer name of a lone question mark must not be printed: the expected lines start
        // with the address, and no question mark may occur anywhere in the text.
        POS::printerName = QStringLiteral("?");
        Json order = orderWithLines(3);
        order["bpartner"]["name"] = "   ";
        order["C_OrderLine"][0]["QtyOrdered"] = 2.5;
        // Built a second time only for its content height. The PDF under test comes from
        // generateGiftPOSTicket, and its page must be exactly that height plus 16.
        const pdf::PdfDoc doc = _generateGiftInvoice(BookedOrder(order), true, giftLabels());
        ReadBack pdf(run(generateGiftPOSTicket(BookedOrder(order), giftLabels())));
        pdf.render(0, 3).save(renderDir() + QStringLiteral("/gift_roll.png"));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - kRollWidth) < 0.01);
        QVERIFY(qAbs(pdf.size().height() - (doc.contentHeight() + 16)) < 0.01);
        // The page is rendered at scale 2, so the last inked row is halved to get points. The
        // paper left blank after it must be between 62 and 68 points.
        const double blankAtEnd = pdf.size().height() - lastInkedRow(pdf.render(0, 2)) / 2.0;
        QVERIFY2(blankAtEnd > 62 && blankAtEnd < 68, qPrintable(QString::number(blankAtEnd)));

        const QStringList lines = pdf.lines();
        const QStringList expected = {
            QStringLiteral("Vía España, Panamá"), QStringLiteral("RUC: 155612345-2-2019"), QStringLiteral("DV: 45"),
            QStringLiteral("Teléfono: 507-2231234"), QStringLiteral("ventas@tornillo.pa"), QStringLiteral("Bienvenidos"),
            QStringLiteral("Factura de regalo"), QStringLiteral("Orden Nro.: 10777"), QStringLiteral("Fecha: 22/07/2026 01:23 PM"),
            QStringLiteral("Atendido por: Ana Pérez"), QStringLiteral("Identificación: 8-123-456"),
        };
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(lines.value(i), expected[i]);
        // Compared by its start only, because the blanks of the name may follow the caption.
        QVERIFY(lines.value(11).startsWith(QStringLiteral("Cliente:"))); // a name of blanks, printed
        QCOMPARE(lines.value(12), QStringLiteral("Dirección: Calle 50"));
        const QString all = pdf.allText();
        QVERIFY(!all.contains(QStringLiteral("B/.")));
        QVERIFY(!all.contains(u'?'));
        QVERIFY(squeezed(all).contains(QStringLiteral("Tornillonúmero02.50")));
        // The search for the number starts at the last product, which skips the one in the header
        // and finds the one under the barcode. That has to come before the footer.
        QVERIFY(squeezed(all).indexOf(QStringLiteral("10777"), squeezed(all).indexOf(QStringLiteral("Tornillonúmero2")))
                < squeezed(all).indexOf(QStringLiteral("Graciasporsucompra")));

        // The roll grows with its lines.
        QVERIFY(_generateGiftInvoice(BookedOrder(orderWithLines(10)), true, giftLabels()).contentHeight() > doc.contentHeight() + 7 * 15);
    }

    // An order with a blank number keeps its caption line but gets no barcode. As nothing else
    // differs, the two heights must differ by exactly the barcode, measured at the roll width less
    // 14.173 on either side, which is 184.252.
    void giftInvoiceWithoutNumber()
    {
        Json order = orderWithLines(1);
        const pdf::PdfDoc numbered = _generateGiftInvoice(BookedOrder(order), true, giftLabels());
        order["DocumentNo"] = "";
        const pdf::PdfDoc blank = _generateGiftInvoice(BookedOrder(order), true, giftLabels());
        ReadBack pdf(blank.toPdf());
        QVERIFY(pdf.lines().contains(QStringLiteral("Orden Nro.:")));
        const double barcode = documentNumberBarcode(QStringLiteral("10777"), true).measure(kRollWidth - 2 * 14.173);
        // Rules out a barcode that measures nothing, with which the height comparison below would
        // hold even if no barcode were ever drawn.
        QVERIFY(barcode > 20);
        QVERIFY(qAbs(numbered.contentHeight() - blank.contentHeight() - barcode) < 0.01);
    }

    void giftInvoiceOnA4()
    {
        setPrintData();
        // Clears the logo that setPrintData has just set, so the A4 gift invoice is also tried
        // without one.
        POS::printerLogo.reset();
        ReadBack first(run(generateGiftOrderTicket(BookedOrder(orderWithLines(3)), giftLabels())));
        first.render(0, 2).save(renderDir() + QStringLiteral("/gift_a4.png"));
        QCOMPARE(first.pages(), 1);
        QVERIFY(qAbs(first.size().width() - kA4Width) < 1 && qAbs(first.size().height() - kA4Height) < 1);

        // Three lines fit on one page and eighty don't; the pages after the first must open with
        // the two column titles again.
        ReadBack pdf(run(generateGiftOrderTicket(BookedOrder(orderWithLines(80)), giftLabels())));
        QVERIFY(pdf.pages() >= 2);
        for (int p = 1; p < pdf.pages(); ++p) {
            QVERIFY(qAbs(pdf.size(p).height() - kA4Height) < 1);
            QVERIFY2(squeezed(pdf.text(p)).startsWith(QStringLiteral("ProductoCant")), qPrintable(pdf.text(p).left(100)));
        }
        QVERIFY(!pdf.allText().contains(QStringLiteral("B/.")));
    }

    // Each row puts one member of the wrong JSON type into an order that is otherwise valid. An
    // empty message means that printing must succeed: a null partner is allowed, a partner of
    // another type is not.
    void giftInvoiceFailures_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("lines not a list") << "C_OrderLine" << R"({"a":1})" << "Orden ilegible: \"C_OrderLine\" no es una lista.";
        QTest::newRow("line not a map") << "C_OrderLine" << R"([5])" << "Orden ilegible: una línea de la orden no es un mapa.";
        QTest::newRow("sales rep a number") << "SalesRep_ID" << "100" << "Orden ilegible: \"SalesRep_ID\" no es un mapa.";
        QTest::newRow("partner a text") << "bpartner" << R"("Juan")" << "Orden ilegible: \"bpartner\" no es un mapa.";
        QTest::newRow("null partner prints") << "bpartner" << "null" << "";
    }
    void giftInvoiceFailures()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, message);
        Json order = orderWithLines(1);
        order[member.toStdString()] = Json::parse(value.toStdString());
        for (bool roll : {true, false}) {
            QString failure;
            // Wrapping the order happens inside the try as well, so it doesn't matter which of the
            // two steps refuses it. The failure text starts empty for each format, so the roll's
            // message can't stand in for the A4's, and an exception of another type is not caught
            // and fails the test.
            try {
                _generateGiftInvoice(BookedOrder(order), roll, giftLabels());
            } catch (const std::runtime_error &e) {
                failure = QString::fromUtf8(e.what());
            }
            QCOMPARE(failure, message);
        }
    }
};

VELK_TEST_MAIN(TestDocuments)
#include "test_documents.moc"
