// The PDF kit and the tickets: numbers and dates, layout, codes, electronic invoices and print-or-
// share.
#include "support/test_support.h"
#include "support/pdf_read_back.h"

#include "api/log.h"
#include "api/session.h"
#include "api/shop_clock.h"
#include "app/localization.h"
#include "platform/print_service.h"
#include "app/formatters.h"
#include "order/order_totals.h"
#include "printing/barcode_symbols.h"
#include "printing/document_blocks.h"
#include "printing/document_number_barcode.h"
#include "printing/electronic_invoice.h"
#include "printing/order_line_helper.h"
#include "printing/pdf_kit.h"
#include "printing/pos_ticket.h"
#include "printing/print_format.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QRegularExpression>
#include <QTcpServer>

#include <memory>

using namespace velk;
using namespace velk::test;
using namespace Qt::StringLiterals;

namespace {

// Paper width of the 75 mm roll in points: 75 / 25.4 × 72 = 212.598. The page checks compare
// against it with a tolerance of 0.01, since a PDF stores its page box with limited precision.
constexpr double kRollWidth = 212.598;

// Looks the caption up in the language set at the moment of the call, so an expected text built
// with it must be made after the test has chosen its language.
QString ui(const char *key) { return uiText(QString::fromLatin1(key)); }
// Joins caption and value as "caption: value". An empty value still leaves the colon, which is how
// the edge-case ticket expects a missing tax id or address to print.
QString label(const char *key, const QString &value) { return ui(key) + QStringLiteral(": ") + value; }

// Fills the shop values that the ticket's head and foot print. They are static members, so they
// outlive the test that sets them and count on init() to reset them before the next one.
void setPrintData()
{
    POS::printerName = QStringLiteral("Ferretería El Tornillo");
    POS::printerAddress = QStringLiteral("Vía España, Panamá");
    POS::printerTaxId = QStringLiteral("155612345-2-2019");
    POS::printerDv = QStringLiteral("45");
    POS::printerPhone = QStringLiteral("507-2231234");
    POS::printerEmail = QStringLiteral("ventas@tornillo.pa");
    // The logo is a picture without text, so the first line read back from a plain ticket is still
    // the company name.
    POS::printerLogo = pngOf({120, 60}, QColor(30, 120, 60));
    POS::header1 = QStringLiteral("Bienvenidos");
    // A lone question mark and a text of blanks both count as no header. The plain ticket test
    // expects "Bienvenidos" to be followed directly by the document type, and no question mark on
    // the page.
    POS::header2 = QStringLiteral("?");
    POS::header3 = QStringLiteral("   ");
    POS::footer1 = QStringLiteral("Gracias por su compra");
    POS::footer2 = QStringLiteral("No se aceptan devoluciones");
}

// Sets the provider values that buildPACFooter() puts into the legend. Without this call the
// footer is empty and the missing values are logged as a warning.
void setProvider()
{
    fePacLegalName = QStringLiteral("Proveedor PAC S.A.");
    fePacTaxId = QStringLiteral("8-888-888");
    fePacResolution = QStringLiteral("201-1234");
    // Midnight UTC is the earliest moment of the day, so a conversion to a clock west of Greenwich
    // would print 04/03/2021 instead of the expected 05/03/2021.
    fePacResolutionDate = QDateTime(QDate(2021, 3, 5), QTime(0, 0), Qt::UTC);
}

// The id is the same for each tax made here, so the id alone can't tell two taxes apart.
// taxSummary() still expects ITBMS at 7 and Exento at 0 as two entries.
Json taxRef(const char *name, double rate) { return Json{{"id", 1000000}, {"Name", name}, {"Rate", rate}}; }

// The identifier holds the product's code and name joined by an underscore, as in "1001_Coca Cola
// 355ml". The printed line is expected to show just the part behind the underscore.
Json productRef(const char *identifier) { return Json{{"id", 2000}, {"identifier", identifier}}; }

// Builds one order line from figures the caller has already worked out: net isn't derived from
// quantity, price or discount, so a caller must pass values that agree, such as 20.00 less 10 %
// with a net of 18.00.
Json line(const char *product, double qty, double price, double net, Json tax, double discount = 0,
          const char *description = nullptr)
{
    Json l{{"M_Product_ID", productRef(product)}, {"QtyOrdered", qty}, {"PriceActual", price}, {"LineNetAmt", net},
           {"C_Tax_ID", std::move(tax)}, {"Discount", discount}};
    // Without a description the key is left out altogether rather than set to null, so the line
    // reads as one that never had a description.
    if (description)
        l["Description"] = description;
    return l;
}

// The sale most ticket tests start from. Its nets are 10.00 + 18.00 + 2.75 = 30.75, and the tax is
// 28.00 × 7 % = 1.96. Tests that change it take a fresh copy, so one test's edits don't reach
// another.
Json saleOrder()
{
    Json lines = Json::array();
    lines.push_back(line("1001_Coca Cola 355ml", 2, 5.00, 10.00, taxRef("ITBMS", 7)));
    // This line carries three cases at once: a name too long for one row of the roll, a discount
    // of 10 % (20.00 becomes 18.00) and a description that differs from the name and so must be
    // printed.
    lines.push_back(line("2002_Martillo de uña con mango de fibra de vidrio 16 oz", 1, 20.00, 18.00, taxRef("ITBMS", 7), 10,
                         "Garantía 6 meses"));
    // A fractional quantity at rate 0: 2.5 × 1.10 = 2.75, printed as "2.50" and with the same
    // amount before and after tax.
    lines.push_back(line("3003_Arroz", 2.5, 1.10, 2.75, taxRef("Exento", 0)));
    // Two payments of 20.00 and 13.01, which add up to the GrandTotal of 33.01. The ticket is
    // expected to list each under its own tender name.
    Json payments = Json::array({Json{{"C_POSTenderType_ID", Json{{"id", 1}, {"identifier", "Efectivo"}}}, {"PayAmt", 20.0}},
                                 Json{{"C_POSTenderType_ID", Json{{"id", 2}, {"identifier", "Yappy"}}}, {"PayAmt", 13.01}}});
    // The date carries the offset -05:00, and the tickets show its clock time of 13:23 as 01:23
    // PM. There is no tax id type here, so the number prints under the general caption.
    return Json{{"doctypetarget", Json{{"id", 105}, {"name", "Ticket de Venta"}}},
                {"DocumentNo", "FAC-000123"},
                {"DateOrdered", "2026-07-22T13:23:22-05:00"},
                {"SalesRep_ID", Json{{"id", 100}, {"name", "Ana Pérez"}}},
                {"bpartner", Json{{"id", 5}, {"name", "Juan Delgado"}, {"taxID", "8-123-456"}, {"location", "Calle 50, Panamá"}, {"phone", "6000-1234"}}},
                {"C_OrderLine", lines},
                {"payments", payments},
                {"GrandTotal", 33.01}};
}

// An authorized invoice with all the values a ticket prints. The address isn't blank, which
// hasPrintableFE() demands, and the access key is longer than one row of the roll, so it is
// searched for in text with the line breaks taken out.
ElectronicInvoiceInfo sampleInfo()
{
    ElectronicInvoiceInfo info;
    info.responseCode = QStringLiteral("200");
    info.responseMessage = QStringLiteral("Autorizado");
    info.cufe = QStringLiteral("FE01200000155612345-2-2019-450020260722000012300120110000000001");
    info.protocolo = QStringLiteral("20260722-0001");
    info.url = QStringLiteral("https://dgi-fep.mef.gob.pa/Consultas/FacturasPorQR?chFE=FE0120000015561234&iAmb=1");
    info.cInvoiceID = 1000200;
    // The fiscal number is what electronicInvoiceCUFE() falls back to when the access key is a
    // question mark. printableElectronicInvoice() removes it later to reach the empty result.
    info.invoice = Json{{"id", 1000200}, {"FE_FiscalInvoiceNumber", "0001234"}};
    return info;
}

// A reply body of C_Invoice with the given records.
Json invoices(Json records) { return Json{{"page-count", 1}, {"records", std::move(records)}}; }

// Derives the message and the protocol from the id, so row 12 yields "ok 12" and "P12". A test can
// then tell from the protocol which of several rows was picked, even when the access key is blank
// or replaced.
Json logRow(int id, const char *cufe, const char *qr = "https://qr/x")
{
    // The response code is a number here, while the parsed invoice is expected to hold the text
    // "200", so these rows also cover that conversion.
    return Json{{"id", id}, {"FE_ResponseCode", 200}, {"FE_ResponseMessage", "ok " + std::to_string(id)},
                {"FE_ResponseCUFE", cufe}, {"FE_NroProtocoloAutorizacion", "P" + std::to_string(id)},
                {"FE_ResponseQR", qr}};
}

// Looks for one entry that matches in message, tag and level together; the three values spread
// over different entries don't count.
bool logHas(const QString &message, const QString &tag, const QString &level)
{
    for (const Json &e : CurrentLogMessage::log) {
        if (qstr(e["message"]) == message && qstr(e["tag"]) == tag && qstr(e["level"]) == level)
            return true;
    }
    return false;
}

// Compares just the start of the message, for failures whose remaining text depends on the cause,
// such as a missing token or a refused connection.
bool logStartsWith(const QString &prefix)
{
    for (const Json &e : CurrentLogMessage::log)
        if (qstr(e["message"]).startsWith(prefix))
            return true;
    return false;
}

// A loopback port that refuses connections.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. Closing the listener leaves nothing behind that
    // port, so a request fails at once with a refusal instead of waiting for a timeout.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(): a QTcpServer that isn't listening reports port 0.
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

// Most tests here build a document, turn it into PDF bytes and read those back as text, page sizes
// or pixels. Qt Test calls a function once per row of its "_data" slot, with init() before and
// cleanup() after each row. The shop values, provider values, log, language and print backend are
// shared by the whole process, so a test sets what it needs and must not count on what an earlier
// one left.
class TestPrinting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. The tests rely on it for their starting point:
    // printableElectronicInvoice() expects electronic invoicing to be off, and the footer test
    // without provider values expects none to be set.
    void init()
    {
        SessionReset::everything();
        CurrentLogMessage::clear();
        // Several expected texts are written out in Spanish, such as "Devuelto al cliente:" and
        // "Identificación", so a language left over from another test would make them fail.
        Localization::instance().setLanguage(QStringLiteral("es"));
    }
    // Qt Test also calls this after a failed check, which leaves the test function early. Undoing
    // the language and the backend here rather than at the end of a test keeps one failure from
    // causing others.
    void cleanup()
    {
        Localization::instance().setLanguage(QStringLiteral("es"));
        // The service is one instance for the process, so a recording backend left in it would
        // outlive its test and go on collecting jobs from the next ones.
        PrintService::instance().setBackend(nullptr);
    }

    // ------------------------------------------------------------ formats

