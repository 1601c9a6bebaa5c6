#pragma once
// Geometry of elements in board units: bounding box, hit test, moving,
// recolouring. None of these changes its argument.

#include "tolmena_core/elemento.hpp"

namespace tolmena_core::geom {

struct Caja {
  float x = 0;
  float y = 0;
  float ancho = 0;
  float alto = 0;
  bool operator==(const Caja&) const = default;
};

// The element's bounding box; a stroke's box includes half its width on every side.
Caja caja(const Elemento& e);
// True when (x, y) lies within `tolerancia` of the element (strokes and arrows
// by distance to their segments, every other element by its grown box).
bool contiene(const Elemento& e, float x, float y, float tolerancia);
// A copy moved by (dx, dy); sizes, ranges and colours stay.
Elemento trasladar(const Elemento& e, float dx, float dy);
// A copy with its stroke colour replaced; a fill stays.
Elemento recolorear(const Elemento& e, Color color);
// The centre of the element's box.
Punto centro(const Elemento& e);

}  // namespace tolmena_core::geom
