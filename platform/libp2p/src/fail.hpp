#pragma once
// Internal: the always-on checks of this component.

#include <string_view>

namespace libp2p::detail {

// A broken invariant: prints one line to standard error and stops the program.
[[noreturn]] void fail(std::string_view what);

}  // namespace libp2p::detail
