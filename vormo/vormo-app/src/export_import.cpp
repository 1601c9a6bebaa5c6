/*
 * Seals the notes on show into a signed bundle file, and brings such a file back into the
 * notebook. An export first gathers what it needs from the model into an `ExportJob`; `run_export`
 * and `seal_job` then work from that job alone, which lets them run away from the model's thread.
 * Failures come back as `SealError` values or, from the outermost functions, as the status text
 * itself. Import is a chain of four steps that must run in order, done here in one blocking call.
 */
#include "vormo_app/export_import.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "unicode/unicode.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/importing.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::sharing {
namespace {

using modelo::Model;
using vormo_share::SharedNote;
using vormo_share::SignedBundle;

constexpr std::string_view NO_DATA_FOLDER = "sin directorio de datos";

// Capture order, oldest first; ids the table does not hold are skipped.
std::vector<SharedNote> notes_shown(const ExportJob& job) {
  static const estado::NoteTable none;
  static const std::vector<std::uint64_t> no_ids;
  const auto& notes = job.notes ? *job.notes : none;
  std::vector<SharedNote> shown;
  for (const auto id : job.order ? *job.order : no_ids) {
    // The binary search needs the table ascending by id; `order` itself may be in any sequence,
    // and the result follows it.
    const auto at = std::lower_bound(notes.begin(), notes.end(), id,
                                     [](const auto& entry, std::uint64_t key) { return entry.first < key; });
    if (at == notes.end() || at->first != id) continue;
    if (!job.filter.empty() && !panels::note_matches(*at->second, job.filter)) continue;
    shown.push_back(SharedNote::from_note(*at->second));
  }
  return shown;
}

std::string address_of(const SignedBundle& envelope) {
  const auto address = envelope.content_address();
  return vormo_share::hex8(address ? address->bytes : crypto::Hash{}.bytes);
}

std::string filter_note(std::string_view filter) {
  if (filter.empty()) return "";
  return " (filtro «" + std::string(filter) + "»)";
}

}  // namespace

std::optional<std::filesystem::path> bundle_path() {
  auto folder = estado::vormo_dir();
  if (!folder) return std::nullopt;
  return *folder / BUNDLE_FILE;
}

std::string_view to_string(SealError error) {
  switch (error) {
    case SealError::SinIdentidad:
      return "sin identidad para firmar";
    case SealError::SinNotas:
      return "no hay notas para exportar (¿el filtro no coincide?)";
    case SealError::Sellado:
      return "falló el sellado";
    case SealError::Serializacion:
      return "falló serializar el sobre";
  }
  return "falló el sellado";
}

ExportJob export_job(Model& model, const env::Clock& clock) {
  ExportJob job;
  // The job owns a clone of the key and shared snapshot tables, so later changes to the model's
  // identity or notes do not reach an export under way.
  if (model.identity) job.key = std::make_shared<const fesky_core::identity::Keypair>(model.identity->clone());
  auto snapshot = model.snapshots.take(model);
  job.notes = std::move(snapshot.notes);
  job.order = std::move(snapshot.order);
  job.filter = std::string(unicode::trim_white_space(model.search_input.text()));
  job.path = bundle_path();
  job.now = estado::now_secs(clock);
  return job;
}

std::expected<SealedNotebook, SealError> seal_job(const ExportJob& job) {
  if (!job.key) return std::unexpected(SealError::SinIdentidad);
  auto notes = notes_shown(job);
  if (notes.empty()) return std::unexpected(SealError::SinNotas);
  // Counted before the notes are moved into the envelope; the success text needs the number
  // afterwards.
  const std::size_t count = notes.size();
  auto envelope = vormo_share::seal(*job.key, std::move(notes), job.now);
  if (!envelope) return std::unexpected(SealError::Sellado);
  auto bytes = envelope->to_bytes();
  if (!bytes) return std::unexpected(SealError::Serializacion);
  return SealedNotebook{std::move(*bytes), count, address_of(*envelope)};
}

std::expected<SealedNotebook, SealError> seal_notebook(Model& model, std::string_view filter, std::uint64_t now) {
  // The job starts with the search field's filter and the clock's time; both are overwritten with
  // the caller's values before sealing.
  auto job = export_job(model);
  job.filter = std::string(unicode::trim_white_space(filter));
  job.now = now;
  return seal_job(job);
}

std::string run_export(const ExportJob& job) {
  // The key is tested here as well as in `seal_job` so that a missing identity is reported ahead
  // of a missing data folder. The file is replaced only once sealing has succeeded, so a failed
  // seal leaves an earlier bundle as it was.
  if (!job.key) return std::string(to_string(SealError::SinIdentidad));
  if (!job.path) return std::string(NO_DATA_FOLDER);
  auto sealed = seal_job(job);
  if (!sealed) return std::string(to_string(sealed.error()));
  if (!estado::replace_file(*job.path, sealed->bytes)) {
    return "no se pudo escribir el sobre";
  }
  return "exportadas " + std::to_string(sealed->notes) + " notas" + filter_note(job.filter) + " → " +
         std::string(BUNDLE_FILE) + " · " + sealed->address;
}

std::string export_notebook(Model& model, const env::Clock& clock) {
  return run_export(export_job(model, clock));
}

std::string import_notebook(Model& model, const env::Clock& clock) {
  const auto path = bundle_path();
  if (!path) return std::string(NO_DATA_FOLDER);
  auto work = open_bundle_file(*path);
  if (!work) return std::move(work.error());
  // `prepare` must precede `merge`, which builds on the snapshot and first id it records; `finish`
  // then needs the merged result.
  prepare(model, **work, estado::now_secs(clock));
  merge(**work);
  return finish(model, **work);
}

}  // namespace vormo_app::sharing
