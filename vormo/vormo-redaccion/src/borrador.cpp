#include "vormo_redaccion/borrador.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "env/files.hpp"

namespace vormo_redaccion {
namespace {

namespace fs = std::filesystem;
using dravo_proyecto::ProyectoError;

constexpr std::string_view BACKUP_SUFFIX = ".dravo.bak";
// Copies of one second tried before giving up.
constexpr unsigned MAX_COPIES = 1000;

// "<stem>.<secs>.dravo.bak" for the first copy of a second, then
// "<stem>.<secs>.<copia>.dravo.bak" from 2 on.
fs::path backup_path(const fs::path& path, std::uint64_t secs, unsigned copia) {
  std::string name = path.stem().string() + "." + std::to_string(secs);
  if (copia > 1) name += "." + std::to_string(copia);
  return path.parent_path() / (name + std::string(BACKUP_SUFFIX));
}

std::optional<std::uint64_t> parse_number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// (seconds, copy) of a backup of the draft file named `stem`, for ordering.
std::optional<std::pair<std::uint64_t, std::uint64_t>> backup_order(std::string_view stem,
                                                                    std::string_view name) {
  if (!name.starts_with(stem) || !name.ends_with(BACKUP_SUFFIX)) return std::nullopt;
  if (name.size() <= stem.size() + BACKUP_SUFFIX.size() || name[stem.size()] != '.') return std::nullopt;
  const auto middle = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - BACKUP_SUFFIX.size());
  const auto dot = middle.find('.');
  const auto secs = parse_number(middle.substr(0, dot));
  if (!secs) return std::nullopt;
  if (dot == std::string_view::npos) return std::pair{*secs, std::uint64_t{1}};
  const auto copia = parse_number(middle.substr(dot + 1));
  if (!copia) return std::nullopt;
  return std::pair{*secs, *copia};
}

// Copies the bytes of `path` (its final target, for a link) to `backup`
// without replacing anything there, whole or not at all: a kill mid-copy
// leaves a temporary, never a short backup. A copy, not a second hard link:
// the project file is written in place over a file with several links, so a
// linked backup would take the new bytes too.
int keep_as(const fs::path& path, const fs::path& backup) {
  const auto copied = env::copy_to_new_file(path, backup);
  return copied ? 0 : copied.error().value();
}

// Keeps the existing draft file under the first free backup name of `now`;
// none when there is no regular file to keep.
std::expected<std::optional<fs::path>, int> back_up(const fs::path& path, std::uint64_t now) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  for (unsigned copia = 1; copia <= MAX_COPIES; ++copia) {
    const auto backup = backup_path(path, now, copia);
    const int failure = keep_as(path, backup);
    if (failure == 0) return backup;
    if (failure != EEXIST) return std::unexpected(failure);
  }
  return std::unexpected(EEXIST);
}

// Removes the backups of the draft file beyond the newest BACKUPS_KEPT; a
// backup that cannot be removed stays.
void prune_backups(const fs::path& path) {
  const std::string stem = path.stem().string();
  env::remove_stale_temporaries(path.parent_path(), [&](std::string_view target) {
    return backup_order(stem, target).has_value();
  });
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, fs::path>> backups;
  std::error_code error;
  for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end; it.increment(error)) {
    if (const auto order = backup_order(stem, it->path().filename().string())) {
      backups.emplace_back(*order, it->path());
    }
  }
  if (backups.size() <= BACKUPS_KEPT) return;
  std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = BACKUPS_KEPT; i < backups.size(); ++i) fs::remove(backups[i].second, error);
}

}  // namespace

dravo_proyecto::Proyecto proyecto_de(const Redaccion& redaccion, crypto::RandomSource& random) {
  const auto& titulo = redaccion.documento.titulo;
  auto proyecto = dravo_proyecto::Proyecto::nuevo(titulo);
  const auto id = proyecto.nuevo_documento(titulo, random);
  proyecto.set_documento(id, redaccion.documento);
  return proyecto;
}

std::expected<void, ProyectoError> escribir(const Redaccion& redaccion, const fs::path& path,
                                            std::uint64_t now, crypto::RandomSource& random) {
  const auto proyecto = proyecto_de(redaccion, random);
  const auto backup = back_up(path, now);
  if (!backup) return std::unexpected(ProyectoError{ProyectoError::Io{backup.error()}});
  if (auto saved = proyecto.guardar(path); !saved) {
    // The file still holds what it held, so the copy of it would only crowd out older backups.
    std::error_code ignored;
    if (*backup) fs::remove(**backup, ignored);
    return saved;
  }
  prune_backups(path);
  return {};
}

}  // namespace vormo_redaccion
