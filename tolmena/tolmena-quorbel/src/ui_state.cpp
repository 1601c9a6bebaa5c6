/*
 * Turns pointer reports in screen pixels into changes of the view, the selection or a half-made
 * shape, and returns a Gesto for the caller to act on. The document is only searched, so a
 * finished move or shape leaves as Mover or Nuevo. Drag reports with fin false build up arrastre,
 * or inicio, actual and trazo; the one with fin true takes that state out and empties it.
 */
#include "tolmena_quorbel/ui_state.hpp"

#include <algorithm>
#include <cmath>

#include "tolmena_core/tolmena.hpp"

namespace tolmena_quorbel {
namespace {

using tolmena_core::Elemento;
using tolmena_core::Par;
using tolmena_core::Punto;

constexpr float WHEEL_FACTOR = 1.12f;
// A drawing drag shorter than this many screen pixels adds nothing.
constexpr float MIN_DRAG_PIXELS = 3.0f;

// Six screen pixels in board units.
float hit_tolerance(const Vista& v) {
  // At zoom 2 this is 3 units; the floor of 0.01 caps it at 600.
  return 6.0f / std::max(v.zoom, 0.01f);
}

Punto to_board(const Vista& v, float x, float y) {
  return {(x - v.traslado.x) / v.zoom, (y - v.traslado.y) / v.zoom};
}

bool draws(std::uint8_t h) {
  return h <= tool::ELLIPSE;
}

// The shape a finished drawing drag from `a` to `b` makes; the pen's points
// come separately.
Elemento shape_of(std::uint8_t h, Punto a, Punto b, std::vector<Punto> points, float ancho,
                  tolmena_core::Color color) {
  const Punto lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  // At least 1 a side: a level drag from (0, 0) to (10, 0) gives 10 × 1.
  const Par medida{std::max(std::abs(a.x - b.x), 1.0f), std::max(std::abs(a.y - b.y), 1.0f)};
  switch (h) {
    case tool::PEN:
      return tolmena_core::Trazo{std::move(points), color, ancho};
    case tool::ARROW:
      return tolmena_core::Flecha{a, b, color, ancho};
    case tool::RECTANGLE:
      return tolmena_core::Rectangulo{lo, medida, color, ancho, std::nullopt};
    default: {
      const Par radios{medida.x * 0.5f, medida.y * 0.5f};
      return tolmena_core::Elipse{{lo.x + radios.x, lo.y + radios.y}, radios, color, ancho, std::nullopt};
    }
  }
}

}  // namespace

void TolmenaUiState::elegir_herramienta(std::uint8_t nueva) {
  herramienta = nueva;
  // An unfinished drag must not carry over, or its points would end up in the new tool's shape.
  inicio.reset();
  actual.reset();
  arrastre.reset();
  trazo.clear();
  if (nueva != tool::SELECTION) seleccion.reset();
}

Gesto TolmenaUiState::aplicar_drag(bool fin, float dx, float dy, float x, float y,
                                   const tolmena_core::Tolmena& tolmena) {
  const float z = vista.zoom;
  const Par m{dx / z, dy / z};

  if (herramienta == tool::HAND) {
    if (!fin) vista.traslado = {vista.traslado.x + dx, vista.traslado.y + dy};
    return VistaCambiada{};
  }

  if (herramienta == tool::SELECTION) {
    if (fin) {
      auto moved = std::exchange(arrastre, std::nullopt);
      if (!moved || std::abs(moved->second.x) + std::abs(moved->second.y) <= 0.0f) return Nada{};
      return Mover{moved->first, moved->second.x, moved->second.y};
    }
    if (arrastre) {
      // Summed in board units; the document is untouched until Mover goes out.
      arrastre->second = {arrastre->second.x + m.x, arrastre->second.y + m.y};
      return Nada{};
    }
    const Punto p = to_board(vista, x, y);
    // Empty board under the press: the next report looks again.
    if (auto id = tolmena.elemento_en(p.x, p.y, hit_tolerance(vista))) {
      seleccion = *id;
      arrastre = std::pair{*id, m};
    }
    return Nada{};
  }

  if (!draws(herramienta)) return Nada{};
  const bool pen = herramienta == tool::PEN;

  if (!fin) {
    if (actual) {
      *actual = {actual->x + m.x, actual->y + m.y};
      if (pen) trazo.push_back(*actual);
    } else {
      inicio = to_board(vista, x, y);
      if (pen) trazo.push_back(*inicio);
      // (x, y) counts as the place of the press, so the first delta still has to be added.
      actual = Punto{inicio->x + m.x, inicio->y + m.y};
      if (pen) trazo.push_back(*actual);
    }
    return Nada{};
  }

  // Emptied before the early returns, so a rejected drag leaves nothing for the next one.
  std::vector<Punto> points = std::exchange(trazo, {});
  const auto a = std::exchange(inicio, std::nullopt);
  const auto b = std::exchange(actual, std::nullopt);
  if (!a || !b) return Nada{};
  // At zoom 2 a distance of 1 is 2 pixels and adds nothing, but a pen loop ending where it began
  // stays once it has 3 points.
  const float d = std::hypot(b->x - a->x, b->y - a->y);
  // Shapes record no points, so for them only the distance counts.
  if (z * d < MIN_DRAG_PIXELS && points.size() < 3) return Nada{};
  return Nuevo{shape_of(herramienta, *a, *b, std::move(points), ancho, color)};
}

Gesto TolmenaUiState::aplicar_click(float x, float y, const tolmena_core::Tolmena& tolmena) {
  const Punto p = to_board(vista, x, y);
  if (herramienta == tool::TEXT) return PedirTexto{p.x, p.y};
  if (herramienta == tool::SELECTION) {
    seleccion = tolmena.elemento_en(p.x, p.y, hit_tolerance(vista));
    return Seleccion{seleccion};
  }
  return Nada{};
}

Gesto TolmenaUiState::aplicar_scroll(float delta, float x, float y) {
  if (delta == 0.0f) return Nada{};
  // Only the sign of delta counts; a step up and a step down cancel out inside the zoom limits.
  vista.zoom_en(x, y, delta > 0.0f ? WHEEL_FACTOR : 1.0f / WHEEL_FACTOR);
  return VistaCambiada{};
}

}  // namespace tolmena_quorbel
