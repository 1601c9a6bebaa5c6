#include "posix_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace dravo_proyecto::posix_file {
namespace {

// Linux gives up on symbolic-link chains at the same depth.
constexpr int MAX_LINK_HOPS = 40;
constexpr int MAX_SIBLING_TRIES = 100;
// Room for the temporary name's prefix and suffix within NAME_MAX.
constexpr std::size_t MAX_NAME_PART = 200;
// The most a file's stated size may allocate before any byte is read.
constexpr off_t MAX_SIZE_HINT = off_t{1} << 28;
constexpr std::string_view SIBLING_SUFFIX = ".tmp";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that close itself gives.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Holds SIGXFSZ on this thread while writing, so a file-size limit makes
// write fail with EFBIG instead of ending the process. A signal raised
// meanwhile is taken off again; one pending from before is left alone.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    pending_before_ = sigismember(&pending, SIGXFSZ) == 1;
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;
  ~FileSizeSignalHeld() {
    if (!pending_before_) {
      sigset_t pending;
      sigemptyset(&pending);
      ::sigpending(&pending);
      const timespec now{0, 0};
      if (sigismember(&pending, SIGXFSZ) == 1) ::sigtimedwait(&signal_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t signal_;
  sigset_t previous_;
  bool pending_before_ = false;
};

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads until `bytes` is full or the file ends; the count read.
std::expected<std::size_t, int> read_into(int fd, std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The kernel's rule for shared sticky folders (protected_symlinks), applied
// whatever the system's setting: in a world-writable sticky folder, a link is
// followed only when it belongs to this user or to the folder's owner.
// Otherwise another user could plant one that points at this user's files.
bool may_follow(const struct stat& link, const std::filesystem::path& link_path) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat folder {};
  if (::stat(folder_of(link_path).c_str(), &folder) != 0) return false;
  const bool shared_sticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared_sticky || folder.st_uid == link.st_uid;
}

// Follows symbolic links at the end of `path` to the file they name; folders
// along the way are the kernel's to resolve. A link the kernel would not
// follow fails with EACCES; a link to nothing fails with ENOENT rather than
// making a new file wherever it points.
std::expected<std::filesystem::path, int> final_target(std::filesystem::path path) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT && hop == 0) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (!may_follow(st, path)) return std::unexpected(EACCES);
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) == link.size()) return std::unexpected(ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(n));
    std::filesystem::path next(link);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(ELOOP);
}

// ".name." — what every temporary sibling of `target` begins with; the
// process id, a dash, a counter and ".tmp" follow.
std::string sibling_prefix(const std::filesystem::path& target) {
  return "." + target.filename().native().substr(0, MAX_NAME_PART) + ".";
}

// The process that made the sibling called `name`, none when the name is not
// one of `prefix`'s siblings.
std::optional<pid_t> sibling_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(SIBLING_SUFFIX)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(SIBLING_SUFFIX.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  const auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc{} || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct Sibling {
  std::filesystem::path path;
  int fd;
};

// A new hidden file beside `target`, made with O_EXCL so nothing already
// there is opened.
std::expected<Sibling, int> create_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto folder = folder_of(target);
  const std::string prefix = sibling_prefix(target);
  for (int attempt = 0; attempt < MAX_SIBLING_TRIES; ++attempt) {
    const auto sibling = folder / (prefix + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)) + std::string(SIBLING_SUFFIX));
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Sibling{sibling, fd};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// What an existing target is, none for a new one. Only a regular file the
// caller could write in place may be replaced.
std::expected<std::optional<struct stat>, int> existing_target(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno);
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return std::unexpected(errno);
  return st;
}

