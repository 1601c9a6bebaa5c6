#pragma once
// Form 6 of documents and version 6 of the project file: axes, section groups
// and clippings beside the older warp. Read only.

#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_biblioteca/prestamo.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_dimension/eje.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_proyecto/migracion.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/v7.hpp"
#include "dravo_recorte/recorte.hpp"
#include "dravo_transform/transformacion.hpp"
#include "dravo_urdimbre/v1.hpp"

namespace dravo_proyecto::v6 {

struct DocEstadoV6 {
  std::string titulo;
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  dravo_urdimbre::v1::UrdimbreV1 urdimbre;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;
  std::vector<dravo_biblioteca::Prestamo> prestamos;
  std::vector<dravo_dimension::eje::Eje> ejes;
  dravo_dimension::eje::SeccionesDelHaz secciones_del_haz;
  std::vector<dravo_recorte::Recorte> recortes;

  // The warp's charts re-keyed by the axis holding their pair; those no axis
  // holds stay under the nil axis and are counted.
  [[nodiscard]] migracion::Migrado<v7::DocEstadoV7> a_v7() &&;

  friend bool operator==(const DocEstadoV6&, const DocEstadoV6&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, urdimbre, transformaciones, estilos, prestamos, ejes,
                 secciones_del_haz, recortes)
};

using ArchivoProyectoV6 = ArchivoDe<DocEstadoV6>;

}  // namespace dravo_proyecto::v6
