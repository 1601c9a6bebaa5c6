/*
 * Forks, lets the child prepare itself and then evaluate the check, and carries the answer back as
 * an exit status that the parent decodes into true, false or a reason.
 */
#include "child_check.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace outside_tool::detail {
namespace {

constexpr int CHECK_HOLDS = 0;
constexpr int CHECK_FAILS = 1;
constexpr int NOT_PREPARED = 3;

}  // namespace

std::expected<bool, std::string> in_child(const std::function<std::optional<std::string>()>& prepare,
                                          const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected("fork failed");
  // The child leaves through _exit, so the exit handlers and buffered output it copied from the
  // test are not run or flushed a second time.
  if (child == 0) {
    if (const auto why = prepare()) {
      std::fprintf(stderr, "%s\n", why->c_str());
      ::_exit(NOT_PREPARED);
    }
    ::_exit(check() ? CHECK_HOLDS : CHECK_FAILS);
  }
  int status = 0;
  // A signal that interrupts the wait says nothing about the child, so EINTR just waits again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected("lost the child");
  }
  if (!WIFEXITED(status))
    return std::unexpected("the child ended by signal " + std::to_string(WTERMSIG(status)));
  switch (WEXITSTATUS(status)) {
    case CHECK_HOLDS:
      return true;
    case CHECK_FAILS:
      return false;
    case NOT_PREPARED:
      return std::unexpected("the child could not be set up (its reason is on standard error)");
  }
  return std::unexpected("the child exited with " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace outside_tool::detail
