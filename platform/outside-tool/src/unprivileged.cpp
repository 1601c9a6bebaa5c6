/*
 * Runs a check as another user by changing identity in a forked child, and gives files to that
 * user beforehand.
 */
#include "outside_tool/unprivileged.hpp"

#include <unistd.h>

#include "child_check.hpp"

namespace outside_tool {

std::expected<bool, std::string> as_unprivileged(const std::function<bool()>& check) {
  return detail::in_child(
      []() -> std::optional<std::string> {
        if (::geteuid() != 0) return std::nullopt;
        // The group changes first: once setuid has given up root, setgid would be refused.
        if (::setgid(UNPRIVILEGED_USER) != 0 || ::setuid(UNPRIVILEGED_USER) != 0)
          return "could not become user " + std::to_string(UNPRIVILEGED_USER);
        return std::nullopt;
      },
      check);
}

bool hand_to_unprivileged(const std::filesystem::path& path) {
  return ::geteuid() != 0 || ::chown(path.c_str(), UNPRIVILEGED_USER, UNPRIVILEGED_USER) == 0;
}

}  // namespace outside_tool
