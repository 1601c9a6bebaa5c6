#pragma once
// A drawing's element map: element id to element, last writer wins.

#include <compare>
#include <cstdint>

#include "compact/compact.hpp"
#include "crdt/lww_map.hpp"
#include "tolmena_core/elemento.hpp"

namespace tolmena_core {

// (actor that created the element, that actor's running counter); ordered by
// actor, then counter, which is also the painting and hit-test order.
struct ElementoId {
  std::uint64_t actor = 0;
  std::uint64_t contador = 0;
  auto operator<=>(const ElementoId&) const = default;
  COMPACT_FIELDS(actor, contador)
};

using Doc = crdt::map::LwwMap<ElementoId, Elemento>;

}  // namespace tolmena_core