    void fixedDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        // 0.125 has an exact binary form, so it is a true tie. It goes away from zero to 0.13,
        // where rounding to even would give 0.12. The negative row shows the same rule on the
        // other side of zero.
        QTest::newRow("half up") << 0.125 << 2 << "0.13";
        // The double nearest to 2.675 lies slightly below it, and fixedDecimals() rounds that
        // stored value, so the result is 2.67. formatAmount() differs on purpose of the amounts
        // table: there the same number gives 2.68.
        QTest::newRow("below half in binary") << 2.675 << 2 << "2.67";
        QTest::newRow("negative half") << -0.125 << 2 << "-0.13";
        // The minus sign survives when the digits round to zero. Code that compares printed
        // amounts must treat "-0.00" and "0.00" as different texts.
        QTest::newRow("negative to zero") << -0.001 << 2 << "-0.00";
        QTest::newRow("carry") << 9.999 << 2 << "10.00";
        QTest::newRow("tax of 0.05 at 7") << 0.0035 << 2 << "0.00";
        QTest::newRow("no decimals") << 7.0 << 0 << "7";
        // 2.5 is again an exact tie, and 3 rather than the even 2 shows that the rule doesn't
        // change when no decimals are asked for.
        QTest::newRow("no decimals half") << 2.5 << 0 << "3";
        QTest::newRow("large") << 1234567.891 << 2 << "1234567.89";
    }
    void fixedDecimals()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(print::fixedDecimals(value, decimals), expected);
    }

    // A tax's label shows its rate once: after a name that does not show it, never after one
    // that does.
    void taxLabels_data()
    {
        // The rate comes twice: as a number, to be compared with a percentage found in the name,
        // and as text, which is what gets appended. With "ITBMS 7%", 7.0 and "7.00" nothing is
        // added, so the comparison goes by value and not by spelling.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a name without its rate") << "ITBMS" << 7.0 << "7" << "ITBMS (7%)";
        QTest::newRow("a name with its rate") << "ITBMS 7%" << 7.0 << "7" << "ITBMS 7%";
        QTest::newRow("with its rate, two decimals asked") << "ITBMS 7%" << 7.0 << "7.00" << "ITBMS 7%";
        QTest::newRow("a name with a blank before the sign") << "ITBMS 10 %" << 10.0 << "10" << "ITBMS 10 %";
        // The comma in the name is read as a decimal mark, so "7,5%" equals 7.5 and the rate isn't
        // repeated.
        QTest::newRow("a decimal comma") << "IVA 7,5%" << 7.5 << "7.50" << "IVA 7,5%";
        // A percentage in the name suppresses the suffix only if it equals the tax's rate. With a
        // different one both are shown, so the rate actually applied stays visible.
        QTest::newRow("a name with another rate") << "ITBMS 7%" << 10.0 << "10" << "ITBMS 7% (10%)";
        QTest::newRow("exempt") << "Exento" << 0.0 << "0.00" << "Exento (0.00%)";
        // The whole number before the sign is compared: the 7 at the start of "70%" must not pass
        // for a rate of 7.
        QTest::newRow("seventy is not seven") << "Licor 70%" << 7.0 << "7" << "Licor 70% (7%)";
        // An empty name still gets the suffix along with the blank that separates them, hence the
        // leading space in the expected text.
        QTest::newRow("no name") << "" << 7.0 << "7" << " (7%)";
    }
    void taxLabels()
    {
        QFETCH(QString, name);
        QFETCH(double, rate);
        QFETCH(QString, rateText);
        QFETCH(QString, expected);
        QCOMPARE(print::taxLabel(name, rate, rateText), expected);
    }

    // One value is checked against three formats at once. formatAmount() groups thousands without
    // a currency sign, posMoney() adds "B/." to that, and plainMoney() has the sign but no
    // grouping: 1234.5 gives "1,234.50", "B/.1,234.50" and "B/.1234.50".
    void amounts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("pos");
        QTest::addColumn<QString>("plain");
        QTest::newRow("zero") << 0.0 << "0.00" << "B/.0.00" << "B/.0.00";
        QTest::newRow("grouping") << 1234.5 << "1,234.50" << "B/.1,234.50" << "B/.1234.50";
        QTest::newRow("million") << 1000000.0 << "1,000,000.00" << "B/.1,000,000.00" << "B/.1000000.00";
        // The minus sign comes after the currency sign, as "B/.-5.00", because the prefix is put
        // before the already formatted number.
        QTest::newRow("negative") << -5.0 << "-5.00" << "B/.-5.00" << "B/.-5.00";
        QTest::newRow("cents half away") << 0.125 << "0.13" << "B/.0.13" << "B/.0.13";
        // Money rounds by the decimal digits a person would type, so 2.675 becomes 2.68 although
        // its double is slightly smaller. This is the difference from fixedDecimals(), which gives
        // 2.67.
        QTest::newRow("2.675 as typed") << 2.675 << "2.68" << "B/.2.68" << "B/.2.68";
        QTest::newRow("carry") << 0.999 << "1.00" << "B/.1.00" << "B/.1.00";
        QTest::newRow("negative zero cents") << -0.004 << "-0.00" << "B/.-0.00" << "B/.-0.00";
        // The sum is stored as slightly more than 0.3. The row makes sure that this trace of
        // binary arithmetic doesn't reach the paper.
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30" << "B/.0.30" << "B/.0.30";
        QTest::newRow("exact half of a cent") << 10.125 << "10.13" << "B/.10.13" << "B/.10.13";
        QTest::newRow("three decimals just above half") << 12.345 << "12.35" << "B/.12.35" << "B/.12.35";
    }
    void amounts()
    {
        QFETCH(double, value);
        QFETCH(QString, amount);
        QFETCH(QString, pos);
        QFETCH(QString, plain);
        QCOMPARE(velk::formatAmount(value), amount);
        QCOMPARE(print::posMoney(value), pos);
        QCOMPARE(print::plainMoney(value), plain);
    }

    // posMoney() also takes an optional amount, and a missing one prints as zero rather than as an
    // empty text.
    void absentAmountIsZero() { QCOMPARE(print::posMoney(std::nullopt), QStringLiteral("B/.0.00")); }

    // A whole quantity prints without decimals and any other with two, so 2.0 gives "2" but 2.5
    // gives "2.50". 0.333 is cut down to "0.33" by rounding.
    void quantities_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 2.0 << "2";
        QTest::newRow("half") << 2.5 << "2.50";
        QTest::newRow("third") << 0.333 << "0.33";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void quantities()
    {
        QFETCH(double, quantity);
        QFETCH(QString, expected);
        QCOMPARE(print::quantityText(quantity), expected);
    }

    void documentDates_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("closing"); // a closing's, with the seconds
        QTest::newRow("empty") << "" << "---" << "---";
        // A single blank isn't treated like the empty text: it counts as unreadable and comes back
        // unchanged, while the empty text gives the dashes.
        QTest::newRow("blank is unreadable") << " " << " " << " ";
        // With the shop five hours behind UTC, 14:07 becomes 09:07 AM on the same day.
        QTest::newRow("utc on the shop's clock") << "2024-03-05T14:07:00Z" << "05/03/2024 09:07 AM" << "05/03/2024 09:07:00 AM";
        QTest::newRow("offset keeps its clock") << "2026-07-22T13:23:22-05:00" << "22/07/2026 01:23 PM" << "22/07/2026 01:23:22 PM";
        // A text without a zone is not moved by the shop's offset. Shifting midnight by five hours
        // would print the evening of 04/03/2024 instead.
        QTest::newRow("date only") << "2024-03-05" << "05/03/2024 12:00 AM" << "05/03/2024 12:00:00 AM";
        // Midnight's hour is written as 12 AM and noon's as 12 PM; this row and the next pin both
        // ends of the twelve-hour clock.
        QTest::newRow("midnight thirty") << "2024-03-05 00:30:00" << "05/03/2024 12:30 AM" << "05/03/2024 12:30:00 AM";
        QTest::newRow("noon") << "2024-03-05T12:00:00" << "05/03/2024 12:00 PM" << "05/03/2024 12:00:00 PM";
        QTest::newRow("unreadable") << "abc" << "abc" << "abc";
    }
    void documentDates()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(QString, closing);
        // The result depends on this offset rather than on the zone of the machine that runs the
        // tests, so the expected texts hold anywhere.
        ShopClock::offsetSeconds = -5 * 3600;
        QCOMPARE(velk::formatIdempiereDateUI(input), expected);
        QCOMPARE(velk::formatCloseCashDateUI(input), closing);
    }

    // ------------------------------------------------------------ layout kit
    void kitWrapsTextAtTheWidth()
    {
        const pdf::TextStyle style{.size = 10};
        const QString words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
        const double width = 70;
        pdf::PdfDoc doc(pdf::PageFormat::roll75(pdf::Insets::all(10)));
        // The flexible second column takes up the rest of the row, so the text is held to exactly
        // 70 points instead of the page's content width.
        doc << pdf::row({{pdf::Width::fixed(width), pdf::text(words, style)}, {pdf::Width::flex(), pdf::space(1)}});
        ReadBack pdf(doc.toPdf());
        const QStringList lines = pdf.lines();
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'|')));
        // Joining the lines with blanks must give back the input, which shows that wrapping loses,
        // repeats and splits no word.
        QCOMPARE(lines.join(u' '), words);
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(pdf::text(lines[i], style).naturalWidth() <= width, qPrintable(lines[i]));
            if (i + 1 < lines.size()) {
                // Adds the first word of the next line to this one. The result must be too wide,
                // which proves that each line takes as many words as fit; breaking too early would
                // pass the width check above but fail here.
                const QString longer = lines[i] + u' ' + lines[i + 1].section(u' ', 0, 0);
                QVERIFY2(pdf::text(longer, style).naturalWidth() > width, qPrintable(longer));
            }
        }
        // Lines are spaced as Helvetica spaces them: 0.925 of the size.
        QCOMPARE(pdf::text(words, style).measure(width), lines.size() * 9.25);
    }

    // Covers the two ways a line count is decided: the last argument limits the first text to one
    // line, and the line feed in the second text forces a break although both words would fit side
    // by side.
    void kitKeepsOnlyTheAllowedLines()
    {
        const pdf::TextStyle style{.size = 8};
        const QString long_ = QStringLiteral("first words that wrap onto a second line for sure");
        pdf::PdfDoc doc(pdf::PageFormat::roll75(pdf::Insets::all(10)));
        doc << pdf::row({{pdf::Width::fixed(60), pdf::text(long_, style, pdf::Align::Left, 1)}, {pdf::Width::flex(), pdf::space(1)}})
            << pdf::text(QStringLiteral("one\ntwo"), style);
        ReadBack pdf(doc.toPdf());
        const QStringList lines = pdf.lines();
        // One line from the limited text plus two from the text with the line feed.
        QCOMPARE(lines.size(), 3);
        // The kept line must be a plain start of the text, so cutting at the limit adds no
        // ellipsis or other mark.
        QVERIFY(long_.startsWith(lines[0]));
        QVERIFY(lines[0].size() < long_.size());
        QCOMPARE(lines[1], QStringLiteral("one"));
        QCOMPARE(lines[2], QStringLiteral("two"));
    }

    void kitRollPageIsAsTallAsItsContent_data()
    {
        QTest::addColumn<bool>("eighty");
        QTest::addColumn<double>("spaceHeight");
        QTest::newRow("75 mm") << false << 300.0;
        // Here the content is lower than the roll is wide. The page must still have the roll's
        // width as its width and not be turned on its side.
        QTest::newRow("75 mm shorter than wide") << false << 20.0;
        QTest::newRow("80 mm") << true << 300.0;
    }
    void kitRollPageIsAsTallAsItsContent()
    {
        QFETCH(bool, eighty);
        QFETCH(double, spaceHeight);
        const pdf::Insets margins{14.173, 8, 14.173, 8};
        const pdf::PageFormat format = eighty ? pdf::PageFormat::roll80(margins) : pdf::PageFormat::roll75(margins);
        // The paragraph is long enough to wrap, so the expected height depends on the real content
        // width of each roll and not on a single line.
        const pdf::Block para = pdf::text(QStringLiteral("Línea de prueba con texto que se parte en varias líneas del rollo"),
                                          {.size = 8});
        pdf::PdfDoc doc(format);
        doc << para << pdf::space(spaceHeight) << pdf::divider();
        // The divider counts for 16 points, 8 on each side of its line. The page height further
        // down adds another 16, for the top and bottom margins of 8.
        const double expected = para.measure(format.contentWidth()) + spaceHeight + 16;
        QCOMPARE(doc.contentHeight(), expected);
        ReadBack pdf(doc.toPdf());
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - (eighty ? 226.772 : kRollWidth)) < 0.01);
        // The paper ends where the bottom margin ends: content height plus 8 above and 8 below.
        QVERIFY(qAbs(pdf.size().height() - (expected + 16)) < 0.01);
        // The divider's line sits 8 pt above the band's end, 8 pt above the page's end.
        const QImage img = pdf.render(0, 4);
        const int lastRow = lastInkedRow(img);
        // At 4 pixels per point the row is divided by 4 to get points. The line's middle lies 16
        // points above the page's end, and half a point of line thickness puts its last ink at
        // about 15.5.
        QVERIFY2(qAbs(lastRow / 4.0 - (pdf.size().height() - 15.5)) < 0.6, qPrintable(QString::number(lastRow / 4.0)));
    }

    void kitFixedRollCutsWhatDoesNotFit()
    {
        // withHeight() turns the growing roll into a page of fixed length. Content beyond it is
        // dropped rather than moved to a second page, as the A4 and Letter formats would do.
        pdf::PdfDoc doc(pdf::PageFormat::roll75(pdf::Insets::all(8)).withHeight(100));
        doc << pdf::text(QStringLiteral("visible"), {.size = 10}) << pdf::space(200)
            << pdf::text(QStringLiteral("cut off"), {.size = 10});
        ReadBack pdf(doc.toPdf());
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().height() - 100) < 0.01);
        QVERIFY(pdf.text(0).contains(QStringLiteral("visible")));
        QVERIFY(!pdf.text(0).contains(QStringLiteral("cut off")));
    }

    void kitMovesWholeBlocksToTheNextPage_data()
    {
        QTest::addColumn<bool>("a4");
        QTest::newRow("A4") << true;
        QTest::newRow("Letter") << false;
    }
    void kitMovesWholeBlocksToTheNextPage()
    {
        QFETCH(bool, a4);
        const pdf::Insets margins = pdf::Insets::all(56.693);
        const pdf::PageFormat format = a4 ? pdf::PageFormat::a4(margins) : pdf::PageFormat::letter(margins);
        // Usable height between the margins, 841.89 - 2 × 56.693 = 728.504 points on A4.
        const double room = format.height - margins.top - margins.bottom;
        const QString words = QStringLiteral("uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece "
                                             "catorce quince dieciseis diecisiete dieciocho diecinueve veinte");
        const pdf::Block para = pdf::text(words, {.size = 12});
        const double paraHeight = para.measure(format.contentWidth());
        pdf::PdfDoc doc(format);
        // "inicio" takes 12 × 0.925 = 11.1 points, so the blank space leaves just half of the
        // paragraph's height free. A kit that split blocks would print its first words on page
        // one.
        doc << pdf::text(QStringLiteral("inicio"), {.size = 12}) << pdf::space(room - 11.1 - paraHeight / 2) << para;
        ReadBack pdf(doc.toPdf());
        QCOMPARE(pdf.pages(), 2);
        QVERIFY(qAbs(pdf.size(0).width() - (a4 ? 595.276 : 612.0)) < 0.01);
        QVERIFY(qAbs(pdf.size(0).height() - (a4 ? 841.890 : 792.0)) < 0.01);
        // None of the paragraph may stay on the first page, and the next check finds all of its
        // words on the second.
        QVERIFY(!pdf.text(0).contains(QStringLiteral("uno")));
        QCOMPARE(pdf.lines(1).join(u' '), words);
        // The paragraph starts at the top margin of the second page.
        const QImage img = pdf.render(1, 2);
        int firstRow = -1;
        // Finds the topmost row with a dark pixel. The inner break leaves just one row, and the
        // firstRow < 0 condition then ends the outer loop.
        for (int y = 0; y < img.height() && firstRow < 0; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 200) {
                    firstRow = y;
                    break;
                }
        // The small range around the margin of 56.693 allows for the gap between the line's top
        // and its tallest letters and for soft edges in the rendering.
        QVERIFY2(firstRow / 2.0 > 56.693 - 1 && firstRow / 2.0 < 56.693 + 3, qPrintable(QString::number(firstRow / 2.0)));
    }

    void kitRepeatsTableHeadersOnEachPage()
    {
        pdf::Table t;
        t.columns = {pdf::Width::fixed(95), pdf::Width::flex(), pdf::Width::fixed(55)};
        const pdf::TextStyle head{.size = 12, .bold = true};
        t.header = {pdf::text(QStringLiteral("Producto"), head), pdf::text(QStringLiteral("Descripción"), head),
                    pdf::text(QStringLiteral("Cant"), head, pdf::Align::Right)};
        // Row i holds the number i in all three cells, which lets the checks below recognize a row
        // whose cells were mixed up with those of a neighbour.
        for (int i = 1; i <= 90; ++i)
            t.rows.push_back({pdf::text(QStringLiteral("Item %1").arg(i), {.size = 10}),
                              pdf::text(QStringLiteral("Fila %1").arg(i), {.size = 10}),
                              pdf::text(QStringLiteral("#%1").arg(i), {.size = 10}, pdf::Align::Right)});
        pdf::PdfDoc doc(pdf::PageFormat::a4(pdf::Insets::all(56.693)));
        doc << pdf::text(QStringLiteral("Título"), {.size = 16}) << pdf::table(t)
            << pdf::text(QStringLiteral("Fin"), {.size = 12});
        ReadBack pdf(doc.toPdf());
        QVERIFY2(pdf.pages() >= 3, qPrintable(QString::number(pdf.pages())));
        // QtPdf may read a page of stacked table cells as vertical text, so the checks look at
        // the characters in order and ignore the line breaks it puts between them.
        QString all;
        for (int p = 0; p < pdf.pages(); ++p) {
            const QString page = squeezed(pdf.text(p));
            // The three header texts must follow each other once on each page, so the header is
            // neither missing on a later page nor repeated within one.
            QCOMPARE(page.count(QStringLiteral("ProductoDescripciónCant")), 1);
            QVERIFY(page.indexOf(QStringLiteral("Producto")) < page.indexOf(QStringLiteral("Item")));
            all += page;
        }
        // Every row once: none lost or doubled at the breaks.
        QList<int> seen;
        // With blanks removed, a row reads as "Item12Fila12#12". The "#" in the last cell marks
        // where the number after "Fila" ends; without it the quantity's digits would be read as
        // part of that number.
        for (auto it = QRegularExpression(QStringLiteral("Item(\\d+)Fila(\\d+)#")).globalMatch(all); it.hasNext();) {
            const auto m = it.next();
            QCOMPARE(m.captured(1), m.captured(2));
            seen.append(m.captured(1).toInt());
        }
        // The count catches lost and doubled rows; the loop after it also checks that the rows run
        // from 1 to 90 in order across the page breaks.
        QCOMPARE(seen.size(), 90);
        for (int i = 0; i < 90; ++i)
            QCOMPARE(seen[i], i + 1);
        // Page 2 opens with the header's top border at the margin; the first column's edge runs down.
        const QImage img = pdf.render(1, 2);
        // Points times two, since the page is rendered at 2 pixels per point.
        const int top = qRound(56.693 * 2);
        const int x = qRound((56.693 + 40) * 2);
        bool border = false;
        // A thin border can fall a pixel or two off the computed row through rounding and
        // smoothing, so a few rows around it are accepted.
        for (int dy = -2; dy <= 2; ++dy)
            border = border || isDark(img.pixel(x, top + dy));
        QVERIFY(border);
        // Looks 15 points below the top at the table's left edge, where the outer border must
        // continue down the page.
        QVERIFY(isDark(img.pixel(qRound(56.693 * 2), top + 30)));
    }

    // Natural columns get their widths from their contents, but the table as a whole still fills
    // the page's content width. The widths are measured from the vertical borders in the rendered
    // picture.
    void kitSizesNaturalColumnsToTheirContent()
    {
        const QColor dark(55, 71, 79);
        const pdf::TextStyle head{.size = 10, .bold = true, .color = Qt::white};
        pdf::Table t;
        t.columns = {pdf::Width::natural(), pdf::Width::natural(), pdf::Width::natural()};
        // Just the first header cell has its own padding of 6. The header row takes the height of
        // its tallest cell, 10 × 0.925 + 2 × 6 = 21.25 points, a value needed again to find the
        // body row.
        t.header = {pdf::TableCell(pdf::text(QStringLiteral("Factura"), head), pdf::VAlign::Center, dark, pdf::Insets::all(6)),
                    pdf::TableCell(pdf::text(QStringLiteral("Valor"), head), pdf::VAlign::Center, dark),
                    pdf::TableCell(pdf::text(QStringLiteral("Aplicado"), head), pdf::VAlign::Center, dark)};
        t.rows = {{pdf::TableCell(pdf::text(QStringLiteral("FAC-000000000123"), {.size = 10}), pdf::VAlign::Top),
                   pdf::text(QStringLiteral("B/.5.00"), {.size = 10}, pdf::Align::Right),
                   pdf::text(QStringLiteral("B/.5.00"), {.size = 10}, pdf::Align::Right)}};
        pdf::PdfDoc doc(pdf::PageFormat::letter(pdf::Insets::all(36)));
        doc << pdf::table(t);
        ReadBack pdf(doc.toPdf());
        const QImage img = pdf.render(0, 2);
        // The header's fill reaches the cell edges; its padding of 6 makes it the taller part.
        const QColor fill(img.pixel(76, 76));
        // Pixel 76 is point 38, two points inside the table's corner at 36. That spot lies in the
        // padding, so it has the fill's colour only if the fill reaches beyond the text.
        QVERIFY2(qAbs(fill.red() - 55) < 8 && qAbs(fill.blue() - 79) < 8, qPrintable(fill.name()));
        // Borders of the body row: the table spans the content width, wider content a wider column.
        const int y = qRound((36 + 21.25 + 17) * 2); // in the body row's bottom padding
        QList<double> edges;
        bool inLine = false;
        // Notes where each dark run starts, so a border several pixels wide is counted once.
        for (int x = 0; x < img.width(); ++x) {
            const bool dark = isDark(img.pixel(x, y));
            if (dark && !inLine)
                edges.append(x / 2.0);
            inLine = dark;
        }
        // Three columns have four vertical borders.
        QCOMPARE(edges.size(), 4);
        // A line one point wide centred on the margin at 36 starts at 35.5. The right one is
        // centred on 612 - 36 = 576 and starts at 575.5.
        QVERIFY(qAbs(edges.front() - 35.5) < 1);
        QVERIFY(qAbs(edges.back() - (612 - 36.5)) < 1);
        QVERIFY(edges[1] - edges[0] > edges[2] - edges[1]);
        QVERIFY(edges[3] - edges[2] > edges[2] - edges[1]); // "Aplicado" is wider than "Valor"
    }

    void kitDrawsCodesAsVectors()
    {
        const QString url = QStringLiteral("https://dgi-fep.mef.gob.pa/Consultas/FacturasPorQR?chFE=123&iAmb=1");
        pdf::PdfDoc doc(pdf::PageFormat::roll75({14.173, 8, 14.173, 8}));
        doc << pdf::qrCode(url, 120) << pdf::space(10)
            << pdf::code128(QStringLiteral("FAC-000123"), {150, 48}, {.size = 8}, 2);
        const QByteArray bytes = doc.toPdf();
        // A picture in a PDF is stored as an object of this subtype. Its absence shows that the
        // codes are drawn as shapes, which stay sharp at any printer resolution.
        QVERIFY(!bytes.contains("/Subtype /Image"));
        ReadBack pdf(bytes);
        QVERIFY(pdf.text(0).contains(QStringLiteral("FAC-000123")));

        // The same encoder the document uses gives the expected matrix, so this test checks the
        // drawing and not the encoding.
        const auto qr = pdf::encodeQr(url);
        QVERIFY(qr);
        const double scale = 4;
        const QImage img = pdf.render(0, scale);
        img.save(renderDir() + QStringLiteral("/kit_codes.png"));
        // The code is centred in the content width of 212.598 - 2 × 14.173 = 184.252 points, which
        // puts its left edge at 14.173 + 32.126 = 46.299.
        const double left = 14.173 + (184.252 - 120) / 2, top = 8;
        // The matrix fills the whole 120 points, so one module is 120 divided by the number of
        // columns, with no quiet border inside that size.
        const double module = 120.0 / qr->columns;
        // Samples the middle of a module, half a module in from its corner, where soft edges
        // between neighbours can't change the result.
        auto at = [&](double mx, double my) {
            return img.pixel(qRound((left + (mx + 0.5) * module) * scale), qRound((top + (my + 0.5) * module) * scale));
        };
        // Each module drawn where the matrix says, finder patterns included.
        int mismatches = 0;
        for (int r = 0; r < qr->rows; ++r)
            for (int c = 0; c < qr->columns; ++c)
                mismatches += isDark(at(c, r)) != qr->at(r, c);
        QCOMPARE(mismatches, 0);
        // A finder pattern has a dark outer ring, a light ring inside it and a dark centre. The
        // three points also fail if the matrix were drawn shifted or inverted.
        QVERIFY(isDark(at(0, 0)) && !isDark(at(1, 1)) && isDark(at(3, 3)));

        // One dark run across the bars for each bar of the symbol.
        const auto bars = pdf::encodeCode128(QStringLiteral("FAC-000123"));
        QVERIFY(bars);
        // Counts the places where a dark module follows a light one or opens the row. Adjacent
        // dark modules form one bar, and the rows of a Code 128 symbol are alike, so row 0 is
        // enough.
        int expectedRuns = 0;
        for (int c = 0; c < bars->columns; ++c)
            expectedRuns += bars->at(0, c) && (c == 0 || !bars->at(0, c - 1));
        // Top margin 8, QR code 120 and gap 10 lead to the barcode; 12 points more lands among the
        // bars and above the printed number.
        const int y = qRound((8 + 120 + 10 + 12) * scale);
        int runs = 0;
        bool inBar = false;
        for (int x = 0; x < img.width(); ++x) {
            const bool dark = isDark(img.pixel(x, y));
            // Counts a bar at its first dark pixel. Bars that ran together or went missing in the
            // drawing would change the total.
            runs += dark && !inBar;
            inBar = dark;
        }
        QCOMPARE(runs, expectedRuns);
    }

    void kitPlacesImagesBoxesAndRows()
    {
        const QByteArray red = pngOf({20, 10}, Qt::red);
        const pdf::Block picture = pdf::image(red, {32, 0});
        // A height of 0 is worked out from the picture's shape: 20 × 10 pixels at 32 points wide
        // give 16 points.
        QCOMPARE(picture.measure(100), 16.0);
        // With both sides given the picture keeps its shape inside the box, so 60 × 60 holds it at
        // 60 × 30.
        QCOMPARE(pdf::image(red, {60, 60}).measure(100), 30.0);
        // Bytes that aren't a picture give an empty block and no exception, so an unreadable logo
        // doesn't stop a document.
        QVERIFY(pdf::image(QByteArray("not a png"), {32, 0}).isEmpty());

        pdf::PdfDoc doc(pdf::PageFormat::roll75(pdf::Insets::all(10)));
        doc << picture
            << pdf::box(pdf::text(QStringLiteral("caja"), {.size = 8}), {.padding = pdf::Insets::all(10), .background = Qt::blue})
            << pdf::row({{pdf::Width::fixed(50), pdf::box(pdf::space(20), {.background = Qt::red})},
                         {pdf::Width::flex(), pdf::box(pdf::space(20), {.background = Qt::green})}});
        ReadBack pdf(doc.toPdf());
        const QImage img = pdf.render(0, 2);
        // Takes points on the page and returns the colour at the matching pixel of the picture
        // rendered at 2 pixels per point.
        auto px = [&](double x, double y) { return QColor(img.pixel(qRound(x * 2), qRound(y * 2))); };
        const double mid = kRollWidth / 2;
        QVERIFY(px(mid, 10 + 8).red() > 200 && px(mid, 10 + 8).green() < 60);
        // The box begins below the picture at 10 + 16. Five points further down is still inside
        // its padding of 10, so this checks that the background covers the padding too.
        QVERIFY(px(12, 10 + 16 + 5).blue() > 200 && px(12, 10 + 16 + 5).red() < 60);
        // The box is as high as its padding, 2 × 10, plus one line of 8 × 0.925 = 7.4 points. The
        // row starts right below it.
        const double rowTop = 10 + 16 + 20 + 7.4;
        QVERIFY(px(30, rowTop + 10).red() > 200);
        // The fixed column covers 10 to 60 points from the left, so 150 lies in the flexible one,
        // which must have been stretched over the rest of the row.
        QVERIFY(px(150, rowTop + 10).green() > 100 && px(150, rowTop + 10).red() < 60);
    }

    // ------------------------------------------------------------ shared print functions

    void hasHeaderValue_data()
    {
        // The value is given as JSON text, so that null and a number can be rows next to plain
        // strings.
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("null") << "null" << false;
        QTest::newRow("blank") << "\"   \"" << false;
        QTest::newRow("question mark") << "\" ? \"" << false;
        // The number zero is a value like any other; just null, blanks and a lone question mark
        // count as nothing to print.
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("letter with blanks") << "\"  a \"" << true;
        QTest::newRow("empty") << "\"\"" << false;
    }
    void hasHeaderValue()
    {
        QFETCH(QString, json);
        QFETCH(bool, expected);
        QCOMPARE(_hasHeaderValue(parseJson(json.toStdString())), expected);
    }

    // The rows follow the order in which a name is looked for: the product's identifier, its Name,
    // the charge, the description and at last the word "Cargo".
    void orderLineDisplayName_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value and name") << R"({"M_Product_ID":{"id":1,"identifier":"1001_Coca Cola 355ml"}})" << "Coca Cola 355ml";
        // With nothing behind the underscore there is no name to cut out, so the identifier is
        // printed whole.
        QTest::newRow("underscore last") << R"({"M_Product_ID":{"id":1,"identifier":"ABC_"}})" << "ABC_";
        QTest::newRow("plain") << R"({"M_Product_ID":{"id":1,"identifier":"Plain"}})" << "Plain";
        QTest::newRow("expanded product") << R"({"M_Product_ID":{"id":1,"Name":"Tornillo"}})" << "Tornillo";
        // The word "null" as a text counts as missing, for the identifier here as for the
        // description below.
        QTest::newRow("null identifier falls to Name") << R"({"M_Product_ID":{"id":1,"identifier":"null","Name":"Clavo"}})" << "Clavo";
        // A product given as a bare number carries no name, so the search goes on to the charge.
        QTest::newRow("bare id, charge") << R"({"M_Product_ID":7,"C_Charge_ID":{"id":3,"identifier":"Flete"}})" << "Flete";
        QTest::newRow("description") << R"({"Description":"  Servicio  "})" << "Servicio";
        QTest::newRow("null description") << R"({"Description":"null"})" << "Cargo";
        QTest::newRow("nothing") << R"({})" << "Cargo";
    }
    void orderLineDisplayName()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // The line is wrapped in an order, since the function takes a line as BookedOrder hands it
        // out and not raw JSON.
        const BookedOrder order(Json{{"C_OrderLine", Json::array({parseJson(json.toStdString())})}});
        QCOMPARE(velk::orderLineDisplayName(order.lines().at(0)), expected);
    }

    void documentNumberBarcodeBlock()
    {
        QVERIFY(documentNumberBarcode(QStringLiteral("   "), true).isEmpty());
        // On the roll the block is 70 points high: 48 for the code with 12 above and 10 below. The
        // width given is the content width of the 75 mm roll.
        QCOMPARE(documentNumberBarcode(QStringLiteral(" FAC-1 "), true).measure(184.252), 12.0 + 48 + 10);
        // The page version is larger, 64 points with 18 above and 14 below, so 96. The width is
        // that of an A4 page within margins of 56.693.
        QCOMPARE(documentNumberBarcode(QStringLiteral("FAC-1"), false).measure(481.89), 18.0 + 64 + 14);
    }

    // Covers which invoice of a reply is used and which row of its log. An order can have its own
    // invoice and others related to it, such as a credit memo, and printing the wrong one's key
    // would send the customer to another document.
    void electronicInvoiceFromReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("found");
        QTest::addColumn<qint64>("invoiceId");
        QTest::addColumn<QString>("cufe");
        QTest::addColumn<QString>("protocolo");

        const auto row = [](int id, const char *cufe) { return logRow(id, cufe); };
        Json creditFirst = Json::array();
        // The credit memo is listed first and has the newer log row, 5 against 3. Expecting "OWN"
        // and "P3" shows that neither position nor row number outweighs being the order's own
        // invoice.
        creditFirst.push_back(Json{{"id", 11}, {"RelatedInvoice_ID", Json{{"id", 10}}}, {"FE_InvoiceResponseLog", Json::array({row(5, "CM")})}});
        creditFirst.push_back(Json{{"id", 10}, {"FE_FiscalInvoiceNumber", "F10"}, {"FE_InvoiceResponseLog", Json::array({row(3, "OWN")})}});
        QTest::newRow("credit memo listed first") << qstr(dumpJson(invoices(creditFirst))) << true << qint64(10) << "OWN" << "P3";

        Json ownEmpty = Json::array();
        ownEmpty.push_back(Json{{"id", 11}, {"RelatedInvoice_ID", 10}, {"FE_InvoiceResponseLog", Json::array({row(5, "CM")})}});
        // A null relation counts as no relation, so this is the order's own invoice. It has no
        // log, and the result must be empty instead of borrowing the credit memo's row. The
        // relation above is a bare number here and an object in the first row; both forms must be
        // understood.
        ownEmpty.push_back(Json{{"id", 10}, {"RelatedInvoice_ID", nullptr}});
        QTest::newRow("own invoice without log") << qstr(dumpJson(invoices(ownEmpty))) << false << qint64(0) << "" << "";

        // The newest row is the one with the highest id, 12, which stands in the middle so that
        // taking the first or the last would fail.
        Json newest = Json::array({Json{{"id", 20}, {"FE_InvoiceResponseLog", Json::array({row(7, "A"), row(12, "B"), row(9, "C")})}}});
        QTest::newRow("newest log row") << qstr(dumpJson(invoices(newest))) << true << qint64(20) << "B" << "P12";

        // A question mark as the access key gives way to the invoice's fiscal number.
        Json question = Json::array({Json{{"id", 21}, {"FE_FiscalInvoiceNumber", "0001234"}, {"FE_InvoiceResponseLog", Json::array({row(1, "?")})}}});
        QTest::newRow("unknown cufe uses fiscal number") << qstr(dumpJson(invoices(question))) << true << qint64(21) << "0001234" << "P1";

        Json blank = Json::array({Json{{"id", 22}, {"FE_InvoiceResponseLog", Json::array({row(1, "  ")})}}});
        QTest::newRow("blank cufe, no fiscal number") << qstr(dumpJson(invoices(blank))) << true << qint64(22) << "" << "P1";

        // If all invoices in the reply are related ones, they are used after all; the relation
        // only decides when there is a choice.
        Json related = Json::array({Json{{"id", 30}, {"RelatedInvoice_ID", 1}, {"FE_InvoiceResponseLog", Json::array({row(1, "R")})}}});
        QTest::newRow("only related invoices") << qstr(dumpJson(invoices(related))) << true << qint64(30) << "R" << "P1";

        QTest::newRow("no records") << R"({"records":[]})" << false << qint64(0) << "" << "";
        QTest::newRow("records missing") << R"({"row-count":0})" << false << qint64(0) << "" << "";
        // This row and the ones after it feed wrongly shaped replies. Each must end as "nothing
        // found" and not as an exception.
        QTest::newRow("records of wrong type") << R"({"records":"x"})" << false << qint64(0) << "" << "";
        QTest::newRow("log of wrong type") << R"({"records":[{"id":1,"FE_InvoiceResponseLog":{"id":1}}]})" << false << qint64(0) << "" << "";
        QTest::newRow("record not an object") << R"({"records":[5]})" << false << qint64(0) << "" << "";
    }
    void electronicInvoiceFromReply()
    {
        QFETCH(QString, reply);
        QFETCH(bool, found);
        QFETCH(qint64, invoiceId);
        QFETCH(QString, cufe);
        QFETCH(QString, protocolo);
        const auto info = electronicInvoiceInfoFromReply(parseJson(reply.toStdString()));
        QCOMPARE(info.has_value(), found);
        // The rows without a result have nothing further to compare, and reading the empty
        // optional below would be undefined.
        if (!found)
            return;
        QCOMPARE(info->cInvoiceID, std::optional<qint64>(invoiceId));
        QCOMPARE(info->cufe, cufe);
        QCOMPARE(info->protocolo, protocolo);
        QCOMPARE(info->responseCode, QStringLiteral("200"));
        QCOMPARE(info->url, QStringLiteral("https://qr/x"));
        QCOMPARE(jsonInt(info->invoice, "id"), std::optional<qint64>(invoiceId));
        // The map form must carry the same chosen values, so the access key here is the one after
        // the fallback to the fiscal number.
        const Json map = info->toJson();
        QCOMPARE(qstr(map["cufe"]), cufe);
        QCOMPARE(map["cInvoiceID"].get<qint64>(), invoiceId);
    }

    // A ticket must still print when its electronic invoice can't be fetched, so the lookup
    // answers with no value and a log entry instead of an exception.
    void electronicInvoiceLookupFailsQuietly()
    {
        // No session token.
        Base::url = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        // The token is missing at this point, as init() has reset the session. The address refuses
        // connections in any case, so the test can't reach a real server.
        QVERIFY(!velk::test::run(fetchElectronicInvoiceInfo(42)));
        QVERIFY(logStartsWith(QStringLiteral("FE_InvoiceResponseLog: ")));

        // Server unreachable.
        CurrentLogMessage::clear();
        // With a token the request is now attempted and refused by the closed port.
        Token::auth = QStringLiteral("Bearer token");
        QVERIFY(!velk::test::run(fetchElectronicInvoiceInfo(42)));
        // The log was cleared just before, so this counts the second attempt alone: one failure
        // leaves one warning.
        QCOMPARE(CurrentLogMessage::log.size(), std::size_t(1));
        QVERIFY(logStartsWith(QStringLiteral("FE_InvoiceResponseLog: ")));
        QCOMPARE(qstr(CurrentLogMessage::log.front()["tag"]), QStringLiteral("FE"));
        QCOMPARE(qstr(CurrentLogMessage::log.front()["level"]), QStringLiteral("WARNING"));
    }

    void printableElectronicInvoice()
    {
        ElectronicInvoiceInfo info = sampleInfo();
        // Checked before electronic invoicing is switched on: a complete invoice isn't enough by
        // itself. The checks after it take away the invoice and then its address, one condition at
        // a time.
        QVERIFY(!hasPrintableFE(info));
        hasFEConfig = true;
        QVERIFY(hasPrintableFE(info));
        QVERIFY(!hasPrintableFE(std::nullopt));
        info.url = QStringLiteral("   ");
        QVERIFY(!hasPrintableFE(info));

        // Starts again from a whole invoice, since the address was blanked above, and then walks
        // down the fallback: access key, fiscal number, empty text.
        info = sampleInfo();
        QCOMPARE(electronicInvoiceCUFE(info), info.cufe);
        info.cufe = QStringLiteral("?");
        QCOMPARE(electronicInvoiceCUFE(info), QStringLiteral("0001234"));
        info.invoice = Json{{"id", 1}};
        QCOMPARE(electronicInvoiceCUFE(info), QString());
    }

    void pacFooter_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("all");
        QTest::newRow("es, all values") << "es" << true;
        QTest::newRow("en, all values") << "en" << true;
        QTest::newRow("es, only the date") << "es" << false;
        QTest::newRow("en, only the date") << "en" << false;
    }
    void pacFooter()
    {
        QFETCH(QString, language);
        QFETCH(bool, all);
        Localization::instance().setLanguage(language);
        // The complete case uses midnight UTC, the other half past eleven at night. A conversion
        // to local time would move one of them to another day on either side of Greenwich, while
        // both must print 05/03/2021.
        if (all)
            setProvider();
        else
            fePacResolutionDate = QDateTime(QDate(2021, 3, 5), QTime(23, 30), Qt::UTC);
        const QStringList lines = buildPACFooter();
        // The legend is printed in Spanish whatever the language. Another language adds its
        // translation as a second line, so English has two lines and Spanish has no duplicate.
        QCOMPARE(lines.size(), language == u"en" ? 2 : 1);
        // Fills the same placeholders the footer uses with the values of setProvider(). For a text
        // that holds just the date, the other entries find nothing to replace.
        auto fill = [](const QString &tpl) {
            return fillPlaceholders(tpl, {{QStringLiteral("name"), QStringLiteral("Proveedor PAC S.A.")},
                                          {QStringLiteral("taxId"), QStringLiteral("8-888-888")},
                                          {QStringLiteral("resolution"), QStringLiteral("201-1234")},
                                          {QStringLiteral("date"), QStringLiteral("05/03/2021")}});
        };
        if (all) {
            QCOMPARE(lines[0], fill(uiTextEs(QStringLiteral("pacValidationLegend"))));
            if (language == u"en")
                QCOMPARE(lines[1], fill(uiText(QStringLiteral("pacValidationLegend"))));
            QVERIFY(!logStartsWith(QStringLiteral("PAC missing")));
        } else {
            // With parts missing, the full sentence would have gaps. The footer is instead put
            // together from a general opening and the parts that exist, here the date, closed with
            // a full stop.
            QCOMPARE(lines[0], uiTextEs(QStringLiteral("pacQualifiedProvider")) + QStringLiteral(", ")
                                   + fill(uiTextEs(QStringLiteral("pacResolutionDate"))) + u'.');
            // The warning names the missing values in a fixed order, so the whole message can be
            // compared.
            QVERIFY(logHas(QStringLiteral("PAC missing: FE_LegalName, TaxID, FE_Resolution"), QStringLiteral("FE"),
                           QStringLiteral("WARNING")));
        }
    }

    // Without a single value there is no legend at all, and the warning lists all four names.
    void pacFooterWithoutProviderValues()
    {
        QVERIFY(buildPACFooter().isEmpty());
        QVERIFY(logHas(QStringLiteral("PAC missing: FE_LegalName, TaxID, FE_Resolution, FE_ResolutionDate"),
                       QStringLiteral("FE"), QStringLiteral("WARNING")));
    }

    // ------------------------------------------------------------ roll ticket

    // The document's taxes: one per tax, in the order of its first line, the lines' net
    // amounts added up and taxed once.
    void taxSummary()
    {
        Json order = saleOrder();
        // Adds 0.05 to the 28.00 already taxed at 7 %. The base must become 28.05 in the existing
        // entry, without opening a third one.
        order["C_OrderLine"].push_back(line("4004_Jabón", 1, 0.05, 0.05, taxRef("ITBMS", 7)));
        const DocumentFigures figures = soldDocumentFigures(BookedOrder(order));
        QCOMPARE(figures.taxes.size(), std::size_t(2));
        QCOMPARE(figures.taxes[0].label, QStringLiteral("ITBMS (7%)"));
        QCOMPARE(figures.taxes[1].label, QStringLiteral("Exento (0%)"));
        QCOMPARE(print::fixed2(figures.taxes[0].base), QStringLiteral("28.05"));
        QCOMPARE(print::fixed2(figures.taxes[0].amount), QStringLiteral("1.96")); // 28.05 x 7 % = 1.9635
        QCOMPARE(print::fixed2(figures.taxes[0].base + figures.taxes[0].amount), QStringLiteral("30.01"));
        QCOMPARE(print::fixed2(figures.taxes[1].amount), QStringLiteral("0.00"));
        // An order without lines has no taxes.
        QVERIFY(soldDocumentFigures(BookedOrder(Json{{"DocumentNo", "no lines"}})).taxes.empty());
    }

    // Three lines of 0.05 at 7 %: each line's own tax is 0.00, the document's 0.15 x 7 % =
    // 0.0105 -> 0.01; the line totals and the rounding row add up to the total.
    void taxOfSmallLinesRoundsOncePerTax()
    {
        // Each line's total is 0.05 × 1.07 = 0.0535, which rounds to 0.05, so the three come to
        // 0.15 while the document's total is 0.16. The difference is what the rounding figure
        // holds.
        Json lines = Json::array();
        for (int i = 0; i < 3; ++i)
            lines.push_back(line("1_Chicle", 1, 0.05, 0.05, taxRef("ITBMS", 7)));
        const DocumentFigures figures = soldDocumentFigures(BookedOrder(Json{{"C_OrderLine", lines}}));
        QCOMPARE(figures.taxes.size(), std::size_t(1));
        QCOMPARE(print::fixed2(figures.taxes[0].amount), QStringLiteral("0.01"));
        QCOMPARE(print::fixed2(figures.net), QStringLiteral("0.15"));
        QCOMPARE(print::fixed2(figures.total), QStringLiteral("0.16"));
        QCOMPARE(print::fixed2(figures.tax), QStringLiteral("0.01"));
        // Compared as exact doubles and not as text, so the line totals must already be rounded to
        // cents when they are handed out.
        QCOMPARE(figures.lineTotals, (std::vector<double>{0.05, 0.05, 0.05}));
        QCOMPARE(print::fixed2(figures.rounding), QStringLiteral("0.01"));
    }

    // Electronic invoicing is switched on and the provider is known, yet no invoice is passed. The
    // ticket must then leave out the whole electronic part, including the provider legend.
    void ticketWithoutElectronicInvoice()
    {
        setPrintData();
        hasFEConfig = true;
        setProvider();
        const Json order = saleOrder();
        const pdf::PdfDoc doc = buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt);
        ReadBack pdf(doc.toPdf());
        // Saved for looking at by eye; no check depends on the file.
        pdf.render(0, 3).save(renderDir() + QStringLiteral("/ticket_plain.png"));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - kRollWidth) < 0.01);
        QVERIFY(qAbs(pdf.size().height() - (doc.contentHeight() + 16)) < 0.01);
        // The content ends with 56 pt of paper after the last footer line.
        const QImage img = pdf.render(0, 2);
        // Rows are halved into points. The expected gap is 56 points of blank paper plus the
        // bottom margin of 8, about 64, with some room for the space under the last letters.
        const double blankAtEnd = pdf.size().height() - lastInkedRow(img) / 2.0;
        QVERIFY2(blankAtEnd > 62 && blankAtEnd < 68, qPrintable(QString::number(blankAtEnd)));

        const QStringList lines = pdf.lines();
        // The head of the ticket, compared line by line and in order. After "Bienvenidos" comes
        // the document type, since the two headers without a real value take up no line.
        const QStringList expected = {
            QStringLiteral("Ferretería El Tornillo"),
            QStringLiteral("Vía España, Panamá"),
            QStringLiteral("RUC: 155612345-2-2019"),
            QStringLiteral("DV: 45"),
            label("ticketPhoneShortLabel", QStringLiteral("507-2231234")),
            QStringLiteral("ventas@tornillo.pa"),
            QStringLiteral("Bienvenidos"),
            QStringLiteral("Ticket de Venta"),
            label("ticketReceiptNumberLabel", QStringLiteral("FAC-000123")),
            label("ticketDateLabel", QStringLiteral("22/07/2026 01:23 PM")),
            label("ticketServedByLabel", QStringLiteral("Ana Pérez")),
            label("ticketIdentificationLabel", QStringLiteral("8-123-456")),
            label("ticketCustomerLabel", QStringLiteral("Juan Delgado")),
            label("ticketAddressLabel", QStringLiteral("Calle 50, Panamá")),
            label("ticketPhoneLabel", QStringLiteral("6000-1234")),
        };
        // value() returns an empty text past the end of the list, so a ticket with too few lines
        // fails with a readable difference.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(lines.value(i), expected[i]);

        const QString all = lines.join(u'\n');
        // Cells of one row and wrapped names may be read back with breaks between them. Taking out
        // the white space makes a search independent of where those breaks fall.
        const QString compact = squeezed(all);
        // The amounts at the right of the lines include tax: 10.00 × 1.07 = 10.70 and 18.00 × 1.07
        // = 19.26, while the exempt line stays at 2.75. The price next to the quantity is the one
        // before tax.
        for (const QString &part :
             {QStringLiteral("Coca Cola 355ml"), QStringLiteral("B/.5.00 x 2"), QStringLiteral("B/.10.70"),
              QStringLiteral("B/.20.00 x 1"), label("ticketDiscountLabel", QStringLiteral("10.00%")),
              QStringLiteral("Garantía 6 meses"), QStringLiteral("B/.19.26"), QStringLiteral("Arroz"),
              QStringLiteral("B/.1.10 x 2.50"), QStringLiteral("B/.2.75"), label("ticketItemCountLabel", QStringLiteral("3")),
              ui("ticketPaymentMethodsLabel"), QStringLiteral("- Efectivo: B/.20.00"), QStringLiteral("- Yappy: B/.13.01"),
              label("ticketNetBeforeITBMSLabel", QStringLiteral("B/.30.75")), QStringLiteral("ITBMS: B/.1.96"),
              label("ticketTotalLabel", QStringLiteral("B/.33.01")), QStringLiteral("FAC-000123"),
              QStringLiteral("Gracias por su compra"), QStringLiteral("No se aceptan devoluciones")}) {
            QVERIFY2(compact.contains(squeezed(part)), qPrintable(part));
        }
        QVERIFY(!all.contains(u'?'));
        QVERIFY(!all.contains(ui("ticketElectronicInvoiceTitle")));
        QVERIFY(!all.contains(kDgiInvoiceLookupUrl));
        QVERIFY(!all.contains(QStringLiteral("8-888-888")));
        // Totals, barcode number and footers come in this order.
        QVERIFY(compact.indexOf(squeezed(label("ticketTotalLabel", QStringLiteral("B/.33.01"))))
                < compact.lastIndexOf(QStringLiteral("FAC-000123")));
        QVERIFY(compact.lastIndexOf(QStringLiteral("FAC-000123")) < compact.indexOf(QStringLiteral("Graciasporsucompra")));
    }

    // "Cant. Items" counts what was sold: a charge that adds (freight, a service) is an item like
    // the goods; only a line that takes money off (a charge without a product, below zero) is
    // printed among the lines and is no item.
    void itemCountLeavesOnlyTheDiscountLineOut_data()
    {
        QTest::addColumn<QString>("extra"); // the lines added to the sale's three goods
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("printed");
        // A discount as the server holds it: a charge without a product, sold minus one time at
        // 2.00, for a net of -2.00.
        const QString discount = uR"([{"M_Product_ID":null,"C_Charge_ID":{"id":1000000,"identifier":"Descuento"},
            "QtyOrdered":-1,"PriceActual":2.00,"LineNetAmt":-2.00,"C_Tax_ID":{"id":1000000,"Name":"ITBMS","Rate":7}}])"_s;
        const QString freight = uR"([{"C_Charge_ID":{"id":1000001,"identifier":"Flete"},
            "QtyOrdered":1,"PriceActual":1234.50,"LineNetAmt":1234.50,"C_Tax_ID":{"id":1000000,"Name":"ITBMS","Rate":7}}])"_s;
        QTest::newRow("a discount line") << discount << 3 << u"Descuento"_s;
        QTest::newRow("a freight charge that adds") << freight << 4 << u"Flete"_s;
        // Without LineNetAmt the sign has to come from quantity and price, -1 × 2.00, and the line
        // must still be left out of the count.
        QTest::newRow("a discount line read without its net")
            << uR"([{"C_Charge_ID":{"id":1000000,"identifier":"Descuento"},"QtyOrdered":-1,"PriceActual":2.00}])"_s << 3
            << u"Descuento"_s;
        // Zero isn't below zero, so a charge that costs nothing is counted: three goods and this
        // one make four.
        QTest::newRow("a charge of nothing") << uR"([{"C_Charge_ID":{"id":1000001,"identifier":"Flete"},"QtyOrdered":1,
            "PriceActual":0,"LineNetAmt":0}])"_s << 4 << u"Flete"_s;
        Json both = Json::parse(discount.toStdString());
        // The index takes the line out of its one-element list; pushing the list itself would nest
        // an array among the lines.
        both.push_back(Json::parse(freight.toStdString())[0]);
        QTest::newRow("a freight charge and a discount") << qstr(both.dump()) << 4 << u"Flete"_s;
    }
    void itemCountLeavesOnlyTheDiscountLineOut()
    {
        QFETCH(QString, extra);
        QFETCH(int, items);
        QFETCH(QString, printed);
        setPrintData();
        Json order = saleOrder();
        for (const Json &l : Json::parse(extra.toStdString()))
            order["C_OrderLine"].push_back(l);
        ReadBack pdf(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        const QString compact = squeezed(pdf.lines().join(u'\n'));
        QVERIFY2(compact.contains(squeezed(label("ticketItemCountLabel", QString::number(items)))), qPrintable(compact));
        // Counted or not, the added line must be printed, so this holds for the discount as well
        // as for the freight.
        QVERIFY(compact.contains(printed));
    }

    // The customer's tax id is printed under what it is: a company's RUC as "RUC", a person's
    // cédula as "Cédula"; without its type, under the general caption, never as a cédula.
    void taxIdPrintedUnderItsType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("taxId");
        QTest::addColumn<QString>("caption");
        QTest::newRow("a company") << u"RUC"_s << u"155887048-2-2020"_s << u"RUC"_s;
        QTest::newRow("a person") << u"Cédula"_s << u"8-123-456"_s << u"Cédula"_s;
        QTest::newRow("a passport") << u"Pasaporte"_s << u"PA1234567"_s << u"Pasaporte"_s;
        // Without a type the number can't be told to be a company's or a person's, so the neutral
        // caption is used even though this one has the form of the company's number in the first
        // row.
        QTest::newRow("no type") << QString() << u"155887048-2-2020"_s << u"Identificación"_s;
    }
    void taxIdPrintedUnderItsType()
    {
        QFETCH(QString, type);
        QFETCH(QString, taxId);
        QFETCH(QString, caption);
        setPrintData();
        Json order = saleOrder();
        order["bpartner"]["taxID"] = ustr(taxId);
        // The key is added just when there is a type, so the last row tests a customer record that
        // lacks it.
        if (!type.isEmpty())
            order["bpartner"]["taxIdType"] = ustr(type);
        ReadBack pdf(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        const QStringList lines = pdf.lines();
        QVERIFY2(lines.contains(caption + u": "_s + taxId), qPrintable(lines.join(u'|')));
        // Searches the whole ticket, so the word may not turn up anywhere else either when the
        // number isn't a cédula.
        if (caption != u"Cédula"_s)
            QVERIFY(!pdf.allText().contains(u"Cédula"_s));
    }

    // A return's ticket says it is one: the refund title under its type's name, the payments as
    // paid out to the customer and the total as refunded, never the sale's captions. A return is
    // told by its type's subtype ("RM", a code or a list reference) or by the terminal's refund type.
    void refundTicketSaysItIsARefund_data()
    {
        QTest::addColumn<QString>("docType");
        QTest::addColumn<bool>("refund");
        QTest::newRow("subtype code") << R"({"id":105,"name":"Devolución de Cliente","subtype":"RM"})" << true;
        // The name gives no hint of a return in this row and the next, so the answer must come
        // from the subtype or from the id.
        QTest::newRow("subtype reference") << R"({"id":105,"name":"Nota POS","subtype":{"id":"RM"}})" << true;
        QTest::newRow("the terminal's refund type") << R"({"id":1000005,"name":"Nota POS"})" << true;
        QTest::newRow("a sale") << R"({"id":105,"name":"Ticket de Venta","subtype":"WR"})" << false;
    }
    void refundTicketSaysItIsARefund()
    {
        QFETCH(QString, docType);
        QFETCH(bool, refund);
        setPrintData();
        // Set for all rows. The sale has type id 105 and so must not match it, and the first two
        // rows must be recognized by subtype alone.
        POS::refundDocTypeId = 1000005;
        Json order = saleOrder();
        order["doctypetarget"] = Json::parse(docType.toStdString());
        QCOMPARE(BookedOrder(order).isReturn(), refund);
        ReadBack pdf(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        const QString compact = squeezed(pdf.lines().join(u'\n'));
        const auto has = [&](const QString &text) { return compact.contains(squeezed(text)); };
        // The refund title is in capitals and the comparison respects case, so the type name
        // "Devolución de Cliente" can't be mistaken for it. From here on refund and sale captions
        // are checked as opposites: exactly one set may appear.
        QCOMPARE(has(QStringLiteral("DEVOLUCIÓN")), refund);
        QCOMPARE(has(QStringLiteral("Devuelto al cliente:")), refund);
        QCOMPARE(has(QStringLiteral("Total devuelto: B/.33.01")), refund);
        QCOMPARE(has(ui("ticketPaymentMethodsLabel")), !refund);
        QCOMPARE(has(label("ticketTotalLabel", QStringLiteral("B/.33.01"))), !refund);
        // The payment lines themselves look the same in both cases; what changes is the caption
        // above them.
        QVERIFY(has(QStringLiteral("- Efectivo: B/.20.00")));
    }

    void ticketWithElectronicInvoice_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("es") << "es";
        QTest::newRow("en") << "en";
    }
    void ticketWithElectronicInvoice()
    {
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        setPrintData();
        hasFEConfig = true;
        setProvider();
        const ElectronicInvoiceInfo info = sampleInfo();
        // Both tickets are built from the same order, so any difference in height comes from the
        // electronic part alone.
        const pdf::PdfDoc withFE = buildPOSTicket(BookedOrder(saleOrder()), soldDocumentFigures(BookedOrder(saleOrder())), info);
        const pdf::PdfDoc without = buildPOSTicket(BookedOrder(saleOrder()), soldDocumentFigures(BookedOrder(saleOrder())), std::nullopt);
        ReadBack pdf(withFE.toPdf());
        pdf.render(0, 3).save(renderDir() + QStringLiteral("/ticket_fe_%1.png").arg(language));
        QCOMPARE(pdf.pages(), 1);
        QVERIFY(qAbs(pdf.size().width() - kRollWidth) < 0.01);
        QVERIFY(qAbs(pdf.size().height() - (withFE.contentHeight() + 16)) < 0.01);
        // The electronic part must add more than 152 points, which a few lines of text without the
        // QR code's space would hardly reach.
        QVERIFY(withFE.contentHeight() > without.contentHeight() + 120 + 32);

        const QStringList lines = pdf.lines();
        // The auxiliary title opens the ticket, above the company name, and in Spanish for both
        // languages. In English the translation follows on the second line.
        QCOMPARE(lines.value(0), uiTextEs(QStringLiteral("ticketElectronicInvoiceAuxiliaryTitle")));
        if (language == u"en")
            QCOMPARE(lines.value(1), ui("ticketElectronicInvoiceAuxiliaryTitle"));
        const QString all = lines.join(u'\n');
        const QString compact = squeezed(all);
        for (const QString &part : {ui("ticketElectronicInvoiceTitle"), label("ticketAuthorizationProtocolLabel", info.protocolo),
                                    ui("ticketInvoiceAccessKeyConsultation"), kDgiInvoiceLookupUrl, ui("ticketUsingCUFE"),
                                    ui("ticketScanInvoiceQRCode")}) {
            QVERIFY2(all.contains(part), qPrintable(part));
        }
        QVERIFY(compact.contains(info.cufe));
        // The legend is taken from the same function the ticket uses. Its wording is checked in
        // pacFooter(); here it matters that its lines are on the paper and in the right place.
        const QStringList legend = buildPACFooter();
        QCOMPARE(legend.size(), language == u"en" ? 2 : 1);
        for (const QString &l : legend)
            QVERIFY2(compact.contains(squeezed(l)), qPrintable(l));
        // The provider legend follows the barcode; the footers close the ticket.
        const qsizetype legendAt = compact.indexOf(squeezed(legend[0]));
        // The document number is also in the ticket's head, so the last occurrence is the one
        // under the barcode.
        QVERIFY(compact.lastIndexOf(QStringLiteral("FAC-000123")) < legendAt);
        QVERIFY(legendAt < compact.indexOf(QStringLiteral("Graciasporsucompra")));
    }

    void ticketEdgeCases()
    {
        setPrintData();
        POS::printerLogo.reset();
        // An order with almost nothing in it: blank number, no date, customer, seller, lines or
        // payments. Each section has to cope with its missing data.
        Json order{{"DocumentNo", "   "}, {"GrandTotal", 0}};
        ReadBack pdf(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        const QString all = pdf.lines().join(u'\n');
        const QString compact = squeezed(all);
        // Without a customer the ticket names a cash customer. The captions for tax id and address
        // stay, with nothing behind them.
        QVERIFY(compact.contains(squeezed(label("ticketCustomerLabel", ui("ticketCashCustomerLabel")))));
        QVERIFY(compact.contains(squeezed(label("ticketIdentificationLabel", QString()))));
        QVERIFY(compact.contains(squeezed(label("ticketAddressLabel", QString()))));
        QVERIFY(compact.contains(squeezed(label("ticketDateLabel", QStringLiteral("---")))));
        // These captions belong to parts that are left out completely when there is nothing to
        // show, unlike the tax id and the address above.
        QVERIFY(!all.contains(ui("ticketServedByLabel")));
        QVERIFY(!all.contains(ui("ticketPhoneLabel")));
        QVERIFY(!all.contains(ui("ticketItemLabel")));
        QVERIFY(!all.contains(ui("ticketItemCountLabel")));
        QVERIFY(!all.contains(ui("ticketPaymentMethodsLabel")));
        QVERIFY(compact.contains(squeezed(label("ticketTotalLabel", QStringLiteral("B/.0.00")))));
        QVERIFY(all.contains(QStringLiteral("Gracias por su compra")));

        // A description equal to the name is not repeated.
        order = saleOrder();
        // The description repeats the product's name. Printed twice, it would bring the count of
        // "Tornillo" below to three.
        order["C_OrderLine"] = Json::array({line("1_Tornillo", 1, 1, 1, taxRef("ITBMS", 7), 0, "Tornillo")});
        ReadBack same(buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt).toPdf());
        QCOMPARE(same.allText().count(QStringLiteral("Tornillo")), 2); // the line and the company name

        // A line that isn't an object, and below a line list that is an object instead of an
        // array, must end in an exception rather than in a ticket with wrong contents.
        order["C_OrderLine"] = Json::array({Json("not a line")});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt));
        order["C_OrderLine"] = Json{{"a", 1}};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt));
    }

    // A name prints on one line, without the marks that reorder or hide text, and cut to a
    // bounded length, however the server holds it.
    void printedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("printed");
        // The right-to-left override, a mark that shows the text after it in reverse order. It is
        // made from its code so that it doesn't disturb the display of this source.
        const QString rlo = QString(QChar(0x202E));
        QTest::newRow("plain") << u"Juan Delgado"_s << u"Juan Delgado"_s;
        QTest::newRow("right-to-left override") << (rlo + u"odagleD nauJ"_s) << u"odagleD nauJ"_s;
        QTest::newRow("marks and isolates") << (u"Ana"_s + QChar(0x200F) + QChar(0x2066) + u" Pérez"_s + QChar(0x2069) + QChar(0x200B))
                                           << u"Ana Pérez"_s;
        // A control character, a line break and a tab in a row leave one blank, so the words stay
        // apart and the name stays on one line.
        QTest::newRow("controls and breaks") << u"Ana\u0007\r\n\tPérez"_s << u"Ana Pérez"_s;
        // A name of exactly the allowed length stays whole; one character more starts the cut.
        QTest::newRow("at the cap") << QString(print::kPrintedNameChars, u'a') << QString(print::kPrintedNameChars, u'a');
        // The ellipsis counts towards the limit: one character less than the cap is kept, and the
        // mark takes the last place.
        QTest::newRow("past the cap") << QString(10000, u'a') << (QString(print::kPrintedNameChars - 1, u'a') + QChar(0x2026));
        // a character outside the basic plane is not split by the cut
        QString emoji;
        // Each of these characters takes two QChars. The expected text keeps the cap less one of
        // them whole, so the limit counts characters and not QChars.
        for (int i = 0; i < print::kPrintedNameChars + 5; ++i)
            emoji += QString::fromUcs4(U"\U0001F600");
        QString emojiCut;
        for (int i = 0; i < print::kPrintedNameChars - 1; ++i)
            emojiCut += QString::fromUcs4(U"\U0001F600");
        QTest::newRow("wide characters past the cap") << emoji << (emojiCut + QChar(0x2026));
    }
    void printedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, printed);
        QCOMPARE(print::printedName(name), printed);
    }

    // A ticket for a customer and a product whose names are 10,000 characters long and carry a
    // right-to-left override prints them cut, on a page about as long as an ordinary ticket's,
    // and nothing of the override reaches the paper.
    void ticketWithOverlongNames()
    {
        setPrintData();
        const Json plain = saleOrder();
        Json order = saleOrder();
        const QString rlo = QString(QChar(0x202E));
        order["bpartner"]["name"] = ustr(rlo + QString(10000, u'J'));
        // The override stands behind the underscore, at the start of the product's name, so it
        // must be removed after the code has been cut off or before, but not overlooked.
        order["C_OrderLine"][0]["M_Product_ID"]["identifier"] = ustr(u"1001_"_s + rlo + QString(10000, u'C'));
        order["SalesRep_ID"]["name"] = ustr(QString(10000, u'R'));
        // The unchanged sale gives the height to measure against, which keeps the limit
        // independent of the ticket's layout.
        const pdf::PdfDoc ordinary = buildPOSTicket(BookedOrder(plain), soldDocumentFigures(BookedOrder(plain)), std::nullopt);
        const pdf::PdfDoc doc = buildPOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)), std::nullopt);
        // three names of 120 characters take a few more lines than the sample's, no more
        QVERIFY2(doc.contentHeight() < ordinary.contentHeight() + 200,
                 qPrintable(QStringLiteral("%1 against %2").arg(doc.contentHeight()).arg(ordinary.contentHeight())));
        ReadBack pdf(doc.toPdf());
        const QString all = pdf.allText();
        QVERIFY(!all.contains(QChar(0x202E)));
        QVERIFY(all.count(u'J') <= print::kPrintedNameChars);
        // The ticket's own words contain a few capital C's, hence the allowance of ten. The
        // customer's and product's letters differ so that each name can be counted by itself.
        QVERIFY(all.count(u'C') <= print::kPrintedNameChars + 10);
        // The cap less one letters are there in an unbroken run once the line breaks are removed;
        // the ellipsis takes the last place.
        QVERIFY(squeezed(all).contains(QString(print::kPrintedNameChars - 1, u'J')));
    }

    // Goes through the function that looks up the electronic invoice itself. The lookup fails
    // without a token, and the ticket must come out as a plain one.
    void generatePOSTicketWithoutSession()
    {
        setPrintData();
        hasFEConfig = true;
        Base::url = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        Json order = saleOrder();
        // The sample sale has no id, and the lookup needs one to ask for the order's invoice.
        order["id"] = 1000123;
        ReadBack pdf(velk::test::run(generatePOSTicket(BookedOrder(order), soldDocumentFigures(BookedOrder(order)))));
        QCOMPARE(pdf.pages(), 1);
        const QString all = pdf.allText();
        QVERIFY(all.contains(QStringLiteral("FAC-000123")));
        QVERIFY(!all.contains(kDgiInvoiceLookupUrl));
        // The log entry shows that the lookup was tried and failed, so the plain ticket isn't the
        // result of skipping it.
        QVERIFY(logStartsWith(QStringLiteral("FE_InvoiceResponseLog: ")));
    }

    // ------------------------------------------------------------ print service

    void sanitizedFileNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Order_" << "FAC-000123" << "Order_FAC-000123.pdf";
        QTest::newRow("separators") << "Order_" << "A/B\\C" << "Order_A_B_C.pdf";
        // Separators become underscores and leading dots go: "../../etc/passwd" turns into
        // ".._.._etc_passwd" and then "_.._etc_passwd". The dots left in the middle can't climb a
        // directory, as no separator is next to them.
        QTest::newRow("traversal") << "Order_" << "../../etc/passwd" << "Order__.._etc_passwd.pdf";
        // Each character that Windows forbids in file names is replaced by one underscore, so the
        // parts of the name stay apart.
        QTest::newRow("reserved") << "Factura_Regalo_" << "a<b>c:d\"e|f?g*h" << "Factura_Regalo_a_b_c_d_e_f_g_h.pdf";
        QTest::newRow("control") << "Recibo_Pago_" << QStringLiteral("12\n3\t4\x7f") << "Recibo_Pago_12_3_4_.pdf";
        QTest::newRow("leading dots") << "Order_" << "...hidden" << "Order_hidden.pdf";
        QTest::newRow("spaces kept inside") << "Cierre de Caja_" << "1000001" << "Cierre de Caja_1000001.pdf";
        QTest::newRow("accents kept") << "Order_" << "Año-ñ" << "Order_Año-ñ.pdf";
        // Left in place, the override would make the end of the name display reversed and so hide
        // the real extension. It is replaced like a control character.
        QTest::newRow("direction override") << "Order_" << QStringLiteral("x\u202Efdp.exe") << "Order_x_fdp.exe.pdf";
        QTest::newRow("empty") << "Order_" << "" << "Order_.pdf";
        // CON is a device name on Windows, even with an extension, so it gets an underscore in
        // front. This needs the empty prefix: with "Order_" before it the name would be harmless.
        QTest::newRow("device name") << "" << "CON" << "_CON.pdf";
        // The limit of 100 applies to the server's part; prefix and extension come on top of it.
        QTest::newRow("bounded") << "Order_" << QString(300, u'9') << "Order_" + QString(100, u'9') + ".pdf";
    }
    void sanitizedFileNames()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        QCOMPARE(sanitizedPdfFileName(prefix, server), expected);
    }

    // The chain under test goes from the default printer to the first one listed and then to
    // sharing the file. Any failure on the way to paper leads to sharing, and just a failed share
    // gives the outcome Failed.
    void printOrShare_data()
    {
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<int>("defaultIndex");
        QTest::addColumn<bool>("failListing");
        QTest::addColumn<bool>("failPrinting");
        QTest::addColumn<bool>("failSharing");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("printedOn");
        // The outcome goes through the table as an int, since a column's type has to be known to
        // Qt's meta-type system.
        const int printed = int(PrintOutcome::Kind::Printed), shared = int(PrintOutcome::Kind::Shared),
                  failed = int(PrintOutcome::Kind::Failed);
        QTest::newRow("default printer") << QStringList{"Caja", "Térmica"} << 1 << false << false << false << printed << "Térmica";
        // An index of -1 matches no printer, so none is marked as default.
        QTest::newRow("first without default") << QStringList{"Caja", "Térmica"} << -1 << false << false << false << printed << "Caja";
        QTest::newRow("no printer") << QStringList{} << -1 << false << false << false << shared << "";
        QTest::newRow("printing fails") << QStringList{"Caja"} << 0 << false << true << false << shared << "";
        QTest::newRow("listing fails") << QStringList{"Caja"} << 0 << true << false << false << shared << "";
        QTest::newRow("sharing fails too") << QStringList{} << -1 << false << false << true << failed << "";
    }
    void printOrShare()
    {
        QFETCH(QStringList, printers);
        QFETCH(int, defaultIndex);
        QFETCH(bool, failListing);
        QFETCH(bool, failPrinting);
        QFETCH(bool, failSharing);
        QFETCH(int, outcome);
        QFETCH(QString, printedOn);
        auto backend = std::make_shared<RecordingPrintBackend>();
        // The flag is set on the printer at the given position, which lets a row put the default
        // second and so tell it from "the first one".
        for (int i = 0; i < printers.size(); ++i)
            backend->printerList.append({printers[i], i == defaultIndex});
        backend->failListing = failListing;
        backend->failPrinting = failPrinting;
        backend->failSharing = failSharing;
        PrintService::instance().setBackend(backend);

        const QByteArray pdf("%PDF-1.4 ticket");
        // The slash in the number shows below that the shared file has the cleaned name,
        // Order_FAC_1.pdf.
        const QString name = sanitizedPdfFileName(QStringLiteral("Order_"), QStringLiteral("FAC/1"));
        const PrintOutcome result = velk::test::run(PrintService::instance().printOrShare(pdf, name, QStringLiteral("Document"),
                                                                                        uiText(QStringLiteral("noPrintersAvailable"))));
        QCOMPARE(int(result.kind), outcome);
        // The list is asked for once in each case, also when asking fails: there is no second try
        // before sharing.
        QCOMPARE(backend->printersAsked, 1);
        if (outcome == int(PrintOutcome::Kind::Printed)) {
            QCOMPARE(result.printer, printedOn);
            QCOMPARE(backend->jobs.size(), std::size_t(1));
            QCOMPARE(backend->jobs[0].printer, printedOn);
            QCOMPARE(backend->jobs[0].jobName, QStringLiteral("Document"));
            QCOMPARE(backend->jobs[0].pdf, pdf);
            QVERIFY(backend->shared.empty());
        } else {
            QVERIFY(backend->jobs.empty());
            // The reason is reported even when sharing worked, so the caller can tell the user why
            // nothing was printed.
            QVERIFY(!result.error.isEmpty());
        }
        if (outcome == int(PrintOutcome::Kind::Shared)) {
            QCOMPARE(backend->shared.size(), std::size_t(1));
            QCOMPARE(backend->shared[0].fileName, QStringLiteral("Order_FAC_1.pdf"));
            QCOMPARE(backend->shared[0].pdf, pdf);
        }
        if (printers.isEmpty())
            QVERIFY(result.error.contains(ui("noPrintersAvailable")));
    }

    // Sends real documents through the drawing code with a printer that writes a PDF, then
    // compares the result page by page with the source. The roll ticket and the A4 document cover
    // an unusual paper size and a page change.
    void renderedPagesReachThePrinter()
    {
        setPrintData();
        const QByteArray ticket = buildPOSTicket(BookedOrder(saleOrder()), soldDocumentFigures(BookedOrder(saleOrder())), std::nullopt).toPdf();
        pdf::PdfDoc a4(pdf::PageFormat::a4(pdf::Insets::all(56.693)));
        // 11.1 + 710 + 11.1 = 732.2 points is more than the 728.5 an A4 page has between these
        // margins, so "dos" moves to a second page.
        a4 << pdf::text(QStringLiteral("uno"), {.size = 12}) << pdf::space(710) << pdf::text(QStringLiteral("dos"), {.size = 12});
        for (const QByteArray &source : {ticket, a4.toPdf()}) {
            ReadBack original(source);
            const QString out = QDir(renderDir()).filePath(QStringLiteral("printed.pdf"));
            // A file from an earlier run would otherwise be read in place of a missing new one.
            QFile::remove(out);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out);
            // Puts the origin at the paper's edge instead of the printable area's, so the margins
            // already in the source aren't added twice.
            printer.setFullPage(true);
            renderPdfOnPrinter(source, printer);
            QFile file(out);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The printer object is still alive here, so renderPdfOnPrinter() must have finished
            // the output by the time it returns; otherwise the file would be incomplete.
            ReadBack printed(file.readAll());
            QCOMPARE(printed.pages(), original.pages());
            QVERIFY(original.pages() == 1 || original.pages() == 2);
            for (int p = 0; p < printed.pages(); ++p) {
                QVERIFY(qAbs(printed.size(p).width() - original.size(p).width()) < 1);
                QVERIFY(qAbs(printed.size(p).height() - original.size(p).height()) < 1);
                // Matching page counts and sizes would also hold for empty pages, so each must
                // show some ink.
                QVERIFY(lastInkedRow(printed.render(p, 3)) > 0);
            }
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(renderDir()).filePath(QStringLiteral("never.pdf")));
        // Bytes that can't be loaded as a PDF raise an exception, which lets the caller see the
        // failure instead of getting blank paper.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, renderPdfOnPrinter(QByteArray("not a pdf"), printer));
    }

    void printServiceDialogAndShare()
    {
        auto backend = std::make_shared<RecordingPrintBackend>();
        PrintService::instance().setBackend(backend);
        const QByteArray pdf("%PDF-1.4 receipt");
        QVERIFY(velk::test::run(PrintService::instance().printWithDialog(pdf, QStringLiteral("Recibo"))));
        QCOMPARE(backend->dialogJobs.size(), std::size_t(1));
        QCOMPARE(backend->dialogJobs[0].jobName, QStringLiteral("Recibo"));
        // A dismissed dialog is reported as false. It is an answer of the user and not an error,
        // so no exception is expected.
        backend->dialogAccepts = false;
        QVERIFY(!velk::test::run(PrintService::instance().printWithDialog(pdf, QStringLiteral("Recibo"))));
        QVERIFY(velk::test::run(PrintService::instance().sharePdf(pdf, QStringLiteral("Cierre de Caja_7.pdf"))));
        QCOMPARE(backend->shared.back().fileName, QStringLiteral("Cierre de Caja_7.pdf"));
        // Printing on a named printer goes straight to the backend: the recorded job must carry
        // the name given here, although no printer list has been set up.
        QVERIFY(velk::test::run(PrintService::instance().printPdf(QStringLiteral("Caja"), pdf, QStringLiteral("Document"))));
        QCOMPARE(backend->jobs.back().printer, QStringLiteral("Caja"));
    }
};

// The class is declared in a source file and has Q_OBJECT, so the code moc generates for it has to
// be included here, after the class definition, or its slots and meta-object would be missing at
// link time.
VELK_TEST_MAIN(TestPrinting)
#include "test_printing.moc"
