#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "env/env.hpp"
#include "env/spawn.hpp"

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

}  // namespace

std::expected<Child, int> Child::spawn(const Comando& command) {
  Pipes out;
  Pipes err;
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0) return std::unexpected(errno);

  // A process group of its own, so that killing the tool kills what it started.
  env::ChildSpec spec;
  spec.file = command.program;
  spec.argv.reserve(command.args.size() + 1);
  spec.argv.push_back(command.program);
  spec.argv.insert(spec.argv.end(), command.args.begin(), command.args.end());
  spec.environment = env::child_environment();
  spec.in = env::NullDevice{};
  spec.out = env::Descriptor{out.fds[1]};
  spec.err = env::Descriptor{err.fds[1]};
  spec.cwd = command.cwd.string();
  spec.group = env::ProcessGroup::Own;
  const auto pid = env::spawn_child(spec);
  if (!pid) return std::unexpected(pid.error());
  ::close(out.take(1));
  ::close(err.take(1));
  const int out_read = out.take(0);
  const int err_read = err.take(0);
  for (int fd : {out_read, err_read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return Child(*pid, out_read, err_read);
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
  return env::wait_child_exit(pid_, deadline, env::system_clock());
}

std::expected<int, int> Child::wait() {
  auto code = env::reap_child(pid_);
  pid_ = -1;
  return code;
}

void Child::kill() {
  if (pid_ <= 0) return;
  // The child is not reaped yet, so its group id cannot have been reused.
  ::kill(-pid_, SIGKILL);
  (void)wait();
  close_pipes();
}

}  // namespace dravo_llm_claude_cli::detail
