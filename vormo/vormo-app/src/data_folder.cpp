#include "vormo_app/data_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "env/env.hpp"

namespace vormo_app::estado {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_variable(std::string_view name) {
  auto value = env::get(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> data_home() {
  if (auto base = absolute_variable("XDG_DATA_HOME")) return base;
  if (auto home = absolute_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

// Makes every missing folder down to `folder`, each 0700 as the XDG layout asks.
bool create_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      break;
    }
    if (errno != ENOENT) return false;
    missing.push_back(p);
    if (p == p.root_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> vormo_dir() {
  auto home = data_home();
  if (!home) return std::nullopt;
  auto folder = *home / "vormo";
  if (!create_folders(folder)) return std::nullopt;
  return folder;
}

std::optional<fs::path> data_file_path() {
  auto folder = vormo_dir();
  if (!folder) return std::nullopt;
  return *folder / "notes.bin";
}

fs::path sibling(const fs::path& path, std::string_view extension) {
  auto out = path;
  out.replace_extension(fs::path(extension));
  return out;
}

}  // namespace vormo_app::estado
