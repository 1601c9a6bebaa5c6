/*
 * Relates board and screen by screen = traslado + zoom × board, with the zoom clamped on each
 * change. One path zooms about a screen point; the other joins the boxes of the live elements and
 * fits the result into a window.
 */
#include "tolmena_quorbel/vista.hpp"

#include <algorithm>
#include <cmath>

#include "tolmena_core/tolmena.hpp"

namespace tolmena_quorbel {
namespace {

// False for NaN too, so a box of undefined size gets the identity view.
bool positive(float v) {
  return v > 0.0f;
}

float clamp_zoom(float z) {
  return std::clamp(z, ZOOM_MIN, ZOOM_MAX);
}

}  // namespace

void Vista::zoom_en(float x, float y, float factor) {
  const float next = clamp_zoom(zoom * factor);
  // Keeps the board point under (x, y) in place, which takes the old zoom, so zoom is assigned
  // last. From zoom 1 and shift 0, a step to 1.12 at x = 100 gives shift -12, and -12 + 112 = 100.
  traslado = {x - next * ((x - traslado.x) / zoom), y - next * ((y - traslado.y) / zoom)};
  zoom = next;
}

Vista Vista::encuadrar(const tolmena_core::geom::Caja& caja, float ancho, float alto, float margen) {
  if (!positive(ancho) || !positive(alto) || !positive(caja.ancho) || !positive(caja.alto)) return {};
  // A 100 × 100 box in 400 × 300 with margin 40 gives min(3.2, 2.2) = 2.2.
  const float z = clamp_zoom(std::min((ancho - 2 * margen) / caja.ancho, (alto - 2 * margen) / caja.alto));
  return {{(ancho - caja.ancho * z) * 0.5f - caja.x * z, (alto - caja.alto * z) * 0.5f - caja.y * z}, z};
}

Vista encuadre(const tolmena_core::Tolmena& tolmena, float ancho, float alto) {
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& [id, slot] : tolmena.doc().entries()) {
    if (!slot.value) continue;
    const tolmena_core::geom::Caja c = tolmena_core::geom::caja(*slot.value);
    // The first box sets the bounds; starting from the zeros would pull the board's origin in.
    if (!any) {
      x0 = c.x, y0 = c.y, x1 = c.x + c.ancho, y1 = c.y + c.alto;
      any = true;
      continue;
    }
    x0 = std::min(x0, c.x);
    y0 = std::min(y0, c.y);
    x1 = std::max(x1, c.x + c.ancho);
    y1 = std::max(y1, c.y + c.alto);
  }
  if (!any) return {};
  return Vista::encuadrar({x0, y0, x1 - x0, y1 - y0}, ancho, alto, 40.0f);
}

}  // namespace tolmena_quorbel
