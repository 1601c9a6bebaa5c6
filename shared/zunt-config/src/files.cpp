/*
 * Reads and replaces files with plain POSIX calls. Reading takes in a regular file up to a size
 * cap and reports a missing file apart from a failed one. Writing first follows symbolic links to
 * the real target, clears leftovers beside it, fills a temporary and syncs it, and only then
 * renames it over the target, so a reader sees either the old content or the new. Failures come
 * back as values built from `errno`, which has to be read before another call can change it.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "env/files.hpp"
#include "env/folders.hpp"

namespace zunt_config::detail {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Owns one descriptor and closes it once; a moved-from or closed object holds -1, which the
// destructor skips.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that a deferred write may surface only here.
  std::error_code close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return last_error();
    return {};
  }

 private:
  int fd_;
};

// `write` may take fewer bytes than offered, so the rest is offered again until none is left.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  // Best effort: the rename is already done, only its durability is at stake.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

FileBytes read_file(const std::filesystem::path& path) {
  FileBytes out;
  // O_NONBLOCK: a FIFO planted under the name must not hang the reader.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return out;
    out.status = FileBytes::Status::Failed;
    out.error = last_error().message();
    return out;
  }
  // Stays Failed through each early return below; Ok is set only once the whole file is in.
  out.status = FileBytes::Status::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = last_error().message();
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = std::error_code(EISDIR, std::generic_category()).message();
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "no es un archivo regular";
    return out;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = last_error().message();
      return out;
    }
    if (n == 0) break;
    // Counted while reading, because the file may grow after `fstat`. Exactly MAX_FILE_BYTES still
    // passes.
    if (bytes.size() + static_cast<std::size_t>(n) > MAX_FILE_BYTES) {
      out.error = "archivo demasiado grande";
      return out;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  out.status = FileBytes::Status::Ok;
  out.bytes = std::move(bytes);
  return out;
}

std::error_code create_folders(const std::filesystem::path& folder) {
  return env::create_private_folders(folder);
}

namespace {

std::atomic<WriteHook> write_hook{nullptr};

// The pointer is loaded once, so a hook cleared meanwhile is not called through null.
void at_stage(WriteStage stage, const std::filesystem::path& temporary) {
  if (auto hook = write_hook.load()) hook(stage, temporary);
}

// The file that `path` leads to once its symbolic links are followed (a missing file, or the
// missing target of a dangling link, is returned as it is).
std::expected<std::filesystem::path, std::error_code> followed(std::filesystem::path path) {
  // The bound ends link cycles, which come out as ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code code;
    std::filesystem::path target = std::filesystem::read_symlink(path, code);
    if (code) return std::unexpected(code);
    // A relative target counts from the link's own folder: /a/b leading to c becomes /a/c.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(std::error_code(ELOOP, std::generic_category()));
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& path) {
  auto target = followed(path);
  if (!target) return;
  const std::string file = target->filename().string();
  env::remove_stale_temporaries(target->parent_path(), [&](std::string_view name) { return name == file; });
}

void set_write_hook(WriteHook hook) {
  write_hook.store(hook);
}

std::optional<FileFailure> write_atomically(const std::filesystem::path& path, std::string_view bytes,
                                            Privacy privacy) {
  if (bytes.size() > MAX_FILE_BYTES)
    return FileFailure{path, std::error_code(EFBIG, std::generic_category())};
  auto target = followed(path);
  if (!target) return FileFailure{path, target.error()};
  remove_stale_temporaries(*target);

  mode_t mode = 0666;  // narrowed by the umask
  bool keep_mode = false;
  // OwnerOnly ignores the old file's mode, so replacing a wider file narrows it to 0600.
  if (privacy == Privacy::OwnerOnly) {
    mode = 0600;
  } else if (struct stat st{}; ::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  auto created = env::create_temporary(*target, mode);
  if (!created) {
    auto temporary = *target;
    temporary += ".tmp-" + std::to_string(::getpid());
    return FileFailure{temporary, created.error()};
  }
  auto& [fd, temporary] = *created;
  at_stage(WriteStage::TemporaryCreated, temporary);

  // Only our own temporary is ever removed.
  auto fail = [&](const std::filesystem::path& failed, std::error_code code) {
    // Callers pass `last_error()` as an argument, so `errno` is captured before this close and the
    // unlink can change it.
    fd.close();
    ::unlink(temporary.c_str());
    return FileFailure{failed, code};
  };
  // The umask may have narrowed the mode at creation; `fchmod` sets the replaced file's bits
  // exactly.
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) return fail(temporary, last_error());
  if (auto e = write_all(fd.get(), bytes)) return fail(temporary, e);
  // Data must reach the disk before the rename, or a crash could leave the new name on an empty or
  // partial file.
  if (::fsync(fd.get()) != 0) return fail(temporary, last_error());
  // Closed before the rename so that a late write error still leaves the target untouched.
  if (auto e = fd.close()) return fail(temporary, e);
  at_stage(WriteStage::BeforeRename, temporary);
  if (::rename(temporary.c_str(), target->c_str()) != 0) return fail(*target, last_error());
  sync_folder(target->parent_path());
  return std::nullopt;
}

std::string describe_error(const std::filesystem::path& path, std::error_code code) {
  return path.string() + ": " + code.message();
}

}  // namespace zunt_config::detail
