#pragma once
// One thing drawn on a whiteboard. The variant's order is the stored index:
// Trazo 0, Texto 1, Flecha 2, Rectangulo 3, Elipse 4, Funcion 5. Fields are
// stored in declaration order; coordinates are board units.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compact/compact.hpp"

namespace tolmena_core {

struct Punto {
  float x = 0;
  float y = 0;
  bool operator==(const Punto&) const = default;
  COMPACT_FIELDS(x, y)
};

// A size or a pair of radii: x is the width (or radius along x), y the height.
using Par = Punto;

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  bool operator==(const Rgba&) const = default;
  COMPACT_FIELDS(r, g, b, a)
};

// Nothing: the palette colour of the view that paints the element.
using Color = std::optional<Rgba>;

struct Trazo {
  std::vector<Punto> puntos;
  Color color;
  float ancho = 0;
  bool operator==(const Trazo&) const = default;
  COMPACT_FIELDS(puntos, color, ancho)
};

struct Texto {
  Punto pos;  // top-left of the text
  std::string texto;
  float tamano = 0;
  Color color;
  bool operator==(const Texto&) const = default;
  COMPACT_FIELDS(pos, texto, tamano, color)
};

struct Flecha {
  Punto desde;  // tail
  Punto hasta;  // head
  Color color;
  float ancho = 0;
  bool operator==(const Flecha&) const = default;
  COMPACT_FIELDS(desde, hasta, color, ancho)
};

struct Rectangulo {
  Punto pos;  // top-left corner
  Par medida;
  Color color;  // stroke
  float ancho = 0;
  Color relleno;  // fill; nothing: unfilled
  bool operator==(const Rectangulo&) const = default;
  COMPACT_FIELDS(pos, medida, color, ancho, relleno)
};

struct Elipse {
  Punto centro;
  Par radios;
  Color color;  // stroke
  float ancho = 0;
  Color relleno;  // fill; nothing: unfilled
  bool operator==(const Elipse&) const = default;
  COMPACT_FIELDS(centro, radios, color, ancho, relleno)
};

// The plot of y = f(x), f written in the expression language.
struct Funcion {
  std::string formula;
  float x_desde = 0;
  float x_hasta = 0;
  Punto origen;      // where the axes cross
  float escala = 0;  // board units per unit of x and of y
  Color color;
  bool operator==(const Funcion&) const = default;
  COMPACT_FIELDS(formula, x_desde, x_hasta, origen, escala, color)
};

// Copying an element is a deep copy.
using Elemento = std::variant<Trazo, Texto, Flecha, Rectangulo, Elipse, Funcion>;

// Appends one element: its variant index as a varint, then its fields.
void serialize(compact::Writer& w, const Elemento& e);
// Reads one element from the front of `bytes` (trailing bytes are ignored).
std::expected<Elemento, compact::CompactError> deserialize(std::span<const std::uint8_t> bytes);

}  // namespace tolmena_core
