#pragma once
// Whether this program runs under AddressSanitizer or ThreadSanitizer: tests
// that bound time or address space allow for them. g++ says so by macro,
// clang 16 only through __has_feature.

namespace outside_tool {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

}  // namespace outside_tool
