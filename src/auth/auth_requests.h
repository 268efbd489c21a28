#pragma once
// Sign-in: the credentials-only token, the session lookups of the login flow, the session
// token with its renewal (`usuarioAuth`) and the end of a session after a transport failure.
#include "platform/json.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velk {

// Reuse window of a session token, in whole minutes.
inline constexpr int kTokenReuseMinutes = 40;
inline const QString kLastTokenGeneratedAt = QStringLiteral("last_token_generated_at");
inline const QString kSessionExpiredMessage = QStringLiteral("Por su seguridad la sesión a expirado");

// The credentials-only token request: its decoded reply ("token", "clients"), or the sentence
// of what went wrong ("Credenciales incorrectas" only when the server refused the credentials).
struct FirstTokenReply {
    std::optional<Json> reply;
    QString failure;
};
QCoro::Task<FirstTokenReply> requestFirstToken(QString userName, QString password);
// The decoded reply of the credentials-only token request, or none.
QCoro::Task<std::optional<Json>> preAuth(QString userName, QString password);
// Lists of {"id", "name"}, or none.
QCoro::Task<std::optional<Json>> getRoles(qint64 clientId);
QCoro::Task<std::optional<Json>> getOrganizations(qint64 clientId, qint64 roleId);
// Sets Token.warehouseId to the first warehouse the server lists.
QCoro::Task<bool> getWarehouse(std::optional<qint64> clientId, std::optional<qint64> roleId,
                               std::optional<qint64> organizationId);

// Makes sure a current session token is held: reuses one younger than 40 minutes, else signs
// in again with the login fields' text and reloads the session configuration. Renewals are
// single-flight: callers arriving while one runs share its result; a forced call starts its
// own after the running one.
QCoro::Task<bool> usuarioAuth(bool forceNewToken = false);

// While held (a password change on its way), usuarioAuth reuses a current token but signs in
// with no password: the one in the login field may already be the old one.
void holdSignIns(bool held);
bool signInsHeld();

bool _canReuseCurrentToken();
std::optional<QDateTime> _getLastTokenGeneratedAt();
void _saveLastTokenGeneratedAt();
void _clearLastTokenGeneratedAt();

// Ends the session and leaves the login screen as the only route with a warning toast.
QCoro::Task<void> handle401();

void _loadAppVersion();

} // namespace velk
