#include "platform/clock.h"

namespace velk {

static std::function<QDateTime()> &clockFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}

QDateTime Clock::now()
{
    const auto &fn = clockFn();
    return fn ? fn() : QDateTime::currentDateTime();
}

void Clock::set(std::function<QDateTime()> fn)
{
    clockFn() = std::move(fn);
}

void Clock::reset()
{
    clockFn() = nullptr;
}

} // namespace velk
