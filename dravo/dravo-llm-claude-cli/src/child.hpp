#pragma once
// Internal: the tool as a child process. Started with posix_spawnp (no shell)
// in a process group of its own, its three standard streams piped to and from
// here and nothing else inherited. The command's input is written while both
// outputs are drained, so neither a long prompt nor much error output can
// stall the child; a child that stops reading its input just gets no more.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "dravo_llm_claude_cli/claude_cli_client.hpp"

namespace dravo_llm_claude_cli::detail {

enum class Pipe : std::uint8_t { Out, Err };

class Child {
 public:
  // The errno of a start that failed (ENOENT: no such program).
  static std::expected<Child, int> spawn(const Comando& command);

  // A child still running (a call that ran out of time or whose caller gave
  // up) has its process group killed and is reaped.
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;

  // Writes the command's input and hands everything the child writes to
  // `on_data` until both output pipes close. False when `deadline` came first.
  bool drain(std::chrono::steady_clock::time_point deadline,
             const std::function<void(Pipe, std::string_view)>& on_data);

  // Waits for the child to exit (it may close its pipes and linger); false
  // when `deadline` came first.
  bool wait_for_exit(std::chrono::steady_clock::time_point deadline);

  // Reaps the child: its exit code (128 + the signal for a killed one), or the errno of waitpid.
  std::expected<int, int> wait();

  // Kills the whole process group and reaps the child.
  void kill();

 private:
  Child(pid_t pid, int in, int out, int err, std::string input)
      : pid_(pid), in_(in), out_(out), err_(err), input_(std::move(input)) {}
  void close_pipes();
  void write_input();

  pid_t pid_ = -1;  // -1 once reaped
  int in_ = -1;     // closed once the input is all written
  int out_ = -1;
  int err_ = -1;
  std::string input_;
  std::size_t sent_ = 0;
};

}  // namespace dravo_llm_claude_cli::detail
