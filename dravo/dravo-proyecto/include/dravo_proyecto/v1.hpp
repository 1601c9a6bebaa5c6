#pragma once
// Form 1 of documents, and version 1 of the project file that carries them:
// bodies without cut kind, role or sections, zone styles by paragraph index,
// and a flat list of alignment charts. Read only; nothing writes them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_align/carta.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_proyecto/migracion.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/v2.hpp"
#include "dravo_transform/transformacion.hpp"

namespace dravo_proyecto::v1 {

// The first seven fields of the current body header, `nombre` to `modificado`.
struct MetaCuerpoV1 {
  std::string nombre;
  std::optional<std::string> descripcion;
  dravo_cuerpo::Intencion intencion;
  std::optional<Uuid> derivado_de;
  std::optional<std::uint64_t> derivado_en;
  std::uint64_t creado = 0;
  std::uint64_t modificado = 0;
  friend bool operator==(const MetaCuerpoV1&, const MetaCuerpoV1&) = default;
  COMPACT_FIELDS(nombre, descripcion, intencion, derivado_de, derivado_en, creado, modificado)
};

struct CuerpoV1 {
  Uuid id;
  std::string origen;
  MetaCuerpoV1 meta;
  std::vector<Uuid> atomos;

  // The body with cut Atomo and its sections derived from its atoms.
  [[nodiscard]] v2::CuerpoV2 a_v2(crypto::RandomSource& random = crypto::system_random()) &&;

  friend bool operator==(const CuerpoV1&, const CuerpoV1&) = default;
  COMPACT_FIELDS(id, origen, meta, atomos)
};

struct EstiloLienzoV1 {
  dravo_estilo::EstiloTexto base;
  // Zone index = position of a paragraph (an atom) in the body's atom order.
  std::map<std::uint64_t, dravo_estilo::EstiloTexto> zonas;
  std::map<Uuid, std::vector<dravo_estilo::SpanEstilo>> spans;
  friend bool operator==(const EstiloLienzoV1&, const EstiloLienzoV1&) = default;
  COMPACT_FIELDS(base, zonas, spans)
};

struct DocEstadoV1 {
  std::string titulo;
  std::vector<CuerpoV1> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  std::vector<dravo_align::CartaHebras> cartas;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, EstiloLienzoV1>> estilos;

  // Bodies get their sections (counted); zone styles become the styles of the
  // sections holding their paragraphs, and zones without one are listed.
  [[nodiscard]] migracion::Migrado<v2::DocEstadoV2> a_v2(
      crypto::RandomSource& random = crypto::system_random()) &&;

  friend bool operator==(const DocEstadoV1&, const DocEstadoV1&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, cartas, transformaciones, estilos)
};

using ArchivoProyectoV1 = ArchivoDe<DocEstadoV1>;

}  // namespace dravo_proyecto::v1
