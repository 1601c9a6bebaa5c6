#pragma once
// Units of measure: a symbol, a factor to base units (m, kg, s, A, K, mol, cd,
// bit), an offset for the temperature scales and a dimension. A quantity of v
// in a unit is (v + desplazamiento) × factor in base units.
//
// The built-in catalogue, the decimal prefixes and the currency codes are
// constant data; a `Catalogo` adds the user's own units after them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "decimal/decimal.hpp"
#include "zelto_expr/dimension.hpp"
#include "zelto_expr/error.hpp"
#include "zelto_expr/magnitud.hpp"

namespace zelto_expr::valor {
struct Valor;
}

namespace zelto_expr::unidad {

// num / den, neither reduced nor zero.
struct Exacto {
  decimal::Decimal num{1};
  decimal::Decimal den{1};
  // By value: 1.0/1 equals 1.00/1, but 2/4 is not 1/2.
  bool operator==(const Exacto&) const = default;
};

struct Aproximado {
  double valor = 1;
  bool operator==(const Aproximado&) const = default;
  COMPACT_FIELDS(valor)
};

// The decimal texts of num and den.
void compact_write(compact::Writer& w, const Exacto& exacto);
void compact_read(compact::Reader& r, Exacto& exacto);

// How many base units one of a unit is.
class Factor {
 public:
  // The stored order: Exacto 0, Aproximado 1.
  using Forma = std::variant<Exacto, Aproximado>;

  // Exactly 1/1.
  Factor() = default;
  Factor(Exacto exacto) : forma_(exacto) {}
  Factor(Aproximado aproximado) : forma_(aproximado) {}

  const Forma& forma() const { return forma_; }
  bool es_exacto() const { return std::holds_alternative<Exacto>(forma_); }
  // num / den as doubles; not-a-number where a decimal has no double.
  double a_f64() const;

  // Exact only while both products keep every digit; else the product of the doubles.
  Factor mul(const Factor& otro) const;
  // den/num, or 1/f.
  Factor inverso() const;
  // The product of |n| copies (of the inverse for n < 0), computed by squaring;
  // n = 0 is exactly 1.
  Factor potencia(std::int64_t n) const;

  bool operator==(const Factor&) const = default;
  COMPACT_FIELDS(forma_)

 private:
  Forma forma_;
};

struct Unidad {
  // Empty for the dimensionless unit.
  std::string simbolo;
  Factor factor;
  // Zero but for °C (273.15) and °F (459.67).
  decimal::Decimal desplazamiento;
  dimension::Dimension dimension;

  // A magnitude in this unit, in base units.
  magnitud::Resultado a_base(const magnitud::Magnitud& en_la_unidad) const;
  // A magnitude in base units, in this unit.
  magnitud::Resultado desde_base(const magnitud::Magnitud& en_base) const;
  // Factor num = den, no offset, and the symbol of a base unit (or the empty one).
  bool es_base() const;

  // A unit whose one is `valor`, under the symbol trimmed of blanks; a
  // DefinicionInvalida says which of its checks the symbol or value failed.
  static std::expected<Unidad, error::ErrorZelto> derivada(std::string_view simbolo,
                                                           const valor::Valor& valor);

  // Symbols byte for byte, then dimensions, factors (same form, equal values) and offsets.
  bool operator==(const Unidad&) const = default;
};

// The stored form of a unit: a built-in one by the name it shows, any other by its data.
struct Integrada {
  std::string simbolo;
  COMPACT_FIELDS(simbolo)
};
struct Propia {
  std::string simbolo;
  Factor factor;
  magnitud::Exacta desplazamiento;
  dimension::Dimension dimension;
  COMPACT_FIELDS(simbolo, factor, desplazamiento, dimension)
};
using EnDisco = std::variant<Integrada, Propia>;

EnDisco en_disco(const Unidad& unidad);
// None for a built-in name that is no unit, or a zero factor.
std::optional<Unidad> desde_disco(const EnDisco& guardada);
void compact_write(compact::Writer& w, const Unidad& unidad);
void compact_read(compact::Reader& r, Unidad& unidad);

// A row of the built-in catalogue.
struct CatalogueRow {
  Factor factor;
  decimal::Decimal desplazamiento;
  dimension::Dimension dimension;
};

// Exact, case-sensitive match of a whole catalogue name; no prefixes, no currencies.
std::optional<CatalogueRow> catalogo(std::string_view nombre);
// The symbol a built-in name is shown with ("kilómetros" → "km"); any other
// name unchanged (the view then refers to `nombre`).
std::string_view canonico(std::string_view nombre);
// A catalogue name, a prefix on a catalogue name without offset («kPa»), or a
// currency code («USD», «Bs»). Never consults a user catalogue.
std::optional<Unidad> buscar(std::string_view nombre);

// The user's units, searched by exact symbol after the built-in ones.
struct Catalogo {
  std::vector<Unidad> unidades;

  // The built-in unit, else the user unit with exactly that symbol.
  std::optional<Unidad> resolver(std::string_view nombre) const;
  // The user unit with exactly that symbol.
  const Unidad* propia(std::string_view simbolo) const;

  // Adds the unit `Unidad::derivada` makes, or replaces the user unit of that
  // symbol in place; the symbol of a built-in unit or function is
  // SimboloOcupado. A failed call leaves the catalogue as it was.
  std::expected<void, error::ErrorZelto> definir(std::string_view simbolo, const valor::Valor& valor);
  // Defines the unit as the value of an expression, which may use the units
  // already in this catalogue but no variables.
  std::expected<void, error::ErrorZelto> definir_texto(std::string_view simbolo, std::string_view texto);
};

// One named factor of a unit text: «s^2» after a "/" is {"s", 2, true}.
struct Pieza {
  std::string texto;
  std::int32_t exponente = 1;
  bool divide = false;
  bool operator==(const Pieza&) const = default;
};

// Splits a unit text at "*", "·", "⋅" and "/"; after the first "/" every piece
// divides. Spaces are dropped («k m» is "km"); an exponent that is no 32-bit
// integer counts as 0.
std::vector<Pieza> trocear(std::string_view texto);

// A simple or compound unit text («km/h», «kg·m^2/s^2»); the empty text is the
// dimensionless unit. Names resolve through `buscar`, then the catalogue.
std::expected<Unidad, error::ErrorZelto> parsear_con(std::string_view texto, const Catalogo& catalogo);
std::expected<Unidad, error::ErrorZelto> parsear(std::string_view texto);

}  // namespace zelto_expr::unidad
