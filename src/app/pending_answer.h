#pragma once
// A one-shot answer that a coroutine awaits until the view, a test or the code that owns it
// gives it. Resolving twice keeps the first value; dropping it unresolved resolves it with an
// invalid QVariant, so no awaiter is ever left hanging.
#include <QFuture>
#include <QPromise>
#include <QVariant>

#include <qcoro/qcorofuture.h>

namespace velk {

class PendingAnswer {
public:
    PendingAnswer() { m_promise.start(); }
    ~PendingAnswer() { resolve(QVariant()); }
    PendingAnswer(const PendingAnswer &) = delete;
    PendingAnswer &operator=(const PendingAnswer &) = delete;

    // Awaiting the future resumes the awaiter from the event loop, never inside resolve().
    QFuture<QVariant> future() { return m_promise.future(); }

    void resolve(const QVariant &value)
    {
        if (m_resolved)
            return;
        m_resolved = true;
        m_promise.addResult(value);
        m_promise.finish();
    }
    bool isResolved() const { return m_resolved; }

private:
    QPromise<QVariant> m_promise;
    bool m_resolved = false;
};

} // namespace velk
