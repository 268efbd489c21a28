#pragma once
// The background download of the whole customer list.
#include <QObject>

namespace velk {

class BPartnerSyncController : public QObject {
    Q_OBJECT
public:
    static BPartnerSyncController &instance();
    // Stops the download for a change of session and drops the customer cache's memory.
    void cancelForSessionChange();
};

} // namespace velk
