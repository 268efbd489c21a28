#include "printing/document_blocks.h"

#include "api/session.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "printing/print_format.h"

#include <QFile>

#include <stdexcept>

namespace velk::print {

using namespace pdf;

namespace {

[[noreturn]] void unreadable(const QString &what)
{
    throw std::runtime_error(QStringLiteral("Orden ilegible: %1.").arg(what).toStdString());
}

QString quoted(std::string_view key) { return u'"' + QString::fromUtf8(key.data(), qsizetype(key.size())) + u'"'; }

} // namespace

QString uiLabel(const char *key) { return uiText(QString::fromLatin1(key)); }

QString textAt(const Json &obj, std::string_view key) { return jsonAsText(obj, key).value_or(QString()); }

const Json &listAt(const Json &obj, std::string_view key)
{
    static const Json empty = Json::array();
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return empty;
    if (!v->is_array())
        unreadable(quoted(key) + QStringLiteral(" no es una lista"));
    return *v;
}

const Json &requireMap(const Json &value, const char *what)
{
    if (!value.is_object())
        unreadable(QString::fromUtf8(what) + QStringLiteral(" no es un mapa"));
    return value;
}

const std::vector<BookedLine> &linesOf(const BookedOrder &order)
{
    switch (order.linesFault()) {
    case BookedOrder::LinesFault::none: break;
    case BookedOrder::LinesFault::notAList: unreadable(quoted("C_OrderLine") + QStringLiteral(" no es una lista"));
    case BookedOrder::LinesFault::notAMap: unreadable(QStringLiteral("una línea de la orden no es un mapa"));
    }
    return order.lines();
}

const Json &subMap(const Json &obj, std::string_view key)
{
    static const Json none = Json::object();
    const Json *v = member(obj, key);
    return v && v->is_object() ? *v : none;
}

const Json &mapAt(const Json &obj, std::string_view key)
{
    const Json *v = member(obj, key);
    if (v && !v->is_null() && !v->is_object())
        unreadable(quoted(key) + QStringLiteral(" no es un mapa"));
    return subMap(obj, key);
}

OrderHeading orderHeading(const Json &order)
{
    const Json &partner = subMap(order, "bpartner");
    return {.docTypeName = printedName(textAt(subMap(order, "doctypetarget"), "name")),
            .documentNo = printedName(textAt(order, "DocumentNo")),
            .date = velk::formatIdempiereDateUI(textAt(order, "DateOrdered")),
            .salesRep = printedName(textAt(subMap(order, "SalesRep_ID"), "name")),
            .customer = printedName(jsonAsText(partner, "name").value_or(uiLabel("ticketCashCustomerLabel"))),
            .taxId = printedName(textAt(partner, "taxID")),
            .taxIdCaption = [&partner] {
                const QString type = printedName(textAt(partner, "taxIdType")).trimmed();
                return type.isEmpty() ? uiLabel("ticketIdentificationLabel") : type;
            }(),
            .address = textAt(partner, "location"),
            .phone = printedName(textAt(partner, "phone")),
            .isReturn = isReturnOrder(order)};
}

bool isReturnOrder(const Json &order)
{
    const Json &docType = subMap(order, "doctypetarget");
    const Json *subtype = member(docType, "subtype");
    const std::optional<QString> code =
        !subtype ? std::nullopt : subtype->is_object() ? jsonAsText(*subtype, "id") : jsonAsText(*subtype);
    if (code == u"RM")
        return true;
    return POS::refundDocTypeId && jsonRefId(docType, "id") == POS::refundDocTypeId;
}

Block labelLine(const QString &caption, const QString &value, const TextStyle &style)
{
    return text(caption + QStringLiteral(": ") + value, style);
}

Block labelLine(const char *key, const QString &value, const TextStyle &style)
{
    return labelLine(uiLabel(key), value, style);
}

Block centred(const QString &value, const TextStyle &style) { return text(value, style, Align::Center); }

QByteArray assetBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<Block> companyLines(const QString &phoneCaption, const TextStyle &style, bool withHeaders)
{
    std::vector<Block> lines;
    auto line = [&](const std::optional<QString> &value, const QString &prefix = QString()) {
        if (_hasHeaderValue(value))
            lines.push_back(centred(prefix + *value, style));
    };
    line(POS::printerName);
    line(POS::printerAddress);
    line(POS::printerTaxId, QStringLiteral("RUC: "));
    line(POS::printerDv, QStringLiteral("DV: "));
    line(POS::printerPhone, phoneCaption + QStringLiteral(": "));
    line(POS::printerEmail);
    if (withHeaders) {
        for (const auto *h : {&POS::header1, &POS::header2, &POS::header3, &POS::header4})
            line(*h);
    }
    return lines;
}

std::vector<Block> electronicInvoiceHeading(const AuxiliaryTitleSizes &sizes)
{
    const QString key = QStringLiteral("ticketElectronicInvoiceAuxiliaryTitle");
    std::vector<Block> blocks{image(assetBytes(QStringLiteral(":/assets/img/dgi.png")), {sizes.sealWidth, 0}, Align::Center),
                              space(sizes.gapUnderSeal), centred(uiTextEs(key), sizes.spanish)};
    if (Localization::instance().language() == u"en")
        blocks.push_back(centred(uiText(key), sizes.english));
    return blocks;
}

std::vector<Block> electronicInvoiceNotes(const ElectronicInvoiceInfo &fe, const ElectronicInvoiceNoteSizes &sizes)
{
    std::vector<Block> blocks{divider(), space(sizes.gapOverTitle), centred(uiLabel("ticketElectronicInvoiceTitle"), sizes.title),
                              space(sizes.gapUnderTitle)};
    if (_hasHeaderValue(std::optional<QString>(fe.protocolo)))
        blocks.push_back(labelLine("ticketAuthorizationProtocolLabel", fe.protocolo, sizes.notes));
    blocks.push_back(text(uiLabel("ticketInvoiceAccessKeyConsultation"), sizes.notes));
    blocks.push_back(text(kDgiInvoiceLookupUrl, sizes.notes));
    if (const QString cufe = electronicInvoiceCUFE(fe); !cufe.isEmpty()) {
        blocks.push_back(text(uiLabel("ticketUsingCUFE"), sizes.notes));
        blocks.push_back(text(cufe, sizes.notes));
    }
    return blocks;
}

QCoro::Task<std::optional<ElectronicInvoiceInfo>> electronicInvoiceOf(Json order)
{
    if (const std::optional<qint64> id = jsonRefId(order, "id"))
        co_return co_await fetchElectronicInvoiceInfo(*id);
    co_return std::nullopt;
}

} // namespace velk::print
