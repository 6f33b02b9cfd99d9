#pragma once

// How long tests wait. A wait for a condition ends as soon as the condition holds, so its limit
// only bounds a failure: the limits in the tests are written for a quick machine, and every one
// is taken times one factor, the build's own (KV_TEST_PATIENCE: 4 for a sanitizer build, 2
// otherwise) unless the environment's KV_TEST_PATIENCE names another. CTest hands each test the
// factor that its own limits, per program and per test function, were derived from when the
// build folder was configured (cmake/KestrovaTargets.cmake). This header comes before every
// test's own code, so Qt Test's QTRY_ macros take the factor as well, their 5 s default
// included.

#include <QtTest>

#include <cstdlib>

#ifndef KV_TEST_PATIENCE
#define KV_TEST_PATIENCE 2
#endif

namespace KestrovaTest {

inline int Patience()
{
    static const int factor = [] {
        const char *value = std::getenv("KV_TEST_PATIENCE");
        const int asked = value ? std::atoi(value) : 0;
        return asked > 0 ? asked : KV_TEST_PATIENCE;
    }();
    return factor;
}

// A limit in milliseconds, as this build and machine take it.
inline int Patient(int milliseconds)
{
    return milliseconds * Patience();
}

} // namespace KestrovaTest

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                    \
    do {                                                                                           \
        QTRY_IMPL((expr), (KestrovaTest::Patient(timeout)));                                       \
        QVERIFY(expr);                                                                             \
    } while (false)

#undef QTRY_VERIFY2_WITH_TIMEOUT
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                \
    do {                                                                                           \
        QTRY_IMPL((expr), (KestrovaTest::Patient(timeout)));                                       \
        QVERIFY2(expr, messageExpression);                                                         \
    } while (false)

#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                         \
    do {                                                                                           \
        QTRY_IMPL(((expr) == (expected)), (KestrovaTest::Patient(timeout)));                       \
        QCOMPARE((expr), expected);                                                                \
    } while (false)
