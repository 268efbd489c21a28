/*
 * Prints the closing of a cash register from a JSON record, either on an 80 mm roll or on a letter
 * page. readRecord() first checks the record and reduces it to a Values, and the two layouts draw
 * from that and from the organisation data held in the session's POS. Two flags steer both
 * layouts: draft adds a mark under the title, and computed decides whether figures are printed or
 * replaced by a fixed text. A record of the wrong shape throws before any drawing starts, while
 * absent fields fall back to zero or dashes.
 */
#include "printing/close_cash_report.h"

#include "api/session.h"
#include "app/formatters.h"
#include "printing/print_format.h"

#include <stdexcept>

namespace velk {

using namespace pdf;

namespace close_cash_report {

namespace {

// Puts the sentence behind a common opening and throws it as a runtime_error. Being noreturn, it
// lets callers go on to use the value they have just tested without an else branch.
[[noreturn]] void fail(const QString &sentence)
{
    throw std::runtime_error(QStringLiteral("No se puede imprimir el cierre de caja: %1").arg(sentence).toStdString());
}

// Treats a key holding JSON null like a key that is not there, so callers have one case for "no
// value". The pointer leads into the record and is good only while the record lives unchanged.
const Json *present(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    return v && !v->is_null() ? v : nullptr;
}

// A count: 0 when absent; an integer otherwise.
qint64 countAt(const Json &record, std::string_view key)
{
    const Json *v = present(record, key);
    if (!v)
        return 0;
    // Only a JSON integer passes: 3 is accepted, while 3.0 and "3" are refused. A count is thus
    // stricter than an amount, which reads as 0 when it cannot be understood.
    if (!v->is_number_integer())
        fail(QStringLiteral("el valor de \"%1\" no es un número entero.").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    return v->get<qint64>();
}

// The "name" of a {"id", "name"} reference; "---" when the reference or its name is missing.
QString referenceName(const Json &record, std::string_view key)
{
    const Json *ref = present(record, key);
    if (!ref)
        return QStringLiteral("---");
    // A bare id or a plain text in place of the reference is an error and not a missing name, so
    // it stops the report instead of printing dashes.
    if (!ref->is_object())
        fail(QStringLiteral("el valor de \"%1\" no es una referencia.").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    return print::printedName(jsonAsText(*ref, "name").value_or(QStringLiteral("---")));
}

// Gives dashes when the record yields no text for the key, so the date lines of both layouts are
// printed in any case.
QString dateAt(const Json &record, std::string_view key)
{
    const std::optional<QString> text = jsonAsText(record, key);
    return text ? formatCloseCashDateUI(*text) : QStringLiteral("---");
}

double amountAt(const Json &record, std::string_view key) { return toDouble(member(record, key)); }

} // namespace

double toDouble(const Json *value)
{
    // jsonNumber takes numbers and numeric texts only; every other value gives none.
    return value ? jsonNumber(*value).value_or(0) : 0;
}

QString money(const Json *value) { return print::plainMoney(toDouble(value)); }

// Nothing is trimmed: a text of one blank counts as a value and takes up a line, while an empty
// one does not.
bool hasHeaderValue(const std::optional<QString> &value) { return value && !value->isEmpty(); }

// The first key with a value that is not null decides, and later keys are not consulted even if it
// yields no name. With {"C_POSTenderType_ID": {"id": 7}, "PaymentMethod": "X"} the object has
// neither field, so the result is "---" and not "X".
QString tenderName(const Json &line)
{
    for (const char *key : {"C_POSTenderType_ID", "TenderType", "tender", "PaymentMethod"}) {
        const Json *v = present(line, key);
        if (!v)
            continue;
        if (!v->is_object())
            return print::printedName(jsonAsText(*v).value_or(QString()));
        // The identifier wins over the name when a reference carries both.
        for (const char *field : {"identifier", "name"})
            if (const Json *text = present(*v, field))
                return print::printedName(jsonAsText(*text).value_or(QString()));
        return QStringLiteral("---");
    }
    return QStringLiteral("---");
}

// The first key present wins, even when its amount is zero: {"PayAmt": 0, "Amount": 5} gives 0. A
// line with none of the three keys also gives 0 and is still listed.
double paymentAmount(const Json &line)
{
    for (const char *key : {"PayAmt", "Amount", "Amt"})
        if (const Json *v = present(line, key))
            return toDouble(v);
    return 0;
}

// A status that is not empty settles the matter alone: "CO" with Processed false is no draft.
// Without a status, only a Processed that is the boolean false makes a draft, so a record with
// neither field counts as completed.
bool isDraft(const Json &record)
{
    const std::optional<QString> status = jsonAsText(record, "DocStatus");
    const Json *processed = present(record, "Processed");
    // The conditional operator binds more loosely than &&, so the whole chain on Processed forms
    // the branch taken when there is no status.
    return status && !status->isEmpty() ? *status == QStringLiteral("DR")
                                        : processed && processed->is_boolean() && !processed->get<bool>();
}

// A closing that is no draft counts as computed whatever its dates say. A draft needs a start date
// that is not blank: {"DocStatus": "DR", "DateFrom": " "} gives false, and its figures are then
// not printed as amounts.
bool figuresComputed(const Json &record)
{
    if (!isDraft(record))
        return true;
    const std::optional<QString> start = jsonAsText(record, "DateFrom");
    return start && !start->trimmed().isEmpty();
}

// Runs all checks before a document exists, so a bad record ends in an exception and never in half
// a report. The flags are taken from the record here, and the layouts do not look at the JSON
// again.
Values readRecord(const Json &record)
{
    if (!record.is_object())
        fail(QStringLiteral("el registro no es un mapa de valores."));
    Values v;
    v.draft = isDraft(record);
    v.computed = figuresComputed(record);
    v.terminal = referenceName(record, "C_POS_ID");
    v.cashier = referenceName(record, "SalesRep_ID");
    v.closingDate = dateAt(record, "DateTrx");
    v.periodStart = dateAt(record, "DateFrom");
    v.qtyOrders = countAt(record, "QtyOrders");
    v.taxBase = amountAt(record, "TaxBaseAmt");
    v.tax = amountAt(record, "TaxAmt");
    v.exempt = amountAt(record, "ExemptAmt");
    v.totalOrders = amountAt(record, "TotalOrdersAmt");
    v.grandTotal = amountAt(record, "GrandTotal");
    v.qtyReturns = countAt(record, "QtyReturns");
    v.returnTaxBase = amountAt(record, "ReturnTaxBaseAmt");
    v.returnTax = amountAt(record, "ReturnTaxAmt");
    v.returnExempt = amountAt(record, "ReturnExemptAmt");
    v.totalReturns = amountAt(record, "TotalReturnsAmt");
    // No payments, or null, leaves the list empty, which the layouts take as a reason to omit the
    // section. A list with one line that is not an object fails as a whole, so that a payment is
    // not dropped unseen.
    if (const Json *payments = present(record, "payments")) {
        if (!payments->is_array())
            fail(QStringLiteral("los pagos no forman una lista."));
        for (const Json &line : *payments) {
            if (!line.is_object())
                fail(QStringLiteral("una línea de pago no es un mapa de valores."));
            v.payments.push_back({tenderName(line), paymentAmount(line)});
        }
    }
    return v;
}

} // namespace close_cash_report

namespace {

using close_cash_report::hasHeaderValue;
using close_cash_report::Values;

// What a figure of a closing whose figures are not computed for its period prints.
const QString kNotComputed = QStringLiteral("Sin calcular");

// The report's figure texts: each one, or "Sin calcular" for a closing not computed.
struct Figures {
    // When false, both methods ignore the number they are given. Otherwise the zeros that
    // readRecord() fills in for absent fields would pass for real results.
    bool computed = true;
    QString money(double amount) const { return computed ? print::plainMoney(amount) : kNotComputed; }
    QString count(qint64 n) const { return computed ? QString::number(n) : kNotComputed; }
};

// Under the title of a closing not completed yet.
const QString kDraftMark = QStringLiteral("BORRADOR");

// A label at the left edge and its value at the right edge.
Block labelValue(const QString &label, const QString &value, const TextStyle &style)
{
    return row({{Width::flex(), text(label, style)}, {Width::natural(), text(value, style, Align::Right)}}, VAlign::Top);
}

// The organisation lines under the untrimmed rule, each with its caption.
std::vector<std::pair<QString, bool>> organisationLines()
{
    // The texts are read from the session on each call, so a report shows the organisation as it
    // is when the document is built. The order of the calls below is the printed order.
    std::vector<std::pair<QString, bool>> lines; // text, is the company name
    // The prefix is added only to a value that exists, so no caption such as "RUC: " is printed
    // alone. The flag marks the company name, which the letter layout sets larger; the roll
    // ignores it.
    auto add = [&](const std::optional<QString> &value, const QString &prefix, bool name = false) {
        if (hasHeaderValue(value))
            lines.emplace_back(prefix + *value, name);
    };
    add(POS::printerName, QString(), true);
    add(POS::printerAddress, QString());
    add(POS::printerTaxId, QStringLiteral("RUC: "));
    add(POS::printerDv, QStringLiteral("DV: "));
    add(POS::printerPhone, QStringLiteral("Tel: "));
    add(POS::printerEmail, QString());
    for (const auto *h : {&POS::header1, &POS::header2, &POS::header3, &POS::header4})
        add(*h, QString());
    return lines;
}

// Only an organisation's own logo; the session's stand-in logo is never printed here.
const QByteArray *customLogo() { return POS::hasCustomLogo && POS::printerLogo ? &*POS::printerLogo : nullptr; }

// ---------------------------------------------------------------- roll

PdfDoc rollReport(const Values &v)
{
    // Quantities and amounts below go through this helper, so the choice between figure and fixed
    // text is made in one place. New figures should take the same way.
    const Figures f{v.computed};
    const TextStyle body{.size = 8};
    const TextStyle bold{.size = 8, .bold = true};
    PdfDoc doc(PageFormat::roll80({10, 15, 10, 15}));
    if (const QByteArray *logo = customLogo())
        doc << image(*logo, {100, 100}, Align::Center);
    doc << space(4);
    for (const auto &[line, isName] : organisationLines())
        doc << text(line, body, Align::Center);
    doc << space(12) << text(QStringLiteral("Cierre de Caja"), {.size = 10, .bold = true}, Align::Center);
    // Depends on the draft flag alone: a draft with a start date carries the mark and still shows
    // its figures.
    if (v.draft)
        doc << space(4) << text(kDraftMark, {.size = 10, .bold = true}, Align::Center);
    doc << space(12);
    doc << column({text(QStringLiteral("Terminal: ") + v.terminal, body),
                   text(QStringLiteral("Representante: ") + v.cashier, body),
                   text(QStringLiteral("Fecha: ") + v.closingDate, body),
                   text(QStringLiteral("Desde: ") + v.periodStart, body)});

    doc << space(12) << text(QStringLiteral("--- ÓRDENES ---"), bold, Align::Center) << space(4)
        << labelValue(QStringLiteral("Cantidad:"), f.count(v.qtyOrders), body)
        << labelValue(QStringLiteral("Base Impuesto:"), f.money(v.taxBase), body)
        << labelValue(QStringLiteral("Impuesto:"), f.money(v.tax), body)
        << labelValue(QStringLiteral("Exento:"), f.money(v.exempt), body)
        << labelValue(QStringLiteral("Total Órdenes:"), f.money(v.totalOrders), bold);

    doc << space(8) << text(QStringLiteral("--- DEVOLUCIONES ---"), bold, Align::Center) << space(4)
        << labelValue(QStringLiteral("Cantidad:"), f.count(v.qtyReturns), body)
        << labelValue(QStringLiteral("Base Imp. Dev:"), f.money(v.returnTaxBase), body)
        << labelValue(QStringLiteral("Impuesto Dev:"), f.money(v.returnTax), body)
        << labelValue(QStringLiteral("Exento Dev:"), f.money(v.returnExempt), body)
        << labelValue(QStringLiteral("Total Devoluciones:"), f.money(v.totalReturns), bold);

    doc << space(12)
        << box(labelValue(QStringLiteral("GRAN TOTAL:"), f.money(v.grandTotal), {.size = 10, .bold = true}),
               BoxStyle{.padding = Insets::all(4), .borderWidth = 1, .borderColor = Qt::black})
        << space(12);

    // Three cases: figures not computed print the heading with the fixed text, whatever payments
    // the record holds; computed figures with payments list them; computed figures without
    // payments print neither heading nor space.
    if (!v.computed) {
        doc << text(QStringLiteral("--- MÉTODOS DE PAGO ---"), bold, Align::Center) << space(6)
            << text(kNotComputed, body, Align::Center) << space(12);
    } else if (!v.payments.empty()) {
        doc << text(QStringLiteral("--- MÉTODOS DE PAGO ---"), bold, Align::Center) << space(6);
        for (const auto &p : v.payments)
            doc << labelValue(p.tender, f.money(p.amount), body) << space(2);
        doc << space(12);
    }
    return doc;
}

// ---------------------------------------------------------------- letter

const QColor kHeaderFill(55, 71, 79);
const QColor kTableLine(224, 224, 224);
const QColor kTotalFill(245, 245, 245);
const QColor kTotalAmount(21, 101, 192);

const TextStyle kCell{.size = 10};
const TextStyle kCellBold{.size = 10, .bold = true};
const TextStyle kHeaderText{.size = 12, .bold = true, .color = Qt::white};

TableCell buildTableHeader(const QString &label, Align align = Align::Left)
{
    return TableCell(text(label, kHeaderText, align), VAlign::Center, kHeaderFill, Insets::all(6));
}

TableCell buildCell(const QString &value, Align align = Align::Left, bool isBold = false)
{
    return TableCell(text(value, isBold ? kCellBold : kCell, align), VAlign::Center, Qt::transparent, Insets::all(6));
}

// Gives the totals boxes and the payment table the same lines. The caller adds the header and
// rows, whose cells must match the columns passed in.
Table linedTable(std::vector<Width> columns)
{
    Table t;
    t.columns = std::move(columns);
    t.borderWidth = 1;
    t.borderColor = kTableLine;
    t.repeatHeader = true;
    return t;
}

// A bold caption followed by its value.
Block captioned(const QString &caption, const QString &value, Align align)
{
    return rich({Span{caption, kCellBold}, Span{value, kCell}}, align);
}

// Builds a table of one column whose single body cell stacks all the lines, so that the border
// goes around the group and not around each figure.
Block totalsBox(const QString &title, const std::vector<std::pair<QString, QString>> &rows,
                const std::pair<QString, QString> &total)
{
    std::vector<Block> body;
    for (const auto &[label, value] : rows) {
        // The gap goes before each line but the first: four lines get three gaps, and with the
        // divider and the total the cell holds nine blocks.
        if (!body.empty())
            body.push_back(space(4));
        body.push_back(labelValue(label, value, kCell));
    }
    body.push_back(divider(16, 1, Qt::black));
    body.push_back(labelValue(total.first, total.second, kCellBold));
    Table t = linedTable({Width::flex()});
    t.header = {buildTableHeader(title)};
    t.rows = {{TableCell(column(std::move(body)), VAlign::Top, Qt::transparent, Insets::all(8))}};
    return table(std::move(t));
}

PdfDoc letterReport(const Values &v)
{
    const Figures f{v.computed};
    PdfDoc doc(PageFormat::letter(Insets::all(40)));

    std::vector<Block> organisation;
    for (const auto &[line, isName] : organisationLines())
        organisation.push_back(text(line, isName ? TextStyle{.size = 16, .bold = true} : kCell, Align::Right));
    const QByteArray *logo = customLogo();
    Block logoBlock = logo ? image(*logo, {120, 120}, Align::Left) : Block();
    // Covers both an organisation without a logo of its own and a logo that yields an empty block.
    // The spacer fills the place, and the fixed column keeps the organisation lines where they are
    // with a logo.
    if (logoBlock.isEmpty())
        logoBlock = space(120);
    doc << row({{Width::fixed(120), logoBlock}, {Width::flex(), column(std::move(organisation))}}, VAlign::Top);

    doc << space(20) << divider(16, 1, Qt::black) << space(10)
        << text(QStringLiteral("REPORTE DE CIERRE DE CAJA"), {.size = 18, .bold = true}, Align::Center);
    if (v.draft)
        doc << space(6) << text(kDraftMark, {.size = 14, .bold = true}, Align::Center);
    doc << space(20);

    doc << row({{Width::flex(), column({captioned(QStringLiteral("Terminal: "), v.terminal, Align::Left), space(4),
                                        captioned(QStringLiteral("Cajero/Responsable: "), v.cashier, Align::Left)})},
                {Width::flex(),
                 column({captioned(QStringLiteral("Desde Fecha: "), v.periodStart, Align::Right), space(4),
                         captioned(QStringLiteral("Fecha de Cierre: "), v.closingDate, Align::Right)})}},
               VAlign::Top);
    doc << space(25);

    // Both boxes have four lines and a total in the same order, so orders and returns can be
    // compared across the row. Keep them in step when adding a figure.
    const Block orders = totalsBox(QStringLiteral("ÓRDENES"),
                                   {{QStringLiteral("Cantidad de Órdenes:"), f.count(v.qtyOrders)},
                                    {QStringLiteral("Base Impuesto:"), f.money(v.taxBase)},
                                    {QStringLiteral("Total Impuesto:"), f.money(v.tax)},
                                    {QStringLiteral("Total Exento:"), f.money(v.exempt)}},
                                   {QStringLiteral("Total Órdenes:"), f.money(v.totalOrders)});
    const Block returns = totalsBox(QStringLiteral("DEVOLUCIONES"),
                                    {{QStringLiteral("Cantidad de Devoluciones:"), f.count(v.qtyReturns)},
                                     {QStringLiteral("Base Imp. (Devolución):"), f.money(v.returnTaxBase)},
                                     {QStringLiteral("Impuesto (Devolución):"), f.money(v.returnTax)},
                                     {QStringLiteral("Exento (Devolución):"), f.money(v.returnExempt)}},
                                    {QStringLiteral("Total Devoluciones:"), f.money(v.totalReturns)});
    doc << row({{Width::flex(), orders}, {Width::flex(), returns}}, VAlign::Top, 15) << space(25);

    const TextStyle totalStyle{.size = 16, .bold = true};
    doc << box(row({{Width::flex(), text(QStringLiteral("GRAN TOTAL"), totalStyle)},
                    {Width::natural(), text(f.money(v.grandTotal), {.size = 16, .bold = true, .color = kTotalAmount},
                                            Align::Right)}},
                   VAlign::Center),
               BoxStyle{.padding = Insets::all(12), .background = kTotalFill, .borderWidth = 1,
                        .borderColor = kTableLine, .radius = 4})
        << space(25);

    // Follows the same three cases as the roll, so both formats agree on when the payment section
    // appears.
    if (!v.computed) {
        doc << text(QStringLiteral("MÉTODOS DE PAGO"), {.size = 14, .bold = true}) << space(8) << text(kNotComputed, kCell);
    } else if (!v.payments.empty()) {
        doc << text(QStringLiteral("MÉTODOS DE PAGO"), {.size = 14, .bold = true}) << space(8);
        // The two columns share the width 3 to 1; the header and each row below therefore hold
        // exactly two cells.
        Table t = linedTable({Width::flex(3), Width::flex(1)});
        t.header = {buildTableHeader(QStringLiteral("Método")), buildTableHeader(QStringLiteral("Monto"), Align::Right)};
        for (const auto &p : v.payments)
            t.rows.push_back({buildCell(p.tender), buildCell(f.money(p.amount), Align::Right)});
        doc << table(std::move(t));
    }
    return doc;
}

} // namespace

// Reading comes first and drawing second, so the exceptions of readRecord() reach the caller
// directly from this function.
PdfDoc buildCloseCashPOSTicket(const Json &record) { return rollReport(close_cash_report::readRecord(record)); }

PdfDoc buildCloseCashCartaTicket(const Json &record) { return letterReport(close_cash_report::readRecord(record)); }

// The record is taken by value so that the coroutine owns it and does not depend on the caller's
// object. There is no co_await inside, so the PDF is made in one go on the calling thread, and a
// bad record's exception surfaces when the task is awaited.
QCoro::Task<QByteArray> generateCloseCashPOSTicket(Json record)
{
    co_return buildCloseCashPOSTicket(record).toPdf();
}

// Takes the record by value for the same reason as the roll version, and likewise does its work
// without suspending.
QCoro::Task<QByteArray> generateCloseCashCartaTicket(Json record)
{
    co_return buildCloseCashCartaTicket(record).toPdf();
}

} // namespace velk
