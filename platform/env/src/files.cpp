/*
 * Puts whole files in place through a temporary beside the target: the bytes are written and
 * flushed there, and only then does a rename or link give them the final name. replace_file and
 * copy_to_new_file share that path and differ in the source of the bytes and in whether an
 * existing target may be overwritten. Temporary names carry the writer's pid, by which
 * remove_stale_temporaries later decides whose leftovers may go.
 */
#include "env/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace env {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // write may take fewer bytes than asked: of 10 with 4 taken, the next round offers the last 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Moves `from` to `to` unless `to` exists (then EEXIST). Where the file system
// cannot rename that way, a hard link and an unlink do the same.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // link refuses an existing `to` with EEXIST, so this keeps the no-overwrite rule without a
  // separate check that could race.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  ::unlink(from.c_str());
  return {};
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fills the temporary by `fill`, flushes it and moves it into place by `place`;
// the temporary is removed when any step fails.
template <class Fill, class Place>
std::expected<void, std::error_code> through_temporary(const fs::path& target, Fill fill, Place place) {
  // The temporary's mode 0600 becomes the final file's, whatever mode an earlier file or the
  // copied source had.
  auto created = create_temporary(target, 0600);
  if (!created) return std::unexpected(created.error());
  auto& [fd, temporary] = *created;
  // The error is passed by value, read before close and unlink can overwrite errno.
  auto fail = [&](std::error_code error) {
    fd.close();
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };
  if (auto error = fill(fd.get())) return fail(error);
  // Flushed before the move: otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (auto error = fd.close()) return fail(error);
  if (auto error = place(temporary)) return fail(error);
  // The new name is an entry of the folder, which needs its own flush to last through a crash.
  sync_folder(target.parent_path());
  return {};
}

}  // namespace

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd::OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Gives the descriptor up before closing, so neither a second call nor the destructor closes the
// number again, even when close fails.
std::error_code OwnedFd::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return last_error();
  return {};
}

// The pid and a counter make the name unique among live processes; O_EXCL
// steps over what a dead one left under the same name.
std::expected<Temporary, std::error_code> create_temporary(const fs::path& target, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return Temporary{OwnedFd(fd), std::move(temporary)};
    // Only a taken name is tried again, with the next counter value; after 101 names EEXIST is
    // returned.
    if (errno != EEXIST || attempt == 100) return std::unexpected(last_error());
  }
}

std::optional<pid_t> temporary_owner(std::string_view name, std::string_view file) {
  const std::string prefix = std::string(file) + ".tmp-";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  // At most nine digits, so the largest value, 999999999, fits a 32-bit pid_t and stol cannot
  // overflow.
  if (dash == std::string_view::npos || dash > 9) return std::nullopt;
  if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
  // kill reads 0 as the caller's process group, so it must not pass as an owner.
  if (pid <= 0) return std::nullopt;
  return pid;
}

bool process_runs(pid_t pid) {
  // EPERM means the process exists but belongs to someone else, so only ESRCH counts as gone.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

void remove_stale_temporaries(const fs::path& folder,
                              const std::function<bool(std::string_view target)>& ours, Leftovers which) {
  std::error_code code;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    // The last marker counts, as the target's own name may contain one: a.tmp-1-2.tmp-7-0 splits
    // into target a.tmp-1-2 and owner 7.
    const auto marker = name.rfind(".tmp-");
    if (marker == std::string::npos || marker == 0) continue;
    const std::string_view target = std::string_view(name).substr(0, marker);
    const auto owner = temporary_owner(name, target);
    if (!owner || *owner == ::getpid() || !ours(target)) continue;
    if (which == Leftovers::OfGoneWriters && process_runs(*owner)) continue;
    stale.push_back(it->path());
  }
  for (const auto& path : stale) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link or a folder with a matching name stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

std::expected<void, std::error_code> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return through_temporary(
      path, [&](int fd) { return write_all(fd, bytes); },
      [&](const fs::path& temporary) -> std::error_code {
        if (::rename(temporary.c_str(), path.c_str()) != 0) return last_error();
        return {};
      });
}

std::expected<void, std::error_code> copy_to_new_file(const fs::path& from, const fs::path& to) {
  // O_NONBLOCK: a FIFO in the way must not hang the copy.
  OwnedFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (source.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category()));
  return through_temporary(
      to,
      [&](int fd) -> std::error_code {
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;) {
          const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
          if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
          }
          if (n == 0) return {};
          if (auto error = write_all(fd, std::span(buffer).first(static_cast<std::size_t>(n)))) return error;
        }
      },
      [&](const fs::path& temporary) { return rename_no_replace(temporary, to); });
}

void sync_folder(const fs::path& folder) {
  OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace env
