#pragma once
// What pointer input keeps in the main window's state between events: the drag in
// progress, the last tap for double clicks, and the constants of its gestures.
//
// Positions are window pixels, as the windowing system delivers them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quorbel_compositor/view_node.hpp"

namespace quorbel_ui {

namespace puntero {
using Instante = std::chrono::steady_clock::time_point;

// Two presses at most this far apart in time and space make a double click.
inline constexpr std::chrono::milliseconds DOBLE_CLIC{400};
inline constexpr double DOBLE_CLIC_DISTANCIA = 16.0;
// A click held back for a possible double click waits this long after its press.
inline constexpr std::chrono::milliseconds CLIC_DIFERIDO{400};
inline constexpr std::chrono::milliseconds PULSACION_LARGA{500};
// Moving further than this from the press drops the pending click / the long press.
inline constexpr double CLIC_TOLERANCIA = 6.0;
inline constexpr double PULSACION_LARGA_TOLERANCIA = 8.0;
// A gesture drag keeps its last moves, and measures the release velocity over the
// last 100 ms of them.
inline constexpr std::size_t MUESTRAS_ARRASTRE = 8;
inline constexpr std::chrono::milliseconds VENTANA_VELOCIDAD{100};
// A touchpad's pixel delta becomes lines at this many pixels a line.
inline constexpr float PIXELES_POR_LINEA = 20.0f;
// Control + wheel scales by this factor per line.
inline constexpr float PASO_ESCALA = 1.1f;

// One pointer move of a gesture drag.
struct Muestra {
  Instante t;
  double dx = 0.0;
  double dy = 0.0;
};
}  // namespace puntero

// Which handler a drag feeds, and what it needs.
namespace arrastre {
struct Simple {
  quorbel_compositor::DragHandler handler;
};
struct En {
  quorbel_compositor::DragAtHandler handler;
  float press_x = 0.0f;  // the press, relative to the node
  float press_y = 0.0f;
};
struct Gesto {
  quorbel_compositor::DragGestureHandler handler;
};
}  // namespace arrastre
using DragHandlerKind = std::variant<arrastre::Simple, arrastre::En, arrastre::Gesto>;

// The drag armed by a primary press, until the release or a focus loss.
struct DragState {
  std::optional<std::uint64_t> payload;   // the source's `drag_key`, for `on_drop`
  std::vector<puntero::Muestra> samples;  // gesture drags only, oldest first
  DragHandlerKind handler;
  double last_x = 0.0;
  double last_y = 0.0;
};

// The previous primary press over a double-click target.
struct LastTap {
  puntero::Instante t;
  double x = 0.0;
  double y = 0.0;
};

}  // namespace quorbel_ui
