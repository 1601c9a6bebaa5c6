#pragma once
// Files written whole or not at all. A writer fills a temporary sibling of its
// own ("<target>.tmp-<pid>-<n>": no other writer, in this process or another,
// ever uses the same name), flushes it to the disk, renames it into place and
// flushes the folder. A crash leaves the target as it was, and at worst a
// temporary whose name says which process left it.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace env {

// An open file descriptor, closed when dropped.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  // Closes now: a deferred write error may surface only here.
  std::error_code close();

 private:
  int fd_ = -1;
};

struct Temporary {
  OwnedFd fd;
  std::filesystem::path path;
};

// Creates a new temporary sibling of `target` with `mode` (narrowed by the
// umask), never following a link and never opening a file that exists.
std::expected<Temporary, std::error_code> create_temporary(const std::filesystem::path& target, mode_t mode);

// The writer's pid in a temporary's file name for the file named `file`
// ("notes.bin.tmp-12-3" for "notes.bin" gives 12); none for any other name.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view file);

// True while a process with that pid may run (one that cannot be signalled counts).
bool process_runs(pid_t pid);

// Whose temporaries a clean-up removes: those of writers that no longer run,
// or, for a caller that knows no other process writes there, every other
// process's.
enum class Leftovers : std::uint8_t { OfGoneWriters, OfOtherProcesses };

// Removes from `folder` the regular files that are temporaries of a file
// `ours` accepts (given the target's file name) and that `which` names. This
// process's own temporaries always stay.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view target)>& ours,
                              Leftovers which = Leftovers::OfGoneWriters);

// Writes `bytes` as the file at `path` (mode 0600 for a new file): through a
// temporary, flushed, renamed over `path`, the folder flushed after. On failure
// `path` is untouched and the temporary is gone.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

// Copies the regular file `from` to `to`, which must not exist yet (EEXIST):
// through a temporary, flushed, renamed into place without replacing anything,
// the folder flushed after. `to` never holds a short copy.
std::expected<void, std::error_code> copy_to_new_file(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// Flushes the folder's entries to the disk; best effort.
void sync_folder(const std::filesystem::path& folder);

}  // namespace env
