#include "sim_closecash.h"

#include "sim_processes.h"
#include "sim_rows.h"
#include "sim_store.h"

#include <map>
#include <utility>

namespace velksim {

namespace {

// A closing date as the client writes it: "…Z" is the shop's wall-clock reading, read in the
// server's zone like a zone-less text; other forms as the store reads them.
std::optional<qint64> closingMoment(const std::string &text)
{
    if (!text.empty() && text.back() == 'Z' && text.find('T') != std::string::npos)
        return Database::parseDateTime(std::string_view(text).substr(0, text.size() - 1));
    return Database::parseDateTime(text);
}

std::optional<qint64> msOf(const Json &cell)
{
    if (cell.is_number_integer())
        return cell.get<qint64>();
    if (cell.is_string())
        return Database::parseDateTime(cell.get<std::string>());
    return std::nullopt;
}

} // namespace

void defineCloseCashProcess(Processes &processes, Database &db)
{
    processes.define("qvt_closecash_process", 1000103, {{"QVT_CloseCash_ID", "Table:QVT_CloseCash"}}, [&db](ProcessCall &call) {
        Table &closings = *db.table("QVT_CloseCash");
        Table &closingLines = *db.table("QVT_CloseCash_Line");
        Table &orders = *db.table("C_Order");
        Table &orderLines = *db.table("C_OrderLine");
        Table &payments = *db.table("C_POSPayment");
        Table &types = *db.table("C_DocType");
        Table &taxes = *db.table("C_Tax");
        const auto id = call.id("QVT_CloseCash_ID");
        Row *closing = id ? closings.find(*id) : nullptr;
        if (!closing)
            return ProcessResult{true, "Cash closing not found", {}};
        if (rows::flag(closings, *closing, "Processed"))
            return ProcessResult{true, "The cash closing is already processed", {}};
        const qint64 pos = rows::idOr0(closings, *closing, "C_POS_ID");
        const auto rep = rows::id(closings, *closing, "SalesRep_ID");
        const auto until = closingMoment(rows::text(closings, *closing, "DateTrx"));
        if (!until)
            return ProcessResult{true, "The cash closing has no valid DateTrx", {}};

        // From the previous completed closing of the terminal and representative, else the day's start.
        qint64 from = rows::startOfDate(rows::dateOf(*until));
        for (const auto &other : closings.rows()) {
            if (other->id == closing->id || rows::idOr0(closings, *other, "C_POS_ID") != pos
                || rows::id(closings, *other, "SalesRep_ID") != rep || rows::text(closings, *other, "DocStatus") != "CO")
                continue;
            const auto at = closingMoment(rows::text(closings, *other, "DateTrx"));
            if (at && *at < *until && *at > from)
                from = *at;
        }

        Table &terminals = *db.table("C_POS");
        const Row *terminal = terminals.find(pos);
        const qint64 warehouse = terminal ? rows::idOr0(terminals, *terminal, "M_Warehouse_ID") : 0;
        qint64 qtyOrders = 0, qtyReturns = 0;
        double base[2] = {0, 0}, tax[2] = {0, 0}, exempt[2] = {0, 0}, total[2] = {0, 0};
        std::map<std::pair<qint64, qint64>, double> byTender;
        for (const auto &order : orders.rows()) {
            // a sale sent without its terminal belongs to the terminal of its warehouse
            const auto orderPos = rows::id(orders, *order, "C_POS_ID");
            const bool ofTerminal = orderPos ? *orderPos == pos
                                             : warehouse != 0 && rows::idOr0(orders, *order, "M_Warehouse_ID") == warehouse;
            if (!ofTerminal || rows::id(orders, *order, "SalesRep_ID") != rep || rows::text(orders, *order, "DocStatus") != "CO")
                continue;
            const auto at = msOf(rows::cell(orders, *order, "DateOrdered"));
            if (!at || *at < from || *at > *until)
                continue;
            const qint64 typeId = rows::idOr0(orders, *order, "C_DocTypeTarget_ID");
            const Row *type = types.find(typeId);
            const int k = type && rows::text(types, *type, "DocSubTypeSO") == "RM" ? 1 : 0;
            (k ? qtyReturns : qtyOrders) += 1;
            const double lines = rows::number(orders, *order, "TotalLines");
            const double grand = rows::number(orders, *order, "GrandTotal");
            base[k] += lines;
            tax[k] += grand - lines;
            total[k] += grand;
            for (const Row *line : rows::children(orderLines, "C_Order_ID", order->id)) {
                const Row *t = taxes.find(rows::idOr0(orderLines, *line, "C_Tax_ID"));
                if (t && rows::number(taxes, *t, "Rate") == 0.0)
                    exempt[k] += rows::number(orderLines, *line, "LineNetAmt");
            }
            for (const Row *p : rows::children(payments, "C_Order_ID", order->id)) {
                const double amt = rows::number(payments, *p, "PayAmt");
                byTender[{rows::idOr0(payments, *p, "C_POSTenderType_ID"), typeId}] += k ? -amt : amt;
            }
        }

        for (Row *old : rows::children(closingLines, "QVT_CloseCash_ID", closing->id))
            closingLines.removeRow(old->id);
        for (const auto &[key, amt] : byTender) {
            Json line{{"QVT_CloseCash_ID", closing->id}, {"C_POSTenderType_ID", key.first}, {"PayAmt", rows::round(amt)},
                      {"AD_Client_ID", call.ctx.session.clientId}, {"AD_Org_ID", call.ctx.session.orgId}};
            if (key.second)
                line["C_DocType_ID"] = key.second;
            closingLines.insertRow(closingLines.makeRow(line));
        }
        rows::set(closings, *closing,
                  {{"DateFrom", Database::formatDateTime(from)},
                   {"QVT_QtyOrder", qtyOrders}, {"QVT_QtyRefund", qtyReturns},
                   {"QVT_TaxBaseAmt", rows::round(base[0])}, {"QVT_TaxAmt", rows::round(tax[0])},
                   {"QVT_TotalExemptOrders", rows::round(exempt[0])}, {"QVT_TotalOrders", rows::round(total[0])},
                   {"QVT_TaxBaseAmtRefund", rows::round(base[1])}, {"QVT_TaxAmtRefund", rows::round(tax[1])},
                   {"QVT_TotalExemptRefund", rows::round(exempt[1])}, {"QVT_TotalRefund", rows::round(total[1])},
                   {"GrandTotal", rows::round(total[0] - total[1])}});
        return ProcessResult{false, "Cierre de caja calculado: " + std::to_string(qtyOrders) + " órdenes, "
                                        + std::to_string(qtyReturns) + " devoluciones", {}};
    });
}

} // namespace velksim
