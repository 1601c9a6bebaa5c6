/*
 * Prints a length-bounded, prefixed line to standard error, then aborts the process.
 */
#include "fail.hpp"

#include <cstdio>
#include <cstdlib>

namespace libp2p::detail {

void fail(std::string_view what) {
  std::fprintf(stderr, "libp2p: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace libp2p::detail
