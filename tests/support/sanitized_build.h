#pragma once

#include <QTest>

namespace ostrel::test {

// Whether this build is instrumented by a sanitizer (scripts/test --sanitize). Time and memory
// measured in such a build say more about the instrumentation than about the client.
#ifdef OSTREL_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

} // namespace ostrel::test

// In a sanitized build, ends the test as skipped with the reason, naming what it measures: put
// where the measurement begins, so that the checks before it still run.
#define OSTREL_SKIP_MEASUREMENT_WHEN_SANITIZED(what)                                               \
    do {                                                                                           \
        if (ostrel::test::kSanitizedBuild)                                                         \
            QSKIP("measures " what ", which a sanitizer's instrumentation changes: "               \
                  "does not apply to this build");                                                 \
    } while (false)
