#pragma once
// The login screen: credentials, remembered user and language, the server dialog and the
// credentials-only sign-in that opens the client, role and organisation choice.
#include "app/page_lifetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace velk {

class TextController;

// The server address used when none is stored: the local simulator of the demo.
inline const QString kDefaultServerUrl = QStringLiteral("http://127.0.0.1:8088");
inline const QString kServerUrlExample = QStringLiteral("https://erp.mitienda.com.pa");

class LoginPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the navigator")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY rememberChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY versionTextChanged)
    Q_PROPERTY(QObject *user READ user CONSTANT)
    Q_PROPERTY(QObject *password READ password CONSTANT)
    Q_PROPERTY(QObject *urlField READ urlField CONSTANT)
    Q_PROPERTY(QObject *terminalField READ terminalField CONSTANT)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString serverUrlExample READ serverUrlExample CONSTANT)
public:
    explicit LoginPageState(QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    bool remember() const { return m_remember; }
    void setRemember(bool on);
    const QString &versionText() const { return m_versionText; }
    QObject *user() const;
    QObject *password() const;
    QObject *urlField() const;
    QObject *terminalField() const;
    TextController &urlController() const { return *m_url; }
    TextController &terminalController() const { return *m_terminal; }
    QVariantList languages() const;
    QString serverUrlExample() const { return kServerUrlExample; }

    // The start loads, in this order.
    void _loadConfig();
    void _loadRememberedUser();
    void _loadSavedLanguage();
    void _checkVersion();

    // The sign-in button and Enter in the password field.
    Q_INVOKABLE void login();
    QCoro::Task<void> _funcionLogin(QString user, QString password);
    // Stores the server address and terminal in force.
    void _saveConfig();
    // The gear button: the server dialog, then the confirmation dialog when saved.
    Q_INVOKABLE void openServerDialog();
    // The line under the server address: a warning when it is plain http, else empty.
    Q_INVOKABLE QString addressWarning(const QString &url) const;
    QCoro::Task<void> _showBaseURLDialog();
    QCoro::Task<void> _resetDialog();
    // The language drop-down.
    Q_INVOKABLE void chooseLanguage(const QString &code);

    // Whether the screen's route still stands.
    bool isShown() const { return m_page.isShown(); }

signals:
    void busyChanged();
    void rememberChanged();
    void versionTextChanged();

private:
    void setBusy(bool b);
    // Puts the two dialog fields into force: Base.url and POS.terminalId.
    void applyFields();

    bool m_busy = false;
    bool m_remember = false;
    QString m_versionText;
    TextController *m_url;
    TextController *m_terminal;
    PageLifetime m_page{this};
};

// The sentence of this computer's store refusing a write: why, and the data folder.
QString storeNotWritableText(const std::exception &e);
// Runs a write to this computer's store; when the store refuses it, a toast says so and it
// gives false.
bool keptOnThisComputer(const std::function<void()> &write);

// The terminal text read as an id: digits only, none when empty or not a number.
std::optional<qint64> terminalIdFromText(const QString &text);

} // namespace velk
