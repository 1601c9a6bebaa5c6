#include "vormo_app/export_import.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "unicode/unicode.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::sharing {
namespace {

using modelo::Model;
using vormo_share::SharedNote;
using vormo_share::SignedBundle;

constexpr std::string_view NO_DATA_FOLDER = "sin directorio de datos";

// Capture order, oldest first; ids the store no longer has are skipped.
std::vector<SharedNote> notes_shown(const Model& model, std::string_view filter) {
  std::vector<SharedNote> notes;
  for (const auto id : model.order) {
    const auto* note = model.store.get(id);
    if (!note) continue;
    if (!filter.empty() && !panels::note_matches(*note, filter)) continue;
    notes.push_back(SharedNote::from_note(*note));
  }
  return notes;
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

std::expected<SealedNotebook, SealError> seal_notebook(const Model& model, std::string_view filter,
                                                       std::uint64_t now) {
  if (!model.identity) return std::unexpected(SealError::SinIdentidad);
  auto notes = notes_shown(model, unicode::trim_white_space(filter));
  if (notes.empty()) return std::unexpected(SealError::SinNotas);
  const std::size_t count = notes.size();
  auto envelope = vormo_share::seal(*model.identity, std::move(notes), now);
  if (!envelope) return std::unexpected(SealError::Sellado);
  auto bytes = envelope->to_bytes();
  if (!bytes) return std::unexpected(SealError::Serializacion);
  return SealedNotebook{std::move(*bytes), count, address_of(*envelope)};
}

std::string export_notebook(const Model& model, const env::Clock& clock) {
  if (!model.identity) return std::string(to_string(SealError::SinIdentidad));
  const auto path = bundle_path();
  if (!path) return std::string(NO_DATA_FOLDER);
  const std::string filter(unicode::trim_white_space(model.search_input.text()));
  auto sealed = seal_notebook(model, filter, estado::now_secs(clock));
  if (!sealed) return std::string(to_string(sealed.error()));
  if (!estado::replace_file(*path, sealed->bytes)) {
    return "no se pudo escribir el sobre";
  }
  return "exportadas " + std::to_string(sealed->notes) + " notas" + filter_note(filter) + " → " +
         std::string(BUNDLE_FILE) + " · " + sealed->address;
}

std::expected<Added, vormo_share::ShareError> add_envelope(Model& model, const SignedBundle& envelope,
                                                           effect::Effects& effects, std::uint64_t now) {
  const auto opened = vormo_share::open(envelope);
  if (!opened) return std::unexpected(opened.error());
  auto result = vormo_share::import_into(model.store, *opened, now);
  for (const auto id : result.created) {
    model.order.push_back(id);
    estado::schedule_embedding(model, id, effects);
  }
  return Added{result.created.size(), result.skipped};
}

std::string import_notebook(Model& model, effect::Effects& effects, const env::Clock& clock) {
  const auto path = bundle_path();
  if (!path) return std::string(NO_DATA_FOLDER);
  auto read = estado::read_whole(*path);
  const auto* bytes = std::get_if<compact::Bytes>(&read);
  if (!bytes) return "no hay compartido.vormo para importar";
  const auto envelope = SignedBundle::from_bytes(*bytes);
  if (!envelope) return "sobre ilegible";
  const auto added = add_envelope(model, *envelope, effects, estado::now_secs(clock));
  if (!added) return "firma inválida — sobre rechazado";
  return "importadas " + std::to_string(added->created) + " · omitidas " + std::to_string(added->skipped) +
         " (ya existían)";
}

}  // namespace vormo_app::sharing
