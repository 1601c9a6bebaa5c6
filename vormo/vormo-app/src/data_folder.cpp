/*
 * Finds the user's data folder, creating it when needed, and derives file paths from it. The
 * folder is accepted when it is a directory owned by the effective user; failures are passed on as
 * an empty result, except for another owner, which `resolve_vormo_dir` reports separately.
 */
#include "vormo_app/data_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "env/env.hpp"
#include "env/folders.hpp"

namespace vormo_app::estado {
namespace {

namespace fs = std::filesystem;

// Empty and relative values count as unset, so the result never depends on the working directory.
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

// An empty value means no usable folder: no home, a failed creation, or something that is not a
// directory. The error is kept for a folder with another owner, so the caller can name it.
std::expected<std::optional<fs::path>, ForeignFolder> resolve_vormo_dir() {
  auto home = data_home();
  if (!home) return std::nullopt;
  auto folder = *home / "vormo";
  if (env::create_private_folders(folder)) return std::nullopt;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid()) return std::unexpected(ForeignFolder{folder, st.st_uid});
  // A folder an earlier version or another program made looser; a failure leaves it as it is.
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), st.st_mode & 07700);
  return folder;
}

std::optional<fs::path> vormo_dir() {
  auto resolved = resolve_vormo_dir();
  if (!resolved) return std::nullopt;
  return *resolved;
}

std::string foreign_folder_text(const ForeignFolder& foreign) {
  return "la carpeta de datos " + foreign.folder.string() + " es de otro usuario (uid " +
         std::to_string(foreign.owner) + "): vormo no la usa; no se escribió nada";
}

std::optional<fs::path> data_file_path() {
  auto folder = vormo_dir();
  if (!folder) return std::nullopt;
  return *folder / "notes.bin";
}

// Replaces the last extension: "notes.bin" with "key" gives "notes.key", with or without a leading
// dot in the argument.
fs::path sibling(const fs::path& path, std::string_view extension) {
  auto out = path;
  out.replace_extension(fs::path(extension));
  return out;
}

}  // namespace vormo_app::estado
