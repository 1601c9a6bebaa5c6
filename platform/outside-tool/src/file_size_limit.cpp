/*
 * Runs the check in a forked child that first lowers its own file-size limit.
 */
#include "outside_tool/file_size_limit.hpp"

#include <signal.h>
#include <sys/resource.h>

#include "child_check.hpp"

namespace outside_tool {

std::expected<bool, std::string> under_file_size_limit(std::uint64_t bytes,
                                                       const std::function<bool()>& check) {
  return detail::in_child(
      [bytes]() -> std::optional<std::string> {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are set together, so a check run by an ordinary user cannot raise it
        // again.
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "the file-size limit could not be set";
        return std::nullopt;
      },
      check);
}

}  // namespace outside_tool
