#pragma once
// One program per data folder: an advisory lock on the folder itself, held
// for the program's life and let go by the system when the process ends, by
// whatever means. With it held, nothing else writes the folder's temporaries,
// so what a start finds of them is left over from a crash.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vormo_app::estado {

enum class FolderLockError {
  HeldByAnother,  // another program holds the folder
};
std::string_view folder_lock_error_text(FolderLockError error);

class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False on a file system that takes no locks: the program then runs unlocked.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Locks `folder` without waiting. Writes nothing.
std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder);

// What a second start on a locked folder says before it stops.
std::string folder_in_use_text(const std::filesystem::path& folder);

// Removes the save's and the backups' temporaries ("notes.*.tmp") and the
// export's ("compartido.vormo.tmp") from the data folder.
void remove_leftover_temporaries(const std::filesystem::path& folder);

}  // namespace vormo_app::estado
