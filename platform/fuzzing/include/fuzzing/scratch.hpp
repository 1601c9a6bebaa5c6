#pragma once
// A fuzz target's own files: one private folder (0700) under /tmp for the
// process, made on first use and removed with everything in it at exit. Its
// path is short enough to hold a Unix socket's.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzzing {

inline const std::filesystem::path& scratch_folder() {
  struct Folder {
    std::filesystem::path path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder{[] {
    std::string name = "/tmp/vormo-fuzz-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) abort();
    return std::filesystem::path(name);
  }()};
  return folder.path;
}

}  // namespace fuzzing
