#pragma once
// The one error of the expression language, returned by value from every
// fallible operation. It has no display text: callers look at the variant.
// Positions are byte offsets into the expression's source text; fixed texts
// (std::string_view) refer to literals that live for the whole program.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zelto_expr/dimension.hpp"

namespace zelto_expr::error {

using dimension::Dimension;

// A character that starts no token.
struct CaracterInesperado {
  char32_t caracter = 0;
  std::size_t posicion = 0;
  bool operator==(const CaracterInesperado&) const = default;
};

// A number literal the decimal reader refuses.
struct NumeroInvalido {
  std::size_t posicion = 0;
  std::string texto;
  bool operator==(const NumeroInvalido&) const = default;
};

// A term or a unit was needed: "una expresión", "un número, un nombre o un
// paréntesis" or "una unidad después del conector".
struct SeEsperaba {
  std::size_t posicion = 0;
  std::string_view esperado;
  bool operator==(const SeEsperaba&) const = default;
};

// Tokens left after a complete expression; the offset of the first of them.
struct Sobrante {
  std::size_t posicion = 0;
  bool operator==(const Sobrante&) const = default;
};

struct ParentesisSinCerrar {
  std::size_t posicion = 0;
  bool operator==(const ParentesisSinCerrar&) const = default;
};

struct UnidadDesconocida {
  std::string unidad;
  bool operator==(const UnidadDesconocida&) const = default;
};

// A temperature scale inside a compound unit; the unit's symbol.
struct EscalaEnUnidadCompuesta {
  std::string simbolo;
  bool operator==(const EscalaEnUnidadCompuesta&) const = default;
};

struct NoConvertible {
  Dimension del_valor;
  Dimension de_la_unidad;
  bool operator==(const NoConvertible&) const = default;
};

// A user unit takes the symbol of a built-in unit or function.
struct SimboloOcupado {
  std::string simbolo;
  bool operator==(const SimboloOcupado&) const = default;
};

struct DefinicionInvalida {
  std::string_view motivo;
  std::string simbolo;
  bool operator==(const DefinicionInvalida&) const = default;
};

// `operacion`: "sumar", "restar", "comparar", "sacar el resto entre" or "comparar en atan2".
struct DimensionesIncompatibles {
  Dimension izquierda;
  Dimension derecha;
  std::string_view operacion;
  bool operator==(const DimensionesIncompatibles&) const = default;
};

// The operand's dimension.
struct DimensionFraccionaria {
  Dimension dimension;
  bool operator==(const DimensionFraccionaria&) const = default;
};

// The exponent's dimension.
struct ExponenteConDimension {
  Dimension dimension;
  bool operator==(const ExponenteConDimension&) const = default;
};

// `indice` counts the arguments from 1.
struct ArgumentoConDimension {
  Dimension dimension;
  std::size_t indice = 0;
  std::string funcion;
  bool operator==(const ArgumentoConDimension&) const = default;
};

// The two currency codes.
struct MonedasDistintas {
  std::string izquierda;
  std::string derecha;
  bool operator==(const MonedasDistintas&) const = default;
};

// The right operand's dimension and the left operand's currency code.
struct DineroConDimension {
  Dimension dimension;
  std::string moneda;
  bool operator==(const DineroConDimension&) const = default;
};

struct VariableDesconocida {
  std::string nombre;
  bool operator==(const VariableDesconocida&) const = default;
};

// The name as written.
struct FuncionDesconocida {
  std::string nombre;
  bool operator==(const FuncionDesconocida&) const = default;
};

// `esperados`: "1", "2", "1 o 2" or "al menos 1".
struct AridadIncorrecta {
  std::size_t recibidos = 0;
  std::string_view esperados;
  std::string funcion;
  bool operator==(const AridadIncorrecta&) const = default;
};

struct DivisionPorCero {
  bool operator==(const DivisionPorCero&) const = default;
};

// The failing operation's name: "^", "sqrt" or a built-in function's.
struct FueraDeDominio {
  std::string operacion;
  bool operator==(const FueraDeDominio&) const = default;
};

// Arithmetic leaves its range; or, with the byte offset where it was passed,
// the parser's bound on a tree's depth.
struct Desbordamiento {
  std::optional<std::size_t> posicion;
  bool operator==(const Desbordamiento&) const = default;
};

// The variant index is the error's fixed number, 0 to 21.
using ErrorZelto =
    std::variant<CaracterInesperado, NumeroInvalido, SeEsperaba, Sobrante, ParentesisSinCerrar,
                 UnidadDesconocida, EscalaEnUnidadCompuesta, NoConvertible, SimboloOcupado,
                 DefinicionInvalida, DimensionesIncompatibles, DimensionFraccionaria, ExponenteConDimension,
                 ArgumentoConDimension, MonedasDistintas, DineroConDimension, VariableDesconocida,
                 FuncionDesconocida, AridadIncorrecta, DivisionPorCero, FueraDeDominio, Desbordamiento>;

}  // namespace zelto_expr::error
