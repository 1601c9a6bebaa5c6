/*
 * Turns board elements into strokes and fills in the scene. pintar_elemento picks the painter for
 * the element's type, maps its points with to_screen and multiplies its stroke width by the zoom;
 * the polyline and arrow painters therefore expect a width already in pixels. The drag preview
 * reuses the same helpers, so a shape in progress is drawn with the same geometry as a finished
 * one, but in the accent colour.
 */
#include "tolmena_quorbel/pintura.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/path.hpp"
#include "overloaded/overloaded.hpp"
#include "scene/scene.hpp"
#include "screen.hpp"
#include "tolmena_quorbel/ui_state.hpp"

namespace tolmena_quorbel {
namespace {

using detail::color_or;
using detail::fill;
using detail::stroke;
using detail::to_screen;
using detail::widen;
using tolmena_core::Punto;

const geometry::Affine IDENTITY;

// The rectangle at screen point `a` of screen size (w, h).
geometry::Rect screen_rect(Punto a, float w, float h) {
  return {a.x, a.y, static_cast<double>(a.x + w), static_cast<double>(a.y + h)};
}

geometry::Ellipse screen_ellipse(Punto centre, float rx, float ry) {
  // A negative radius counts by its size, so the ellipse is the same whichever sign is stored.
  return geometry::Ellipse{widen(centre), {std::abs(rx), std::abs(ry)}};
}

// Filled first when it has a fill, then stroked.
void paint_closed(scene::Scene& s, const geometry::Shape& shape, const tolmena_core::Color& relleno,
                  const tolmena_core::Color& color, float ancho, const PaletaLienzo& paleta) {
  // A stroke is centred on the outline, so filling afterwards would cover its inner half.
  if (relleno) fill(s, shape, color_or(relleno, paleta.tinta));
  stroke(s, shape, color_or(color, paleta.tinta), ancho);
}

}  // namespace

void pintar_elemento(scene::Scene& s, Punto o, const tolmena_core::Elemento& e, const PaletaLienzo& paleta,
                     const Vista& vista) {
  const float z = vista.zoom;
  // There is no catch-all handler, so a new element type does not compile until it gets a case
  // here.
  std::visit(overloaded::Overloaded{
                 [&](const tolmena_core::Trazo& t) {
                   pintar_polilinea(s, o, t.puntos, color_or(t.color, paleta.tinta), z * t.ancho, vista);
                 },
                 // Texts are child text nodes of the canvas, never painted.
                 [](const tolmena_core::Texto&) {},
                 [&](const tolmena_core::Flecha& f) {
                   pintar_flecha(s, o, f.desde, f.hasta, color_or(f.color, paleta.tinta), z * f.ancho, vista);
                 },
                 [&](const tolmena_core::Rectangulo& r) {
                   const geometry::Rect rect =
                       screen_rect(to_screen(o, vista, r.pos), z * r.medida.x, z * r.medida.y);
                   paint_closed(s, rect, r.relleno, r.color, z * r.ancho, paleta);
                 },
                 [&](const tolmena_core::Elipse& el) {
                   const geometry::Ellipse ellipse =
                       screen_ellipse(to_screen(o, vista, el.centro), z * el.radios.x, z * el.radios.y);
                   paint_closed(s, ellipse, el.relleno, el.color, z * el.ancho, paleta);
                 },
                 [&](const tolmena_core::Funcion& f) { pintar_funcion(s, o, f, paleta, vista); },
             },
             e);
}

void pintar_elementos(scene::Scene& s, Punto o, std::span<const tolmena_core::Elemento> elementos,
                      const PaletaLienzo& paleta) {
  // A default Vista has zoom 1, so board units equal screen pixels.
  pintar_elementos_en(s, o, elementos, paleta, Vista{});
}

void pintar_elementos_en(scene::Scene& s, Punto o, std::span<const tolmena_core::Elemento> elementos,
                         const PaletaLienzo& paleta, const Vista& vista) {
  for (const auto& e : elementos) pintar_elemento(s, o, e, paleta, vista);
}

void pintar_polilinea(scene::Scene& s, Punto o, std::span<const Punto> puntos, scene::Color color,
                      float ancho, const Vista& vista) {
  if (puntos.size() < 2) return;
  geometry::BezPath path;
  path.reserve(puntos.size());
  path.move_to(widen(to_screen(o, vista, puntos[0])));
  for (std::size_t i = 1; i < puntos.size(); ++i) path.line_to(widen(to_screen(o, vista, puntos[i])));
  stroke(s, path, color, ancho);
}

void pintar_flecha(scene::Scene& s, Punto o, Punto cola, Punto punta, scene::Color color, float ancho,
                   const Vista& vista) {
  const Punto a = to_screen(o, vista, cola);
  const Punto b = to_screen(o, vista, punta);
  // Both ends are already on the screen, so the angle is measured there. Coinciding ends give
  // angle 0 and a head of length 0.
  const float theta = std::atan2(b.y - a.y, b.x - a.x);
  const float full = 10.0f * vista.zoom;
  // The two lengths meet at a screen length of 25 × zoom: at zoom 1, a 10 pixel arrow gets a head
  // of 4, a 100 pixel arrow one of 10.
  const float shorter = 0.4f * std::hypot(b.x - a.x, b.y - a.y);
  // A NaN length fails the comparison and keeps the full head.
  const float head = shorter < full ? shorter : full;
  constexpr float SPREAD = 5.0f * std::numbers::pi_v<float> / 6.0f;  // 150°
  auto barb = [&](float angle) {
    // For an arrow pointing right to (100, 50) with head 10, the barbs end near (91.3, 55) and
    // (91.3, 45).
    return geometry::Point{b.x + head * std::cos(angle), b.y + head * std::sin(angle)};
  };
  geometry::BezPath path;
  path.move_to(widen(a));
  path.line_to(widen(b));
  path.line_to(barb(theta + SPREAD));
  // Back to the tip, so that the second barb starts there and not at the end of the first.
  path.move_to(widen(b));
  path.line_to(barb(theta - SPREAD));
  stroke(s, path, color, ancho);
}

void pintar_preview(scene::Scene& s, Punto o, const TolmenaUiState& estado, const PaletaLienzo& paleta) {
  // Relies on the tool numbers: the four drawing tools come first, and text, selection and hand
  // have no preview.
  if (!estado.inicio || !estado.actual || estado.herramienta > tool::ELLIPSE) return;
  const Vista& v = estado.vista;
  const float z = v.zoom;
  const float width = estado.ancho * z;
  const Punto a = *estado.inicio, b = *estado.actual;
  // Makes the box independent of the drag's direction: from (50, 40) to (20, 90) gives corner (20,
  // 40) and size (30, 50).
  const Punto lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  // At least 1 board unit each way, so a drag along one axis still shows a shape.
  const Punto size{std::max(std::abs(a.x - b.x), 1.0f), std::max(std::abs(a.y - b.y), 1.0f)};
  switch (estado.herramienta) {
    case tool::PEN:
      // The pen draws the collected points; `inicio` and `actual` only tell that a drag is under
      // way.
      pintar_polilinea(s, o, estado.trazo, paleta.acento, width, v);
      break;
    case tool::ARROW:
      pintar_flecha(s, o, a, b, paleta.acento, width, v);
      break;
    case tool::RECTANGLE:
      stroke(s, screen_rect(to_screen(o, v, lo), z * size.x, z * size.y), paleta.acento, width);
      break;
    // Only the ellipse gets here, since the check at the top turns higher numbers away.
    default: {
      // Half the box on each side of its middle: corner (20, 40) and size (30, 50) give centre
      // (35, 65) and radii 15 and 25.
      const Punto centre = to_screen(o, v, {lo.x + size.x * 0.5f, lo.y + size.y * 0.5f});
      stroke(s, screen_ellipse(centre, z * size.x * 0.5f, z * size.y * 0.5f), paleta.acento, width);
    }
  }
}

void pintar_marco(scene::Scene& s, Punto o, const tolmena_core::geom::Caja& caja, const PaletaLienzo& paleta,
                  const Vista& vista) {
  const Punto a = to_screen(o, vista, {caja.x, caja.y});
  // The box scales with the zoom but the 4 pixel gap does not: a 100 × 50 box at zoom 2 gets a 208
  // × 108 frame.
  const geometry::Rect frame{a.x - 4.0, a.y - 4.0, static_cast<double>(a.x + vista.zoom * caja.ancho) + 4.0,
                             static_cast<double>(a.y + vista.zoom * caja.alto) + 4.0};
  // Calls the scene directly because the shared stroke helper has no dashes.
  s.stroke(geometry::Stroke(1.5).with_dashes(0.0, {4.0, 4.0}), IDENTITY, paleta.acento, std::nullopt, frame);
}

}  // namespace tolmena_quorbel
