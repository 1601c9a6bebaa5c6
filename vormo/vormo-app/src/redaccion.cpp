#include "vormo_app/redaccion.hpp"

#include <optional>

#include "app_bus/registry.hpp"
#include "dravo_proyecto/error.hpp"
#include "env/folders.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/system_error.hpp"
#include "vormo_redaccion/borrador.hpp"
#include "vormo_redaccion/redaccion.hpp"

namespace vormo_app::redaccion {
namespace {

namespace fs = std::filesystem;
using resultado::Abierta;
using resultado::Escrita;
using resultado::Fallo;

// The drafts folder, made with its missing parents; none without a data folder.
std::optional<fs::path> drafts_folder() {
  const auto data = estado::vormo_dir();
  if (!data) return std::nullopt;
  auto folder = *data / CARPETA;
  if (env::create_private_folders(folder)) return std::nullopt;
  return folder;
}

// A system error in the status's words; any other in the engine's debug form.
std::string why_not_written(const dravo_proyecto::ProyectoError& error) {
  if (const auto* io = std::get_if<dravo_proyecto::ProyectoError::Io>(&error.tipo)) return system_error_text(io->codigo);
  return dravo_proyecto::debug_string(error);
}

Resultado fallo(std::string aviso) {
  return {Fallo{std::move(aviso)}};
}

}  // namespace

std::string Resultado::aviso() const {
  return std::visit([](const auto& outcome) { return outcome.aviso; }, tipo);
}

Resultado redactar_cuerda(const modelo::Model& model, std::uint64_t cuerda, std::uint64_t now) {
  const auto draft = vormo_redaccion::redactar(model.store, cuerda, now);
  if (!draft) return fallo(std::string(vormo_redaccion::to_string(draft.error())));

  const auto folder = drafts_folder();
  if (!folder) return fallo("no pude abrir la carpeta de redacciones");
  const auto path = *folder / (vormo_redaccion::nombre_de_archivo(draft->documento.titulo, cuerda) +
                               std::string(vormo_redaccion::EXTENSION));
  if (const auto written = vormo_redaccion::escribir(*draft, path, now); !written) {
    return fallo("no pude escribir el borrador: " + why_not_written(written.error()));
  }

  const auto count = vormo_redaccion::cuenta(*draft);
  const auto file = path.filename().string();
  const auto registry = app_bus::AppRegistry::discover_merged();
  const auto opened = registry.open_with(MIME, path.string());
  if (!opened) {
    return {Escrita{path, "borrador escrito (" + count + ") en " + file +
                              ", pero no abrió: " + system_error_text(opened.error())}};
  }
  if (!*opened)
    return {Escrita{path, "borrador escrito (" + count + "), pero no hay app para .dravo: " + file}};
  return {Abierta{path, "redactada en " + (*opened)->entry.label + ": " + count + " → " + file}};
}

}  // namespace vormo_app::redaccion
