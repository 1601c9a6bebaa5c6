/*
 * Makes a freshly named folder, keeps a descriptor open on it and creates files relative to that
 * descriptor, so a write lands in the folder that was opened even if its path is renamed
 * meanwhile. The destructor closes the descriptor, then deletes the tree by path.
 */
#include "image_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "env/env.hpp"

namespace dravo_llm_claude_cli::detail {

std::filesystem::path temporary_folder() {
  const auto tmpdir = env::get("TMPDIR");
  return tmpdir && tmpdir->starts_with('/') ? std::filesystem::path(*tmpdir) : std::filesystem::path("/tmp");
}

std::shared_ptr<ImageFolder> ImageFolder::create(const std::filesystem::path& parent) {
  // mkdtemp fills in the six X's in place, so from here on the string holds the real path.
  std::string pattern = (parent / "welko-claude-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
  const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::rmdir(pattern.c_str());
    return nullptr;
  }
  ::fchmod(fd, 0700);  // mkdtemp's mode already, whatever the umask left
  return std::shared_ptr<ImageFolder>(new ImageFolder(pattern, fd));
}

ImageFolder::~ImageFolder() {
  ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);  // links inside are removed, never followed
}

std::optional<std::filesystem::path> ImageFolder::write(const std::string& name,
                                                        std::span<const std::uint8_t> bytes) {
  // With O_EXCL a second write under the same name gives nullopt and leaves the first file
  // untouched.
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so its result counts too.
  const bool ok = ::close(fd) == 0 && written == bytes.size();
  if (!ok) {
    ::unlinkat(fd_, name.c_str(), 0);
    return std::nullopt;
  }
  return path_ / name;
}

}  // namespace dravo_llm_claude_cli::detail
