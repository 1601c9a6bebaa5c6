#pragma once
// The heartbeat folders on disk: folders of this user only, files that appear
// whole and are never reached through a link.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ia_latido::detail {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

enum class Create : bool { No, Yes };

// `path` as a folder owned by this user and closed to everyone else (a folder
// of ours left open is closed to 0700); with Create::Yes it and its missing
// parents are made first, 0700. None when it is missing, a link, or another's.
std::optional<Fd> open_private_folder(const std::filesystem::path& path, Create create);
// The same for the entry `name` of an opened folder.
std::optional<Fd> open_private_child(const Fd& parent, const char* name, Create create);

// Writes `bytes` as the file `name` of `folder`: first to a hidden file of a
// random name in `staging` (on the same file system), then renamed over the
// target, so a reader never sees it half-written. False on any failure.
bool write_whole(const Fd& staging, const Fd& folder, const std::string& name, std::string_view bytes);

// The regular file `name` of `folder`, read without following a link; none
// when it cannot be read, is not valid UTF-8 or is implausibly large.
std::optional<std::string> read_text(const Fd& folder, const char* name);

}  // namespace ia_latido::detail
