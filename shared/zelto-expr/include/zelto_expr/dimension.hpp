#pragma once
// The physical kind of a quantity: exponents of eight base dimensions and an
// optional currency, which is present or absent and has no exponent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compact/compact.hpp"

namespace zelto_expr::dimension {

// Positions of the base dimensions in `Dimension::exponentes`.
inline constexpr std::size_t LONGITUD = 0;
inline constexpr std::size_t MASA = 1;
inline constexpr std::size_t TIEMPO = 2;
inline constexpr std::size_t CORRIENTE = 3;
inline constexpr std::size_t TEMPERATURA = 4;
inline constexpr std::size_t SUSTANCIA = 5;
inline constexpr std::size_t INTENSIDAD_LUMINOSA = 6;
inline constexpr std::size_t INFORMACION = 7;
inline constexpr std::size_t BASES = 8;

// The symbol of each base dimension, by position.
inline constexpr std::array<std::string_view, BASES> SIMBOLOS = {"m", "kg",  "s",  "A",
                                                                 "K", "mol", "cd", "bit"};

// A currency code of two to four upper-case ASCII letters, padded with zero bytes.
struct Moneda {
  std::array<std::uint8_t, 4> bytes{};

  // Two to four ASCII letters in any case ("usd", "Bs"); none for anything else.
  static std::optional<Moneda> nueva(std::string_view code);
  // The bytes up to the first zero; "?" when they are not UTF-8 (only a read record can hold such bytes).
  std::string codigo() const;

  bool operator==(const Moneda&) const = default;
  COMPACT_FIELDS(bytes)
};

// The code.
std::string to_string(const Moneda& moneda);
// "Moneda(" code ")".
std::string debug_string(const Moneda& moneda);

struct Dimension {
  std::array<std::int8_t, BASES> exponentes{};
  std::optional<Moneda> moneda;

  // No exponent and no currency.
  bool es_adimensional() const;
  // The Spanish name of a named dimension ("fuerza", "dinero"), if it has one.
  std::optional<std::string_view> nombre() const;

  bool operator==(const Dimension&) const = default;
  COMPACT_FIELDS(exponentes, moneda)
};

// The name when the dimension has one, otherwise its symbols.
std::string to_string(const Dimension& dimension);

// Shows a borrowed dimension in symbols: m·kg/s^2, USD/s, 1.
struct SimbolosDimension {
  const Dimension& dimension;
};

std::string to_string(const SimbolosDimension& simbolos);

}  // namespace zelto_expr::dimension
