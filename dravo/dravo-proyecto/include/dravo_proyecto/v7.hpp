#pragma once
// Form 7 of documents and version 7 of the project file: the current document
// without cell rules. Read only; the chain adds the empty rule list.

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
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_recorte/recorte.hpp"
#include "dravo_transform/transformacion.hpp"
#include "dravo_urdimbre/urdimbre.hpp"

namespace dravo_proyecto::v7 {

struct DocEstadoV7 {
  std::string titulo;
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  dravo_urdimbre::Urdimbre urdimbre;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;
  std::vector<dravo_biblioteca::Prestamo> prestamos;
  std::vector<dravo_dimension::eje::Eje> ejes;
  dravo_dimension::eje::SeccionesDelHaz secciones_del_haz;
  std::vector<dravo_recorte::Recorte> recortes;

  friend bool operator==(const DocEstadoV7&, const DocEstadoV7&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, urdimbre, transformaciones, estilos, prestamos, ejes,
                 secciones_del_haz, recortes)
};

using ArchivoProyectoV7 = ArchivoDe<DocEstadoV7>;

}  // namespace dravo_proyecto::v7
