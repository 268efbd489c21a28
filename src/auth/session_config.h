#pragma once
// The loaders that fill the session configuration after every new session token: the user,
// the terminal record (or the back-office defaults), the print data, the chart ids and
// whether tender types exist.
#include "platform/json.h"

#include <QDate>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

QCoro::Task<bool> _loadUserData();
// Learns the shop's clock from a record the server just sent (the user's, read at every
// sign-in): the offset its "Updated" or "Created" is written with.
void learnShopClock(const Json &record);
QCoro::Task<void> _loadPOSData();
// Why the last _loadPOSData refused the configured terminal for the session's organisation (it
// belongs to another one), as the user is told; none when it did not.
std::optional<QString> terminalRefusal();
QCoro::Task<void> _loadDiscountTaxConfig();
QCoro::Task<void> _loadDynamicPOSPrinterConfig();
QCoro::Task<void> _getYappyEndPoint();
QCoro::Task<void> _getYappyKeys();
QCoro::Task<void> _getCDocTypeComplete();
QCoro::Task<void> fetchTaxs();
QCoro::Task<std::optional<qint64>> _getcPaymentTermID();
QCoro::Task<std::optional<qint64>> getMPriceListVersion(std::optional<qint64> priceListId);
QCoro::Task<std::optional<qint64>> _getMPriceListID();
QCoro::Task<bool> _loadPOSPrinterData();
// The session's print data read again from the server exactly as a sign-in reads them (the
// ticket lines at a terminal, then the organisation's name, address, contact, tax ids and
// logo), so that what is printed after a change is what the next sign-in would print.
QCoro::Task<bool> reloadSessionPrintData();
QCoro::Task<void> _loadChartIDs();
QCoro::Task<std::optional<qint64>> _getChartIDByName(QString name);
// Throws on a transport failure or an unreadable answer.
QCoro::Task<bool> _posTenderExists();

// The version valid on `today` among a price list's versions: the latest "ValidFrom" not
// after today; the first listed when none qualifies.
std::optional<qint64> versionValidOn(const Json &versions, const QDate &today);

// The built-in logo's bytes.
QByteArray builtInLogo();

} // namespace velk
