#pragma once
// The simulator's demo shop as the tests use it: its ids and two ways into a session.
#include <QString>

namespace velksim {
class Simulator;
}

namespace velk::test::demo {

inline constexpr qint64 kUser = 1000000;         // "demo" / "demo"
inline constexpr qint64 kClient = 1000000;
inline constexpr qint64 kCashierRole = 1000000;  // terminal role
inline constexpr qint64 kAdminRole = 1000001;    // back-office role
inline constexpr qint64 kBellaVista = 1000000;   // organisation with logo and full address
inline constexpr qint64 kDavid = 1000001;        // organisation without logo
inline constexpr qint64 kWarehouse = 1000000;
inline constexpr qint64 kTerminal = 1000000;     // C_POS of the demo
inline constexpr qint64 kPriceList = 1000000;
inline constexpr qint64 kPriceListVersion = 1000000;
inline const QString kUserName = QStringLiteral("demo");
inline const QString kPassword = QStringLiteral("demo");

// A session token from the simulator and the few session values the caches read, without
// the sign-in's requests: a terminal (point-of-sale mode) or the back office.
void quickSession(velksim::Simulator &sim, bool pointOfSale);
// The real sign-in with the demo credentials (preAuth, choice, usuarioAuth(true)): every
// session value loaded from the simulator. True when it succeeded.
bool signIn(bool pointOfSale, qint64 organization = kBellaVista);

} // namespace velk::test::demo
