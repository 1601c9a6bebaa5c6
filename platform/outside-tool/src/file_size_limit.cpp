#include "outside_tool/file_size_limit.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace outside_tool {
namespace {

constexpr int CHECK_HOLDS = 0;
constexpr int CHECK_FAILS = 1;
constexpr int NO_LIMIT = 3;

}  // namespace

std::expected<bool, std::string> under_file_size_limit(std::uint64_t bytes,
                                                       const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected("fork failed");
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(NO_LIMIT);
    ::_exit(check() ? CHECK_HOLDS : CHECK_FAILS);
  }
  int status = 0;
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
    case NO_LIMIT:
      return std::unexpected("the file-size limit could not be set");
  }
  return std::unexpected("the child exited with " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace outside_tool
