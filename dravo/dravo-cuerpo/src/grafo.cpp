/*
 * The constructor indexes the bodies by id once, and the queries resolve sources through that
 * index. Ids are copied, while names, times and derivations are read from the borrowed bodies on
 * each call.
 */
#include "dravo_cuerpo/grafo.hpp"

namespace dravo_cuerpo::grafo {

GrafoHaz::GrafoHaz(std::span<const Cuerpo> cuerpos) : cuerpos_(cuerpos) {
  ids_.reserve(cuerpos.size());
  for (std::size_t i = 0; i < cuerpos.size(); ++i) {
    ids_.push_back(cuerpos[i].id);
    // `try_emplace` leaves an existing key alone, so the first of several equal ids keeps its
    // position.
    first_index_.try_emplace(cuerpos[i].id, i);
  }
}

std::optional<std::size_t> GrafoHaz::id_de(const Uuid& id) const {
  const auto it = first_index_.find(id);
  if (it == first_index_.end()) return std::nullopt;
  return it->second;
}

bool GrafoHaz::es_stale(const Cuerpo& cuerpo) const {
  if (!cuerpo.meta.derivado_de) return false;
  const auto source = id_de(*cuerpo.meta.derivado_de);
  if (!source || !cuerpo.meta.derivado_en) return false;
  // Only the direct source counts: a body derived from a stale one is not stale for that reason.
  return *cuerpo.meta.derivado_en < cuerpos_[*source].meta.modificado;
}

std::vector<grafo_nav::Nodo> GrafoHaz::nodos() const {
  std::vector<grafo_nav::Nodo> out;
  out.reserve(cuerpos_.size());
  for (std::size_t i = 0; i < cuerpos_.size(); ++i) {
    const Cuerpo& cuerpo = cuerpos_[i];
    std::uint8_t estado = ESTADO_NORMAL;
    // Tested first, so being current hides staleness. Every body sharing the current id gets this
    // state.
    if (actual && *actual == cuerpo.id) {
      estado = ESTADO_ACTUAL;
    } else if (es_stale(cuerpo)) {
      estado = ESTADO_STALE;
    }
    out.push_back({cuerpo.meta.nombre, i, estado});
  }
  return out;
}

std::vector<grafo_nav::Arista> GrafoHaz::aristas() const {
  std::vector<grafo_nav::Arista> out;
  for (std::size_t i = 0; i < cuerpos_.size(); ++i) {
    const auto& derivado_de = cuerpos_[i].meta.derivado_de;
    if (!derivado_de) continue;
    // Edges come out in the order of the derived bodies; a source outside the list yields none.
    if (const auto from = id_de(*derivado_de)) out.emplace_back(*from, i);
  }
  return out;
}

std::vector<std::uint8_t> GrafoHaz::acciones(std::optional<std::size_t> seleccion) const {
  std::vector<std::uint8_t> out = {0};
  if (!seleccion || *seleccion >= ids_.size()) return out;
  // Goes back through the id, so a repeated body is judged by the first one with its id.
  const auto body = id_de(ids_[*seleccion]);
  if (body && cuerpos_[*body].meta.derivado_de) {
    out.push_back(1);
    out.push_back(2);
  }
  return out;
}

}  // namespace dravo_cuerpo::grafo
