#pragma once
// One document state: a title and every member of the document, in the order
// the project file stores them. A plain value; copies are deep (atom texts
// share their immutable buffers).

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_biblioteca/prestamo.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_dimension/eje.hpp"
#include "dravo_dimension/regla.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_recorte/recorte.hpp"
#include "dravo_transform/transformacion.hpp"
#include "dravo_urdimbre/urdimbre.hpp"

namespace dravo_proyecto {

using crypto::Uuid;

struct DocEstado {
  std::string titulo;
  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  dravo_urdimbre::Urdimbre urdimbre;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;  // body id, its style
  std::vector<dravo_biblioteca::Prestamo> prestamos;
  std::vector<dravo_dimension::eje::Eje> ejes;
  dravo_dimension::eje::SeccionesDelHaz secciones_del_haz;
  std::vector<dravo_recorte::Recorte> recortes;
  std::vector<dravo_dimension::ReglaCelda> reglas_celda;

  // A document with that title and nothing else.
  static DocEstado vacio(std::string titulo);

  // Atom id -> copy of the atom; of two atoms with one id the later wins.
  std::unordered_map<Uuid, dravo_core::NarrativeAtom, crypto::UuidHash> atoms_map() const;
  // Body id -> copy of its style; of two pairs for one body the later wins.
  std::unordered_map<Uuid, dravo_estilo::EstiloLienzo, crypto::UuidHash> estilos_map() const;

  // The document with these axes, section groups and clippings.
  [[nodiscard]] DocEstado con_ejes(std::vector<dravo_dimension::eje::Eje> ejes,
                                   dravo_dimension::eje::SeccionesDelHaz secciones_del_haz,
                                   std::vector<dravo_recorte::Recorte> recortes) &&;
  // The document with these cell rules.
  [[nodiscard]] DocEstado con_reglas_celda(std::vector<dravo_dimension::ReglaCelda> reglas) &&;

  friend bool operator==(const DocEstado&, const DocEstado&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, urdimbre, transformaciones, estilos, prestamos, ejes,
                 secciones_del_haz, recortes, reglas_celda)
};

}  // namespace dravo_proyecto
