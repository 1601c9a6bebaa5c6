#pragma once
// Form 4 of documents and version 4 of the project file: the older warp, with
// charts keyed by canvas pair alone. Read only; the chain adds the loans.

#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_transform/transformacion.hpp"
#include "dravo_urdimbre/v1.hpp"

namespace dravo_proyecto::v4 {

struct DocEstadoV4 {
  std::string titulo;
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  dravo_urdimbre::v1::UrdimbreV1 urdimbre;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;

  friend bool operator==(const DocEstadoV4&, const DocEstadoV4&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, urdimbre, transformaciones, estilos)
};

using ArchivoProyectoV4 = ArchivoDe<DocEstadoV4>;

}  // namespace dravo_proyecto::v4
