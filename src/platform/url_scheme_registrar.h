#pragma once
// Registers the program as the handler of a custom URL scheme for the current user. Under
// Windows it writes the values below the user's registry root; elsewhere a stand-in records
// the same keys and values, so the command that Windows would run can be checked anywhere.
#include <QList>
#include <QString>

namespace velk {

struct RegistryValue {
    QString key;   // below the current user's root, e.g. "Software\Classes\velkanto"
    QString name;  // empty for the key's default (unnamed) value
    QString value; // a string value
    bool operator==(const RegistryValue &) const = default;
};

class UrlSchemeRegistrar {
public:
    // The command Windows runs for a link: the executable's full path and the link, each in
    // double quotes, so a path with blanks stays one argument.
    static QString commandFor(const QString &executablePath);
    // The values that register `scheme` for the executable.
    static QList<RegistryValue> valuesFor(const QString &scheme, const QString &executablePath);

    // Writes (overwrites) the values for the running executable. False when a value could
    // not be written.
    static bool registerScheme(const QString &scheme);
    static bool registerScheme(const QString &scheme, const QString &executablePath);

    // What the stand-in wrote so far (empty under Windows).
    static QList<RegistryValue> recorded();
    static void clearRecorded();
};

} // namespace velk
