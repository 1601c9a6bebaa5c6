#include "sodium_init.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace crypto::detail {

void ensure_sodium() {
  // A function-local static is initialised exactly once, even under contention.
  static const bool ready = [] {
    if (sodium_init() < 0) fail("libsodium could not be initialised");
    return true;
  }();
  (void)ready;
}

void fail(std::string_view what) {
  std::fprintf(stderr, "crypto: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace crypto::detail
