#pragma once
// The background download of the whole product catalogue.
#include <QObject>

namespace velk {

class ProductSyncController : public QObject {
    Q_OBJECT
public:
    static ProductSyncController &instance();
    // Stops the download for a change of session and drops the product cache's memory.
    void cancelForSessionChange();
};

} // namespace velk
