/*
 * The system calls under the keystore: a bounded read, private folders and durable writes. A save
 * writes and syncs a temporary file, renames it, then syncs the folder, in that order. The
 * `detail` functions return a bare error code to which the caller adds a path, while
 * read_file_start builds the whole Error.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "env/folders.hpp"
#include "fesky_keystore/file_start.hpp"

namespace fesky_keystore {
namespace {

// A returned code is built before the locals are destroyed, so an Fd closing on the way out cannot
// change it.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Sole owner of a descriptor; a second owner could close a number already reused. A negative value
// from a failed open is held but never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // A deferred write error may only surface here.
  std::error_code close() {
    // Cleared first, so the destructor does not close again even when this close fails.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return last_error();
    return {};
  }

 private:
  int fd_;
};

std::unexpected<Error> file_io_error(std::error_code code, const std::filesystem::path& path) {
  return std::unexpected(Error{Error::Io{code, path.string()}});
}

}  // namespace

std::expected<FileStart, Error> read_file_start(const std::filesystem::path& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return file_io_error(last_error(), path);
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer concerns the very file being read.
  if (::fstat(fd.get(), &st) != 0) return file_io_error(last_error(), path);
  if (S_ISDIR(st.st_mode)) return file_io_error(std::error_code(EISDIR, std::generic_category()), path);

  // One byte past the limit tells a longer file from one of exactly the limit.
  crypto::SecretBytes buffer(limit + 1);
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_io_error(last_error(), path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  FileStart start;
  start.length = got;
  // With limit 88, a 1 MiB file gives got = 89 and length 1,048,576; the maximum covers growth
  // after fstat. Other kinds of file have no useful st_size.
  if (S_ISREG(st.st_mode))
    start.length = std::max<std::uint64_t>(got, static_cast<std::uint64_t>(st.st_size));
  start.bytes = crypto::SecretBytes::copy_of(buffer.bytes().first(std::min(got, limit)));
  return start;
}

namespace detail {

std::error_code create_private_folders(const std::filesystem::path& folder) {
  if (auto e = env::create_private_folders(folder)) return e;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return last_error();
  // Best effort: a folder of someone else's stays as it is and fails later if it must.
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(folder.c_str(), st.st_mode & 07700);
  return {};
}

std::error_code write_private_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // A new file, so the mode is 0600 whatever an older one had.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  // O_EXCL makes the open fail if the name reappeared after the unlink.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return last_error();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // Contents must reach the disk before the caller's rename, or a crash could leave the final name
  // on incomplete data.
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  if (::fsync(fd.get()) != 0) return last_error();
  return {};
}

}  // namespace detail
}  // namespace fesky_keystore
