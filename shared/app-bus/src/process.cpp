/*
 * Starts programs as child processes and arranges for them to be collected. Command::spawn goes
 * through detail::start and yields a Process that owns the pid; wait collects the child at once,
 * while a dropped or overwritten Process hands its pid to a background thread. run_captured uses
 * the same start with a pipe and gathers the output under a time limit. ScopedChildEnvironment
 * swaps a process-wide environment, guarded by a mutex, which start copies for each child.
 */
#include "app_bus/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "child.hpp"
#include "text.hpp"
#include "env/env.hpp"
#include "env/spawn.hpp"
#include "unicode/unicode.hpp"

namespace app_bus {
namespace {


std::error_code errno_code(int value) {
  return {value, std::generic_category()};
}

// ---- the child-environment seam --------------------------------------------

std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::vector<std::string>>& seam_slot() {
  // Unset means that children get env::child_environment(); a set but empty list means an
  // environment with no entries. Hold seam_mutex while using the reference.
  static std::optional<std::vector<std::string>> slot;
  return slot;
}

std::optional<std::vector<std::string>> seam_environment() {
  std::lock_guard lock(seam_mutex());
  // Returns a copy made under the lock, so the caller can work on it after another thread changes
  // the slot.
  return seam_slot();
}

std::optional<std::string_view> entry_value(const std::vector<std::string>& entries, std::string_view name) {
  for (const auto& entry : entries) {
    // The '=' check keeps a longer name from matching: looking for PATH skips "PATHS=/x". The size
    // test comes first so that the index stays in range.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  // The regular-file test is needed because a folder usually passes X_OK too.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as posix_spawnp is to find it: unchanged, unless the seam gives
// children a PATH of their own, which is then searched here.
std::expected<std::string, std::error_code> program_to_start(
    const std::string& program, const std::optional<std::vector<std::string>>& seam) {
  // A name with a slash is a path already and is not searched for, as in a shell.
  if (!seam || program.empty() || program.find('/') != std::string::npos) return program;
  const std::string_view search = entry_value(*seam, "PATH").value_or("/bin:/usr/bin");
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(search.find(':', start), search.size());
    // An empty piece of PATH means the current folder: with "/opt/bin::/bin", gio is tried as
    // /opt/bin/gio, ./gio and /bin/gio.
    const std::string_view dir = end > start ? search.substr(start, end - start) : std::string_view(".");
    std::string candidate;
    candidate.reserve(dir.size() + 1 + program.size());
    candidate.append(dir).append(1, '/').append(program);
    if (is_executable_file(candidate)) return candidate;
    if (end == search.size()) break;
    start = end + 1;
  }
  return std::unexpected(errno_code(ENOENT));
}

std::vector<std::string> child_environment_of(const Command& command,
                                              std::optional<std::vector<std::string>> seam) {
  // The seam replaces the whole base environment; the command's own variables are laid over either
  // base.
  std::vector<std::string> entries = seam ? std::move(*seam) : env::child_environment();
  for (const auto& [name, value] : command.env) {
    // Removes earlier entries of that name first, so the child sees one value and not whichever
    // duplicate it finds first.
    std::erase_if(entries, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// ---- waiting -----------------------------------------------------------------

std::expected<int, std::error_code> wait_blocking(int pid) {
  auto code = env::reap_child(pid);
  if (!code) return std::unexpected(errno_code(code.error()));
  return *code;
}

void* reap(void* arg) {
  // The pid travels inside the pointer value itself, so there is no memory that must outlive the
  // caller or be freed here.
  const int pid = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  (void)wait_blocking(pid);
  return nullptr;
}

// One small detached thread per dropped child, waiting for that pid only.
void reap_in_background(int pid) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  const int rc =
      pthread_create(&thread, &attr, reap, reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    int status = 0;
    (void)::waitpid(pid, &status, WNOHANG);  // without a thread, at least a child already gone
  }
}

}  // namespace

// ---- Command -------------------------------------------------------------------

void Command::set_env(std::string name, std::string value) {
  // The lambda reads name, so the erase has to finish before name is moved into the new pair.
  std::erase_if(env, [&](const auto& pair) { return pair.first == name; });
  env.emplace_back(std::move(name), std::move(value));
}

std::expected<Process, std::error_code> Command::spawn() const {
  auto pid = detail::start(*this, -1);
  if (!pid) return std::unexpected(pid.error());
  return Process(*pid);
}

// The decision rests on env::get, not on command.env: when the variable is unset or blank, a value
// already set on the command is replaced by the default.
void asegurar_xdg_data_dirs(Command& command) {
  const std::string value = env::get("XDG_DATA_DIRS").value_or("");
  if (unicode::trim_white_space(value).empty())
    command.set_env("XDG_DATA_DIRS", std::string(detail::DEFAULT_DATA_DIRS));
}

// ---- Process -------------------------------------------------------------------

Process& Process::operator=(Process&& other) noexcept {
  // Without this check a self-assignment would give the pid to the background thread and lose it.
  // The child held so far is released before the new pid is taken.
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

Process::~Process() {
  release();
}

void Process::release() {
  if (pid_ > 0) reap_in_background(pid_);
  // -1 marks a Process with nothing to wait for, so a second release does nothing.
  pid_ = -1;
}

std::expected<int, std::error_code> Process::wait() {
  if (pid_ <= 0) return std::unexpected(errno_code(ECHILD));
  auto result = wait_blocking(pid_);
  // Cleared even when the wait failed, so the destructor starts no second wait on a number the
  // system may have given to another child. Calling wait again gives ECHILD.
  pid_ = -1;
  return result;
}

// ---- the seam ------------------------------------------------------------------

ScopedChildEnvironment::ScopedChildEnvironment(std::vector<std::string> environment) {
  std::lock_guard lock(seam_mutex());
  // Keeps the former value so that guards can nest; they must end in reverse order, or an outer
  // environment is restored too early.
  previous_ = std::exchange(seam_slot(), std::move(environment));
}

ScopedChildEnvironment::~ScopedChildEnvironment() {
  std::lock_guard lock(seam_mutex());
  seam_slot() = std::move(previous_);
}

// ---- starting --------------------------------------------------------------------

namespace detail {

std::expected<int, std::error_code> start(const Command& command, int stdout_fd) {
  // One copy serves both the PATH search and the child's environment, so they agree even if the
  // seam changes meanwhile. The search must come before the copy is moved from below.
  auto seam = seam_environment();
  auto file = program_to_start(command.program, seam);
  if (!file) return std::unexpected(file.error());

  env::ChildSpec spec;
  spec.file = std::move(*file);
  spec.argv.reserve(command.args.size() + 1);
  // argv[0] stays the name as the command gave it, even when the search found a full path.
  spec.argv.push_back(command.program);
  spec.argv.insert(spec.argv.end(), command.args.begin(), command.args.end());
  spec.environment = child_environment_of(command, std::move(seam));
  if (stdout_fd >= 0) spec.out = env::Descriptor{stdout_fd};
  auto pid = env::spawn_child(spec);
  if (!pid) return std::unexpected(errno_code(pid.error()));
  return *pid;
}

std::expected<std::string, std::error_code> run_captured(const Command& command,
                                                         std::chrono::milliseconds limit) {
  int fds[2];
  // O_CLOEXEC keeps other children started at the same time from inheriting the pipe; an inherited
  // write end would delay the end of the output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  // The parent's write end is closed right after the start, whether it worked or not: while it is
  // open, read would not report the end of the output.
  auto pid = start(command, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(pid.error());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buffer[4096];
  for (;;) {
    // Measured anew from the fixed deadline on each round, so signals and small reads do not
    // extend the limit. Rounding up turns 0.4 ms into 1 ms instead of 0, which would end the loop
    // early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // A child that has not ended by the deadline is killed, and this comes before the final wait,
  // which would otherwise block for as long as the child runs. Output read so far is returned even
  // then, and the exit code is not reported.
  if (!env::wait_child_exit(*pid, deadline)) ::kill(*pid, SIGKILL);
  (void)wait_blocking(*pid);
  return out;
}

}  // namespace detail
}  // namespace app_bus
