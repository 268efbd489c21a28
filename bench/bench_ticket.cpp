// Time to build the roll ticket of a 50-line sale (goal: under 30 ms) and the A4 document of a
// 200-line sale (goal: under 100 ms).
#include "support/test_support.h"

#include "api/session.h"
#include "order/order_totals.h"
#include "printing/electronic_invoice.h"
#include "printing/order_ticket.h"
#include "printing/pos_ticket.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace velk;

namespace {

// Values cycle with the index, so the lines differ but every run gets the same ones. Line i = 5
// has quantity 1 + 5 % 3 = 3, price 7.5 and net amount 22.5, a discount of 10 (5 % 5 is 0) that is
// not taken off the net, an empty description and the 7 rate of odd lines. The payment and
// GrandTotal stay at 1500 whatever the count, so they are not the sum of the lines.
Json saleWithLines(int count)
{
    Json lines = Json::array();
    for (int i = 0; i < count; ++i) {
        lines.push_back(Json{{"M_Product_ID", Json{{"id", 1000 + i}, {"identifier", "P" + std::to_string(i) + "_Producto de ferretería número " + std::to_string(i)}}},
                             {"QtyOrdered", 1 + i % 3},
                             {"PriceActual", 2.5 + i},
                             {"LineNetAmt", (2.5 + i) * (1 + i % 3)},
                             {"Discount", i % 5 == 0 ? 10.0 : 0.0},
                             {"Description", i % 4 == 0 ? "Con garantía" : ""},
                             {"C_Tax_ID", Json{{"id", 1}, {"Name", i % 2 ? "ITBMS" : "Exento"}, {"Rate", i % 2 ? 7 : 0}}}});
    }
    return Json{{"doctypetarget", Json{{"name", "Ticket de Venta"}}},
                {"DocumentNo", "FAC-004711"},
                {"DateOrdered", "2026-07-22T13:23:22-05:00"},
                {"SalesRep_ID", Json{{"name", "Ana Pérez"}}},
                {"bpartner", Json{{"name", "Juan Delgado"}, {"taxID", "8-123-456"}, {"location", "Calle 50"}}},
                {"C_OrderLine", lines},
                {"payments", Json::array({Json{{"C_POSTenderType_ID", Json{{"identifier", "Efectivo"}}}, {"PayAmt", 1500.0}}})},
                {"GrandTotal", 1500.0}};
}

// Fills values shared by the whole process. Each benchmark calls it itself, so one picked alone by
// a filter still finds them set; a repeated call writes the same values again.
void setSession()
{
    QImage logo(240, 120, QImage::Format_ARGB32);
    logo.fill(QColor(30, 120, 60));
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    logo.save(&b, "PNG");
    // Taken after the save, because the buffer writes the encoded image into png only then.
    POS::printerLogo = png;
    POS::printerName = QStringLiteral("Ferretería El Tornillo");
    POS::printerAddress = QStringLiteral("Vía España, Panamá");
    POS::printerTaxId = QStringLiteral("155612345-2-2019");
    POS::printerDv = QStringLiteral("45");
    POS::footer1 = QStringLiteral("Gracias por su compra");
    hasFEConfig = true;
    fePacLegalName = QStringLiteral("Proveedor PAC S.A.");
    fePacTaxId = QStringLiteral("8-888-888");
    fePacResolution = QStringLiteral("201-1234");
    // UTC keeps this the same instant whatever the time zone of the machine.
    fePacResolutionDate = QDateTime(QDate(2021, 3, 5), QTime(0, 0), Qt::UTC);
}

ElectronicInvoiceInfo sampleInfo()
{
    ElectronicInvoiceInfo info;
    info.cufe = QStringLiteral("FE01200000155612345-2-2019-450020260722000012300120110000000001");
    info.protocolo = QStringLiteral("20260722-0001");
    info.url = QStringLiteral("https://dgi-fep.mef.gob.pa/Consultas/FacturasPorQR?chFE=FE012000001556&iAmb=1");
    return info;
}

// The whole entry point; the order has no id, so no server lookup is made.
void BM_generatePOSTicket50(benchmark::State &state)
{
    // Done before the timed loop, so encoding the logo and building the order are not measured.
    setSession();
    const BookedOrder order(saleWithLines(50));
    for (auto _ : state) {
        // The figures are worked out again in each iteration, so their cost counts along with the
        // ticket's.
        QByteArray pdf = velk::test::run(generatePOSTicket(order, soldDocumentFigures(order)));
        benchmark::DoNotOptimize(pdf);
    }
}
// With no iteration count given, the library repeats the loop until the timing is steady enough;
// the unit only changes how it is reported.
BENCHMARK(BM_generatePOSTicket50)->Unit(benchmark::kMillisecond);

// With the electronic-invoice block, its QR code and the provider legend.
void BM_POSTicket50WithElectronicInvoice(benchmark::State &state)
{
    setSession();
    const BookedOrder order(saleWithLines(50));
    const ElectronicInvoiceInfo info = sampleInfo();
    for (auto _ : state) {
        // The invoice data is passed in directly, and writing the PDF is timed together with the
        // layout.
        QByteArray pdf = buildPOSTicket(order, soldDocumentFigures(order), info).toPdf();
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_POSTicket50WithElectronicInvoice)->Unit(benchmark::kMillisecond);

// The A4 sales-order document of a 200-line sale with its electronic invoice, laid out and
// written (goal: under 100 ms; it is built on the GUI thread).
void BM_OrderTicket200(benchmark::State &state)
{
    setSession();
    Json record = saleWithLines(200);
    // Added while the record can still be changed, before the order is built from it. Like
    // GrandTotal it is a fixed figure, 100 below it.
    record["TotalLines"] = 1400.0;
    const BookedOrder order(record);
    const ElectronicInvoiceInfo info = sampleInfo();
    for (auto _ : state) {
        QByteArray pdf = buildOrderTicket(order, soldDocumentFigures(order), info).toPdf();
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_OrderTicket200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sends the standard paths to test locations, away from the user's own data, so it precedes
    // whatever looks them up.
    QStandardPaths::setTestModeEnabled(true);
    // Takes Qt's own options out of argc and argv, leaving the rest for the benchmark library to
    // read.
    QApplication app(argc, argv);
    velk::test::resetProfile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
