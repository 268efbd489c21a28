#pragma once
// The orders on which a state-changing action (complete, refund, credit memo, resend of the
// electronic invoice) is running, for the whole program: a second start on the same order is
// refused until the first ends, whichever screen started it.
#include <QObject>

#include <set>

namespace velk {

class OrderActionGuard : public QObject {
    Q_OBJECT
public:
    static OrderActionGuard &instance();

    // Marks the order busy; false (and nothing changes) when it already is.
    bool tryBegin(qint64 orderId);
    void end(qint64 orderId);
    bool isBusy(qint64 orderId) const;

signals:
    // The order became busy or free.
    void busyChanged(qint64 orderId, bool busy);

private:
    std::set<qint64> m_busy;
};

// Holds an order busy for its lifetime when it could take it; `held()` tells whether it did.
class OrderActionLease {
public:
    explicit OrderActionLease(qint64 orderId);
    ~OrderActionLease();
    OrderActionLease(const OrderActionLease &) = delete;
    OrderActionLease &operator=(const OrderActionLease &) = delete;
    bool held() const { return m_held; }

private:
    qint64 m_orderId;
    bool m_held;
};

} // namespace velk
