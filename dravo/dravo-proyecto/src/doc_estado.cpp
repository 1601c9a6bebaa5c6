/*
 * Builds document states from a title and replaces groups of their fields, and gives lookup tables
 * keyed by id over the lists a state holds. The tables are copies, so later changes to the state
 * do not reach them.
 */
#include "dravo_proyecto/doc_estado.hpp"

namespace dravo_proyecto {

DocEstado DocEstado::vacio(std::string titulo) {
  DocEstado doc;
  doc.titulo = std::move(titulo);
  return doc;
}

// If two atoms share an id, the later one in the list wins.
std::unordered_map<Uuid, dravo_core::NarrativeAtom, crypto::UuidHash> DocEstado::atoms_map() const {
  std::unordered_map<Uuid, dravo_core::NarrativeAtom, crypto::UuidHash> map;
  map.reserve(atoms.size());
  for (const auto& atom : atoms) map.insert_or_assign(atom.id, atom);
  return map;
}

std::unordered_map<Uuid, dravo_estilo::EstiloLienzo, crypto::UuidHash> DocEstado::estilos_map() const {
  std::unordered_map<Uuid, dravo_estilo::EstiloLienzo, crypto::UuidHash> map;
  map.reserve(estilos.size());
  for (const auto& [cuerpo, estilo] : estilos) map.insert_or_assign(cuerpo, estilo);
  return map;
}

// Callable only on an rvalue: the fields are replaced in place and the whole state is moved out,
// so nothing else it holds is copied.
DocEstado DocEstado::con_ejes(std::vector<dravo_dimension::eje::Eje> nuevos_ejes,
                              dravo_dimension::eje::SeccionesDelHaz nuevas_secciones,
                              std::vector<dravo_recorte::Recorte> nuevos_recortes) && {
  ejes = std::move(nuevos_ejes);
  secciones_del_haz = std::move(nuevas_secciones);
  recortes = std::move(nuevos_recortes);
  return std::move(*this);
}

DocEstado DocEstado::con_reglas_celda(std::vector<dravo_dimension::ReglaCelda> reglas) && {
  reglas_celda = std::move(reglas);
  return std::move(*this);
}

}  // namespace dravo_proyecto
