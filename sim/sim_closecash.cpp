#include "sim_closecash.h"

#include "sim_processes.h"
#include "sim_rows.h"
#include "sim_store.h"

#include <map>
#include <optional>

namespace velksim {

namespace {

std::optional<qint64> msOf(const Json &cell)
{
    if (cell.is_number_integer())
        return cell.get<qint64>();
    if (cell.is_string())
        return Database::parseDateTime(cell.get<std::string>());
    return std::nullopt;
}

// The figures of one side of a closing (orders or returns), in cents.
struct Side {
    qint64 count = 0;
    qint64 taxBase = 0; // net of the taxed lines only
    qint64 tax = 0;
    qint64 exempt = 0;  // net of the lines under a zero-rate tax
    qint64 total = 0;   // grand totals: taxBase + tax + exempt
};

double amount(qint64 cents)
{
    return double(cents) / 100.0;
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
        const auto until = Database::parseDateTime(rows::text(closings, *closing, "DateTrx"));
        if (!until)
            return ProcessResult{true, "The cash closing has no valid DateTrx", {}};

        // The period starts exactly where the terminal's and representative's latest completed
        // closing ended (its own text), whatever its day, so that a sale late in the evening is in
        // the next morning's closing; with no completed closing at all, at the beginning of the
        // closing's day. A sale at the boundary belongs to the earlier closing only. A period never
        // starts before that end: a closing dated before it is refused, not counted again.
        qint64 from = rows::startOfDate(rows::dateOf(*until));
        std::string fromText = Database::formatDateTime(from);
        bool fromIncluded = true;
        std::optional<qint64> previous;
        for (const auto &other : closings.rows()) {
            if (other->id == closing->id || rows::idOr0(closings, *other, "C_POS_ID") != pos
                || rows::id(closings, *other, "SalesRep_ID") != rep || rows::text(closings, *other, "DocStatus") != "CO")
                continue;
            const std::string text = rows::text(closings, *other, "DateTrx");
            const auto at = Database::parseDateTime(text);
            if (at && (!previous || *at > *previous)) {
                previous = at;
                from = *at;
                fromText = text;
                fromIncluded = false;
            }
        }
        if (previous && *until < *previous)
            return ProcessResult{true, "La fecha del cierre (" + Database::formatDateTime(*until)
                                           + ") es anterior al fin del cierre anterior (" + fromText + ").", {}};

        // A sale sent without its terminal belongs to the terminal of its warehouse, when that
        // warehouse has one terminal only; with two tills on one warehouse it is in neither.
        Table &terminals = *db.table("C_POS");
        const Row *terminal = terminals.find(pos);
        const qint64 warehouse = terminal ? rows::idOr0(terminals, *terminal, "M_Warehouse_ID") : 0;
        int tillsOfWarehouse = 0;
        for (const auto &t : terminals.rows())
            if (warehouse != 0 && rows::idOr0(terminals, *t, "M_Warehouse_ID") == warehouse)
                ++tillsOfWarehouse;
        Side sides[2]; // orders, returns
        std::map<qint64, qint64> byTender; // cents taken per tender type, refunds subtracted
        for (const auto &order : orders.rows()) {
            const auto orderPos = rows::id(orders, *order, "C_POS_ID");
            const bool ofTerminal = orderPos ? *orderPos == pos
                                             : tillsOfWarehouse == 1 && rows::idOr0(orders, *order, "M_Warehouse_ID") == warehouse;
            if (!ofTerminal || rows::id(orders, *order, "SalesRep_ID") != rep || rows::text(orders, *order, "DocStatus") != "CO")
                continue;
            const auto at = msOf(rows::cell(orders, *order, "DateOrdered"));
            if (!at || *at > *until || *at < from || (*at == from && !fromIncluded))
                continue;
            const Row *type = types.find(rows::idOr0(orders, *order, "C_DocTypeTarget_ID"));
            const bool isReturn = type && rows::text(types, *type, "DocSubTypeSO") == "RM";
            Side &side = sides[isReturn ? 1 : 0];
            side.count += 1;
            const qint64 lines = rows::cents(rows::number(orders, *order, "TotalLines"));
            const qint64 grand = rows::cents(rows::number(orders, *order, "GrandTotal"));
            qint64 exempt = 0;
            for (const Row *line : rows::children(orderLines, "C_Order_ID", order->id)) {
                const Row *t = taxes.find(rows::idOr0(orderLines, *line, "C_Tax_ID"));
                if (t && rows::number(taxes, *t, "Rate") == 0.0)
                    exempt += rows::cents(rows::number(orderLines, *line, "LineNetAmt"));
            }
            side.exempt += exempt;
            side.taxBase += lines - exempt;
            side.tax += grand - lines;
            side.total += grand;
            for (const Row *p : rows::children(payments, "C_Order_ID", order->id)) {
                const qint64 amt = rows::cents(rows::number(payments, *p, "PayAmt"));
                byTender[rows::idOr0(payments, *p, "C_POSTenderType_ID")] += isReturn ? -amt : amt;
            }
        }

        // One line per tender type: what the drawer holds of it, sales less refunds.
        for (Row *old : rows::children(closingLines, "QVT_CloseCash_ID", closing->id))
            closingLines.removeRow(old->id);
        for (const auto &[tender, amt] : byTender) {
            Json line{{"QVT_CloseCash_ID", closing->id}, {"C_POSTenderType_ID", tender}, {"PayAmt", amount(amt)},
                      {"AD_Client_ID", call.ctx.session.clientId}, {"AD_Org_ID", call.ctx.session.orgId}};
            closingLines.insertRow(closingLines.makeRow(line));
        }
        const Side &o = sides[0];
        const Side &r = sides[1];
        rows::set(closings, *closing,
                  {{"DateFrom", fromText},
                   {"QVT_QtyOrder", o.count}, {"QVT_QtyRefund", r.count},
                   {"QVT_TaxBaseAmt", amount(o.taxBase)}, {"QVT_TaxAmt", amount(o.tax)},
                   {"QVT_TotalExemptOrders", amount(o.exempt)}, {"QVT_TotalOrders", amount(o.total)},
                   {"QVT_TaxBaseAmtRefund", amount(r.taxBase)}, {"QVT_TaxAmtRefund", amount(r.tax)},
                   {"QVT_TotalExemptRefund", amount(r.exempt)}, {"QVT_TotalRefund", amount(r.total)},
                   {"GrandTotal", amount(o.total - r.total)}});
        const qint64 qtyOrders = o.count, qtyReturns = r.count;
        return ProcessResult{false, "Cierre de caja calculado: " + std::to_string(qtyOrders) + " órdenes, "
                                        + std::to_string(qtyReturns) + " devoluciones", {}};
    });
}

} // namespace velksim
