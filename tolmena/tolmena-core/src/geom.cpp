/*
 * Answers where an element is and whether a point touches it, and makes moved or recoloured
 * copies. The bounding box is the shared base: the centre is derived from it, and so is the hit
 * test of everything but strokes and arrows, which measure the distance to their segments instead.
 * Moving and recolouring copy the element first and change the copy in place.
 */
#include "tolmena_core/geom.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "overloaded/overloaded.hpp"
#include "unicode/unicode.hpp"

namespace tolmena_core::geom {
namespace {

float largo(float dx, float dy) {
  return std::sqrt(dx * dx + dy * dy);
}

float distancia_a_segmento(Punto p, Punto a, Punto b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float l = dx * dx + dy * dy;
  // Avoids dividing by a zero or tiny squared length: a segment shorter than about 0.00035 units
  // counts as the point `a`.
  if (l <= std::numeric_limits<float>::epsilon()) return largo(p.x - a.x, p.y - a.y);
  // Position of the nearest point along the segment, 0 at `a` and 1 at `b`. For a (0,0), b (10,0)
  // and p (15,0) it is 150/100, clamped to 1, so the distance is 5, measured from `b`.
  const float s = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0f, 1.0f);
  return largo(p.x - (a.x + s * dx), p.y - (a.y + s * dy));
}

Caja caja_trazo(const Trazo& t) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Starts inside out, so the first real coordinate replaces both limits, and an axis without one
  // stays inverted for the test below.
  float min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  for (const Punto& p : t.puntos) {
    // fmin/fmax pass over a NaN operand, so a NaN coordinate is skipped.
    min_x = std::fmin(min_x, p.x);
    max_x = std::fmax(max_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_y = std::fmax(max_y, p.y);
  }
  // No points, or only NaN on an axis: nothing to frame (an infinite box would
  // swallow every hit test and selection frame).
  if (min_x > max_x || min_y > max_y) return {};
  const float a = t.ancho;
  // Points (0,0) and (10,10) with width 2 give a box at (-1,-1) measuring 12 by 12.
  return {min_x - a / 2, min_y - a / 2, (max_x - min_x) + a, (max_y - min_y) + a};
}

}  // namespace

Caja caja(const Elemento& e) {
  return std::visit(overloaded::Overloaded{
                        [](const Trazo& t) { return caja_trazo(t); },
                        [](const Texto& t) {
                          // The width is an estimate from the character count, not measured
                          // glyphs: 4 characters at size 10 give 22 by 12.5.
                          const float n = static_cast<float>(unicode::count_chars(t.texto));
                          return Caja{t.pos.x, t.pos.y, n * t.tamano * 0.55f, t.tamano * 1.25f};
                        },
                        [](const Flecha& f) {
                          const float a = f.ancho;
                          return Caja{
                              std::min(f.desde.x, f.hasta.x) - a / 2, std::min(f.desde.y, f.hasta.y) - a / 2,
                              std::abs(f.hasta.x - f.desde.x) + a, std::abs(f.hasta.y - f.desde.y) + a};
                        },
                        [](const Rectangulo& r) {
                          return Caja{r.pos.x, r.pos.y, r.medida.x, r.medida.y};
                        },
                        [](const Elipse& el) {
                          return Caja{el.centro.x - el.radios.x, el.centro.y - el.radios.y, 2 * el.radios.x,
                                      2 * el.radios.y};
                        },
                        [](const Funcion& f) {
                          // Half the range in board units plus a margin of 12: from -5 to 5 at
                          // scale 30 it is 162, so the box is 324 wide. The height is fixed at
                          // 160.
                          const float b = std::abs(f.x_hasta - f.x_desde) * 0.5f * f.escala + 12.0f;
                          return Caja{f.origen.x - b, f.origen.y - 80.0f, 2 * b, 160.0f};
                        },
                    },
                    e);
}

bool contiene(const Elemento& e, float x, float y, float tolerancia) {
  const Punto p{x, y};
  if (const auto* t = std::get_if<Trazo>(&e)) {
    const float limite = tolerancia + t->ancho / 2;
    if (t->puntos.empty()) return false;
    // A single point forms no segment, so the loop below would never test it.
    if (t->puntos.size() == 1) return largo(x - t->puntos[0].x, y - t->puntos[0].y) <= limite;
    for (std::size_t i = 1; i < t->puntos.size(); ++i) {
      if (distancia_a_segmento(p, t->puntos[i - 1], t->puntos[i]) <= limite) return true;
    }
    return false;
  }
  if (const auto* f = std::get_if<Flecha>(&e)) {
    return distancia_a_segmento(p, f->desde, f->hasta) <= tolerancia + f->ancho / 2;
  }
  const Caja c = caja(e);
  // Edges count as hits: a rectangle at (10,10) measuring 100 by 50 with tolerance 5 accepts x
  // from 5 to 115 and y from 5 to 65.
  return x >= c.x - tolerancia && y >= c.y - tolerancia && x <= c.x + c.ancho + tolerancia &&
         y <= c.y + c.alto + tolerancia;
}

Elemento trasladar(const Elemento& e, float dx, float dy) {
  auto mover = [&](Punto& p) {
    p.x += dx;
    p.y += dy;
  };
  Elemento out = e;
  std::visit(overloaded::Overloaded{
                 [&](Trazo& t) {
                   for (Punto& p : t.puntos) mover(p);
                 },
                 [&](Texto& t) { mover(t.pos); },
                 [&](Flecha& f) {
                   mover(f.desde);
                   mover(f.hasta);
                 },
                 [&](Rectangulo& r) { mover(r.pos); },
                 [&](Elipse& el) { mover(el.centro); },
                 [&](Funcion& f) { mover(f.origen); },
             },
             out);
  return out;
}

Elemento recolorear(const Elemento& e, Color color) {
  Elemento out = e;
  // One generic body serves the whole variant, so each alternative must have a field named `color`
  // to compile.
  std::visit([&](auto& v) { v.color = color; }, out);
  return out;
}

// A stroke without points has an all-zero box, so its centre is (0,0).
Punto centro(const Elemento& e) {
  const Caja c = caja(e);
  return {c.x + c.ancho * 0.5f, c.y + c.alto * 0.5f};
}

}  // namespace tolmena_core::geom
