#pragma once
// The state factories of the settings pages.
#include <QObject>
#include <QVariantMap>

namespace velk {

// SettingsContentPage {"title", "content"}: the state of the card it hosts, none for an
// unknown content.
QObject *makeSettingsContentState(const QVariantMap &args);
QObject *makeDebugPageState(const QVariantMap &args);

} // namespace velk
