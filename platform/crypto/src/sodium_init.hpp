#pragma once
// Internal: libsodium start-up and the always-on checks of this component.

#include <string_view>

namespace crypto::detail {

// Starts libsodium once per process (thread-safe); every wrapper calls it first.
void ensure_sodium();

// A broken invariant: prints one line to standard error and stops the program.
[[noreturn]] void fail(std::string_view what);

}  // namespace crypto::detail
