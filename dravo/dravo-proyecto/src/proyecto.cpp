/*
 * Starts projects and keeps their working documents, keyed by UUID in trabajo. Adding, replacing
 * and removing a document change trabajo alone; no commit is made and the head does not move.
 */
#include "dravo_proyecto/proyecto.hpp"

#include <algorithm>

namespace dravo_proyecto {

Proyecto Proyecto::nuevo(std::string nombre) {
  Proyecto proyecto;
  proyecto.nombre = std::move(nombre);
  // This names the initial branch without an entry in ramas; avanzar_head adds the entry.
  proyecto.head = Head{Head::Rama{std::string(RAMA_INICIAL)}};
  return proyecto;
}

Uuid Proyecto::nuevo_documento(std::string titulo, crypto::RandomSource& random) {
  const Uuid id = Uuid::new_v4(random);
  set_documento(id, DocEstado::vacio(std::move(titulo)));
  return id;
}

void Proyecto::set_documento(const Uuid& id, DocEstado doc) {
  trabajo.insert_or_assign(id, std::move(doc));
}

// The pointer refers into trabajo, so it must not be used once eliminar_documento has removed that
// id.
const DocEstado* Proyecto::documento(const Uuid& id) const {
  const auto it = trabajo.find(id);
  return it != trabajo.end() ? &it->second : nullptr;
}

void Proyecto::eliminar_documento(const Uuid& id) {
  trabajo.erase(id);
}

std::vector<std::pair<Uuid, std::string>> Proyecto::documentos() const {
  std::vector<std::pair<Uuid, std::string>> list;
  list.reserve(trabajo.size());
  for (const auto& [id, doc] : trabajo) list.emplace_back(id, doc.titulo);
  // std::string compares its bytes as unsigned values.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& x, const auto& y) { return x.second < y.second; });
  return list;
}

}  // namespace dravo_proyecto
