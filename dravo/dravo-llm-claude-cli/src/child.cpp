#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// Holds SIGPIPE on this thread while the input is written, so a child that
// closed its input makes write fail with EPIPE instead of ending this process.
// A signal raised meanwhile is taken off again; one pending from before is
// left alone.
class BrokenPipeHeld {
 public:
  BrokenPipeHeld() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
    pending_before_ = pending();
  }
  BrokenPipeHeld(const BrokenPipeHeld&) = delete;
  BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;
  ~BrokenPipeHeld() {
    const timespec now{0, 0};
    if (!pending_before_ && pending()) ::sigtimedwait(&signal_, nullptr, &now);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  static bool pending() {
    sigset_t set;
    sigemptyset(&set);
    ::sigpending(&set);
    return sigismember(&set, SIGPIPE) == 1;
  }
  sigset_t signal_;
  sigset_t previous_;
  bool pending_before_ = false;
};

}  // namespace

std::expected<Child, int> Child::spawn(const Comando& command) {
  Pipes in;
  Pipes out;
  Pipes err;
  if (::pipe2(in.fds, O_CLOEXEC) != 0 || ::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0)
    return std::unexpected(errno);

  // A process group of its own, so that killing the tool kills what it started.
  env::ChildSpec spec;
  spec.file = command.program;
  spec.argv.reserve(command.args.size() + 1);
  spec.argv.push_back(command.program);
  spec.argv.insert(spec.argv.end(), command.args.begin(), command.args.end());
  spec.environment = env::child_environment();
  spec.in = env::Descriptor{in.fds[0]};
  spec.out = env::Descriptor{out.fds[1]};
  spec.err = env::Descriptor{err.fds[1]};
  spec.cwd = command.cwd.string();
  spec.group = env::ProcessGroup::Own;
  const auto pid = env::spawn_child(spec);
  if (!pid) return std::unexpected(pid.error());
  ::close(in.take(0));
  ::close(out.take(1));
  ::close(err.take(1));
  int in_write = in.take(1);
  const int out_read = out.take(0);
  const int err_read = err.take(0);
  for (int fd : {in_write, out_read, err_read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (command.input.empty()) {
    ::close(in_write);  // the tool reads the end of its input at once
    in_write = -1;
  }
  return Child(*pid, in_write, out_read, err_read, command.input);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      in_(other.in_),
      out_(other.out_),
      err_(other.err_),
      input_(std::move(other.input_)),
      sent_(other.sent_) {
  other.pid_ = -1;
  other.in_ = -1;
  other.out_ = -1;
  other.err_ = -1;
}

Child::~Child() {
  if (pid_ > 0) kill();
  close_pipes();
}

void Child::close_pipes() {
  for (int* fd : {&in_, &out_, &err_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void Child::write_input() {
  while (sent_ < input_.size()) {
    const ssize_t n = ::write(in_, input_.data() + sent_, input_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // the pipe is full: on when the child has read some
    // EPIPE: the child wants no more.
    break;
  }
  ::close(in_);
  in_ = -1;
}

bool Child::drain(std::chrono::steady_clock::time_point deadline,
                  const std::function<void(Pipe, std::string_view)>& on_data) {
  const BrokenPipeHeld held;
  char buffer[8192];
  while (out_ >= 0 || err_ >= 0) {
    const auto left = deadline - env::system_clock().steady();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // A negative descriptor is left out by poll.
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(wait_ms, 60'000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (in_ >= 0 && fds[2].revents != 0) write_input();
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
