#include <array>
#include <cmath>

#include "geometry/path.hpp"
#include "scene/scene.hpp"
#include "screen.hpp"
#include "tolmena_core/formula.hpp"
#include "tolmena_quorbel/pintura.hpp"

namespace tolmena_quorbel {
namespace {

using tolmena_core::Punto;

constexpr int LAST_SAMPLE = 160;      // samples 0 to 160
constexpr float AXIS_MARGIN = 12.0f;  // board units past each end of the range
constexpr float AXIS_HALF_HEIGHT = 80.0f;
constexpr float AXIS_WIDTH = 1.0f;   // screen pixels at any zoom
constexpr float CURVE_WIDTH = 2.0f;  // board units
constexpr double DOT_RADIUS = 2.0;   // screen pixels at any zoom

void paint_axes(scene::Scene& s, Punto c, const tolmena_core::Funcion& f, const PaletaLienzo& paleta,
                float z) {
  const float half_width = (std::abs(f.x_hasta - f.x_desde) * f.escala * 0.5f + AXIS_MARGIN) * z;
  const float half_height = AXIS_HALF_HEIGHT * z;
  geometry::BezPath axes;
  axes.move_to(detail::widen({c.x - half_width, c.y}));
  axes.line_to(detail::widen({c.x + half_width, c.y}));
  axes.move_to(detail::widen({c.x, c.y - half_height}));
  axes.line_to(detail::widen({c.x, c.y + half_height}));
  detail::stroke(s, axes, paleta.ejes, AXIS_WIDTH);
}

// y = f(x) at evenly spaced x from `x_desde` to `x_hasta`, y upwards; a
// sample that is not finite breaks the curve.
geometry::BezPath curve(Punto c, const tolmena_core::Funcion& f,
                        const tolmena_core::formula::Formula& formula, float z) {
  geometry::BezPath path;
  path.reserve(LAST_SAMPLE + 1);
  std::array<float, LAST_SAMPLE + 1> xs;
  for (int i = 0; i <= LAST_SAMPLE; ++i) {
    xs[static_cast<std::size_t>(i)] =
        static_cast<float>(i) / static_cast<float>(LAST_SAMPLE) * (f.x_hasta - f.x_desde) + f.x_desde;
  }
  std::array<float, LAST_SAMPLE + 1> ys;
  formula.eval_lote(xs, ys);
  bool joined = false;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float x = xs[i];
    const float y = ys[i];
    if (!std::isfinite(y)) {
      joined = false;
      continue;
    }
    const geometry::Point p = detail::widen({c.x + x * f.escala * z, c.y - y * f.escala * z});
    if (joined) {
      path.line_to(p);
    } else {
      path.move_to(p);
    }
    joined = true;
  }
  return path;
}

}  // namespace

// Compiled again on every paint: the element's text is the only stored form,
// and a text that no longer compiles paints nothing at all.
void pintar_funcion(scene::Scene& s, Punto o, const tolmena_core::Funcion& f, const PaletaLienzo& paleta,
                    const Vista& vista) {
  const auto formula = tolmena_core::formula::Formula::compilar(f.formula);
  if (!formula) return;
  const float z = vista.zoom;
  const Punto c = detail::to_screen(o, vista, f.origen);
  paint_axes(s, c, f, paleta, z);
  const geometry::BezPath path = curve(c, f, *formula, z);
  if (!path.empty()) detail::stroke(s, path, detail::color_or(f.color, paleta.acento), CURVE_WIDTH * z);
  detail::fill(s, geometry::Circle{detail::widen(c), DOT_RADIUS}, paleta.ejes);
}

}  // namespace tolmena_quorbel
