/*
 * Opens the heartbeat folders as descriptors and reads and writes files relative to them.
 * checked_folder vets a folder before its descriptor is handed out, and later steps use that
 * descriptor, so renaming or replacing the path in between does not redirect them. Failures come
 * back as an empty optional or false.
 */
#include "private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "env/env.hpp"
#include "env/folders.hpp"

namespace ia_latido::detail {

namespace {

// Heartbeat lines are a few hundred bytes; anything far larger is not ours.
constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;

// The checks look at the opened folder itself, not at its path. A mode of 0755 has bits in 077 and
// is narrowed to 0700. On refusal the Fd parameter closes the descriptor.
std::optional<Fd> checked_folder(Fd fd) {
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return std::nullopt;
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part of the bytes: 60 of 100 leaves 40 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string staging_name() {
  std::array<std::uint8_t, 8> random{};
  crypto::system_random().fill(random);
  return ".tmp-" + crypto::to_hex(random);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<Fd> open_private_folder(const std::filesystem::path& path, Create create) {
  if (path.empty()) return std::nullopt;
  // A failure shows when the folder is opened below.
  if (create == Create::Yes) (void)env::create_private_folders(path);
  return checked_folder(Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

std::optional<Fd> open_private_child(const Fd& parent, const char* name, Create create) {
  // The result is ignored because the folder often exists already; the open and the checks below
  // decide.
  if (create == Create::Yes) ::mkdirat(parent.get(), name, 0700);
  return checked_folder(Fd(::openat(parent.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

// anunciar_en and cerrar stage in the root, outside the two folders the reader lists, so an
// unfinished file is not met there as an entry.
bool write_whole(const Fd& staging, const Fd& folder, const std::string& name, std::string_view bytes) {
  const std::string temporary = staging_name();
  Fd fd(
      ::openat(staging.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  const bool written = write_all(fd.get(), bytes);
  // Closed by hand because the destructor would drop the result. Releasing first keeps the
  // descriptor from being closed twice.
  const bool closed = ::close(fd.release()) == 0;
  if (written && closed && ::renameat(staging.get(), temporary.c_str(), folder.get(), name.c_str()) == 0)
    return true;
  ::unlinkat(staging.get(), temporary.c_str(), 0);
  return false;
}

std::optional<std::string> read_text(const Fd& folder, const char* name) {
  // Non-blocking, so a pipe planted under a file's name cannot stall the reader.
  Fd fd(::openat(folder.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    // Tested after each chunk, so the text cannot grow more than one chunk past the limit. Exactly
    // 65536 bytes are still accepted.
    if (text.size() > MAX_FILE_BYTES) return std::nullopt;
  }
  if (!env::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace ia_latido::detail
