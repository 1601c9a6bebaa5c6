#pragma once
// What an expression evaluates to: a magnitude in base units, its dimension
// and, optionally, the unit it is shown in. Operations leave their operands
// alone and return a new value or an ErrorZelto.

#include <compare>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "compact/compact.hpp"
#include "zelto_expr/dimension.hpp"
#include "zelto_expr/error.hpp"
#include "zelto_expr/magnitud.hpp"
#include "zelto_expr/unidad.hpp"

namespace zelto_expr::valor {

struct Valor;
using Resultado = std::expected<Valor, error::ErrorZelto>;

struct Valor {
  // In base units; a currency amount in units of that currency.
  magnitud::Magnitud magnitud;
  dimension::Dimension dimension;
  // Never a base unit: where one would be stored the field is absent.
  std::optional<unidad::Unidad> presentacion;

  // A plain number: no dimension, no presentation unit.
  static Valor numero(magnitud::Magnitud m) { return Valor{std::move(m), {}, std::nullopt}; }

  // `m` in `u`, held in base units and shown in `u`.
  static Resultado con_unidad(const magnitud::Magnitud& m, unidad::Unidad u);
  // The same quantity shown in `u`; NoConvertible for another dimension.
  Resultado presentar_en(unidad::Unidad u) const;
  // The magnitude in the presentation unit.
  magnitud::Resultado en_presentacion() const;
  // Whether the number shown is exact (no when the conversion fails).
  bool se_muestra_exacto() const;
  // The magnitude of a dimensionless value; ArgumentoConDimension otherwise.
  std::expected<magnitud::Magnitud, error::ErrorZelto> exigir_adimensional(std::string_view funcion,
                                                                           std::size_t indice) const;
  // Not symmetric: money on the left against a physical dimension on the right
  // is DineroConDimension, the other way round DimensionesIncompatibles.
  std::expected<void, error::ErrorZelto> exigir_misma_dimension(const Valor& derecha,
                                                                std::string_view operacion) const;

  // Shown in the left operand's unit.
  Resultado suma(const Valor& otro) const;
  Resultado resta(const Valor& sustraendo) const;
  // A temperature on a scale with an offset times, or over, a plain number
  // scales the number it shows: 10 °C * 2 is 20 °C, 10 °C / 4 is 2.5 °C.
  Resultado mult(const Valor& otro) const;
  Resultado div(const Valor& divisor) const;
  // A dimensioned base takes only an integer exponent; the result has no presentation unit.
  Resultado pow(const Valor& exponente) const;
  Valor neg() const;
  std::expected<std::weak_ordering, error::ErrorZelto> comparar(const Valor& otro) const;

  // The display, with "≈" in front when the number shown is not exact.
  std::string rotulo() const;

  // Magnitudes of the same form, dimensions and presentation units alike.
  bool operator==(const Valor&) const = default;
  COMPACT_FIELDS(magnitud, dimension, presentacion)
};

// The number in the presentation unit and its symbol («2 km»), or the base-unit
// number with the dimension in symbols («9.81 m/s^2», «10 USD»).
std::string to_string(const Valor& valor);

}  // namespace zelto_expr::valor
