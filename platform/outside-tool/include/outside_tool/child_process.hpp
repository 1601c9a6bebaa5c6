#pragma once
// Test support: a long-running outside program (a protocol peer) that a test
// talks to through its standard input and output while it runs.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace outside_tool {

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with pipes on its standard input and
  // output; its standard error stays the test's.
  static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes its input, gives it a moment to leave, then kills it and waits for it.
  ~ChildProcess();

  // The write end of its standard input and the read end of its standard
  // output; -1 once taken. Whoever takes one closes it.
  int take_input();
  int take_output();
  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
  void stop();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace outside_tool
