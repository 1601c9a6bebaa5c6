#pragma once
// Child processes: a command to start and the handle of a started one.
//
// Children start through posix_spawnp, never a shell: they inherit the
// standard streams and the working folder, nothing else of this process's open
// files, every signal at its default and none blocked, and the environment of
// env::child_environment() with the command's additions set on top.

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace app_bus {

class Process;

struct Command {
  std::string program;  // a bare name is looked up in PATH
  std::vector<std::string> args;
  // Set in the child's environment over the inherited values, in order.
  std::vector<std::pair<std::string, std::string>> env;

  // Sets `name` for the child, replacing an earlier addition of it.
  void set_env(std::string name, std::string value);

  // Starts the command; the error of the start attempt (ENOENT for no such program).
  std::expected<Process, std::error_code> spawn() const;
};

// A started child. Dropping the handle leaves the process running; a thread
// that waits for that one process then reaps it when it exits (never another
// child, which belongs to whoever started it).
class Process {
 public:
  Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  int pid() const { return pid_; }
  // Waits for the child to exit: its exit code, or 128 + the signal that ended it.
  std::expected<int, std::error_code> wait();

 private:
  friend struct Command;
  explicit Process(int pid) : pid_(pid) {}
  void release();

  int pid_ = -1;  // -1 once waited for or moved from
};

// Sets XDG_DATA_DIRS to "/usr/local/share:/usr/share" for the command when this
// process's value (through env::get) is unset, not UTF-8 or only white space,
// so desktop programs find their data; otherwise the child inherits the value.
void asegurar_xdg_data_dirs(Command& command);

// Test seam: while alive, started children inherit `environment` ("NAME=value"
// entries) instead of env::child_environment(), and bare program names are
// looked up in its PATH. Scopes nest.
class ScopedChildEnvironment {
 public:
  explicit ScopedChildEnvironment(std::vector<std::string> environment);
  ~ScopedChildEnvironment();
  ScopedChildEnvironment(const ScopedChildEnvironment&) = delete;
  ScopedChildEnvironment& operator=(const ScopedChildEnvironment&) = delete;

 private:
  std::optional<std::vector<std::string>> previous_;
};

}  // namespace app_bus
