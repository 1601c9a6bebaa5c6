#pragma once
// Form 3 of documents and version 3 of the project file: current bodies, and
// alignment charts still a flat list. Read only.

#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_align/carta.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_proyecto/migracion.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/v4.hpp"
#include "dravo_transform/transformacion.hpp"

namespace dravo_proyecto::v3 {

struct DocEstadoV3 {
  std::string titulo;
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  std::vector<dravo_align::CartaHebras> cartas;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;

  // The chart list becomes the older warp; charts lacking a canvas or
  // repeating a pair are dropped and counted.
  [[nodiscard]] migracion::Migrado<v4::DocEstadoV4> a_v4() &&;

  friend bool operator==(const DocEstadoV3&, const DocEstadoV3&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, cartas, transformaciones, estilos)
};

using ArchivoProyectoV3 = ArchivoDe<DocEstadoV3>;

}  // namespace dravo_proyecto::v3
