#pragma once
// The start-up of the program, step by step in a fixed order. Each step is a hook so a test
// can follow the order; defaultStartupHooks() gives the program's own steps.
#include <functional>

#include <qcoro/qcorotask.h>

namespace velk {

struct StartupHooks {
    std::function<void()> bindToolkit;                   // 1. Material style, fonts, pages
    std::function<void()> registerUrlScheme;             // 2. "velkanto" for the current user
    std::function<void()> installHttpClientSettings;     // 3.
    std::function<void()> initializeLocalization;        // 4. the restored language, else "es"
    std::function<QCoro::Task<void>()> initializeCaches; // 5. the on-disk caches
    std::function<void()> loadUserData;                  // 6. UserData from the preferences
    std::function<void()> applyStoredTheme;              // 7. "isDarkMode" -> appThemeNotifier
    std::function<void()> startMainApp;                  // 8. the window
};

StartupHooks defaultStartupHooks();

// Runs the steps in order, awaiting the asynchronous one.
QCoro::Task<void> runStartup(StartupHooks hooks);

// Step 5: ProductRepository.initialize, OrderHistoryRepository.initialize and
// BPartnerRepository.initialize, in this order, each awaited.
QCoro::Task<void> initializeCaches();

// Step 1 once the QApplication (with the organisation and program names) exists: the
// Material style, the bundled fonts and the pages' state factories.
void bindToolkit();
void loadBundledFonts();

// The state factory of every page (Navigator::registerPage), one line per page; then
// subscribeCachesToSessionChange().
void registerPageStates();

// What a change of client, role or organisation drops (SessionChange), in this order: the
// dashboard's chart rows, the product picker's cache (the product cache's memory), then the
// product and the customer downloads, each of which also drops its repository's memory.
void subscribeCachesToSessionChange();

} // namespace velk
