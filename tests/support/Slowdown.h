// How many times slower than a plain build the test's build runs: ASan
// about twice, TSan several times (the factors tests/CMakeLists.txt scales
// the tests' time-outs by). The few bounds a test derives from the code's
// own times are scaled by it, never written as fixed numbers.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVELO_TEST_TSAN 1
#elif __has_feature(address_sanitizer)
#define TARVELO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TARVELO_TEST_TSAN 1
#elif defined(__SANITIZE_ADDRESS__)
#define TARVELO_TEST_ASAN 1
#endif

namespace testsupport {
#if defined(TARVELO_TEST_TSAN)
constexpr int kSlowdown = 5;
#elif defined(TARVELO_TEST_ASAN)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif
}  // namespace testsupport
