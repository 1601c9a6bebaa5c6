#pragma once
// The interaction state of one board canvas and the gestures it returns.
//
// The state turns the canvas's drag, click and wheel input into state changes
// and a `Gesto`, which the application carries out on the board (`agregar`,
// `mover`); the state never changes the board itself. Input positions are
// canvas coordinates (logical pixels from the canvas's top-left corner).
//
// Drag reports come as the canvas's drag handler delivers them: one per
// movement with `fin` false, (dx, dy) the movement since the previous report
// and (x, y) the press point; at release one with `fin` true, no movement and
// the same (x, y).

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tolmena_core/doc.hpp"
#include "tolmena_core/elemento.hpp"
#include "tolmena_quorbel/vista.hpp"

namespace tolmena_core {
class Tolmena;
}

namespace tolmena_quorbel {

// Tool numbers, in tool-bar order.
namespace tool {
inline constexpr std::uint8_t PEN = 0;
inline constexpr std::uint8_t ARROW = 1;
inline constexpr std::uint8_t RECTANGLE = 2;
inline constexpr std::uint8_t ELLIPSE = 3;
inline constexpr std::uint8_t TEXT = 4;
inline constexpr std::uint8_t SELECTION = 5;
inline constexpr std::uint8_t HAND = 6;
inline constexpr std::uint8_t COUNT = 7;
}  // namespace tool

// Add this element (pen, arrow, rectangle and ellipse drags).
struct Nuevo {
  tolmena_core::Elemento elemento;
  bool operator==(const Nuevo&) const = default;
};
// Move this element by (dx, dy) board units (selection drags).
struct Mover {
  tolmena_core::ElementoId id;
  float dx = 0;
  float dy = 0;
  bool operator==(const Mover&) const = default;
};
// The selection is now this (selection clicks).
struct Seleccion {
  std::optional<tolmena_core::ElementoId> id;
  bool operator==(const Seleccion&) const = default;
};
// Ask for a text to place at this board point (text clicks).
struct PedirTexto {
  float x = 0;
  float y = 0;
  bool operator==(const PedirTexto&) const = default;
};
// Pan or zoom changed (hand drags, wheel turns).
struct VistaCambiada {
  bool operator==(const VistaCambiada&) const = default;
};
struct Nada {
  bool operator==(const Nada&) const = default;
};

using Gesto = std::variant<Nuevo, Mover, Seleccion, PedirTexto, VistaCambiada, Nada>;

struct TolmenaUiState {
  std::optional<tolmena_core::ElementoId> seleccion;
  // The element the selection tool is moving and the movement so far, board units.
  std::optional<std::pair<tolmena_core::ElementoId, tolmena_core::Par>> arrastre;
  std::vector<tolmena_core::Punto> trazo;     // the pen stroke being drawn, board units
  std::optional<tolmena_core::Punto> inicio;  // where the drawing drag began, board units
  std::optional<tolmena_core::Punto> actual;  // where it has reached
  Vista vista;
  float ancho = 2.5f;         // stroke width of new elements, board units
  tolmena_core::Color color;  // colour of new elements; none: the palette's ink
  std::uint8_t herramienta = tool::PEN;

  // Switches tool and drops whatever was in progress; the selection survives
  // only a switch to the selection tool.
  void elegir_herramienta(std::uint8_t nueva);

  Gesto aplicar_drag(bool fin, float dx, float dy, float x, float y, const tolmena_core::Tolmena& tolmena);
  Gesto aplicar_click(float x, float y, const tolmena_core::Tolmena& tolmena);
  // A positive delta zooms in by 1.12 about the pointer (x, y), any other
  // non-zero one out; zero does nothing.
  Gesto aplicar_scroll(float delta, float x, float y);

  bool operator==(const TolmenaUiState&) const = default;
};

}  // namespace tolmena_quorbel
