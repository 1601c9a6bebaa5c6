#pragma once
// Two upgrade steps of older documents: axes synthesised from the flat list of
// transformations, and the older warp re-keyed by axis.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/uuid.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_dimension/eje.hpp"
#include "dravo_transform/transformacion.hpp"
#include "dravo_urdimbre/urdimbre.hpp"
#include "dravo_urdimbre/v1.hpp"

namespace dravo_dimension::mudanza {

using crypto::Uuid;

struct Mudanza {
  std::vector<eje::Eje> ejes;
  // Axes created under a numbered name because the kind's axis had another
  // role or cut.
  std::uint64_t conflictos_corte = 0;
  // Transformations skipped because their target is not among the bodies.
  std::uint64_t hijas_ausentes = 0;
};

// The id of the first axis some plane of which holds `a` and some plane `b`.
std::optional<Uuid> eje_de_par(std::span<const eje::Eje> ejes, const Uuid& a, const Uuid& b);

struct Rekeyed {
  dravo_urdimbre::Urdimbre urdimbre;
  std::uint64_t sin_eje = 0;  // charts whose pair no axis holds, left under the nil axis
};

// Each chart, in key order, goes under the first axis holding both canvases of
// its older key (else the nil axis), keyed by the chart's own canvases; each
// link gets the nil UUID as `dato`.
Rekeyed rekeyar_urdimbre(dravo_urdimbre::v1::UrdimbreV1 vieja, std::span<const eje::Eje> ejes);

// A base axis "prosa" holding the bodies of role Base, then for each
// transformation the plane of its target under the axis of its kind. Axis ids
// are seeded with 0.
Mudanza ejes_desde_transformaciones(std::span<const dravo_cuerpo::Cuerpo> cuerpos,
                                    std::span<const dravo_transform::Transformacion> transformaciones);

}  // namespace dravo_dimension::mudanza
