#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "env/env.hpp"

namespace dravo_llm_claude_cli::detail {

namespace {

struct Pipes {
  int fds[2] = {-1, -1};
  ~Pipes() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int take(int which) {
    const int fd = fds[which];
    fds[which] = -1;
    return fd;
  }
};

// Spawn attributes: a new process group, no blocked signals, default
// handlers (this process may ignore SIGPIPE; the tool should not inherit that).
struct Attributes {
  posix_spawnattr_t attr;
  Attributes() {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<Child, int> Child::spawn(const Comando& command) {
  Pipes out;
  Pipes err;
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0) return std::unexpected(errno);

  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, out.fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.actions, err.fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&files.actions, command.cwd.c_str());
  Attributes attributes;

  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  argv.push_back(command.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  std::vector<std::string> envp = env::child_environment();
  auto argv_pointers = pointers(argv);
  auto envp_pointers = pointers(envp);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, command.program.c_str(), &files.actions, &attributes.attr,
                                argv_pointers.data(), envp_pointers.data());
  if (rc != 0) return std::unexpected(rc);
  ::close(out.take(1));
  ::close(err.take(1));
  const int out_read = out.take(0);
  const int err_read = err.take(0);
  for (int fd : {out_read, err_read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return Child(pid, out_read, err_read);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), out_(other.out_), err_(other.err_) {
  other.pid_ = -1;
  other.out_ = -1;
  other.err_ = -1;
}

Child::~Child() {
  if (pid_ > 0) kill();
  close_pipes();
}

void Child::close_pipes() {
  for (int* fd : {&out_, &err_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool Child::drain(std::chrono::steady_clock::time_point deadline,
                  const std::function<void(Pipe, std::string_view)>& on_data) {
  char buffer[8192];
  while (out_ >= 0 || err_ >= 0) {
    const auto left = deadline - env::system_clock().steady();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(wait_ms, 60'000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_ : err_;
      if (fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        on_data(i == 0 ? Pipe::Out : Pipe::Err, std::string_view(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd);  // the end of this output, or a read error, which ends it too
        fd = -1;
      }
    }
  }
  return true;
}

bool Child::wait_for_exit(std::chrono::steady_clock::time_point deadline) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      break;  // exited (or cannot be waited for, which wait() reports)
    }
    const auto left = deadline - env::system_clock().steady();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    // The pidfd turns readable when the child exits; without one, look again soon.
    const auto wait_ms =
        std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 60'000);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(wait_ms));
    } else {
      ::poll(nullptr, 0, static_cast<int>(std::min<long long>(wait_ms, 10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

std::expected<int, int> Child::wait() {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done < 0) {
    const int error = errno;
    pid_ = -1;
    return std::unexpected(error);
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void Child::kill() {
  if (pid_ <= 0) return;
  // The child is not reaped yet, so its group id cannot have been reused.
  ::kill(-pid_, SIGKILL);
  (void)wait();
  close_pipes();
}

}  // namespace dravo_llm_claude_cli::detail
