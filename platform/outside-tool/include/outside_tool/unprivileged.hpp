#pragma once
// Test support: a check run as an ordinary user, for what root is never
// refused (reading a file or a folder without permission to).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace outside_tool {

// The user a test run as root acts as: "nobody".
inline constexpr uid_t UNPRIVILEGED_USER = 65534;

// What `check` answers in a forked child that, when this process is root,
// first becomes UNPRIVILEGED_USER (group too), and otherwise runs as this
// user. What it touches must be within that user's reach: a scratch folder
// of the system's temporary folder given to it by `hand_to_unprivileged`.
// Nothing `check` changes in memory reaches the test. Why there is no answer otherwise.
std::expected<bool, std::string> as_unprivileged(const std::function<bool()>& check);

// Gives `path` to UNPRIVILEGED_USER when this process is root; true when done
// or not needed.
bool hand_to_unprivileged(const std::filesystem::path& path);

}  // namespace outside_tool
