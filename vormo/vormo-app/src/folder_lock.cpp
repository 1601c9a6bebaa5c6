#include "vormo_app/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace vormo_app::estado {

std::string_view folder_lock_error_text(FolderLockError error) {
  switch (error) {
    case FolderLockError::HeldByAnother: return "otro vormo ya usa esta carpeta de datos";
  }
  return "otro vormo ya usa esta carpeta de datos";
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock{};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::unexpected(FolderLockError::HeldByAnother);
    return FolderLock{};  // no locks here (some network file systems): as before, unlocked
  }
  return FolderLock{fd};
}

std::string folder_in_use_text(const std::filesystem::path& folder) {
  return "vormo ya está abierto con la carpeta de datos " + folder.string() +
         " — cerrá esa ventana antes de abrir otra; no se escribió nada";
}

void remove_leftover_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if ((name.starts_with("notes.") && name.ends_with(".tmp")) || name == "compartido.vormo.tmp")
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) ::unlink(path.c_str());
}

}  // namespace vormo_app::estado
