#include "vormo_app/data_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "env/env.hpp"
#include "env/folders.hpp"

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

}  // namespace

std::optional<fs::path> vormo_dir() {
  auto home = data_home();
  if (!home) return std::nullopt;
  auto folder = *home / "vormo";
  if (env::create_private_folders(folder)) return std::nullopt;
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
