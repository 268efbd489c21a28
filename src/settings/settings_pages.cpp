/*
 * Makes the state object behind a settings card or the debug page; the content argument must match
 * exactly, and an unmatched one gives null.
 */
#include "settings/settings_pages.h"

#include "settings/change_password_card_state.h"
#include "settings/debug_page_state.h"

namespace velk {

QObject *makeSettingsContentState(const QVariantMap &args)
{
    if (args.value(QStringLiteral("content")).toString() == u"ChangePasswordCard")
        return new ChangePasswordCardState();
    return nullptr;
}

QObject *makeDebugPageState(const QVariantMap &)
{
    return new DebugPageState();
}

} // namespace velk
