/*
 * Creates a folder and its missing parents, walking up until something exists and then making the
 * gathered ones from the top down, each with mode 0700.
 */
#include "env/folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace env {

std::error_code create_private_folders(const std::filesystem::path& folder) {
  const auto last_error = [] { return std::error_code(errno, std::generic_category()); };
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
    // EEXIST is accepted because another process may create the folder after the stat above.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  }
  return {};
}

}  // namespace env
