/*
 * Gives dimensions and currencies their readable text. A dimension is a row of signed exponents,
 * one for each base unit, plus an optional currency. Its text is a common name when the exponents
 * match the table below exactly, and otherwise a formula of symbols such as m^2·kg/(s^3·A).
 * Currency codes are checked and turned to capitals on entry, then read back from their fixed-size
 * byte storage for display.
 */
#include "zelto_expr/dimension.hpp"

#include <algorithm>

namespace zelto_expr::dimension {

namespace {

struct Named {
  std::array<std::int8_t, BASES> exponentes;
  std::string_view nombre;
};

// Exponents in the order m, kg, s, A, K, mol, cd, bit.
constexpr Named NAMED[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, "un número sin unidad"},
    {{1, 0, 0, 0, 0, 0, 0, 0}, "longitud"},
    {{0, 1, 0, 0, 0, 0, 0, 0}, "masa"},
    {{0, 0, 1, 0, 0, 0, 0, 0}, "tiempo"},
    {{0, 0, 0, 1, 0, 0, 0, 0}, "corriente"},
    {{0, 0, 0, 0, 1, 0, 0, 0}, "temperatura"},
    {{0, 0, 0, 0, 0, 1, 0, 0}, "cantidad de sustancia"},
    {{0, 0, 0, 0, 0, 0, 1, 0}, "intensidad luminosa"},
    {{0, 0, 0, 0, 0, 0, 0, 1}, "información"},
    {{0, 0, -1, 0, 0, 0, 0, 0}, "frecuencia"},
    {{0, 0, 1, 1, 0, 0, 0, 0}, "carga eléctrica"},
    {{0, 0, -1, 0, 0, 0, 0, 1}, "tasa de transferencia"},
    {{1, 0, -1, 0, 0, 0, 0, 0}, "velocidad"},
    {{1, 0, -2, 0, 0, 0, 0, 0}, "aceleración"},
    {{1, 1, -2, 0, 0, 0, 0, 0}, "fuerza"},
    {{2, 0, 0, 0, 0, 0, 0, 0}, "área"},
    {{3, 0, 0, 0, 0, 0, 0, 0}, "volumen"},
    {{2, 1, -2, 0, 0, 0, 0, 0}, "energía"},
    {{2, 1, -3, 0, 0, 0, 0, 0}, "potencia"},
    {{2, 1, -3, -1, 0, 0, 0, 0}, "tensión eléctrica"},
    {{-1, 1, -2, 0, 0, 0, 0, 0}, "presión"},
    {{-3, 1, 0, 0, 0, 0, 0, 0}, "densidad"},
};

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length of the sequence, and 0 marks a byte that cannot
    // start one, such as 0x80. For 0xC3 0xB1, 0xC3 >> 5 is 6, so the length is 2.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // Has to precede the inner loop: it is what keeps s[i + k] inside the view when the text ends
    // in mid-sequence.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// An exponent of 1 is left implicit. Callers pass a positive number, with the sign already
// expressed by the side of the slash.
void write_power(std::string& out, std::string_view symbol, int exponent) {
  out += symbol;
  if (exponent > 1) {
    out += '^';
    out += std::to_string(exponent);
  }
}

}  // namespace

// Accepts two to four ASCII letters and refuses everything else, the empty code included. Capitals
// are stored, so "usd" and "USD" produce the same bytes.
std::optional<Moneda> Moneda::nueva(std::string_view code) {
  if (code.size() < 2 || code.size() > 4) return std::nullopt;
  if (!std::all_of(code.begin(), code.end(), is_ascii_letter)) return std::nullopt;
  Moneda m;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    m.bytes[i] = static_cast<std::uint8_t>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  return m;
}

// The code ends at the first zero byte or at the end of the array, whichever comes first. The
// bytes can also be filled without going through nueva, so text that is not UTF-8 is shown as "?".
std::string Moneda::codigo() const {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  std::string code(reinterpret_cast<const char*>(bytes.data()), n);
  return is_utf8(code) ? code : "?";
}

std::string to_string(const Moneda& moneda) {
  return moneda.codigo();
}

std::string debug_string(const Moneda& moneda) {
  return "Moneda(" + moneda.codigo() + ")";
}

bool Dimension::es_adimensional() const {
  return !moneda && std::all_of(exponentes.begin(), exponentes.end(), [](std::int8_t e) { return e == 0; });
}

std::optional<std::string_view> Dimension::nombre() const {
  if (moneda) {
    // Money has a name only on its own; a price per mass, for example, returns nothing and is
    // written with symbols.
    if (std::all_of(exponentes.begin(), exponentes.end(), [](std::int8_t e) { return e == 0; }))
      return "dinero";
    return std::nullopt;
  }
  for (const auto& named : NAMED) {
    if (named.exponentes == exponentes) return named.nombre;
  }
  return std::nullopt;
}

std::string to_string(const Dimension& dimension) {
  if (auto name = dimension.nombre()) return std::string(*name);
  return to_string(SimbolosDimension{dimension});
}

std::string to_string(const SimbolosDimension& simbolos) {
  const Dimension& d = simbolos.dimension;
  std::string out;
  if (d.moneda) out += d.moneda->codigo();
  for (std::size_t i = 0; i < BASES; ++i) {
    if (d.exponentes[i] <= 0) continue;
    if (!out.empty()) out += "·";
    write_power(out, SIMBOLOS[i], d.exponentes[i]);
  }
  // With no currency and no positive exponent the numerator is still empty, so an inverse second
  // reads 1/s and a dimensionless value reads 1.
  if (out.empty()) out = "1";
  const auto negatives =
      std::count_if(d.exponentes.begin(), d.exponentes.end(), [](std::int8_t e) { return e < 0; });
  if (negatives == 0) return out;
  // Parentheses appear only when several symbols share the denominator: s^-2 gives /s^2, while
  // s^-3 with A^-1 gives /(s^3·A).
  out += negatives > 1 ? "/(" : "/";
  bool first = true;
  for (std::size_t i = 0; i < BASES; ++i) {
    if (d.exponentes[i] >= 0) continue;
    if (!first) out += "·";
    first = false;
    // Widened before negating: -(-128) does not fit a signed byte.
    write_power(out, SIMBOLOS[i], -static_cast<int>(d.exponentes[i]));
  }
  if (negatives > 1) out += ")";
  return out;
}

}  // namespace zelto_expr::dimension
