#pragma once
// The program's clock; tests replace it so rules on elapsed time need no waiting.
#include <QDateTime>

#include <functional>

namespace velk {

struct Clock {
    static QDateTime now();
    static void set(std::function<QDateTime()> fn); // tests
    static void reset();
};

} // namespace velk
