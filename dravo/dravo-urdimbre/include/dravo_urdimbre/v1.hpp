#pragma once
// The older warp, as documents of forms 4 to 6 stored it: charts filed by
// canvas pair alone, with no axis, and links without `dato`. Read only;
// nothing writes it.

#include <cstddef>
#include <map>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_urdimbre/urdimbre.hpp"

namespace dravo_urdimbre::v1 {

struct VinculoV1 {
  Uuid seccion;
  Uuid lienzo;
  ClaseVinculo clase = ClaseVinculo::Contiene;

  // The current link, with the nil UUID as `dato`.
  Vinculo a_v2() const;

  friend bool operator==(const VinculoV1&, const VinculoV1&) = default;
  COMPACT_FIELDS(seccion, lienzo, clase)
};

struct DesdeCartasV1;

struct UrdimbreV1 {
  std::map<ParLienzos, CartaHebras> cartas;
  std::vector<VinculoV1> vinculos;

  // A warp from charts in list order: a chart lacking a canvas is dropped, and
  // of several charts of one pair (either canvas order) the last stays, keeping
  // its canvases in its own order.
  static DesdeCartasV1 desde_cartas(std::vector<CartaHebras> cartas);
  // The current warp: every chart under the nil axis, keyed by its own
  // canvases, every link with the nil UUID as `dato`.
  [[nodiscard]] Urdimbre a_v2() &&;

  friend bool operator==(const UrdimbreV1&, const UrdimbreV1&) = default;
  COMPACT_FIELDS(cartas, vinculos)
};

struct DesdeCartasV1 {
  UrdimbreV1 urdimbre;
  std::size_t sin_lienzo = 0;    // dropped for a missing canvas
  std::size_t reemplazadas = 0;  // dropped because a later chart took their pair
};

}  // namespace dravo_urdimbre::v1
