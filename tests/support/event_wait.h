#pragma once
// How long a test gives the event it waits for before it gives up. A wait returns as soon as its
// event has come, so a long limit costs nothing when things are well; it is there for a slow,
// busy machine (a build beside the tests, many tests at once), where an answer or a frame may
// take many seconds.
#include <QtTest/QtTest>

namespace velk::test {

inline constexpr int kEventWaitMs = 60000;

} // namespace velk::test

// QtTest's QTRY_VERIFY and QTRY_COMPARE give up after five seconds: here they wait as long as
// every other wait of the suite (a deadline of their own stays with the _WITH_TIMEOUT forms).
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr)                                                                                              \
    do {                                                                                                               \
        if (!(expr))                                                                                                   \
            (void)QTest::qWaitFor([&]() { return bool(expr); }, ::velk::test::kEventWaitMs);                           \
        QVERIFY(expr);                                                                                                 \
    } while (false)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected)                                                                                   \
    do {                                                                                                               \
        if (!((expr) == (expected)))                                                                                   \
            (void)QTest::qWaitFor([&]() { return bool((expr) == (expected)); }, ::velk::test::kEventWaitMs);           \
        QCOMPARE(expr, expected);                                                                                      \
    } while (false)
