#pragma once
// What this build's sanitizer costs, for the few bounds that are about the program's own time or
// memory. The bounds are set for the usual test build (AddressSanitizer and UBSan); under
// ThreadSanitizer every memory access is checked against shadow memory several times the size of
// what the program touches, so the same work takes several times longer and resident memory grows
// faster. Such a bound is multiplied by the factor of the build it runs in, never loosened for all.
#include <chrono>
#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define VEK_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_TEST_THREAD_SANITIZER 1
#endif
#endif

namespace vek::test {

#if defined(VEK_TEST_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif

// ThreadSanitizer runs code about five to fifteen times slower than a plain build, AddressSanitizer
// about two: a time limit set for the usual build gets five times as long.
inline constexpr int kSanitizerTimeFactor = kThreadSanitizerBuild ? 5 : 1;
// ThreadSanitizer maps shadow and meta memory beside every page the program touches, so resident
// memory grows several times as fast as the program's own.
inline constexpr std::size_t kSanitizerMemoryFactor = kThreadSanitizerBuild ? 4 : 1;

// A time limit of the usual build, as long as this build needs for the same work.
template <class Rep, class Period>
constexpr auto ScaledForSanitizer(std::chrono::duration<Rep, Period> limit) {
  return limit * kSanitizerTimeFactor;
}

}  // namespace vek::test
