#pragma once
// The two catalogue downloads as QML singletons of Velk.Core; create() hands QML the instance
// that C++ uses.
#include "shell/qml_services.h"
#include "cache/bpartner_sync_controller.h"
#include "cache/product_sync_controller.h"

#include <QQmlEngine>
#include <qqmlintegration.h>

namespace velk {

struct CatalogSyncControllerForeign {
    Q_GADGET
    QML_FOREIGN(velk::CatalogSyncController)
    QML_ANONYMOUS
};

struct ProductSyncControllerForeign {
    Q_GADGET
    QML_FOREIGN(velk::ProductSyncController)
    QML_NAMED_ELEMENT(ProductSyncController)
    QML_SINGLETON
public:
    static ProductSyncController *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(ProductSyncController::instance());
    }
};

struct BPartnerSyncControllerForeign {
    Q_GADGET
    QML_FOREIGN(velk::BPartnerSyncController)
    QML_NAMED_ELEMENT(BPartnerSyncController)
    QML_SINGLETON
public:
    static BPartnerSyncController *create(QQmlEngine *, QJSEngine *)
    {
        return cppOwned(BPartnerSyncController::instance());
    }
};

} // namespace velk
