/*
 * Puts the process-wide session values (Token, UserData, POS, ShopClock) into a signed-in state
 * for the demo shop, either by assigning them directly around a token the simulator issues, or by
 * running the two sign-in requests with the role and organisation chosen in between.
 */
#include "support/demo.h"

#include "api/session.h"
#include "api/shop_clock.h"
#include "app/text_controller.h"
#include "auth/auth_requests.h"
#include "simulator.h"
#include "support/test_support.h"

namespace velk::test::demo {

void quickSession(velksim::Simulator &sim, bool pointOfSale)
{
    Token::clientId = kClient;
    Token::roleId = pointOfSale ? kCashierRole : kAdminRole;
    Token::organizationId = kBellaVista;
    Token::warehouseId = pointOfSale ? kWarehouse : 0;
    // Comes after the role and warehouse are set, since both are dereferenced here; the back
    // office passes warehouse 0.
    Token::auth = sim.issueSessionToken(kUser, kClient, *Token::roleId, kBellaVista, *Token::warehouseId);
    UserData::id = kUser;
    POS::isPOS = pointOfSale;
    if (pointOfSale) {
        POS::terminalId = kTerminal;
        POS::warehouseId = kWarehouse;
    }
    POS::priceListId = kPriceList;
    POS::priceListVersionId = kPriceListVersion;
    // the shop's clock a sign-in learns from the simulator, which writes its times at UTC-5
    ShopClock::offsetSeconds = -5 * 3600;
    // Keyed by the tax id as a string, with rates in percent: 7.0 is 7 %.
    POS::principalTaxs = Json::parse(R"({"1000000":{"id":1000000,"name":"ITBMS 7%","rate":7.0,"isdefault":true},
                                         "1000001":{"id":1000001,"name":"Exento","rate":0.0,"isdefault":false},
                                         "1000002":{"id":1000002,"name":"ITBMS 10%","rate":10.0,"isdefault":false}})");
}

bool signIn(bool pointOfSale, qint64 organization)
{
    usuarioController().setText(kUserName);
    claveController().setText(kPassword);
    if (!run(preAuth(kUserName, kPassword)))
        return false;
    // Emptied for the back office, so a terminal from an earlier session does not carry over.
    POS::terminalId = pointOfSale ? std::optional<qint64>(kTerminal) : std::nullopt;
    Token::clientId = kClient;
    Token::roleId = pointOfSale ? kCashierRole : kAdminRole;
    Token::organizationId = organization;
    Token::warehouseId.reset();
    return run(usuarioAuth(true));
}

} // namespace velk::test::demo
