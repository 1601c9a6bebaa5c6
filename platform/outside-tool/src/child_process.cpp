/*
 * Starts a program with both standard streams piped and owns it until it has ended. spawn_piped
 * makes the pipes and the process and hands back the two ends the test uses; ChildProcess holds
 * them together with the pid. Moving or taking leaves -1 behind and stop() skips what is -1, so
 * nothing is closed or waited for twice.
 */
#include "outside_tool/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include "spawn.hpp"

extern char** environ;

namespace outside_tool {

namespace detail {

std::expected<Piped, std::string> spawn_piped(const std::vector<std::string>& argv) {
  // A child that exits while we write to it must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto a standard descriptor gives a copy without close-on-exec, so these two survive the
  // exec while the O_CLOEXEC originals do not.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  // Sockets and pipes the test holds stay the test's: a child keeping them open would hide their closing.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends: while it held a write end of the output pipe, reading that
  // pipe would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return std::unexpected(argv[0] + ": " + std::strerror(rc));
  }
  return Piped{pid, in_pipe[1], out_pipe[0]};
}

}  // namespace detail

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv) {
  auto piped = detail::spawn_piped(argv);
  if (!piped) return std::unexpected(piped.error());
  return ChildProcess(piped->pid, piped->input, piped->output);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended first, since overwriting its pid and descriptors would lose
    // them.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

int ChildProcess::take_input() {
  return std::exchange(input_, -1);
}
int ChildProcess::take_output() {
  return std::exchange(output_, -1);
}

void ChildProcess::stop() {
  if (input_ >= 0) close(std::exchange(input_, -1));
  if (output_ >= 0) close(std::exchange(output_, -1));
  // From here on pid_ is positive; kill with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  int status = 0;
  // Up to a second to leave by itself after its input closed.
  for (int i = 0; i < 100; ++i) {
    // With WNOHANG waitpid answers 0 while the child runs. Once it answers the pid the child is
    // reaped, and the number may go to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait ends, and it leaves no zombie behind.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace outside_tool
