/*
 * Starts a child process with no signal blocked and only the descriptors it is given, then waits
 * for it. spawn_child returns the pid; wait_child_exit can watch it up to a deadline without
 * collecting it, and reap_child collects the exit status. A pid is to be reaped once, as the
 * kernel may reuse the number afterwards.
 */
#include "env/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace env {
namespace {

struct SpawnAttributes {
  posix_spawnattr_t attr;
  explicit SpawnAttributes(ProcessGroup group) {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    // Ignored signals stay ignored across exec, so they are set back to their defaults. SIGKILL
    // and SIGSTOP are left out because their action cannot be changed.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group == ProcessGroup::Own) {
      // Group 0 makes the child lead a group numbered by its own pid.
      posix_spawnattr_setpgroup(&attr, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct SpawnFileActions {
  posix_spawn_file_actions_t actions;
  SpawnFileActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // A stream holding neither alternative adds no action, so the child inherits the parent's.
  void stream(const ChildStream& stream, int target, int null_flags) {
    if (std::holds_alternative<NullDevice>(stream)) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
    } else if (const auto* d = std::get_if<Descriptor>(&stream)) {
      posix_spawn_file_actions_adddup2(&actions, d->fd, target);
    }
  }
};

// The pointers lead into the strings of `texts`, which must outlive the result.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<int, int> spawn_child(const ChildSpec& spec) {
  SpawnFileActions files;
  files.stream(spec.in, STDIN_FILENO, O_RDONLY);
  files.stream(spec.out, STDOUT_FILENO, O_WRONLY);
  files.stream(spec.err, STDERR_FILENO, O_WRONLY);
  // Comes after the three streams, whose source descriptors must still be open when they are
  // duplicated.
  posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&files.actions, spec.cwd.c_str());
  SpawnAttributes attributes(spec.group);

  std::vector<std::string> argv = spec.argv;
  std::vector<std::string> envp = spec.environment;
  auto argv_pointers = null_terminated(argv);
  auto envp_pointers = null_terminated(envp);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, spec.file.c_str(), &files.actions, &attributes.attr, argv_pointers.data(),
                                envp_pointers.data());
  if (rc != 0) return std::unexpected(rc);
  return static_cast<int>(pid);
}

std::expected<int, int> reap_child(int pid) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done < 0) return std::unexpected(errno);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal follows the shell's convention: SIGKILL, 9, gives 137.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool wait_child_exit(int pid, std::chrono::steady_clock::time_point deadline, const Clock& clock) {
  // The pidfd turns readable when the child exits; without one, look again soon.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool exited = false;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the status for reap_child. A failed call also counts as exited, as when the
    // child has already been reaped.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
      exited = true;
      break;
    }
    // Rounded up, so 0.3 ms left waits 1 ms instead of ending before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.steady());
    if (left.count() <= 0) break;
    // The cap keeps the value within poll's int; longer waits go round the loop again.
    const auto wait_ms = std::min<long long>(left.count(), 60'000);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(wait_ms));
    } else {
      ::poll(nullptr, 0, static_cast<int>(std::min<long long>(wait_ms, 10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return exited;
}

}  // namespace env
