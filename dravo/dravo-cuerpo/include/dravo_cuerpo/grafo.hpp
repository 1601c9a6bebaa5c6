#pragma once
// A list of bodies as a navigable graph: one node per body, one edge from a
// body to each body derived from it. A derived body is stale when it was
// derived before the last change of its source.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_cuerpo/grafo_nav.hpp"

namespace dravo_cuerpo::grafo {

// Node states.
inline constexpr std::uint8_t ESTADO_NORMAL = 0;
inline constexpr std::uint8_t ESTADO_ACTUAL = 1;
inline constexpr std::uint8_t ESTADO_STALE = 2;

class GrafoHaz final : public grafo_nav::GrafoNavegable {
 public:
  // Borrows the bodies: the graph must not outlive them.
  explicit GrafoHaz(std::span<const Cuerpo> cuerpos);

  // Position of the first body with this id.
  std::optional<std::size_t> id_de(const Uuid& id) const;
  // True when the body was derived (at `derivado_en`) strictly before its
  // source in the list was last modified.
  bool es_stale(const Cuerpo& cuerpo) const;

  // State 1 for the current body, else 2 for a stale one, else 0.
  std::vector<grafo_nav::Nodo> nodos() const override;
  // Source to derived body, for sources in the list.
  std::vector<grafo_nav::Arista> aristas() const override;
  // [0], or [0, 1, 2] when the selected body is derived from another.
  std::vector<std::uint8_t> acciones(std::optional<std::size_t> seleccion) const override;

  const std::vector<Uuid>& ids() const { return ids_; }

  std::optional<Uuid> actual;  // the current body; callers set it

 private:
  std::vector<Uuid> ids_;
  std::span<const Cuerpo> cuerpos_;
  std::map<Uuid, std::size_t> first_index_;
};

}  // namespace dravo_cuerpo::grafo
