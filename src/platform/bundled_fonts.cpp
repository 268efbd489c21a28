/*
 * Adds the embedded .ttf files to Qt's font database once and keeps their families by file name in
 * one process-wide registry.
 */
#include "platform/bundled_fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>

namespace velk {

namespace {

struct Registry {
    bool done = false;
    int registrations = 0;
    QHash<QString, QString> families; // file name -> family
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

void registerBundledFonts()
{
    Registry &r = registry();
    if (r.done)
        return;
    // Set before the loop, so a font that fails is not tried again later.
    r.done = true;
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        ++r.registrations;
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
        // A refused file (-1) was still counted above but gets no family entry.
        if (id >= 0)
            r.families.insert(file, QFontDatabase::applicationFontFamilies(id).value(0));
    }
}

QString bundledFontFamily(const QString &fileName)
{
    registerBundledFonts();
    return registry().families.value(fileName);
}

// Registers nothing itself, so it gives 0 until a first registration has run.
int bundledFontRegistrations() { return registry().registrations; }

} // namespace velk
