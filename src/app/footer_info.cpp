/*
 * Builds the footer text anew on each call, so a changed session version shows at the next call.
 */
#include "app/footer_info.h"

#include "api/session.h"

namespace velk {

QString makerWebAddress()
{
    return QStringLiteral(VELK_MAKER_WEB);
}

QString customFooterText()
{
    const QString version = appVersion.value_or(QStringLiteral(VELK_VERSION_NAME "+" VELK_BUILD_NUMBER));
    return makerWebAddress() + QStringLiteral("  •  v") + version;
}

} // namespace velk