// The sibling takes over the target's owner, group and permission bits
// (after the owner: a change of owner clears the set-id bits).
std::expected<void, int> take_over_attributes(int fd, const std::optional<struct stat>& existing) {
  if (!existing) return {};
  if ((existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) &&
      ::fchown(fd, existing->st_uid, existing->st_gid) != 0)
    return std::unexpected(errno);
  if (::fchmod(fd, existing->st_mode & 07777) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> fill_and_sync(Fd& fd, std::span<const std::uint8_t> bytes) {
  {
    const FileSizeSignalHeld held;
    if (auto written = write_all(fd.get(), bytes); !written) return written;
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(errno);
  if (fd.close() != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  // Some file systems cannot sync a folder at all; the rename stands.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(errno);
  return {};
}

// The old way, for a target no sibling can replace: the room is reserved
// first, so a full disk or a size limit leaves the file as it was; a write
// that fails after that leaves it part-written.
std::expected<void, int> write_in_place(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  {
    const FileSizeSignalHeld held;
    const auto size = static_cast<off_t>(bytes.size());
    if (size > 0) {
      if (const int reserved = ::posix_fallocate(fd.get(), 0, size); reserved != 0 && reserved != EOPNOTSUPP &&
                                                                      reserved != EINVAL)
        return std::unexpected(reserved);
    }
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::ftruncate(fd.get(), size) != 0) return std::unexpected(errno);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(errno);
  if (fd.close() != 0) return std::unexpected(errno);
  return {};
}

bool cannot_create_there(int error) { return error == EACCES || error == EPERM; }

void remove_stale_siblings_of(const std::filesystem::path& target) {
  DIR* folder = ::opendir(folder_of(target).c_str());
  if (folder == nullptr) return;
  const std::string prefix = sibling_prefix(target);
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(folder)) {
    const auto owner = sibling_owner(entry->d_name, prefix);
    if (!owner || *owner == self || !process_gone(*owner)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

}  // namespace

std::expected<compact::Bytes, int> read_regular(const std::filesystem::path& path, std::size_t head_size,
                                                const HeadCheck& check) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);

  try {
    compact::Bytes bytes(head_size);
    const auto head = read_into(fd.get(), bytes);
    if (!head) return std::unexpected(head.error());
    bytes.resize(*head);
    if (!check(bytes) || *head < head_size) return bytes;

    // One byte of room past the stated size, so the read that sees the end
    // needs no growth; a file that grows meanwhile is read to its new end. The
    // size is only a hint: a sparse file may state far more than it holds.
    std::size_t filled = bytes.size();
    bytes.resize(std::max(filled, static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 0, MAX_SIZE_HINT))) + 1);
    for (;;) {
      if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
      const auto n = read_into(fd.get(), std::span(bytes).subspan(filled));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      filled += *n;
    }
    bytes.resize(filled);
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::unexpected(ENOMEM);
  } catch (const std::length_error&) {
    return std::unexpected(ENOMEM);
  }
}

std::expected<void, int> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto target = final_target(path);
  if (!target) return std::unexpected(target.error());
  remove_stale_siblings_of(*target);
  const auto existing = existing_target(*target);
  if (!existing) return std::unexpected(existing.error());
  // A rename would part the other names of the file from the new contents.
  if (*existing && (*existing)->st_nlink > 1) return write_in_place(*target, bytes);

  auto sibling = create_sibling(*target);
  if (!sibling) {
    if (*existing && cannot_create_there(sibling.error())) return write_in_place(*target, bytes);
    return std::unexpected(sibling.error());
  }
  Fd fd(sibling->fd);
  if (auto taken = take_over_attributes(fd.get(), *existing); !taken) {
    ::unlink(sibling->path.c_str());
    if (cannot_create_there(taken.error())) return write_in_place(*target, bytes);
    return taken;
  }
  auto done = fill_and_sync(fd, bytes);
  if (done && ::rename(sibling->path.c_str(), target->c_str()) != 0) done = std::unexpected(errno);
  if (!done) {
    ::unlink(sibling->path.c_str());
    return done;
  }
  return sync_folder(folder_of(*target));
}

void remove_stale_siblings(const std::filesystem::path& path) {
  if (const auto target = final_target(path)) remove_stale_siblings_of(*target);
}

}  // namespace dravo_proyecto::posix_file
