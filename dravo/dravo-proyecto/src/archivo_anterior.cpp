/*
 * Reads project files of versions 1 to 7 into a current project with an upgrade report. The
 * version number picks a document form, the whole file is decoded as a record of that form, and
 * the record's parts are moved into the result. Name, objects, branches and head pass over as they
 * are, while working documents go through the upgrade chain.
 */
#include "archivo.hpp"
#include "dravo_proyecto/upgrade.hpp"

namespace dravo_proyecto::archivo {
namespace {

// A file of the version whose documents are of form `Doc`: read whole, then
// each working document, in UUID order, brought to the current form and its
// report absorbed into the file's.
template <class Doc>
std::expected<ProyectoAbierto, ProyectoError> decode_version(std::span<const std::uint8_t> bytes,
                                                             const char* contexto) {
  auto archivo = compact::decode_compact<ArchivoDe<Doc>>(bytes);
  if (!archivo) return std::unexpected(ProyectoError{ProyectoError::Codificacion{contexto}});
  auto& record = archivo->proyecto;
  ProyectoAbierto abierto;
  Proyecto& proyecto = abierto.proyecto;
  proyecto.nombre = std::move(record.nombre);
  proyecto.objetos = std::move(record.objetos);
  proyecto.ramas = std::move(record.ramas);
  proyecto.head = std::move(record.head);
  for (auto& [id, doc] : record.trabajo) {
    auto migrado = migracion::upgrade(std::move(doc));
    abierto.informe.absorber(std::move(migrado.informe));
    // The source is walked in ascending id order, so each new entry belongs at the end, and the
    // hint spares a tree search per document.
    proyecto.trabajo.emplace_hint(proyecto.trabajo.end(), id, std::move(migrado.doc));
  }
  return abierto;
}

}  // namespace

std::expected<ProyectoAbierto, ProyectoError> decode_older(std::uint32_t version,
                                                           std::span<const std::uint8_t> bytes) {
  switch (version) {
    case 1:
      return decode_version<v1::DocEstadoV1>(bytes, "deserializar archivo v1");
    case 2:
      return decode_version<v2::DocEstadoV2>(bytes, "deserializar archivo v2");
    case 3:
      return decode_version<v3::DocEstadoV3>(bytes, "deserializar archivo v3");
    case 4:
      return decode_version<v4::DocEstadoV4>(bytes, "deserializar archivo v4");
    case 5:
      return decode_version<v5::DocEstadoV5>(bytes, "deserializar archivo v5");
    case 6:
      return decode_version<v6::DocEstadoV6>(bytes, "deserializar archivo v6");
    case 7:
      return decode_version<v7::DocEstadoV7>(bytes, "deserializar archivo v7");
    // Version 8 would also be refused here; decode_con_informe sends the current version to
    // decode_v8 before calling this.
    default:
      return std::unexpected(ProyectoError{ProyectoError::VersionIncompatible{version}});
  }
}

}  // namespace dravo_proyecto::archivo
