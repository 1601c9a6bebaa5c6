// The user's own units: Unidad::derivada and the catalogue's definitions.

#include <cmath>

#include "unicode/unicode.hpp"
#include "zelto_expr/escalar.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/unidad.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_expr::unidad {

namespace {

using Error = std::unexpected<error::ErrorZelto>;

// Decodes whole code points, so the multi-byte · and ⋅ compare as one character. A symbol such as
// "a/b" has to be refused because `trocear` would split it into two names.
bool has_separator(std::string_view symbol) {
  for (std::size_t i = 0; i < symbol.size();) {
    const char32_t c = unicode::decode_next(symbol, i);
    if (unicode::is_white_space(c)) return true;
    for (char32_t s : U"/*·⋅^%()=,") {
      // The range runs over the literal's array, terminating zero included; without the first test
      // a NUL in the symbol would count as a separator.
      if (s != 0 && c == s) return true;
    }
  }
  return false;
}

// The first failed check gives the reason, and the empty test must precede the read of symbol[0].
// The views point at literals, so they outlive the call.
std::optional<std::string_view> invalid_because(std::string_view symbol, const valor::Valor& v) {
  if (symbol.empty()) return "el símbolo está vacío";
  if (has_separator(symbol)) return "el símbolo lleva un separador que la lengua ya usa";
  if (symbol[0] >= '0' && symbol[0] <= '9') return "el símbolo empieza con un dígito";
  // Only a factor is taken from the value, so a scale's offset would be lost.
  if (v.presentacion && !v.presentacion->desplazamiento.is_zero()) {
    return "una unidad no puede definirse con una escala de temperatura";
  }
  if (const auto* a = std::get_if<magnitud::Aproximada>(&v.magnitud.forma())) {
    if (!std::isfinite(a->valor) || !(a->valor > 0))
      return "una unidad tiene que valer un número finito mayor que cero";
  } else if (const auto& e = std::get<magnitud::Exacta>(v.magnitud.forma());
             !(e.valor > decimal::Decimal())) {
    return "una unidad tiene que valer más que cero";
  }
  return std::nullopt;
}

}  // namespace

std::expected<Unidad, error::ErrorZelto> Unidad::derivada(std::string_view simbolo,
                                                          const valor::Valor& valor) {
  const std::string_view symbol = unicode::trim_white_space(simbolo);
  if (auto motivo = invalid_because(symbol, valor)) {
    return Error(error::DefinicionInvalida{*motivo, std::string(symbol)});
  }
  // The magnitude is already in base units and becomes the factor as it stands: 2 km gives 2000/1
  // with the dimension of length.
  Unidad u{std::string(symbol), Factor(), decimal::Decimal(), valor.dimension};
  if (const auto* a = std::get_if<magnitud::Aproximada>(&valor.magnitud.forma())) {
    u.factor = Aproximado{a->valor};
  } else {
    u.factor = Exacto{std::get<magnitud::Exacta>(valor.magnitud.forma()).valor, decimal::Decimal(1)};
  }
  return u;
}

std::expected<void, error::ErrorZelto> Catalogo::definir(std::string_view simbolo,
                                                         const valor::Valor& valor) {
  auto unit = Unidad::derivada(simbolo, valor);
  if (!unit) return Error(unit.error());
  // `buscar` also takes prefixed names and currencies, so "kPa" is occupied too.
  if (buscar(unit->simbolo) || escalar::canonico(unit->simbolo)) {
    return Error(error::SimboloOcupado{unit->simbolo});
  }
  // Replacing in place keeps one entry per symbol and its position.
  for (Unidad& own : unidades) {
    if (own.simbolo == unit->simbolo) {
      own = std::move(*unit);
      return {};
    }
  }
  unidades.push_back(std::move(*unit));
  return {};
}

std::expected<void, error::ErrorZelto> Catalogo::definir_texto(std::string_view simbolo,
                                                               std::string_view texto) {
  // Evaluated before the catalogue changes, so redefining a unit through itself uses its old
  // value: 12 doubled becomes 24.
  auto v = eval::calcular_con(texto, eval::SinVariables{}, *this);
  if (!v) return Error(v.error());
  return definir(simbolo, *v);
}

}  // namespace zelto_expr::unidad
