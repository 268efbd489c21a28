#pragma once
// The footer line of the screens after sign-in: the maker's web address, a bullet and the
// running program's version.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace velk {

// The web address shown in the footer (a build setting, VELK_MAKER_WEB).
QString makerWebAddress();
// Web address, two blanks, "•", two blanks, "v" and the version: the session's appVersion,
// or this build's own version while none is set.
QString customFooterText();

// For QML (singleton `FooterInfo`).
class FooterInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit FooterInfo(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString text() const { return customFooterText(); }
};

} // namespace velk
