#pragma once
// The number of the expression language: an exact decimal while every
// operation can keep it exact, otherwise a double. All operations leave their
// operands alone and return a new magnitude or an ErrorZelto
// (DivisionPorCero, Desbordamiento, FueraDeDominio). A not-a-number is held
// as the one quiet NaN of std::numeric_limits, whatever sign and payload the
// operation left on it: the sign of a NaN depends on the order in which a
// compiler or processor takes the operands, and every path that evaluates an
// expression (tree, program, bulk) answers alike to the bit.

#include <compare>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "compact/compact.hpp"
#include "decimal/decimal.hpp"
#include "zelto_expr/error.hpp"

namespace zelto_expr::magnitud {

struct Exacta {
  decimal::Decimal valor;
};

struct Aproximada {
  double valor = 0;
  COMPACT_FIELDS(valor)
};

class Magnitud;
using Resultado = std::expected<Magnitud, error::ErrorZelto>;

class Magnitud {
 public:
  // The stored order: Exacta 0, Aproximada 1.
  using Forma = std::variant<Exacta, Aproximada>;

  // Exact zero.
  Magnitud() = default;
  Magnitud(Exacta exacta) : forma_(exacta) {}
  Magnitud(Aproximada aproximada) : forma_(Aproximada{canonical(aproximada.valor)}) {}
  static Magnitud exacta(decimal::Decimal valor) { return Magnitud(Exacta{valor}); }
  static Magnitud aproximada(double valor) { return Magnitud(Aproximada{valor}); }

  // The one quiet NaN for any not-a-number, any other double itself.
  static double canonical(double x) { return x != x ? std::numeric_limits<double>::quiet_NaN() : x; }

  const Forma& forma() const { return forma_; }
  bool es_exacta() const { return std::holds_alternative<Exacta>(forma_); }

  // Exact while both are exact (an exact overflow is Desbordamiento, never a
  // double); a double as soon as one is.
  Resultado suma(const Magnitud& otra) const;
  Resultado resta(const Magnitud& sustraendo) const;
  Resultado mult(const Magnitud& otra) const;
  // Exact only when the exact quotient passes the 128-bit test q·b = a;
  // otherwise the double of a over the double of b.
  Resultado div(const Magnitud& divisor) const;
  // An integral exponent (exact or double) goes through pow_entero; any other
  // through the double power, not-a-number being FueraDeDominio "^".
  Resultado pow(const Magnitud& exponente) const;
  Resultado pow_entero(std::int32_t exponente) const;
  // The value as a 32-bit integer, when it is one (a double strictly inside ±2147483647).
  std::optional<std::int32_t> entero_exacto() const;
  // Exact when the exact root squares back exactly; FueraDeDominio "sqrt" below zero.
  Resultado raiz() const;
  // Truncated division's remainder, with the dividend's sign.
  Resultado resto(const Magnitud& divisor) const;
  // By value across forms; none when a not-a-number is involved.
  std::optional<std::weak_ordering> comparar(const Magnitud& otra) const;

  // The double itself, or the exact value's nearest double.
  double a_f64() const;
  // The exact value itself, or the double's binary value as far as the scale
  // allows; none for infinities, not-a-number and doubles beyond the range.
  std::optional<decimal::Decimal> a_decimal() const;

  // Same form and equal contents: exact 2 equals 2.00 but never the double 2.0.
  friend bool operator==(const Magnitud& a, const Magnitud& b);

  COMPACT_FIELDS(forma_)

 private:
  Forma forma_;
};

// An exact value normalised in plain notation ("2.5", "0" for -0); a double
// as an integer below 10^15, else with up to 10 places, else as 4.9000e-11.
std::string to_string(const Magnitud& magnitud);

// The stored form of an exact value: its decimal text as held.
void compact_write(compact::Writer& w, const Exacta& exacta);
void compact_read(compact::Reader& r, Exacta& exacta);

}  // namespace zelto_expr::magnitud
