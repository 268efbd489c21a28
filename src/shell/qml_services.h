/*
 * Makes existing C++ services available to QML without touching their own headers. Each small
 * gadget only carries the registration: QML_FOREIGN names the real class, QML_NAMED_ELEMENT the
 * name used in QML, and the engine calls the static create() to get the object, which passes
 * through cppOwned() on its way.
 */
#pragma once
// The process-wide services as QML singletons of Velk.Core. Each create() hands QML the
// instance that C++ uses, so QML and C++ always see the same object.
#include "app/app_themes.h"
#include "app/bottom_notice.h"
#include "app/dialogs.h"
#include "shell/main_app.h"
#include "app/navigator.h"
#include "app/theme_switcher.h"
#include "app/toast_message.h"

#include <QQmlEngine>
#include <qqmlintegration.h>

namespace velk {

// A QML engine takes ownership of what a singleton's create() returns and would delete it when the
// engine goes. Marking the object as C++ owned lets it outlive the engine that MainApp::dispose()
// destroys, so the next engine can be handed the same object.
template<typename T>
T *cppOwned(T &object)
{
    QQmlEngine::setObjectOwnership(&object, QQmlEngine::CppOwnership);
    return &object;
}

struct NavigatorForeign {
    Q_GADGET
    QML_FOREIGN(velk::Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON
public:
    static Navigator *create(QQmlEngine *, QJSEngine *) { return cppOwned(Navigator::instance()); }
};

struct DialogsForeign {
    Q_GADGET
    QML_FOREIGN(velk::Dialogs)
    QML_NAMED_ELEMENT(Dialogs)
    QML_SINGLETON
public:
    static Dialogs *create(QQmlEngine *, QJSEngine *) { return cppOwned(Dialogs::instance()); }
};

struct ToastMessageForeign {
    Q_GADGET
    QML_FOREIGN(velk::ToastMessage)
    QML_NAMED_ELEMENT(ToastMessage)
    QML_SINGLETON
public:
    static ToastMessage *create(QQmlEngine *, QJSEngine *) { return cppOwned(ToastMessage::instance()); }
};

struct BottomNoticeForeign {
    Q_GADGET
    QML_FOREIGN(velk::BottomNotice)
    QML_NAMED_ELEMENT(BottomNotice)
    QML_SINGLETON
public:
    static BottomNotice *create(QQmlEngine *, QJSEngine *) { return cppOwned(BottomNotice::instance()); }
};

struct ThemeForeign {
    Q_GADGET
    QML_FOREIGN(velk::AppThemeNotifier)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
public:
    static AppThemeNotifier *create(QQmlEngine *, QJSEngine *) { return cppOwned(appThemeNotifier()); }
};

struct ThemeSwitcherForeign {
    Q_GADGET
    QML_FOREIGN(velk::ThemeSwitcherController)
    QML_NAMED_ELEMENT(ThemeSwitcher)
    QML_SINGLETON
public:
    static ThemeSwitcherController *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(ThemeSwitcherController::instance());
    }
};

// MainApp holds the engine itself, so under QML ownership the engine would delete its own owner.
struct MainAppForeign {
    Q_GADGET
    QML_FOREIGN(velk::MainApp)
    QML_NAMED_ELEMENT(MainApp)
    QML_SINGLETON
public:
    static MainApp *create(QQmlEngine *, QJSEngine *) { return cppOwned(MainApp::instance()); }
};

} // namespace velk
