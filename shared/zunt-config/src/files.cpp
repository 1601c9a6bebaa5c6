#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace zunt_config::detail {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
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
  std::vector<std::filesystem::path> missing;
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return {ENOTDIR, std::generic_category()};
      break;
    }
    if (errno != ENOENT) return last_error();
    missing.push_back(p);
    if (p == p.root_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  }
  return {};
}

std::error_code write_atomically(const std::filesystem::path& path, std::string_view bytes, Privacy privacy) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";  // config.json -> config.json.tmp

  mode_t mode = 0666;  // narrowed by the umask
  bool keep_mode = false;
  if (privacy == Privacy::OwnerOnly) {
    mode = 0600;
  } else if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return last_error();
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) return last_error();

  auto fail = [&](std::error_code code) {
    fd.close();
    ::unlink(temporary.c_str());
    return code;
  };
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) return fail(last_error());
  if (auto e = write_all(fd.get(), bytes)) return fail(e);
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (auto e = fd.close()) {
    ::unlink(temporary.c_str());
    return e;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto e = last_error();
    ::unlink(temporary.c_str());
    return e;
  }
  sync_folder(path.parent_path());
  return {};
}

std::string describe_error(const std::filesystem::path& path, std::error_code code) {
  return path.string() + ": " + code.message();
}

}  // namespace zunt_config::detail
