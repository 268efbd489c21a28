#pragma once
// The demo's terminal as a value: what the body of a sale reads of the session and the
// terminal, for tests that build a sale's body without setting the session's values.
#include "support/demo.h"
#include "support/sale_maps.h" // the sale's types, TerminalSetup among them

namespace velk::test::demo {

// The demo terminal as the sign-in (or quickSession with the demo's terminal settings) leaves
// it: organisation Bella Vista, the demo's tender types, sales and refund types, payment term
// and discount charge with its 7 % tax; at the terminal (`pointOfSale`) its till and
// warehouse, in the back office no warehouse.
inline TerminalSetup terminal(bool pointOfSale)
{
    TerminalSetup t;
    t.organizationId = kBellaVista;
    t.warehouseId = pointOfSale ? kWarehouse : 0;
    t.isPOS = pointOfSale;
    t.terminalId = pointOfSale ? std::optional<qint64>(kTerminal) : std::nullopt;
    t.multiplePayments = true;
    t.priceListId = kPriceList;
    t.paymentTermId = 1000000;
    t.salesDocTypeId = 1000000;
    t.refundDocTypeId = 1000005;
    t.discountChargeId = 1000000;
    t.discountTaxId = 1000000;
    t.discountTaxRate = 7.0;
    return t;
}

} // namespace velk::test::demo
