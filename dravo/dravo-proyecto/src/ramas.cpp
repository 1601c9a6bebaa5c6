/*
 * Moves the head and the branches of a project. The head holds either a commit itself or the name
 * of a branch, whose commit is then looked up in ramas. checkout and cambiar_rama load the
 * documents first and set the head last, so a failed load leaves the head where it was.
 */
#include "dravo_proyecto/proyecto.hpp"

namespace dravo_proyecto {

std::vector<std::pair<std::string, crypto::Hash>> Proyecto::lista_ramas() const {
  return {ramas.begin(), ramas.end()};
}

std::optional<crypto::Hash> Proyecto::head_commit() const {
  if (const auto* detached = std::get_if<Head::Desprendido>(&head.forma)) return detached->commit;
  const auto it = ramas.find(std::get<Head::Rama>(head.forma).nombre);
  // A head may name a branch that has no commit yet.
  if (it == ramas.end()) return std::nullopt;
  return it->second;
}

void Proyecto::avanzar_head(const crypto::Hash& hash) {
  if (auto* detached = std::get_if<Head::Desprendido>(&head.forma)) {
    detached->commit = hash;
  } else {
    // Creates the branch when this is its first commit.
    ramas.insert_or_assign(std::get<Head::Rama>(head.forma).nombre, hash);
  }
}

std::expected<void, ProyectoError> Proyecto::checkout(const crypto::Hash& hash) {
  if (auto loaded = cargar_trabajo_de(hash); !loaded) return loaded;
  head = Head{Head::Desprendido{hash}};
  return {};
}

std::expected<void, ProyectoError> Proyecto::cambiar_rama(std::string_view nombre) {
  const auto it = ramas.find(std::string(nombre));
  if (it == ramas.end())
    return std::unexpected(ProyectoError{ProyectoError::RamaInexistente{std::string(nombre)}});
  if (auto loaded = cargar_trabajo_de(it->second); !loaded) return loaded;
  head = Head{Head::Rama{std::string(nombre)}};
  return {};
}

// False means either that the head is on this branch or that there is no such branch.
bool Proyecto::borrar_rama(std::string_view nombre) {
  if (const auto* rama = std::get_if<Head::Rama>(&head.forma); rama && rama->nombre == nombre) return false;
  return ramas.erase(std::string(nombre)) > 0;
}

}  // namespace dravo_proyecto
