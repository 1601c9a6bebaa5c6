#pragma once
// Internal: the private folder one call writes its images into. Made fresh
// (mode 0700) in the temporary folder; files are created exclusively (0600)
// without following links; the folder and all in it go when the last owner
// drops it. No other user can read or plant files there, and concurrent calls
// never share one.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace dravo_llm_claude_cli::detail {

class ImageFolder {
 public:
  // None when no folder could be made inside `parent`.
  static std::shared_ptr<ImageFolder> create(const std::filesystem::path& parent);
  ~ImageFolder();
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file's path once `bytes` are all written under `name`; none otherwise.
  std::optional<std::filesystem::path> write(const std::string& name, std::span<const std::uint8_t> bytes);

 private:
  ImageFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_;  // the folder, opened once so its files are made relative to it
};

// TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path temporary_folder();

}  // namespace dravo_llm_claude_cli::detail
