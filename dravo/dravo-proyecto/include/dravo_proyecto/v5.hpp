#pragma once
// Form 5 of documents and version 5 of the project file: form 4 with loans.
// Read only.

#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_biblioteca/prestamo.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_proyecto/migracion.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/v6.hpp"
#include "dravo_transform/transformacion.hpp"
#include "dravo_urdimbre/v1.hpp"

namespace dravo_proyecto::v5 {

struct DocEstadoV5 {
  std::string titulo;
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  dravo_urdimbre::v1::UrdimbreV1 urdimbre;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;
  std::vector<dravo_biblioteca::Prestamo> prestamos;

  // Axes synthesised from the transformations, which stay; no section groups
  // or clippings yet.
  [[nodiscard]] migracion::Migrado<v6::DocEstadoV6> a_v6() &&;

  friend bool operator==(const DocEstadoV5&, const DocEstadoV5&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, urdimbre, transformaciones, estilos, prestamos)
};

using ArchivoProyectoV5 = ArchivoDe<DocEstadoV5>;

}  // namespace dravo_proyecto::v5
