/*
 * Turns short literals into the library's types, and its results back into text, so that table
 * tests can compare plain strings. A value is built from a number through ex and a unit through
 * unit; in the other direction, a result is shown by its own label or handed to the error overload
 * of describe. The strings made here are repeated word for word in the expected columns of the
 * tests, so a change of spacing or field order breaks those tables.
 */
#pragma once
// Building magnitudes, units and values from short texts, and one-line
// descriptions of results for tables of cases.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "unicode/unicode.hpp"
#include "zelto_expr/unidad.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_test {

using decimal::Decimal;
using zelto_expr::magnitud::Magnitud;
using zelto_expr::unidad::Unidad;
using zelto_expr::valor::Valor;

// The parse result is dereferenced unchecked, so the text must be a literal that Decimal::parse
// accepts.
inline Magnitud ex(const char* text) {
  return Magnitud::exacta(*Decimal::parse(text));
}
inline Magnitud ap(double x) {
  return Magnitud::aproximada(x);
}

// An ASSERT cannot be used in a function that returns a value, so a bad text is recorded as a
// failure and the caller goes on with a default Unidad.
inline Unidad unit(const char* text) {
  auto u = zelto_expr::unidad::parsear(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : Unidad{};
}

// `m` in the unit text; aborts the test on an error.
inline Valor value(const Magnitud& m, const char* unit_text = "") {
  auto v = Valor::con_unidad(m, unit(unit_text));
  EXPECT_TRUE(v) << unit_text;
  return v ? *v : Valor{};
}
inline Valor value(const char* number, const char* unit_text = "") {
  return value(ex(number), unit_text);
}

// The error's variant number, then its payload where the tests look at it
// (positions after "@").
inline std::string describe(const zelto_expr::error::ErrorZelto& e) {
  using namespace zelto_expr::error;
  using zelto_expr::dimension::SimbolosDimension;
  // The number is the alternative's position in the variant. Inserting or moving an alternative
  // shifts the "error N" texts that the tests expect.
  std::string out = "error " + std::to_string(e.index());
  auto dim = [](const zelto_expr::dimension::Dimension& d) { return to_string(SimbolosDimension{d}); };
  auto at = [](std::size_t posicion) { return " @" + std::to_string(posicion); };
  // An error holds one alternative, so at most one of these independent branches adds text. An
  // alternative with no branch, such as a division by zero, shows its number alone.
  if (auto* x = std::get_if<CaracterInesperado>(&e)) {
    std::string c;
    // The error stores a code point, which is written back as UTF-8.
    unicode::append_utf8(c, x->caracter);
    out += " " + c + at(x->posicion);
  }
  if (auto* x = std::get_if<NumeroInvalido>(&e)) out += " " + x->texto + at(x->posicion);
  if (auto* x = std::get_if<SeEsperaba>(&e)) out += " " + std::string(x->esperado) + at(x->posicion);
  if (auto* x = std::get_if<Sobrante>(&e)) out += at(x->posicion);
  if (auto* x = std::get_if<ParentesisSinCerrar>(&e)) out += at(x->posicion);
  if (auto* x = std::get_if<UnidadDesconocida>(&e)) out += " " + x->unidad;
  if (auto* x = std::get_if<SimboloOcupado>(&e)) out += " " + x->simbolo;
  if (auto* x = std::get_if<DefinicionInvalida>(&e)) out += " " + std::string(x->motivo) + ": " + x->simbolo;
  if (auto* x = std::get_if<VariableDesconocida>(&e)) out += " " + x->nombre;
  // The position is optional: an overflow in arithmetic reads "error 21", while the parser's depth
  // limit reads like "error 21 @999".
  if (auto* x = std::get_if<Desbordamiento>(&e); x && x->posicion) out += at(*x->posicion);
  if (auto* x = std::get_if<EscalaEnUnidadCompuesta>(&e)) out += " " + x->simbolo;
  if (auto* x = std::get_if<NoConvertible>(&e)) out += " " + dim(x->del_valor) + " " + dim(x->de_la_unidad);
  if (auto* x = std::get_if<DimensionesIncompatibles>(&e)) {
    out += " " + dim(x->izquierda) + " " + dim(x->derecha) + " " + std::string(x->operacion);
  }
  if (auto* x = std::get_if<DimensionFraccionaria>(&e)) out += " " + dim(x->dimension);
  if (auto* x = std::get_if<ExponenteConDimension>(&e)) out += " " + dim(x->dimension);
  if (auto* x = std::get_if<ArgumentoConDimension>(&e)) {
    out += " " + dim(x->dimension) + " " + std::to_string(x->indice) + " " + x->funcion;
  }
  if (auto* x = std::get_if<MonedasDistintas>(&e)) out += " " + x->izquierda + " " + x->derecha;
  if (auto* x = std::get_if<DineroConDimension>(&e)) out += " " + dim(x->dimension) + " " + x->moneda;
  if (auto* x = std::get_if<FuncionDesconocida>(&e)) out += " " + x->nombre;
  if (auto* x = std::get_if<AridadIncorrecta>(&e)) {
    out += " " + std::to_string(x->recibidos) + " " + std::string(x->esperados) + " " + x->funcion;
  }
  if (auto* x = std::get_if<FueraDeDominio>(&e)) out += " " + x->operacion;
  return out;
}

// A value as `rotulo` shows it, or its error.
inline std::string describe(const zelto_expr::valor::Resultado& r) {
  return r ? r->rotulo() : describe(r.error());
}

}  // namespace zelto_test
