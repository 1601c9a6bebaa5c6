#include "posix_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

namespace dravo_proyecto::posix_file {
namespace {

// Linux gives up on symbolic-link chains at the same depth.
constexpr int MAX_LINK_HOPS = 40;
constexpr int MAX_SIBLING_TRIES = 100;
// Room for the temporary name's prefix and suffix within NAME_MAX.
constexpr std::size_t MAX_NAME_PART = 200;
// The most a file's stated size may allocate before any byte is read.
constexpr off_t MAX_SIZE_HINT = off_t{1} << 28;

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

// Follows symbolic links at the end of `path` to the file they name, which
// need not exist; folders along the way are the kernel's to resolve.
std::expected<std::filesystem::path, int> final_target(std::filesystem::path path) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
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

std::filesystem::path folder_of(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

struct Sibling {
  std::filesystem::path path;
  int fd;
};

// A new hidden file beside `target`, made with O_EXCL so nothing already
// there is opened.
std::expected<Sibling, int> create_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string name = target.filename().native().substr(0, MAX_NAME_PART);
  const auto folder = folder_of(target);
  for (int attempt = 0; attempt < MAX_SIBLING_TRIES; ++attempt) {
    const auto sibling = folder / ("." + name + "." + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)) + ".tmp");
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Sibling{sibling, fd};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// The permission bits the new file must get, none for a new target.
std::expected<std::optional<mode_t>, int> existing_mode(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno);
  }
  // A file we could not open for writing in place stays as it is.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return std::unexpected(errno);
  return st.st_mode & 07777;
}

std::expected<void, int> fill_and_sync(Fd& fd, std::optional<mode_t> mode,
                                       std::span<const std::uint8_t> bytes) {
  if (mode && ::fchmod(fd.get(), *mode) != 0) return std::unexpected(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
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

}  // namespace

std::expected<compact::Bytes, int> read_regular(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);

  // One byte of room past the stated size, so the read that sees the end
  // needs no growth; a file that grows meanwhile is read to its new end. The
  // size is only a hint: a sparse file may state far more than it holds.
  compact::Bytes bytes(static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 0, MAX_SIZE_HINT)) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::expected<void, int> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto target = final_target(path);
  if (!target) return std::unexpected(target.error());
  const auto mode = existing_mode(*target);
  if (!mode) return std::unexpected(mode.error());
  auto sibling = create_sibling(*target);
  if (!sibling) return std::unexpected(sibling.error());

  Fd fd(sibling->fd);
  auto done = fill_and_sync(fd, *mode, bytes);
  if (done && ::rename(sibling->path.c_str(), target->c_str()) != 0) done = std::unexpected(errno);
  if (!done) {
    ::unlink(sibling->path.c_str());
    return done;
  }
  return sync_folder(folder_of(*target));
}

}  // namespace dravo_proyecto::posix_file
