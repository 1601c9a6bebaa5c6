#pragma once
// Test support: a piece of a test run where the disk refuses bytes past a
// size, as a full disk would.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace outside_tool {

// What `check` answers when run in a forked child whose files cannot grow
// past `bytes` (writes beyond fail with EFBIG instead of raising SIGXFSZ).
// The limit holds for a whole process, hence the child: nothing `check`
// changes in memory reaches the test. Why there is no answer otherwise.
std::expected<bool, std::string> under_file_size_limit(std::uint64_t bytes,
                                                       const std::function<bool()>& check);

}  // namespace outside_tool
