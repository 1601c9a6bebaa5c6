#pragma once
// Starting and reaping child processes: the one path every caller takes. A
// child is started with posix_spawnp (no shell), default signal handlers and
// no blocked signals (this process may ignore SIGPIPE or block signals in a
// thread, and a child must not inherit that), and no descriptor past
// standard error.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "env/env.hpp"

namespace env {

// A child's standard stream: this process's, the null device, or a descriptor.
struct Inherited {};
struct NullDevice {};
struct Descriptor {
  int fd = -1;
};
using ChildStream = std::variant<Inherited, NullDevice, Descriptor>;

enum class ProcessGroup : std::uint8_t { Inherited, Own };

struct ChildSpec {
  std::string file;                      // searched in PATH unless it holds a '/'
  std::vector<std::string> argv;         // argv[0] first
  std::vector<std::string> environment;  // the whole environment, "NAME=value" entries
  ChildStream in;
  ChildStream out;
  ChildStream err;
  std::string cwd;  // empty: this process's
  ProcessGroup group = ProcessGroup::Inherited;
};

// The child's pid, or the errno of a start that failed (ENOENT: no such program).
std::expected<int, int> spawn_child(const ChildSpec& spec);

// Reaps `pid`: its exit code (128 + the signal for a killed one), or the errno of waitpid.
std::expected<int, int> reap_child(int pid);

// Waits until `pid` has exited, without reaping it; false when `deadline`,
// read on `clock`, came first. True also for a pid that cannot be waited for,
// which reap_child then reports.
bool wait_child_exit(int pid, std::chrono::steady_clock::time_point deadline, const Clock& clock = system_clock());

}  // namespace env
