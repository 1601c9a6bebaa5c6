#pragma once
// One program per data folder: an advisory lock on the folder itself, held
// for the program's life and let go by the system when the process ends, by
// whatever means. Where the file system takes no such locks (some network
// file systems), the lock is the file "vormo.lock", made with O_EXCL and
// holding the holder's process id, boot id and host name; the holder removes
// it at the end, and one left by a process that is gone (it ran on this host
// in an earlier boot, or its pid is free or another program's now) is taken
// over. Either way a second program is refused, and nothing else writes the
// folder's temporaries, so those a start finds are left over.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vormo_app::estado {

enum class FolderLockError {
  HeldByAnother,  // another program holds the folder
};
std::string_view folder_lock_error_text(FolderLockError error);

// The name of the fallback lock file.
inline constexpr std::string_view LOCK_FILE = "vormo.lock";

class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(std::filesystem::path lock_file, std::string content)
      : lock_file_(std::move(lock_file)), content_(std::move(content)) {}
  // Lets go; a lock file is removed while it still holds this lock's content.
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False only where neither kind of lock could be taken (a read-only
  // folder): the program then runs unlocked.
  bool held() const { return fd_ >= 0 || !lock_file_.empty(); }

 private:
  void release();
  int fd_ = -1;
  std::filesystem::path lock_file_;
  std::string content_;
};

// What the lock reaches outside; tests replace it.
struct LockSeams {
  int (*flock)(int fd, int operation) = nullptr;  // null: the system's
  std::filesystem::path boot_id_file = "/proc/sys/kernel/random/boot_id";
};

// Locks `folder` without waiting. Writes nothing where flock works.
std::expected<FolderLock, FolderLockError> lock_folder(const std::filesystem::path& folder,
                                                       const LockSeams& seams = {});

// What a second start on a locked folder says before it stops.
std::string folder_in_use_text(const std::filesystem::path& folder);

// Removes the temporaries of the notes store, its backups and the bundle
// ("notes.*" and "compartido.vormo" with ".tmp-<pid>-<n>", and the fixed
// ".tmp" names of earlier versions) from the data folder: with `lock` held
// every one but this process's, else only those whose writer is gone.
void remove_leftover_temporaries(const std::filesystem::path& folder, const FolderLock& lock);

}  // namespace vormo_app::estado
