#pragma once
// The fonts shipped inside the program (":/assets/fonts/*.ttf"). They are registered once, at
// start-up before the first window: adding a font to the font database while a window's text is
// being laid out can pull a face out from under it. Later callers only read the families.
#include <QString>

namespace velk {

// Registers every bundled font; calls after the first do nothing.
void registerBundledFonts();
// The family of the bundled font file `fileName` ("LiberationSans-Regular.ttf"), registering the
// bundled fonts first when nothing has yet; empty when that file is not bundled or was refused.
QString bundledFontFamily(const QString &fileName);
// How many times the font database was asked to add a bundled font in this process.
int bundledFontRegistrations();

} // namespace velk
