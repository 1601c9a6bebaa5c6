#include "vormo_app/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/files.hpp"

namespace vormo_app::estado {
namespace {

namespace fs = std::filesystem;

// A lock file that holds less than a whole content this long after it was
// made was left by a start that died between making and filling it.
constexpr std::chrono::seconds UNFILLED_GRACE{10};
// More than any lock file holds.
constexpr std::size_t MAX_LOCK_BYTES = 4096;

// The bytes of a small file (at most `limit`); none when it cannot be read.
std::optional<std::string> read_small(const fs::path& path, std::size_t limit = MAX_LOCK_BYTES) {
  env::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, limit - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::string first_line(std::string text) {
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The program a pid runs now, by its short name; none when it runs nothing.
std::optional<std::string> program_of(pid_t pid) {
  auto name = read_small("/proc/" + std::to_string(pid) + "/comm", 64);
  if (!name) return std::nullopt;
  return first_line(std::move(*name));
}

// "<pid>\n<boot id>\n<host>\n": who holds the lock.
struct Holder {
  pid_t pid = 0;
  std::string boot;
  std::string host;
};

std::string content_of(const Holder& holder) {
  return std::to_string(holder.pid) + "\n" + holder.boot + "\n" + holder.host + "\n";
}

std::optional<Holder> parse_holder(std::string_view content) {
  Holder holder;
  std::string fields[3];
  for (auto& field : fields) {
    const auto end = content.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    field = std::string(content.substr(0, end));
    content.remove_prefix(end + 1);
  }
  if (fields[0].empty() || fields[0].size() > 9 || fields[0].find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  holder.pid = static_cast<pid_t>(std::stol(fields[0]));
  holder.boot = std::move(fields[1]);
  holder.host = std::move(fields[2]);
  if (holder.pid <= 0 || holder.boot.empty()) return std::nullopt;
  return holder;
}

// Whether the lock file's holder is gone. A holder on another host cannot be
// looked at: it is taken as alive.
bool holder_gone(const fs::path& lock_file, std::string_view content, const Holder& self) {
  const auto holder = parse_holder(content);
  if (!holder) {
    struct stat st {};
    if (::lstat(lock_file.c_str(), &st) != 0) return false;
    const auto made = std::chrono::system_clock::from_time_t(st.st_mtime);
    return std::chrono::system_clock::now() - made > UNFILLED_GRACE;
  }
  if (holder->host != self.host) return false;
  if (holder->boot != self.boot) return true;
  if (!env::process_runs(holder->pid)) return true;
  // Its pid taken by another program since.
  const auto running = program_of(holder->pid);
  return running && running != program_of(self.pid);
}

// Makes the lock file with the content, exclusively; false with errno set when it cannot.
bool make_lock_file(const fs::path& lock_file, const std::string& content) {
  env::OwnedFd fd(::open(lock_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return false;
  std::string_view rest = content;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::unlink(lock_file.c_str());
      errno = error;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::fsync(fd.get());
  return true;
}

// Moves a lock file whose holder is gone out of the way. Another start may
// have taken it over meanwhile: what was moved is put back when it is not the
// gone holder's.
void take_over(const fs::path& lock_file, const std::string& seen, pid_t self) {
  auto aside = lock_file;
  aside += ".gone-" + std::to_string(self);
  if (::rename(lock_file.c_str(), aside.c_str()) != 0) return;
  if (read_small(aside) != seen) (void)::link(aside.c_str(), lock_file.c_str());
  ::unlink(aside.c_str());
}

std::expected<FolderLock, FolderLockError> lock_with_file(const fs::path& folder, const LockSeams& seams) {
  const auto lock_file = folder / LOCK_FILE;
  auto boot = first_line(read_small(seams.boot_id_file, 64).value_or(""));
  if (boot.empty()) boot = "?";  // no boot id to read: only the pid tells
  const Holder self{::getpid(), std::move(boot), host_name()};
  const auto content = content_of(self);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (make_lock_file(lock_file, content)) return FolderLock{lock_file, content};
    if (errno != EEXIST) return FolderLock{};  // a read-only folder: nothing can be written anyway
    const auto seen = read_small(lock_file);
    if (!seen) continue;  // gone meanwhile
    if (!holder_gone(lock_file, *seen, self)) return std::unexpected(FolderLockError::HeldByAnother);
    take_over(lock_file, *seen, self.pid);
  }
  return std::unexpected(FolderLockError::HeldByAnother);
}

}  // namespace

std::string_view folder_lock_error_text(FolderLockError error) {
  switch (error) {
    case FolderLockError::HeldByAnother: return "otro vormo ya usa esta carpeta de datos";
  }
  return "otro vormo ya usa esta carpeta de datos";
}

void FolderLock::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!lock_file_.empty()) {
    if (read_small(lock_file_) == content_) ::unlink(lock_file_.c_str());
    lock_file_.clear();
    content_.clear();
  }
}

FolderLock::~FolderLock() {
  release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_file_(std::exchange(other.lock_file_, {})),
      content_(std::exchange(other.content_, {})) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    lock_file_ = std::exchange(other.lock_file_, {});
    content_ = std::exchange(other.content_, {});
  }
  return *this;
}

std::expected<FolderLock, FolderLockError> lock_folder(const fs::path& folder, const LockSeams& seams) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock{};
  const auto lock = seams.flock ? seams.flock : ::flock;
  if (lock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::unexpected(FolderLockError::HeldByAnother);
    return lock_with_file(folder, seams);
  }
  return FolderLock{fd};
}

std::string folder_in_use_text(const std::filesystem::path& folder) {
  return "vormo ya está abierto con la carpeta de datos " + folder.string() +
         " — cerrá esa ventana antes de abrir otra; no se escribió nada";
}

void remove_leftover_temporaries(const std::filesystem::path& folder, const FolderLock& lock) {
  const auto ours = [](std::string_view target) {
    return target.starts_with("notes.") || target == "compartido.vormo";
  };
  env::remove_stale_temporaries(folder, ours,
                                lock.held() ? env::Leftovers::OfOtherProcesses : env::Leftovers::OfGoneWriters);
  if (!lock.held()) return;
  // The fixed names earlier versions wrote.
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if ((name.starts_with("notes.") && name.ends_with(".tmp")) || name == "compartido.vormo.tmp")
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) ::unlink(path.c_str());
}

}  // namespace vormo_app::estado
