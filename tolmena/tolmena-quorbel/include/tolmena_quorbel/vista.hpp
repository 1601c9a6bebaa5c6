#pragma once
// Pan and zoom of a board canvas: canvas = board × zoom + traslado, in logical
// pixels relative to the canvas's top-left corner.

#include "tolmena_core/elemento.hpp"
#include "tolmena_core/geom.hpp"

namespace tolmena_core {
class Tolmena;
}

namespace tolmena_quorbel {

inline constexpr float ZOOM_MIN = 0.1f;
inline constexpr float ZOOM_MAX = 8.0f;

struct Vista {
  tolmena_core::Par traslado;  // canvas position of the board origin
  float zoom = 1.0f;

  // Multiplies the zoom by `factor` (kept within ZOOM_MIN..ZOOM_MAX) so that
  // the board point under the canvas point (x, y) stays under it.
  void zoom_en(float x, float y, float factor);
  // The view that centres `caja` (board units) in an area of ancho × alto
  // with `margen` pixels around it; the identity view when any size is not positive.
  static Vista encuadrar(const tolmena_core::geom::Caja& caja, float ancho, float alto, float margen);

  bool operator==(const Vista&) const = default;
};

// The view that fits every live element of the board into ancho × alto with a
// margin of 40; the identity view for an empty board.
Vista encuadre(const tolmena_core::Tolmena& tolmena, float ancho, float alto);

}  // namespace tolmena_quorbel
