#pragma once
// File-system helpers of the configuration: bounded reads, private folders, atomic replacement.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zunt_config::detail {

// Larger layer files are refused rather than read into memory.
inline constexpr std::size_t MAX_FILE_BYTES = 8u << 20;

struct FileBytes {
  enum class Status { Ok, Missing, Failed };
  Status status = Status::Missing;
  std::string bytes;  // with Ok
  std::string error;  // with Failed: the system's text
};

// Reads a whole regular file. A missing file is Missing; a folder, a device, a FIFO or a file
// past MAX_FILE_BYTES is Failed without blocking.
FileBytes read_file(const std::filesystem::path& path);

// Creates `folder` and its missing ancestors, each new one with mode 0700 (XDG rule).
std::error_code create_folders(const std::filesystem::path& folder);

enum class Privacy { Ordinary, OwnerOnly };

// The file an operation failed on, and why.
struct FileFailure {
  std::filesystem::path path;
  std::error_code code;
};

// Writes `bytes` to a temporary sibling of its own ("<name>.tmp-<pid>-<n>", created exclusively,
// so that concurrent writers never share or remove one another's), syncs it and renames it over
// `path`; the folder is synced afterwards. A `path` that is a symbolic link is written through:
// the file it leads to is replaced and the link stays. OwnerOnly creates the file with mode 0600,
// Ordinary keeps the replaced file's permissions (or the umask's for a new file). More bytes than
// the reader accepts (MAX_FILE_BYTES) are refused. On failure the temporary is removed and `path`
// is untouched; the failure names the temporary when writing it failed.
std::optional<FileFailure> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                            Privacy privacy);

// Removes the temporaries of write_atomically left beside `path` (its links followed) by
// processes that no longer run, as a save killed midway leaves them. Those of live processes,
// this one's included, stay; anything else is never touched. Best effort: failures are ignored.
// write_atomically calls it before every write.
void remove_stale_temporaries(const std::filesystem::path& path);

// A seam for tests: called at two points of every write_atomically.
enum class WriteStage { TemporaryCreated, BeforeRename };
using WriteHook = void (*)(WriteStage stage, const std::filesystem::path& temporary);
void set_write_hook(WriteHook hook);

// "<path>: <system text>"
std::string describe_error(const std::filesystem::path& path, std::error_code code);

}  // namespace zunt_config::detail
