/*
 * Builds the registry values that tie a URL scheme to an executable and applies them one by one.
 * valuesFor() is the single source of keys and values, so the Windows writer and the in-memory
 * list elsewhere receive the same data.
 */
#include "platform/url_scheme_registrar.h"
#include "platform/log_categories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velk {

// The list is built on the first call and shared by the whole process, so entries stay until
// clearRecorded() empties it.
static QList<RegistryValue> &recordedValues()
{
    static QList<RegistryValue> values;
    return values;
}

QString UrlSchemeRegistrar::commandFor(const QString &executablePath)
{
    // On Windows, C:/Apps/velk.exe gives "C:\Apps\velk.exe" "%1"; the shell puts the link in place
    // of %1.
    return u'"' + QDir::toNativeSeparators(executablePath) + QStringLiteral("\" \"%1\"");
}

QList<RegistryValue> UrlSchemeRegistrar::valuesFor(const QString &scheme, const QString &executablePath)
{
    const QString root = QStringLiteral("Software\\Classes\\") + scheme;
    // Windows looks for the presence of the "URL Protocol" value, whose text stays empty. The
    // command goes into the unnamed value of the subkey.
    return {
        {root, QStringLiteral("URL Protocol"), QString()},
        {root + QStringLiteral("\\shell\\open\\command"), QString(), commandFor(executablePath)},
    };
}

#ifdef Q_OS_WIN
static bool writeValue(const RegistryValue &v)
{
    HKEY key = nullptr;
    const std::wstring path = v.key.toStdWString();
    // Opens the key if it exists and otherwise creates it, missing parents included.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const std::wstring name = v.name.toStdWString();
    const std::wstring data = v.value.toStdWString();
    // A null name addresses the key's default value. The size counts bytes and includes the
    // closing null: three characters give (3 + 1) * 2 = 8.
    const LONG rc = RegSetValueExW(key, v.name.isEmpty() ? nullptr : name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE *>(data.c_str()),
                                   DWORD((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
#endif

bool UrlSchemeRegistrar::registerScheme(const QString &scheme)
{
    return registerScheme(scheme, QCoreApplication::applicationFilePath());
}

bool UrlSchemeRegistrar::registerScheme(const QString &scheme, const QString &executablePath)
{
    bool ok = true;
    for (const RegistryValue &v : valuesFor(scheme, executablePath)) {
#ifdef Q_OS_WIN
        if (!writeValue(v)) {
            // A failure is remembered but the loop goes on, so the remaining values are still
            // tried.
            ok = false;
            qCInfo(lcPlatform) << "Could not write the registry value" << v.key << v.name;
        }
#else
        auto &rec = recordedValues();
        // An entry with the same key and name is replaced, as a registry write would do:
        // registering one scheme twice leaves two entries, not four.
        auto same = std::find_if(rec.begin(), rec.end(),
                                 [&](const RegistryValue &r) { return r.key == v.key && r.name == v.name; });
        if (same != rec.end())
            *same = v;
        else
            rec.append(v);
#endif
    }
    return ok;
}

QList<RegistryValue> UrlSchemeRegistrar::recorded()
{
    return recordedValues();
}

void UrlSchemeRegistrar::clearRecorded()
{
    recordedValues().clear();
}

} // namespace velk
